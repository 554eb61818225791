// Discussions of outgoing letters against PostgreSQL: the entries' store with attachments.
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/json.hpp>

#include "platform/json/json.hpp"
#include "repository/letter_outgoing_discussion_attachment_repository.hpp"
#include "repository/letter_outgoing_discussion_repository.hpp"
#include "support/test_env.hpp"
#include "transformer/letter_discussion_transformer.hpp"

namespace {

#define REQUIRE_DB() \
  if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database"

class OutgoingDiscussionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HasDatabase()) return;
    pool_ = testenv::FreshPool();
    discussions_ = repository::NewLetterOutgoingDiscussionRepository(pool_);
    attachments_ = repository::NewLetterOutgoingDiscussionAttachmentRepository(pool_);
    author_ = AddUser("author");
    letter_ = crypto::Uuid::Random();
  }

  crypto::Uuid AddUser(const std::string& name) {
    auto id = pool_
                  ->Query("INSERT INTO users (name, username, email, password_hash) "
                          "VALUES ($1::text, $1::text, $1::text || '@x.test', 'h') RETURNING id",
                          name)[0]
                  .Uuid("id");
    pool_->Query("INSERT INTO user_profiles (user_id, full_name, bio) VALUES ($1, $2::text || ' Full', 'bio')", id,
                 name);
    return id;
  }

  entities::LetterOutgoingDiscussion AddEntry(const std::string& message, std::optional<crypto::Uuid> parent = {},
                                              std::vector<std::string> files = {}) {
    entities::LetterOutgoingDiscussion d;
    d.LetterID = letter_;
    d.ParentID = parent;
    d.UserID = author_;
    d.Message = message;
    discussions_->Create({}, d);
    std::vector<entities::LetterOutgoingDiscussionAttachment> rows;
    for (const auto& f : files) {
      entities::LetterOutgoingDiscussionAttachment a;
      a.DiscussionID = d.ID;
      a.FileURL = "https://files.test/" + f;
      a.FileName = f;
      a.FileType = "application/pdf";
      a.UploadedBy = author_;
      rows.push_back(std::move(a));
    }
    attachments_->CreateBulk({}, rows);
    return d;
  }

  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<repository::LetterOutgoingDiscussionRepository> discussions_;
  std::shared_ptr<repository::LetterOutgoingDiscussionAttachmentRepository> attachments_;
  crypto::Uuid author_, letter_;
};

TEST_F(OutgoingDiscussionTest, EntriesWithAuthorsAndAttachments) {
  REQUIRE_DB();
  auto top = AddEntry("top", std::nullopt, {"a.pdf", "b.pdf"});
  auto reply = AddEntry("reply", top.ID);

  auto got = discussions_->Get({}, top.ID);
  EXPECT_EQ(got.Message, "top");
  EXPECT_FALSE(got.Mentions.map.has_value());  // stored as the JSON value null
  ASSERT_TRUE(got.User.has_value());
  EXPECT_EQ(got.User->Name, "author");
  ASSERT_EQ(got.Attachments.size(), 2u);
  // One request's attachments share their upload time, so they come back in id order.
  std::vector<std::string> names{got.Attachments[0].FileName, got.Attachments[1].FileName};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_EQ(got.Attachments[1].DiscussionID, top.ID);

  auto view = contract::ToJson(transformer::OutgoingDiscussionToContract(got, {})).as_object();
  EXPECT_EQ(view["attachments"].as_array().size(), 2u);
  EXPECT_FALSE(view.contains("mentions"));
  EXPECT_FALSE(view.contains("parent_id"));
  auto profile = view["user"].as_object()["profile"].as_object();
  EXPECT_EQ(profile["bio"], "bio");
  EXPECT_TRUE(profile["preferences"].is_null());

  // Editing: an empty message keeps the text, unset mentions keep the stored ones, {} is stored.
  got.Message = "";
  got.Mentions.map = boost::json::object{{"user_ids", boost::json::array{author_.String()}}};
  discussions_->Update({}, got);
  got.Message = "";
  got.Mentions.map.reset();
  discussions_->Update({}, got);
  auto edited = discussions_->Get({}, top.ID);
  EXPECT_EQ(edited.Message, "top");
  ASSERT_TRUE(edited.Mentions.map.has_value());
  EXPECT_EQ(transformer::ExtractMentionedUserIDs(edited.Mentions), std::vector<crypto::Uuid>{author_});
  ASSERT_TRUE(edited.EditedAt.has_value());
  EXPECT_TRUE(edited.EditedAt->SameInstant(edited.UpdatedAt));
  edited.Message = "changed";
  edited.Mentions.map = boost::json::object{};
  discussions_->Update({}, edited);
  edited = discussions_->Get({}, top.ID);
  EXPECT_EQ(edited.Message, "changed");
  ASSERT_TRUE(edited.Mentions.map.has_value());
  EXPECT_TRUE(edited.Mentions.map->empty());

  // Deleting the parent leaves its reply (still naming it) and its attachments.
  discussions_->Delete({}, top.ID);
  EXPECT_THROW(discussions_->Get({}, top.ID), util::Error);
  EXPECT_THROW(discussions_->Delete({}, top.ID), util::Error);
  auto left = discussions_->ListByLetter({}, letter_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ID, reply.ID);
  EXPECT_EQ(left[0].ParentID, top.ID);
  EXPECT_EQ(pool_->Query("SELECT count(*) FROM letter_outgoing_discussion_attachments")[0].Int(0), 2);
}

}  // namespace
