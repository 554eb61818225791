// Discussions of outgoing letters against PostgreSQL: the entries' store with attachments, and the
// routes that create, edit and delete entries and show a letter's approvals and discussions.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <set>

#include "handler/letter_outgoing_handler.hpp"
#include "platform/json/json.hpp"
#include "processor/letter_number_generator.hpp"
#include "processor/letter_outgoing_discussion_processor.hpp"
#include "processor/letter_outgoing_processor.hpp"
#include "repository/app_setting_repository.hpp"
#include "repository/tx_manager.hpp"
#include "service/letter_outgoing_service.hpp"
#include "support/standin_guards.hpp"
#include "support/standin_handlers.hpp"
#include "repository/letter_outgoing_discussion_attachment_repository.hpp"
#include "repository/letter_outgoing_discussion_repository.hpp"
#include "support/test_env.hpp"
#include "transformer/letter_discussion_transformer.hpp"

namespace {

// Skips a test when there is no database. SetUp returns early in that case and leaves pool_ null,
// so each test uses this as its first statement.
#define REQUIRE_DB() \
  if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database"

// Each test gets a fresh pool and a random letter id with no letter row behind it. The
// repositories store discussions for that id regardless.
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

  // Create is passed an empty first argument. d.ID read after the call links the attachments, so
  // Create sets the id on the passed entity. CreateBulk is also called with an empty list when no
  // files are given.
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

  // Left null when there is no database.
  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<repository::LetterOutgoingDiscussionRepository> discussions_;
  std::shared_ptr<repository::LetterOutgoingDiscussionAttachmentRepository> attachments_;
  crypto::Uuid author_, letter_;
};

TEST_F(OutgoingDiscussionTest, EntriesWithAuthorsAndAttachments) {
  REQUIRE_DB();
  // The top entry has two files. The reply names it as parent and has none.
  auto top = AddEntry("top", std::nullopt, {"a.pdf", "b.pdf"});
  auto reply = AddEntry("reply", top.ID);

  auto got = discussions_->Get({}, top.ID);
  EXPECT_EQ(got.Message, "top");
  EXPECT_FALSE(got.Mentions.map.has_value());  // stored as the JSON value null
  ASSERT_TRUE(got.User.has_value());
  EXPECT_EQ(got.User->Name, "author");
  ASSERT_EQ(got.Attachments.size(), 2u);
  // One insert gives both the same time: their order is then by id.
  EXPECT_EQ(std::set<std::string>({got.Attachments[0].FileName, got.Attachments[1].FileName}),
            std::set<std::string>({"a.pdf", "b.pdf"}));
  EXPECT_LT(got.Attachments[0].ID.String(), got.Attachments[1].ID.String());
  EXPECT_EQ(got.Attachments[1].DiscussionID, top.ID);

  // The transformer gets an empty second argument. Null mentions and a missing parent are left out
  // of the JSON, while the full profile carries preferences as null.
  auto view = contract::ToJson(transformer::OutgoingDiscussionToContract(got, {})).as_object();
  EXPECT_EQ(view["attachments"].as_array().size(), 2u);
  EXPECT_FALSE(view.contains("mentions"));
  EXPECT_FALSE(view.contains("parent_id"));
  auto profile = view["user"].as_object()["profile"].as_object();
  EXPECT_EQ(profile["bio"], "bio");
  EXPECT_TRUE(profile["preferences"].is_null());

  // Editing: an empty message keeps the text, unset mentions keep the stored ones, {} is stored.
  got.Message = "";
  // First update: an empty message together with mentions that name the author.
  got.Mentions.map = boost::json::object{{"user_ids", boost::json::array{author_.String()}}};
  discussions_->Update({}, got);
  // Second update: an empty message and unset mentions. Both keep the values already stored.
  got.Message = "";
  got.Mentions.map.reset();
  discussions_->Update({}, got);
  auto edited = discussions_->Get({}, top.ID);
  EXPECT_EQ(edited.Message, "top");
  ASSERT_TRUE(edited.Mentions.map.has_value());
  // ExtractMentionedUserIDs turns the stored user_ids strings back into Uuids.
  EXPECT_EQ(transformer::ExtractMentionedUserIDs(edited.Mentions), std::vector<crypto::Uuid>{author_});
  ASSERT_TRUE(edited.EditedAt.has_value());
  // An edit sets EditedAt to the same instant as UpdatedAt.
  EXPECT_TRUE(edited.EditedAt->SameInstant(edited.UpdatedAt));
  edited.Message = "changed";
  // An empty object counts as set, so it replaces the mentions instead of keeping them.
  edited.Mentions.map = boost::json::object{};
  discussions_->Update({}, edited);
  edited = discussions_->Get({}, top.ID);
  EXPECT_EQ(edited.Message, "changed");
  ASSERT_TRUE(edited.Mentions.map.has_value());
  EXPECT_TRUE(edited.Mentions.map->empty());

  // Deleting the parent leaves its reply (still naming it) and its attachments.
  discussions_->Delete({}, top.ID);
  // Once the entry is deleted, both Get and a repeated Delete throw util::Error.
  EXPECT_THROW(discussions_->Get({}, top.ID), util::Error);
  EXPECT_THROW(discussions_->Delete({}, top.ID), util::Error);
  auto left = discussions_->ListByLetter({}, letter_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ID, reply.ID);
  EXPECT_EQ(left[0].ParentID, top.ID);
  // Both attachments of the deleted entry are still in the table.
  EXPECT_EQ(pool_->Query("SELECT count(*) FROM letter_outgoing_discussion_attachments")[0].Int(0), 2);
}

// ---- through HTTP ----

class OutgoingDiscussionRoutesTest : public OutgoingDiscussionTest {
 protected:
  void SetUp() override {
    OutgoingDiscussionTest::SetUp();
    if (!testenv::HasDatabase()) return;
    // The repositories are passed in the order LetterOutgoingRepositories expects. The
    // activity-log repository is also handed to the discussion processor, so discussion entries
    // are logged in the same table as letter actions.
    processor::LetterOutgoingRepositories repos{repository::NewLetterOutgoingRepository(pool_),
                                                repository::NewLetterOutgoingRecipientRepository(pool_),
                                                repository::NewLetterOutgoingAttachmentRepository(pool_),
                                                repository::NewLetterOutgoingActivityLogRepository(pool_),
                                                repository::NewLetterOutgoingApprovalRepository(pool_),
                                                repository::NewApprovalFlowRepository(pool_)};
    // One transaction manager is shared by the letter processor and the discussion processor.
    auto tx = repository::NewTxManager(pool_);
    auto numbers = processor::NewLetterNumberGenerator(repository::NewAppSettingRepository(pool_));
    auto service = service::NewLetterOutgoingService(processor::NewLetterOutgoingProcessor(repos, numbers, tx));
    service->SetDiscussionProcessor(processor::NewLetterOutgoingDiscussionProcessor(
        discussions_, attachments_, repos.activityLogs, tx));
    // Only the outgoing-letter handler is built from the real service here. The caller comes from
    // the X-Test-User header, as the 401 for the Nil user below shows.
    router::Router r = testenv::StandInRouter(std::make_shared<testenv::StandInGuards>());
    r.letterOutgoingHandler = handler::NewLetterOutgoingHandler(service);
    server_ = std::make_unique<testenv::TestServer>(r.Init());
    // Unlike the base fixture, letter_ here is a real letters_outgoing row created by author_, so
    // the view route finds it.
    letter_ = pool_->Query("INSERT INTO letters_outgoing (letter_number, subject, created_by) "
                           "VALUES ('OUT-1', 's', $1) RETURNING id",
                           author_)[0]
                  .Uuid("id");
  }

  // Every request carries the bearer token and the caller's id. `path` is relative to
  // "/api/v1/letters/outgoing/".
  testenv::HttpResult Do(const std::string& method, const std::string& path, const std::string& body,
                         const crypto::Uuid& caller) {
    std::vector<std::pair<std::string, std::string>> h = {{"Authorization", "Bearer ok"},
                                                          {"X-Test-User", caller.String()}};
    return server_->Do(method, "/api/v1/letters/outgoing/" + path, body, h);
  }
  // Posts a discussion on letter_, expects 201, and returns the "data" object of the answer.
  boost::json::object Post(const std::string& body, const crypto::Uuid& caller) {
    auto res = Do("POST", letter_.String() + "/discussions", body, caller);
    EXPECT_EQ(res.status, 201) << res.body;
    return boost::json::parse(res.body).as_object()["data"].as_object();
  }
  // Reads the approvals and discussions of a letter as author_, expecting 200.
  boost::json::object View(const crypto::Uuid& letter) {
    auto res = Do("GET", letter.String() + "/approval-discussions", "", author_);
    EXPECT_EQ(res.status, 200) << res.body;
    return boost::json::parse(res.body).as_object()["data"].as_object();
  }
  // The top-level "error" text of a failed answer.
  static std::string Error(const testenv::HttpResult& r) {
    return std::string(boost::json::parse(r.body).as_object()["error"].as_string());
  }
  static crypto::Uuid Id(const boost::json::value& v) { return *crypto::Uuid::Parse(std::string(v.as_string())); }

  std::unique_ptr<testenv::TestServer> server_;
};

TEST_F(OutgoingDiscussionRoutesTest, ThreadWithAttachmentsMentionsAndApprovals) {
  REQUIRE_DB();
  const auto other = AddUser("other");
  // user_ids holds other twice, a non-uuid string and a number. An extra object with its keys out
  // of order is added, and all of it is stored as given.
  auto top = Post(R"({"message":"see <attached>","attachments":[{"file_url":"https://files.test/a.pdf",)"
                  R"("file_name":"a.pdf","file_type":"application/pdf"},{"file_url":"http://files.test/b.docx",)"
                  R"("file_name":"b.docx","file_type":"docx"}],"mentions":{"user_ids":[")" +
                      other.String() + R"(","nope",5,")" + other.String() + R"("],"own":{"z":1,"a":2}}})",
                  author_);
  // The creation's answer carries only its five keys.
  std::vector<std::string> keys;
  for (const auto& kv : top) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "user_id", "message", "created_at", "updated_at"}));
  // The reply is posted by other, and its user_ids is a string, not an array.
  auto reply = Post(R"({"parent_id":")" + std::string(top["id"].as_string()) +
                        R"(","message":"ok","mentions":{"user_ids":")" + author_.String() + R"("}})",
                    other);

  // An approval row with its step and approver.
  auto role = pool_->Query("INSERT INTO roles (name, code) VALUES ('Head', 'head') RETURNING id")[0].Uuid("id");
  auto flow = pool_->Query("INSERT INTO approval_flows (department_id, name) VALUES ($1, 'f') RETURNING id",
                           crypto::Uuid::Random())[0]
                  .Uuid("id");
  auto step = pool_->Query("INSERT INTO approval_flow_steps (flow_id, step_order, parallel_group, approver_role_id, "
                           "approver_user_id) VALUES ($1, 1, 1, $2, $3) RETURNING id",
                           flow, role, other)[0]
                  .Uuid("id");
  // No status is given, and the view reports the row as pending.
  pool_->Query("INSERT INTO letter_outgoing_approvals (letter_id, step_id, step_order, approver_id) "
               "VALUES ($1, $2, 1, $3)",
               letter_, step, other);

  auto view = View(letter_);
  auto approvals = view["approvals"].as_array();
  ASSERT_EQ(approvals.size(), 1u);
  auto a = approvals[0].as_object();
  EXPECT_EQ(a["status"], "pending");
  // remarks is left out of the view while it is null.
  EXPECT_FALSE(a.contains("remarks"));
  EXPECT_EQ(a["step"].as_object()["approver_role"].as_object()["code"], "head");
  EXPECT_EQ(a["step"].as_object()["approver_user"].as_object()["email"], "other@x.test");
  auto approver = a["approver"].as_object();
  EXPECT_EQ(approver["name"], "other");
  // Users made by AddUser come out with is_active false.
  EXPECT_EQ(approver["is_active"], false);
  EXPECT_EQ(approver["profile"].as_object()["bio"], "bio");

  auto entries = view["discussions"].as_array();
  ASSERT_EQ(entries.size(), 2u);
  auto first = entries[0].as_object();
  EXPECT_EQ(first["id"], top["id"]);
  EXPECT_EQ(first["letter_id"], boost::json::value(letter_.String()));
  EXPECT_EQ(first["message"], "see <attached>");
  // The mentions as stored, keys in byte order; the mentioned user once, with the short profile.
  EXPECT_EQ(json::Encode(first["mentions"]), R"({"own":{"a":2,"z":1},"user_ids":[")" + other.String() +
                                                 R"(","nope",5,")" + other.String() + R"("]})");
  auto mentioned = first["mentioned_users"].as_array();
  // Only valid uuids count, each once. "nope" and 5 are dropped, and other appears a single time.
  ASSERT_EQ(mentioned.size(), 1u);
  EXPECT_EQ(mentioned[0].as_object()["id"], boost::json::value(other.String()));
  auto shortProfile = mentioned[0].as_object()["profile"].as_object();
  EXPECT_EQ(shortProfile["full_name"], "other Full");
  // The short profile carries full_name but no bio, while the author's full profile does carry it.
  EXPECT_FALSE(shortProfile.contains("bio"));
  EXPECT_EQ(first["user"].as_object()["profile"].as_object()["bio"], "bio");
  auto atts = first["attachments"].as_array();
  ASSERT_EQ(atts.size(), 2u);
  EXPECT_EQ(std::set<std::string>({std::string(atts[0].as_object()["file_name"].as_string()),
                                   std::string(atts[1].as_object()["file_name"].as_string())}),
            std::set<std::string>({"a.pdf", "b.docx"}));
  EXPECT_EQ(atts[1].as_object()["discussion_id"], top["id"]);
  EXPECT_EQ(atts[1].as_object()["uploaded_by"], boost::json::value(author_.String()));
  auto second = entries[1].as_object();
  EXPECT_EQ(second["parent_id"], top["id"]);
  EXPECT_FALSE(second.contains("mentioned_users"));  // "user_ids" as a text names no one
  // An entry without attachments has no "attachments" key at all.
  EXPECT_FALSE(second.contains("attachments"));

  // Each created entry logs "discussion_added" with the poster as actor and the entry as target.
  auto logs = pool_->Query("SELECT actor_user_id, target_id FROM letter_outgoing_activity_logs "
                           "WHERE letter_id = $1 AND action_type = 'discussion_added' ORDER BY occurred_at, id",
                           letter_);
  ASSERT_EQ(logs.Size(), 2u);
  EXPECT_EQ(logs[0].Uuid("actor_user_id"), author_);
  EXPECT_EQ(logs[1].Uuid("target_id"), Id(reply["id"]));

  // A letter id that names no letter still takes an entry; its view answers 404.
  const auto missing = crypto::Uuid::Random();
  EXPECT_EQ(Do("POST", missing.String() + "/discussions", R"({"message":"x"})", author_).status, 201);
  auto res = Do("GET", missing.String() + "/approval-discussions", "", author_);
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(Error(res), "letter not found");
}

TEST_F(OutgoingDiscussionRoutesTest, EditsAndDeletesByTheAuthorOnly) {
  REQUIRE_DB();
  const auto other = AddUser("other");
  auto top = Post(R"({"message":"first","mentions":{"k":1}})", author_);
  const auto id = Id(top["id"]);
  auto reply = Post(R"({"parent_id":")" + id.String() + R"(","message":"reply"})", other);
  // Reads the message, the mentions as text and whether edited_at is null straight from the table,
  // to show that refused requests change nothing.
  auto stored = [&] {
    auto r = pool_->Query("SELECT message, mentions::text AS m, edited_at IS NULL AS fresh "
                          "FROM letter_outgoing_discussions WHERE id = $1",
                          id);
    return std::make_tuple(r[0].Str("message"), r[0].Str("m"), r[0].Bool("fresh"));
  };

  struct Case {
    std::string method, path, body;
    crypto::Uuid caller;
    int status;
    std::string error;
  };
  // A non-author gets 500 "unsupported data", an unknown id 500 "record not found", a malformed id
  // or body 400, and the Nil caller 401.
  const std::vector<Case> refused = {
      {"PUT", "discussions/" + id.String(), R"({"message":"theirs"})", other, 500, "unsupported data"},
      {"DELETE", "discussions/" + id.String(), "", other, 500, "unsupported data"},
      {"PUT", "discussions/" + crypto::Uuid::Random().String(), "{}", author_, 500, "record not found"},
      {"DELETE", "discussions/" + crypto::Uuid::Random().String(), "", author_, 500, "record not found"},
      {"PUT", "discussions/x", "{}", author_, 400, "invalid discussion id"},
      {"DELETE", "discussions/x", "", author_, 400, "invalid discussion id"},
      {"PUT", "discussions/" + id.String(), R"({"mentions":[1]})", author_, 400, "invalid body"},
      {"PUT", "discussions/" + id.String(), "{}", crypto::Uuid::Nil(), 401, "Unauthorized"},
      {"POST", "x/discussions", "{}", author_, 400, "invalid letter id"},
      {"POST", letter_.String() + "/discussions", R"({"parent_id":5})", author_, 400, "invalid body"},
      {"GET", "x/approval-discussions", "", author_, 400, "invalid id"},
  };
  for (const auto& c : refused) {
    auto res = Do(c.method, c.path, c.body, c.caller);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.path << " " << res.body;
    EXPECT_EQ(Error(res), c.error) << c.method << " " << c.path;
  }
  // The jsonb text output puts a space after the colon, and "fresh" shows edited_at is still null.
  EXPECT_EQ(stored(), std::make_tuple(std::string("first"), std::string(R"({"k": 1})"), true));

  // Attachment URLs must be absolute http(s) URLs: nothing is stored otherwise.
  for (const char* url : {"/files/a.pdf", "javascript:alert(1)", "file:///etc/passwd", ""}) {
    auto res = Do("POST", letter_.String() + "/discussions",
                  std::string(R"({"attachments":[{"file_url":")") + url + R"(","file_name":"a","file_type":"t"}]})",
                  author_);
    EXPECT_EQ(res.status, 400) << url;
  }
  // Only the top entry and its reply exist: none of the rejected posts was stored.
  EXPECT_EQ(pool_->Query("SELECT count(*) FROM letter_outgoing_discussions")[0].Int(0), 2);

  // An empty message keeps the text; the mentions are replaced when given.
  auto res = Do("PUT", "discussions/" + id.String(), R"({"message":"","mentions":{"user_ids":[]}})", author_);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(boost::json::parse(res.body), boost::json::parse(R"({"message":"discussion updated"})"));
  auto [msg, mentions, fresh] = stored();
  EXPECT_EQ(msg, "first");
  EXPECT_EQ(boost::json::parse(mentions), boost::json::parse(R"({"user_ids":[]})"));
  // The successful edit sets edited_at.
  EXPECT_FALSE(fresh);
  res = Do("PUT", "discussions/" + id.String(), R"({"message":"second"})", author_);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(std::get<0>(stored()), "second");
  // The mentions were not given in this update, so the stored ones stay.
  EXPECT_EQ(boost::json::parse(std::get<1>(stored())), boost::json::parse(R"({"user_ids":[]})"));

  // Deleting an entry with a reply: the reply stays and still names it.
  res = Do("DELETE", "discussions/" + id.String(), "", author_);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(boost::json::parse(res.body), boost::json::parse(R"({"message":"discussion deleted"})"));
  auto entries = View(letter_)["discussions"].as_array();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].as_object()["id"], reply["id"]);
  // The reply still names the deleted entry as its parent.
  EXPECT_EQ(entries[0].as_object()["parent_id"], boost::json::value(id.String()));
}

TEST_F(OutgoingDiscussionRoutesTest, ViewOfAQuietAndOfADeletedLetter) {
  REQUIRE_DB();
  auto view = View(letter_);
  // A letter with no approvals or discussions yet gives empty arrays, not missing keys.
  EXPECT_EQ(view["approvals"], boost::json::array());
  EXPECT_EQ(view["discussions"], boost::json::array());
  Post(R"({"message":"kept"})", author_);
  // With deleted_at set, the view answers 404, yet the discussion entry stays in the table.
  pool_->Query("UPDATE letters_outgoing SET deleted_at = now() WHERE id = $1", letter_);
  auto res = Do("GET", letter_.String() + "/approval-discussions", "", author_);
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(Error(res), "letter not found");
  EXPECT_EQ(pool_->Query("SELECT count(*) FROM letter_outgoing_discussions")[0].Int(0), 1);
}

}  // namespace
