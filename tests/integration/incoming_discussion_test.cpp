// Discussions of incoming letters through /api/v1/letters/discussions against PostgreSQL: posting,
// editing, the refusals, and the thread as the dispositions view reads and converts it.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "handler/letter_handler.hpp"
#include "platform/json/json.hpp"
#include "processor/activity_log_processor.hpp"
#include "processor/letter_discussion_processor.hpp"
#include "repository/letter_discussion_repository.hpp"
#include "repository/tx_manager.hpp"
#include "service/letter_service.hpp"
#include "support/standin_guards.hpp"
#include "support/standin_handlers.hpp"
#include "support/test_env.hpp"
#include "transformer/letter_discussion_transformer.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Drives the letter discussion routes through an in-process TestServer. Its router gets a
// LetterHandler built on a LetterService that holds only a transaction manager and a discussion
// processor. Each test posts or edits over HTTP, naming the caller in the X-Test-User header, then
// checks the JSON answers and the rows in letter_incoming_discussions and
// letter_incoming_activity_logs. It also checks the thread as LetterDiscussionRepository and the
// transformer assemble it. SetUp gives each test a fresh pool, two users with profiles, and a
// random letter id that no inserted letter row carries. Without a test database SetUp returns
// early and each test body skips through REQUIRE_DB before touching the empty members.
#define REQUIRE_DB() \
  if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database"

class IncomingDiscussionTest : public ::testing::Test {
 protected:
  // Every other LetterService collaborator is nullptr, so the discussion processor is attached
  // afterwards through SetDiscussionProcessor; the tests here reach only the discussion routes.
  void SetUp() override {
    if (!testenv::HasDatabase()) return;
    pool_ = testenv::FreshPool();
    repo_ = repository::NewLetterDiscussionRepository(pool_);
    auto tx = repository::NewTxManager(pool_);
    auto service = service::NewLetterService(nullptr, tx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The processor and the direct view checks share repo_, so the rows posted over HTTP are the
    // ones ListByLetter later returns.
    service->SetDiscussionProcessor(processor::NewLetterDiscussionProcessor(
        repo_, processor::NewActivityLogProcessor(repository::NewLetterIncomingActivityLogRepository(pool_)), tx));
    router::Router r = testenv::StandInRouter(std::make_shared<testenv::StandInGuards>());
    r.letterHandler = handler::NewLetterHandler(service);
    server_ = std::make_unique<testenv::TestServer>(r.Init());
    author_ = AddUser("author", true);
    other_ = AddUser("other", true);
    letter_ = crypto::Uuid::Random();
  }

  crypto::Uuid AddUser(const std::string& name, bool withProfile) {
    auto id = pool_
                  ->Query("INSERT INTO users (name, username, email, password_hash) "
                          "VALUES ($1::text, $1::text, $1::text || '@x.test', 'h') RETURNING id",
                          name)[0]
                  .Uuid("id");
    if (withProfile) {
      pool_->Query(
          "INSERT INTO user_profiles (user_id, full_name, display_name, phone, preferences) "
          "VALUES ($1, $2::text || ' Full', $2, '0812', '{\"theme\":\"dark\"}')",
          id, name);
    }
    return id;
  }

  // Every request carries the same bearer token and names the caller by id; passing
  // crypto::Uuid::Nil() is how the tests provoke 401 Unauthorized.
  testenv::HttpResult Do(const std::string& method, const std::string& path, const std::string& body,
                         const crypto::Uuid& caller) {
    Headers h = {{"Authorization", "Bearer ok"}, {"X-Test-User", caller.String()}};
    return server_->Do(method, "/api/v1/letters/discussions/" + path, body, h);
  }
  // Posts as the caller and gives the answer's data (asserting 201).
  boost::json::object Post(const crypto::Uuid& letter, const std::string& body, const crypto::Uuid& caller) {
    auto res = Do("POST", letter.String(), body, caller);
    EXPECT_EQ(res.status, 201) << res.body;
    // The parse still runs after a failed EXPECT, and an answer without a data object makes
    // as_object throw, which ends the test.
    return boost::json::parse(res.body).as_object()["data"].as_object();
  }
  // The value must be a string holding a UUID, because the parse result is dereferenced without a
  // check.
  static crypto::Uuid Id(const boost::json::value& v) { return *crypto::Uuid::Parse(std::string(v.as_string())); }
  static util::Time At(const boost::json::value& v) {
    return *util::Time::ParseRfc3339(std::string_view(v.as_string()));
  }
  static std::string Error(const testenv::HttpResult& r) {
    return std::string(boost::json::parse(r.body).as_object()["error"].as_string());
  }
  // message, mentions as text, edited_at null?, and the number of log rows of the message.
  std::tuple<std::string, std::string, bool> Stored(const crypto::Uuid& id) {
    auto r = pool_->Query("SELECT message, mentions::text AS m, edited_at IS NULL AS fresh "
                          "FROM letter_incoming_discussions WHERE id = $1",
                          id);
    return {r[0].Str("message"), r[0].Str("m"), r[0].Bool("fresh")};
  }
  // Counts rows of one action_type across all letters, so every write in the test is included, not
  // one letter's.
  std::int64_t Logs(const std::string& action) {
    return pool_->Query("SELECT count(*) FROM letter_incoming_activity_logs WHERE action_type = $1", action)[0].Int(0);
  }

  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<repository::LetterDiscussionRepository> repo_;
  std::unique_ptr<testenv::TestServer> server_;
  crypto::Uuid author_, other_, letter_;
};

// Posts a top message, a reply, an empty body and a message on another letter. It then checks the
// creation logs and the view built from ListByLetter, GetUsersByIDs and
// DiscussionsWithPreloadedDataToContract.
TEST_F(IncomingDiscussionTest, ThreadWithRepliesAndItsView) {
  REQUIRE_DB();
  const auto bare = AddUser("bare", false);
  // Mentions: a user twice, elements that are no UUID text, and keys of the client's own.
  auto top = Post(letter_,
                  R"({"message":"Please check <this> & that","mentions":{"zeta":1,"user_ids":[")" + other_.String() +
                      R"(","abc",5,")" + other_.String() + R"(",")" + bare.String() +
                      R"("],"alpha":{"b":1,"a":2}}})",
                  author_);
  EXPECT_EQ(top["letter_id"], boost::json::value(letter_.String()));
  EXPECT_EQ(top["user_id"], boost::json::value(author_.String()));
  // A post's answer has no user or mentioned_users; only the view fills those, and a top-level
  // post has no parent_id or edited_at.
  for (const char* absent : {"parent_id", "edited_at", "user", "mentioned_users"}) EXPECT_FALSE(top.contains(absent));
  // The mentions object comes back whole, its keys (nested ones too) in byte order.
  EXPECT_EQ(json::Encode(top["mentions"]),
            R"({"alpha":{"a":2,"b":1},"user_ids":[")" + other_.String() + R"(","abc",5,")" + other_.String() +
                R"(",")" + bare.String() + R"("],"zeta":1})");
  // Here user_ids is a single string rather than an array; the post is still accepted, and the
  // view later names no one for it.
  auto reply = Post(letter_, R"({"parent_id":")" + std::string(top["id"].as_string()) +
                                 R"(","message":"done","mentions":{"user_ids":")" + author_.String() + R"("}})",
                    other_);
  EXPECT_EQ(reply["parent_id"], top["id"]);
  // An empty object is a valid body: the message becomes "" and mentions are stored as JSON null,
  // so the answer leaves the field out.
  auto empty = Post(letter_, "{}", bare);
  EXPECT_EQ(empty["message"], "");
  EXPECT_FALSE(empty.contains("mentions"));
  EXPECT_EQ(std::get<1>(Stored(Id(empty["id"]))), "null");  // no mentions: the JSON value null
  // A letter id that names no letter, and another letter's thread, stay apart from this one.
  Post(crypto::Uuid::Random(), R"({"message":"elsewhere"})", author_);

  // The post on the random letter carries another letter_id and is filtered out, leaving top,
  // reply and empty at indexes 0, 1 and 2.
  auto logs = pool_->Query(
      "SELECT actor_user_id, target_type, target_id, context::text AS c FROM letter_incoming_activity_logs "
      "WHERE letter_id = $1 AND action_type = 'discussion.created' ORDER BY occurred_at, id",
      letter_);
  ASSERT_EQ(logs.Size(), 3u);
  EXPECT_EQ(logs[1].Uuid("actor_user_id"), other_);
  EXPECT_EQ(logs[1].Str("target_type"), "discussion");
  EXPECT_EQ(logs[1].Uuid("target_id"), Id(reply["id"]));
  // The creation context holds only message and parent_id; parsing both sides makes key order and
  // spacing irrelevant.
  EXPECT_EQ(boost::json::parse(logs[1].Str("c")),
            boost::json::parse(R"({"message":"done","parent_id":")" + std::string(top["id"].as_string()) + "\"}"));
  // A top-level post logs parent_id as JSON null.
  EXPECT_EQ(boost::json::parse(logs[2].Str("c")), boost::json::parse(R"({"message":"","parent_id":null})"));

  // The view: messages oldest first with their authors, mentioned users resolved.
  auto list = repo_->ListByLetter({}, letter_);
  ASSERT_EQ(list.size(), 3u);
  std::vector<crypto::Uuid> mentioned;
  for (const auto& d : list) {
    for (const auto& id : transformer::ExtractMentionedUserIDs(d.Mentions)) mentioned.push_back(id);
  }
  // The mentioned list holds other_ twice and bare once, all from the top post, with nothing from
  // the reply; GetUsersByIDs still returns two users, one per distinct id.
  auto users = repo_->GetUsersByIDs({}, mentioned);
  EXPECT_EQ(users.size(), 2u);  // each user once
  // An empty id list yields an empty result rather than an error.
  EXPECT_TRUE(repo_->GetUsersByIDs({}, {}).empty());
  auto view = transformer::DiscussionsWithPreloadedDataToContract(list, users);
  ASSERT_EQ(view.size(), 3u);
  EXPECT_EQ(view[0].ID, Id(top["id"]));
  EXPECT_EQ(view[1].ID, Id(reply["id"]));
  EXPECT_EQ(view[2].ID, Id(empty["id"]));

  // The user block comes from the users row and its profile. created_at is the zero time and
  // timezone is filled although AddUser wrote neither, and preferences is null although AddUser
  // stored an object.
  auto first = contract::ToJson(view[0]).as_object();
  auto user = first["user"].as_object();
  EXPECT_EQ(user["name"], "author");
  EXPECT_EQ(user["email"], "author@x.test");
  EXPECT_EQ(user["is_active"], true);
  EXPECT_TRUE(user["department_response"].is_null());
  EXPECT_FALSE(user.contains("roles"));
  auto profile = user["profile"].as_object();
  EXPECT_EQ(profile["full_name"], "author Full");
  EXPECT_EQ(profile["phone"], "0812");
  EXPECT_EQ(profile["timezone"], "Asia/Jakarta");
  EXPECT_TRUE(profile["preferences"].is_null());
  EXPECT_TRUE(profile["roles"].is_null());
  EXPECT_EQ(profile["created_at"], "0001-01-01T00:00:00Z");
  // other_ twice (named twice), "abc" and 5 skipped, the user without a profile shown without one.
  auto m = first["mentioned_users"].as_array();
  // The duplicate other_ keeps both of its places in mentioned_users, even though users held that
  // id only once.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].as_object()["id"], boost::json::value(other_.String()));
  EXPECT_EQ(m[1].as_object()["id"], boost::json::value(other_.String()));
  EXPECT_EQ(m[0].as_object()["profile"].as_object()["display_name"], "other");
  EXPECT_EQ(m[2].as_object()["id"], boost::json::value(bare.String()));
  EXPECT_FALSE(m[2].as_object().contains("profile"));
  // A "user_ids" that is a single text names no one.
  EXPECT_FALSE(contract::ToJson(view[1]).as_object().contains("mentioned_users"));
  // The empty post by bare still shows its author by name, with no profile.
  EXPECT_EQ(contract::ToJson(view[2]).as_object()["user"].as_object()["name"], "bare");
}

// A field that is left out or null keeps its stored value, while a given value, even "" or {},
// replaces it.
TEST_F(IncomingDiscussionTest, EditsKeepWhatTheyDoNotName) {
  REQUIRE_DB();
  auto d = Post(letter_, R"({"message":"first","mentions":{"user_ids":[")" + other_.String() + R"("]}})", author_);
  const auto id = Id(d["id"]);
  const std::string path = letter_.String() + "/" + id.String();

  // Mentions only: the text stays.
  auto res = Do("PUT", path, R"({"mentions":{"user_ids":[],"k":"v"}})", author_);
  ASSERT_EQ(res.status, 200) << res.body;
  auto data = boost::json::parse(res.body).as_object()["data"].as_object();
  EXPECT_EQ(data["message"], "first");
  EXPECT_EQ(data["mentions"], boost::json::parse(R"({"k":"v","user_ids":[]})"));
  // An edit sets updated_at and edited_at to the same instant and keeps created_at; SameInstant
  // compares instants, so the text format does not matter.
  EXPECT_TRUE(At(data["updated_at"]).SameInstant(At(data["edited_at"])));
  EXPECT_TRUE(At(data["created_at"]).SameInstant(At(d["created_at"])));
  auto [msg, mentions, fresh] = Stored(id);
  EXPECT_EQ(msg, "first");
  EXPECT_FALSE(fresh);
  // The stored columns must equal the times reported in the answer.
  auto storedTimes = pool_->Query("SELECT updated_at, edited_at FROM letter_incoming_discussions WHERE id = $1", id);
  EXPECT_TRUE(storedTimes[0].Time("updated_at").SameInstant(At(data["updated_at"])));
  EXPECT_TRUE(storedTimes[0].Time("edited_at").SameInstant(At(data["edited_at"])));

  // A message without mentions keeps them; a given "" is written.
  res = Do("PUT", path, R"({"message":"second","mentions":null})", author_);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(boost::json::parse(std::get<1>(Stored(id))), boost::json::parse(R"({"k":"v","user_ids":[]})"));
  res = Do("PUT", path, R"({"message":"","mentions":{}})", author_);
  ASSERT_EQ(res.status, 200) << res.body;
  data = boost::json::parse(res.body).as_object()["data"].as_object();
  EXPECT_EQ(data["message"], "");
  EXPECT_FALSE(data.contains("mentions"));  // an empty object is left out of the answer...
  EXPECT_EQ(std::get<1>(Stored(id)), "{}");  // ...and stored as the empty object

  // Three edits give three update logs; the mentions-only edit still logs old and new message, as
  // "first" to "first".
  auto logs = pool_->Query(
      "SELECT letter_id, actor_user_id, target_id, context::text AS c FROM letter_incoming_activity_logs "
      "WHERE action_type = 'discussion.updated' ORDER BY occurred_at, id");
  ASSERT_EQ(logs.Size(), 3u);
  EXPECT_EQ(logs[0].Uuid("letter_id"), letter_);
  EXPECT_EQ(logs[0].Uuid("target_id"), id);
  EXPECT_EQ(boost::json::parse(logs[0].Str("c")), boost::json::parse(R"({"old_message":"first","new_message":"first"})"));
  EXPECT_EQ(boost::json::parse(logs[2].Str("c")), boost::json::parse(R"({"old_message":"second","new_message":""})"));
}

// Tries edits that must fail, then checks that the row and the update logs did not move; the posts
// that follow must store nothing.
TEST_F(IncomingDiscussionTest, RefusedEditsChangeNothing) {
  REQUIRE_DB();
  auto d = Post(letter_, R"({"message":"mine","mentions":{"a":1}})", author_);
  const auto id = Id(d["id"]);
  const auto before = Stored(id);

  struct Case {
    std::string path;
    crypto::Uuid caller;
    std::string body;
    int status;
    std::string error;
  };
  // Another caller gets 500 "unsupported data", and the right discussion under another letter id
  // gets "record not found", so the path's letter must match the row. An array for mentions, a
  // number for message, and an empty body all give 400 "invalid request body".
  const std::vector<Case> cases = {
      {letter_.String() + "/" + id.String(), other_, R"({"message":"theirs"})", 500, "unsupported data"},
      {crypto::Uuid::Random().String() + "/" + id.String(), author_, R"({"message":"x"})", 500, "record not found"},
      {letter_.String() + "/" + crypto::Uuid::Random().String(), author_, R"({"message":"x"})", 500,
       "record not found"},
      {"nope/" + id.String(), author_, "{}", 400, "invalid letter_id"},
      {letter_.String() + "/nope", author_, "{}", 400, "invalid discussion_id"},
      {letter_.String() + "/" + id.String(), author_, R"({"mentions":["a"]})", 400, "invalid request body"},
      {letter_.String() + "/" + id.String(), author_, R"({"message":5})", 400, "invalid request body"},
      {letter_.String() + "/" + id.String(), author_, "", 400, "invalid request body"},
      {letter_.String() + "/" + id.String(), crypto::Uuid::Nil(), R"({"message":"x"})", 401, "Unauthorized"},
  };
  for (const auto& c : cases) {
    auto res = Do("PUT", c.path, c.body, c.caller);
    EXPECT_EQ(res.status, c.status) << c.path << " " << c.body << " " << res.body;
    EXPECT_EQ(Error(res), c.error) << c.path << " " << c.body;
  }
  // Stored compares message, mentions and the edited flag together, so none of them changed.
  EXPECT_EQ(Stored(id), before);
  EXPECT_EQ(Logs("discussion.updated"), 0);

  // Posting: malformed ids and bodies, and no caller, store nothing.
  for (const auto& [path, body, status, error] : std::vector<std::tuple<std::string, std::string, int, std::string>>{
           {"nope", "{}", 400, "invalid letter_id"},
           {letter_.String(), R"({"parent_id":"x"})", 400, "invalid request body"},
           {letter_.String(), R"({"mentions":"x"})", 400, "invalid request body"},
       }) {
    // A string parent_id or a string mentions is refused while decoding, unlike the string
    // user_ids nested inside mentions in the first test.
    auto res = Do("POST", path, body, author_);
    EXPECT_EQ(res.status, status) << body;
    EXPECT_EQ(Error(res), error) << body;
  }
  auto res = Do("POST", letter_.String(), "{}", crypto::Uuid::Nil());
  EXPECT_EQ(res.status, 401);
  // Only the setup post exists, with its single creation log.
  EXPECT_EQ(pool_->Query("SELECT count(*) FROM letter_incoming_discussions")[0].Int(0), 1);
  EXPECT_EQ(Logs("discussion.created"), 1);
}

}  // namespace
