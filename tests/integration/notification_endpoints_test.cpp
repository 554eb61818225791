// The /notifications routes end to end: handler and service over the notification-service client,
// against an in-process fake of the notification service and a stand-in user store.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "fakes/fake_novu.hpp"
#include "handler/notification_handler.hpp"
#include "processor/user_processor.hpp"
#include "router/router.hpp"
#include "service/notification_service.hpp"
#include "support/standin_guards.hpp"
#include "support/test_env.hpp"
#include "util/error.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The three IDs cover the three subscriber paths: kKnown is in the user store and is registered in
// the fake service, kNew is only in the user store, so the service must create it on demand, and
// kStranger is in neither, so any subscriber lookup for it ends in a not-found error.
const std::string kKnown = "7d4f4a3e-1b2c-4d5e-8f90-a1b2c3d4e5f6";    // user and subscriber
const std::string kNew = "2a3b4c5d-6e7f-4a8b-9c0d-1e2f3a4b5c6d";      // user, not yet a subscriber
const std::string kStranger = "9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b"; // neither

// The parse result is dereferenced without a check, so every caller must pass a well-formed UUID
// string; all the calls in this file pass the constants above or fixed literals.
crypto::Uuid Id(const std::string& s) { return *crypto::Uuid::Parse(s); }

// The user store as the notification routes see it.
struct StubUsers : processor::UserProcessorForNotification {
  // Keyed by parsed UUID; Start fills this with exactly two users, kKnown and kNew.
  std::map<crypto::Uuid, contract::UserResponse> users;
  // A miss throws NotFound wrapped with the prefix "user not found: ", which is why the expected
  // error texts below end in "failed to get user data: user not found: record not found".
  contract::UserResponse GetUserByID(const appctx::Context&, const crypto::Uuid& id) override {
    auto it = users.find(id);
    if (it == users.end()) throw util::Wrap("user not found: ", util::NotFound());
    return it->second;
  }
};

// Builds an active user with fixed timestamps whose offset and fractional second (".25") are later
// asserted verbatim, so subscriber data must carry createdAt and updatedAt through exactly as
// parsed here.
contract::UserResponse User(const std::string& id, const std::string& name, const std::string& email) {
  contract::UserResponse u;
  u.ID = Id(id);
  u.Name = name;
  u.Email = email;
  u.IsActive = true;
  u.CreatedAt = *util::Time::ParseRfc3339("2024-05-01T10:00:00+07:00");
  u.UpdatedAt = *util::Time::ParseRfc3339("2024-06-02T08:30:00.25+07:00");
  return u;
}

// Parses text so comparisons ignore whitespace; boost::json object equality does not depend on
// member order, which is why Keys is checked separately wherever order matters.
boost::json::value J(const std::string& s) { return boost::json::parse(s); }

// Returns the members in stored order, which for parsed text is the order the server wrote them;
// throws if v is not an object.
std::vector<std::string> Keys(const boost::json::value& v) {
  std::vector<std::string> out;
  for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
  return out;
}

// Reduces each recorded request to "METHOD target" so a whole call sequence, including its order,
// can be compared at once.
std::vector<std::string> Lines(const std::vector<fakes::RecordedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) out.push_back(r.method + " " + r.target);
  return out;
}

// Each test gets a new fake service, user store and in-process server; fake_ is declared first, so
// it is built before the server and destroyed after it.
class NotificationEndpoints : public ::testing::Test {
 protected:
  void SetUp() override { Start(fake_.APIKey()); }

  // Builds the whole stack for one API key; SetUp passes the fake's real key and the subclass
  // below passes an empty one.
  void Start(const std::string& apiKey) {
    config::NovuConfig cfg;
    cfg.APIKey = apiKey;
    cfg.BaseURL = fake_.BaseURL();
    cfg.IncomingLetterWorkflowID = "notification-dashbpard";

    users_ = std::make_shared<StubUsers>();
    contract::UserResponse known = User(kKnown, "Siti Rahma", "siti@example.org");
    contract::UserResponse fresh = User(kNew, "Budi Santoso", "budi@example.org");
    // Only kNew has roles and departments, which lets the creation test check how they appear in
    // the new subscriber's data.
    fresh.Roles = {{Id("11111111-aaaa-4bbb-8ccc-000000000001"), "Staff", "staff"}};
    fresh.Departments = std::vector<contract::DepartmentResponse>{
        {Id("11111111-aaaa-4bbb-8ccc-000000000002"), "Finance", "FIN", "root.fin"}};
    // Map keys come from the parsed IDs, so GetUserByID finds these two users and no others.
    users_->users = {{known.ID, known}, {fresh.ID, fresh}};
    // Only kKnown is pre-registered, so its subscriber read succeeds and no creation request is
    // sent for it.
    fake_.AddSubscriber(kKnown, boost::json::object{{"email", "siti@example.org"}, {"firstName", "Siti"}});

    router::Router r;
    // The tests drive this guard through the X-Test-User and X-Test-Perms headers: the first names
    // the caller, the second carries permissions.
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    r.notificationHandler = handler::NewNotificationHandler(service::NewNotificationService(cfg, users_));
    server_ = std::make_unique<testenv::TestServer>(r.Init());
  }

  // As an administrator (holding "notification.admin") unless headers are given.
  testenv::HttpResult Do(const std::string& method, const std::string& path, const std::string& body = "",
                         Headers headers = {{"X-Test-Perms", "notification.admin"}}) {
    // The bearer token is added to every request, but the admin permission is only in the default
    // argument; passing any header list replaces it, so such calls run without
    // "notification.admin".
    headers.emplace_back("Authorization", "Bearer ok");
    return server_->Do(method, "/api/v1/notifications" + path, body, headers);
  }

  // The bodies of the requests the fake received with this method and target suffix.
  std::vector<boost::json::value> Sent(const std::string& method, const std::string& suffix) {
    std::vector<boost::json::value> out;
    for (const auto& r : fake_.Requests()) {
      if (r.method == method && r.target.size() >= suffix.size() &&
          r.target.compare(r.target.size() - suffix.size(), suffix.size(), suffix) == 0) {
        out.push_back(r.Json());
      }
    }
    return out;
  }

  fakes::FakeNovu fake_;
  std::shared_ptr<StubUsers> users_;
  std::unique_ptr<testenv::TestServer> server_;
};

TEST_F(NotificationEndpoints, TriggerBuildsRecipientPayloadAndOverrides) {
  struct Case {
    std::string name, body, wantTrigger;
  };
  // Case one shows a request with no data sends payload null and overrides {}, case two shows a
  // "to" holding only snake_case subscriber_id is ignored in favour of user_id, and case three
  // shows that an empty text ("body":"") is dropped from overrides while an empty object
  // ("chat":{}) is kept.
  const std::vector<Case> cases = {
      {"bare: payload null, overrides always sent",
       R"({"user_id":")" + kKnown + R"(","template_id":"wf-1"})",
       R"({"name":"wf-1","to":{"subscriberId":")" + kKnown + R"("},"payload":null,"overrides":{}})"},
      {"to holding only subscriber_id is not used",
       R"({"user_id":")" + kKnown + R"(","template_id":"wf-1","to":{"subscriber_id":")" + kStranger + R"("}})",
       R"({"name":"wf-1","to":{"subscriberId":")" + kKnown + R"("},"payload":null,"overrides":{}})"},
      {"e-mail, phone, data and given overrides; empty texts left out",
       R"({"user_id":")" + kKnown +
           R"(","template_id":"wf-2","to":{"email":"x@y.z","phone":"+62811"},"template_data":{"b":1,"a":{"k":"v"}},)"
           R"("overrides":{"email":{"subject":"Hi","body":""},"push":{"title":"T"},"chat":{}}})",
       R"({"name":"wf-2","to":{"subscriberId":")" + kKnown +
           R"(","email":"x@y.z","phone":"+62811"},"payload":{"a":{"k":"v"},"b":1},)"
           R"("overrides":{"email":{"subject":"Hi"},"push":{"title":"T"},"chat":{}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log for each case means the sequence checks below see only this request's
    // calls.
    fake_.ClearRequests();
    auto res = Do("POST", "/trigger", c.body);
    ASSERT_EQ(res.status, 200) << res.body;
    auto answer = J(res.body);
    // The member order of the answer is part of the contract checked here, not only its members.
    EXPECT_EQ(Keys(answer), (std::vector<std::string>{"success", "transaction_id", "message"}));
    EXPECT_TRUE(answer.at("success").as_bool());
    EXPECT_EQ(answer.at("message").as_string(), "notification triggered successfully");
    // The transaction ID is whatever the fake returns, so only its "txn-" prefix is fixed.
    EXPECT_TRUE(answer.at("transaction_id").as_string().starts_with("txn-"));
    // A known subscriber is read, never written.
    EXPECT_EQ(Lines(fake_.Requests()),
              (std::vector<std::string>{"GET /v1/subscribers/" + kKnown, "POST /v1/events/trigger"}));
    auto sent = Sent("POST", "/events/trigger");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], J(c.wantTrigger));
    // Comparing parsed values above ignores order; this line fixes the order of the trigger's
    // top-level members.
    EXPECT_EQ(Keys(sent[0]), (std::vector<std::string>{"name", "to", "payload", "overrides"}));
  }
}

TEST_F(NotificationEndpoints, UnknownSubscriberIsCreatedFromTheUserStore) {
  // kNew is missing from the fake, so one trigger costs three calls: a read that misses, a
  // creation built from the user store, then the trigger.
  auto res = Do("POST", "/trigger", R"({"user_id":")" + kNew + R"(","template_id":"wf"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Lines(fake_.Requests()),
            (std::vector<std::string>{"GET /v1/subscribers/" + kNew, "POST /v1/subscribers", "POST /v1/events/trigger"}));
  auto created = Sent("POST", "/v1/subscribers");
  ASSERT_EQ(created.size(), 1u);
  // The full name goes to firstName unsplit, createdAt keeps its offset, and each role and
  // department is sent as id, name and code; the department's "root.fin" value is not sent.
  EXPECT_EQ(created[0], J(R"({"data":{"userId":")" + kNew + R"(","email":"budi@example.org","isActive":true,)"
                          R"("createdAt":"2024-05-01T10:00:00+07:00",)"
                          R"("roles":[{"id":"11111111-aaaa-4bbb-8ccc-000000000001","name":"Staff","code":"staff"}],)"
                          R"("departments":[{"id":"11111111-aaaa-4bbb-8ccc-000000000002","name":"Finance","code":"FIN"}]},)"
                          R"("email":"budi@example.org","firstName":"Budi Santoso","subscriberId":")" + kNew + R"("})"));
}

TEST_F(NotificationEndpoints, TriggerAndChannelFailuresAnswer400) {
  const std::string triggerStranger = R"({"user_id":")" + kStranger + R"(","template_id":"wf"})";
  const std::string channelStranger = R"({"user_id":")" + kStranger + R"(","channel":"push","credentials":{}})";
  struct Case {
    std::string name, method, path, body;
    // Route and method are stored as one "METHOD route" string and are split at the first space
    // before the override is installed.
    std::optional<std::pair<std::string, fakes::FakeReply>> fakeReply;  // route and reply
    std::string wantMessagePrefix;
    std::vector<std::string> wantRequests;
  };
  const std::string unknown =
      "failed to ensure subscriber exists: failed to get user data: user not found: record not found";
  const std::vector<Case> cases = {
      {"trigger, user unknown everywhere", "POST", "/trigger", triggerStranger, std::nullopt, unknown,
       {"GET /v1/subscribers/" + kStranger}},
      {"channel update, user unknown everywhere", "PUT", "/subscribers/channel", channelStranger, std::nullopt,
       unknown, {"GET /v1/subscribers/" + kStranger}},
      {"read fails otherwise than 404: nothing is written", "POST", "/trigger",
       R"({"user_id":")" + kNew + R"(","template_id":"wf"})",
       std::pair{std::string("GET /subscribers"), fakes::FakeReply{503, R"({"message":"down"})"}},
       "failed to ensure subscriber exists: request was not successful, status code 503, ",
       {"GET /v1/subscribers/" + kNew}},
      {"trigger refused", "POST", "/trigger", R"({"user_id":")" + kKnown + R"(","template_id":"wf"})",
       std::pair{std::string("POST /events/trigger"), fakes::FakeReply{422, R"({"message":"bad workflow"})"}},
       "failed to trigger notification: request was not successful, status code 422, ",
       {"GET /v1/subscribers/" + kKnown, "POST /v1/events/trigger"}},
      {"replace refused", "PUT", "/subscribers/channel",
       R"({"user_id":")" + kKnown + R"(","channel":"push","credentials":{}})",
       std::pair{std::string("PUT /subscribers"), fakes::FakeReply{500, R"({"message":"boom"})"}},
       "failed to update subscriber channel: request was not successful, status code 500, ",
       {"GET /v1/subscribers/" + kKnown, "PUT /v1/subscribers/" + kKnown}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearRequests();
    // Overrides are cleared for each case so one case's failing reply cannot affect the next.
    fake_.ClearOverrides();
    if (c.fakeReply) {
      auto sp = c.fakeReply->first.find(' ');
      fake_.Override(c.fakeReply->first.substr(0, sp), c.fakeReply->first.substr(sp + 1), c.fakeReply->second);
    }
    auto res = Do(c.method, c.path, c.body);
    EXPECT_EQ(res.status, 400) << res.body;
    auto answer = J(res.body);
    EXPECT_EQ(Keys(answer), (std::vector<std::string>{"success", "message"}));
    EXPECT_FALSE(answer.at("success").as_bool());
    // Only the prefix is fixed, because the rest of the message echoes the fake's reply body.
    EXPECT_TRUE(std::string(answer.at("message").as_string()).starts_with(c.wantMessagePrefix)) << res.body;
    // The API key must never appear in an answer, even when a failing call is described in it.
    EXPECT_EQ(res.body.find(fake_.APIKey()), std::string::npos);
    EXPECT_EQ(Lines(fake_.Requests()), c.wantRequests);
  }
}

TEST_F(NotificationEndpoints, BulkTrigger) {
  // An empty user list still succeeds, with both counters at 0 and no results member.
  auto empty = Do("POST", "/bulk-trigger", R"({"template_id":"wf","user_ids":[]})");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(J(empty.body), J(R"({"success":true,"total_sent":0,"total_failed":0})"));

  auto res = Do("POST", "/bulk-trigger",
                R"({"template_id":"wf","user_ids":[")" + kKnown + R"(",")" + kStranger + R"(",")" + kNew +
                    R"("],"template_data":{"n":1}})");
  ASSERT_EQ(res.status, 200) << res.body;
  auto answer = J(res.body).as_object();
  // One failure out of three makes success false while the HTTP status stays 200.
  EXPECT_FALSE(answer.at("success").as_bool());
  EXPECT_EQ(answer.at("total_sent").as_int64(), 2);
  EXPECT_EQ(answer.at("total_failed").as_int64(), 1);
  const auto& results = answer.at("results").as_array();
  ASSERT_EQ(results.size(), 3u);
  const std::vector<std::string> order = {kKnown, kStranger, kNew};
  // Results keep the order of user_ids, failures included.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(results[i].at("user_id").as_string(), order[i]);
  // Successful entries carry transaction_id and failed entries carry error, and neither carries
  // the other.
  EXPECT_EQ(Keys(results[0]), (std::vector<std::string>{"user_id", "success", "transaction_id"}));
  EXPECT_EQ(Keys(results[1]), (std::vector<std::string>{"user_id", "success", "error"}));
  EXPECT_EQ(results[1].at("error").as_string(),
            "failed to ensure subscriber exists: failed to get user data: user not found: record not found");
  // template_data is forwarded unchanged as the payload of every trigger; the count is checked
  // next because this loop would pass with no triggers at all.
  for (const auto& sent : Sent("POST", "/events/trigger")) EXPECT_EQ(sent.at("payload"), J(R"({"n":1})"));
  EXPECT_EQ(Sent("POST", "/events/trigger").size(), 2u);
}

TEST_F(NotificationEndpoints, SubscriberRead) {
  // Replaces kKnown's record with irregular values: a null lastName, a numeric phone, unsorted
  // data and malformed channel entries.
  fake_.AddSubscriber(kKnown, J(R"({"email":"siti@example.org","firstName":"Siti","lastName":null,"phone":62811,
      "data":{"z":1,"a":2},
      "channels":[{"providerId":"fcm","credentials":{"deviceTokens":["t1"]}},"not an object",
                  {"credentials":"not an object"}]})").as_object());
  auto res = Do("GET", "/subscribers/" + kKnown);
  ASSERT_EQ(res.status, 200) << res.body;
  // The answer is compared as text: null lastName becomes "", the number 62811 becomes the string
  // "62811", data members come out sorted ("a" before "z"), a channel entry that is not an object
  // is dropped, and one with non-object credentials becomes channel "" with credentials null.
  EXPECT_EQ(res.body, R"({"subscriber_id":")" + kKnown +
                          R"(","email":"siti@example.org","first_name":"Siti","last_name":"","phone":"62811",)"
                          R"("data":{"a":2,"z":1},"channels":[{"channel":"fcm","credentials":{"deviceTokens":["t1"]}},)"
                          R"({"channel":"","credentials":null}]})");

  // The path ID is validated before any call to the fake, so "abc" answers 400.
  auto bad = Do("GET", "/subscribers/abc");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(J(bad.body), J(R"({"error":"invalid user ID"})"));

  auto stranger = Do("GET", "/subscribers/" + kStranger);
  // A lookup failure on this route answers 500 with an error member, unlike trigger, which answers
  // 400 with success and message.
  EXPECT_EQ(stranger.status, 500);
  EXPECT_EQ(J(stranger.body),
            J(R"({"error":"failed to get or create subscriber: failed to get user data: user not found: record not found"})"));
}

TEST_F(NotificationEndpoints, OwnSubscriberIsCreatedFirstWhenUnknown) {
  // The caller comes from X-Test-User and no admin permission is sent; since kNew is unknown to
  // the fake, the read creates the subscriber first and answers from the created record.
  auto res = Do("GET", "/me/subscriber", "", {{"X-Test-User", kNew}});
  ASSERT_EQ(res.status, 200) << res.body;
  auto answer = J(res.body);
  EXPECT_EQ(answer.at("subscriber_id").as_string(), kNew);
  EXPECT_EQ(answer.at("email").as_string(), "budi@example.org");
  EXPECT_EQ(answer.at("first_name").as_string(), "Budi Santoso");
  EXPECT_EQ(answer.at("data").at("userId").as_string(), kNew);
  ASSERT_TRUE(fake_.Subscriber(kNew).has_value());
}

TEST_F(NotificationEndpoints, ChannelUpdateStoresCredentialsUnderChannelKey) {
  // Credentials are stored under "channel_" followed by the channel name inside the subscriber's
  // data.
  auto res = Do("PUT", "/me/channel", R"({"channel":"push","credentials":{"deviceTokens":["t1"]}})",
                {{"X-Test-User", kKnown}});
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(J(res.body), J(R"({"success":true,"message":"subscriber channel updated successfully"})"));
  auto sent = Sent("PUT", "/v1/subscribers/" + kKnown);
  ASSERT_EQ(sent.size(), 1u);
  // firstName comes from the user store ("Siti Rahma"), not from the fake's stored "Siti"; data
  // gets updatedAt and no createdAt.
  EXPECT_EQ(sent[0], J(R"({"firstName":"Siti Rahma","email":"siti@example.org","data":{"userId":")" + kKnown +
                       R"(","email":"siti@example.org","isActive":true,"updatedAt":"2024-06-02T08:30:00.25+07:00",)"
                       R"("channel_push":{"deviceTokens":["t1"]}}})"));
}

// The service replaces "data" as a whole: an update of one channel sends back every other member.
TEST_F(NotificationEndpoints, ChannelUpdateKeepsOtherChannelsAndData) {
  // The seeded data has a stale userId, an extra member and three channels, so the check below
  // shows which members the update overwrites and which it keeps.
  fake_.AddSubscriber(kKnown, J(R"({"email":"siti@example.org","firstName":"Siti","data":{
      "userId":"old","team":"blue","channel_sms":{"phone":"62811"},"channel_chat":{"webhookUrl":"https://chat.example"},
      "channel_push":{"deviceTokens":["old"]}}})").as_object());
  auto res = Do("PUT", "/subscribers/channel",
                R"({"user_id":")" + kKnown + R"(","channel":"push","credentials":{"deviceTokens":["new"]}})");
  ASSERT_EQ(res.status, 200) << res.body;
  // userId is reset to the real ID, team and the sms and chat channels are kept, only channel_push
  // is replaced, and email, isActive and updatedAt are added.
  EXPECT_EQ(fake_.Subscriber(kKnown)->at("data"),
            J(R"({"userId":")" + kKnown + R"(","team":"blue","channel_sms":{"phone":"62811"},)"
              R"("channel_chat":{"webhookUrl":"https://chat.example"},"channel_push":{"deviceTokens":["new"]},)"
              R"("email":"siti@example.org","isActive":true,"updatedAt":"2024-06-02T08:30:00.25+07:00"})"));

  // A subscriber created by this very update keeps the data it was created with.
  auto fresh = Do("PUT", "/me/channel", R"({"channel":"sms","credentials":{"phone":"62899"}})", {{"X-Test-User", kNew}});
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  auto stored = fake_.Subscriber(kNew);
  ASSERT_TRUE(stored.has_value());
  // The created subscriber's createdAt, roles and departments survive next to the new channel_sms,
  // so the channel write does not discard what creation stored.
  const auto& data = stored->at("data").as_object();
  EXPECT_EQ(data.at("channel_sms"), J(R"({"phone":"62899"})"));
  EXPECT_EQ(data.at("createdAt").as_string(), "2024-05-01T10:00:00+07:00");
  EXPECT_EQ(data.at("roles").as_array().size(), 1u);
  EXPECT_EQ(data.at("departments").as_array().size(), 1u);
}

TEST_F(NotificationEndpoints, CallerAndPermissionGuards) {
  // "not-a-uuid" gives no usable caller, and the body "not json" shows the 401 is returned before
  // the body is bound.
  const Headers anonymous = {{"X-Test-User", "not-a-uuid"}};
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/me/trigger"}, {"GET", "/me/subscriber"}, {"PUT", "/me/channel"}}) {
    auto res = Do(method, path, "not json", anonymous);
    EXPECT_EQ(res.status, 401) << path;
    EXPECT_EQ(J(res.body), J(R"({"error":"user not authenticated"})")) << path;
  }

  // A valid caller without "notification.admin" is refused with 403 on every admin route.
  const Headers plainUser = {{"X-Test-User", kKnown}};
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/trigger"}, {"POST", "/bulk-trigger"}, {"GET", "/subscribers/" + kKnown},
           {"PUT", "/subscribers/channel"}}) {
    EXPECT_EQ(Do(method, path, "{}", plainUser).status, 403) << path;
  }
  // /me/trigger ignores the user_id in the body and always notifies the caller, as the "to" check
  // below shows.
  auto own = Do("POST", "/me/trigger", R"({"template_id":"wf","user_id":")" + kStranger + R"("})", plainUser);
  EXPECT_EQ(own.status, 200) << own.body;
  auto sent = Sent("POST", "/events/trigger");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("to"), J(R"({"subscriberId":")" + kKnown + R"("})"));
}

TEST_F(NotificationEndpoints, BodiesThatDoNotBind) {
  // Each body fails binding differently: an invalid UUID, an invalid UUID inside the list,
  // credentials as text, template_data as an array and an empty body.
  for (const auto& [method, path, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", "/trigger", R"({"user_id":"abc"})"},
           {"POST", "/bulk-trigger", R"({"user_ids":["abc"]})"},
           {"PUT", "/subscribers/channel", R"({"credentials":"text"})"},
           {"POST", "/me/trigger", R"({"template_data":[1]})"},
           {"PUT", "/me/channel", ""},
       }) {
    auto res = Do(method, path, body);
    EXPECT_EQ(res.status, 400) << path << " " << res.body;
    // Binding failures answer with only an error member, not the success/message shape.
    EXPECT_EQ(Keys(J(res.body)), (std::vector<std::string>{"error"})) << path;
  }
  // Since every body fails binding, no request reaches the fake.
  EXPECT_TRUE(fake_.Requests().empty());
}

class NotificationEndpointsWithoutKey : public NotificationEndpoints {
 protected:
  // An empty key leaves the notification client unset, so every route takes its not-configured
  // path.
  void SetUp() override { Start(""); }
};

TEST_F(NotificationEndpointsWithoutKey, EveryRouteReportsNotConfigured) {
  const std::string none = "notification service not configured";
  struct Case {
    std::string method, path, body;
    int status;
    std::string want;
  };
  // Trigger and channel update answer 400, bulk trigger answers 200 counting every user as failed,
  // and subscriber read answers 500.
  const std::vector<Case> cases = {
      {"POST", "/trigger", R"({"user_id":")" + kKnown + R"("})", 400, R"({"success":false,"message":")" + none + "\"}"},
      {"PUT", "/subscribers/channel", R"({"user_id":")" + kKnown + R"("})", 400,
       R"({"success":false,"message":")" + none + "\"}"},
      {"POST", "/bulk-trigger", R"({"user_ids":[")" + kKnown + R"(",")" + kNew + R"("]})", 200,
       R"({"success":false,"total_sent":0,"total_failed":2})"},
      {"GET", "/subscribers/" + kKnown, "", 500, R"({"error":")" + none + "\"}"},
  };
  for (const auto& c : cases) {
    auto res = Do(c.method, c.path, c.body);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(J(res.body), J(c.want)) << c.path;
  }
  // Without a key no route sends any request, not even the subscriber read.
  EXPECT_TRUE(fake_.Requests().empty());
}

}  // namespace
