// The notification client and the letter notification against an in-process fake of the
// notification service.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/novu_client.hpp"
#include "config/config.hpp"
#include "entities/user.hpp"
#include "fakes/fake_novu.hpp"
#include "processor/notification_processor.hpp"
#include "processor/novu_processor.hpp"
#include "processor/novu_provider.hpp"
#include "util/time.hpp"

namespace {

using namespace std::chrono_literals;

// kRecipient is the user being notified and kLetter is the letter whose ID goes into the
// notification's URL.
const std::string kRecipient = "7d4f4a3e-1b2c-4d5e-8f90-a1b2c3d4e5f6";
const std::string kLetter = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";

// Points the config at the fake with its own key; the workflow can be overridden to test the
// fallback for an empty ID.
config::NovuConfig Cfg(const fakes::FakeNovu& fake, std::string workflow = "wf-incoming") {
  config::NovuConfig c;
  c.APIKey = fake.APIKey();
  c.BaseURL = fake.BaseURL();
  c.IncomingLetterWorkflowID = std::move(workflow);
  return c;
}

// The parse result is dereferenced unchecked, so only well-formed UUID strings are passed.
crypto::Uuid Id(const std::string& s) { return *crypto::Uuid::Parse(s); }

std::vector<std::string> Keys(const boost::json::value& v) {
  std::vector<std::string> out;
  for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
  return out;
}

std::vector<std::string> Lines(const std::vector<fakes::RecordedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) out.push_back(r.method + " " + r.target);
  return out;
}

// Runs f and returns the text of what it threw ("" when it did not throw).
template <class F>
std::string ErrorOf(F&& f) {
  // Only exceptions derived from std::exception are caught; anything else escapes and fails the
  // test.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The creation time has a half-second fraction and an offset, so the check below compares instants
// rather than text.
entities::User SampleUser() {
  entities::User u;
  u.ID = Id(kRecipient);
  u.Name = "Siti Rahma";
  u.Username = "siti@example.org";
  u.Email = "siti@example.org";
  u.IsActive = true;
  u.CreatedAt = *util::Time::ParseRfc3339("2024-05-01T10:00:00.5+07:00");
  u.UpdatedAt = u.CreatedAt;
  return u;
}

TEST(NovuBaseURL, VersionSegmentRules) {
  struct Case {
    std::string configured, effective;
  };
  // A base with no version segment gets "/v1" appended after a trailing slash is trimmed, a base
  // already ending in a version segment (v1 or v2/) is kept exactly, and an empty or unparseable
  // URL falls back to the default base shown in the table.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9", "http://127.0.0.1:9/v1"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/v1"},
      {"http://notify.internal/gateway", "http://notify.internal/gateway/v1"},
      {"http://notify.internal/gateway/", "http://notify.internal/gateway/v1"},
      {"https://api.novu.co", "https://api.novu.co/v1"},
      {"https://api.novu.co/v1", "https://api.novu.co/v1"},
      {"https://eu.api.novu.co/v2/", "https://eu.api.novu.co/v2/"},
      {"", "https://api.novu.co/v1"},
      {"http://bad host/%zz", "https://api.novu.co/v1"},
  };
  for (const auto& c : cases) EXPECT_EQ(client::EffectiveBaseURL(c.configured), c.effective) << c.configured;
}

TEST(NovuClient, NoClientAndNoRequestWithoutAPIKey) {
  fakes::FakeNovu fake;
  config::NovuConfig cfg = Cfg(fake);
  cfg.APIKey = "";
  // With an empty key no client is built at all.
  EXPECT_EQ(client::NewNovuClient(cfg), nullptr);

  // The processors are still constructible without a client; each call then throws "novu client
  // not initialized".
  auto novu = processor::NewNovuProcessor(cfg);
  auto provider = processor::NewNovuProvider(cfg);
  auto notifications = processor::NewNotificationProcessor(provider, cfg.IncomingLetterWorkflowID);
  appctx::Context ctx;
  const std::string none = "novu client not initialized";
  EXPECT_EQ(ErrorOf([&] { novu->CreateSubscriber(ctx, SampleUser()); }), none);
  EXPECT_EQ(ErrorOf([&] { provider->CreateSubscriber(ctx, SampleUser()); }), none);
  EXPECT_EQ(ErrorOf([&] { provider->EnsureSubscriberExists(ctx, Id(kRecipient)); }), none);
  EXPECT_EQ(ErrorOf([&] { provider->SendNotification(ctx, {Id(kRecipient), "wf", {}}); }), none);
  EXPECT_EQ(ErrorOf([&] {
              // The letter notification checks the subscriber first, so its error carries the
              // "failed to ensure subscriber exists: " prefix.
              notifications->SendIncomingLetterNotification(ctx, Id(kLetter), Id(kRecipient), "Surat Masuk", "x");
            }),
            "failed to ensure subscriber exists: " + none);
  // None of the calls above reaches the network.
  EXPECT_TRUE(fake.Requests().empty());
}

TEST(NovuClient, SubscriberOfNewUser) {
  fakes::FakeNovu fake;
  auto novu = processor::NewNovuProcessor(Cfg(fake));
  appctx::Context ctx;

  entities::User plain = SampleUser();
  entities::User withDepartments = SampleUser();
  entities::Department d;
  d.ID = Id("11111111-2222-4333-8444-555555555555");
  d.Name = "Tata Usaha";
  d.Code = "TU";
  withDepartments.Departments = {d};
  entities::User bare = SampleUser();
  bare.Name = "";
  bare.Email = "";

  struct Case {
    const char* name;
    entities::User user;
    std::vector<std::string> keys;
  };
  // Top-level email and firstName are omitted when empty, so the "bare" user sends only data and
  // subscriberId, in that order.
  const std::vector<Case> cases = {
      {"plain", plain, {"data", "email", "firstName", "subscriberId"}},
      {"departments", withDepartments, {"data", "email", "firstName", "subscriberId"}},
      {"no name or e-mail", bare, {"data", "subscriberId"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.ClearRequests();
    ASSERT_EQ(ErrorOf([&] { novu->CreateSubscriber(ctx, c.user); }), "");
    auto reqs = fake.Requests();
    ASSERT_EQ(Lines(reqs), std::vector<std::string>{"POST /v1/subscribers"});
    const auto& r = reqs[0];
    // Requests authenticate with the "ApiKey" scheme, not Bearer.
    EXPECT_EQ(r.Header("Authorization"), "ApiKey " + fake.APIKey());
    EXPECT_EQ(r.Header("Content-Type"), "application/json");

    boost::json::value body = r.Json();
    EXPECT_EQ(Keys(body), c.keys);
    const auto& o = body.as_object();
    EXPECT_EQ(o.at("subscriberId"), boost::json::value(kRecipient));
    if (!c.user.Name.empty()) {
      EXPECT_EQ(o.at("firstName"), boost::json::value(c.user.Name));
    }
    if (!c.user.Email.empty()) {
      EXPECT_EQ(o.at("email"), boost::json::value(c.user.Email));
    }

    const auto& data = o.at("data").as_object();
    EXPECT_EQ(data.at("userId"), boost::json::value(kRecipient));
    // data.email is always present; for the bare user it is the empty string.
    EXPECT_EQ(data.at("email"), boost::json::value(c.user.Email));
    EXPECT_EQ(data.at("isActive"), boost::json::value(true));
    auto created = util::Time::ParseRfc3339(std::string(data.at("createdAt").as_string()));
    ASSERT_TRUE(created);
    // The instant is compared rather than the text, so any equivalent RFC 3339 form of
    // 10:00:00.5+07:00 passes.
    EXPECT_TRUE(created->SameInstant(c.user.CreatedAt));
    if (c.user.Departments.empty()) {
      // departments is only written when the user has at least one.
      EXPECT_FALSE(data.contains("departments"));
    } else {
      boost::json::value want = boost::json::array{
          boost::json::object{{"id", d.ID.String()}, {"name", "Tata Usaha"}, {"code", "TU"}}};
      EXPECT_EQ(data.at("departments"), want);
    }
  }
}

TEST(NovuLetterNotification, KnownSubscriberIsReadThenTriggered) {
  struct Case {
    std::string workflow, expectedName;
  };
  // An empty workflow ID falls back to "notification-dashbpard".
  for (const Case& c : std::vector<Case>{{"wf-incoming", "wf-incoming"}, {"", "notification-dashbpard"}}) {
    SCOPED_TRACE(c.workflow);
    fakes::FakeNovu fake;
    fake.AddSubscriber(kRecipient, {{"email", "siti@example.org"}});
    auto provider = processor::NewNovuProvider(Cfg(fake));
    auto notifications = processor::NewNotificationProcessor(provider, c.workflow);

    ASSERT_EQ(ErrorOf([&] {
                // The body contains '<' and '&', and the expected payload holds them unchanged, so
                // no HTML escaping is applied.
                notifications->SendIncomingLetterNotification({}, Id(kLetter), Id(kRecipient), "Surat Masuk",
                                                              "Dinas Kesehatan: Undangan <rapat> & agenda");
              }),
              "");
    auto reqs = fake.Requests();
    ASSERT_EQ(Lines(reqs), (std::vector<std::string>{"GET /v1/subscribers/" + kRecipient, "POST /v1/events/trigger"}));
    for (const auto& r : reqs) {
      EXPECT_EQ(r.Header("Authorization"), "ApiKey " + fake.APIKey());
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
    }
    // The read carries the JSON Content-Type header even though its body is empty.
    EXPECT_EQ(reqs[0].body, "");

    boost::json::value trigger = reqs[1].Json();
    // Unlike the route triggers, this trigger has no overrides member, and "to" is the bare
    // subscriber ID string rather than an object.
    EXPECT_EQ(Keys(trigger), (std::vector<std::string>{"name", "to", "payload"}));
    EXPECT_EQ(trigger.at("name"), boost::json::value(c.expectedName));
    EXPECT_EQ(trigger.at("to"), boost::json::value(kRecipient));
    boost::json::value payload = boost::json::object{
        {"body", "Dinas Kesehatan: Undangan <rapat> & agenda"},
        {"subject", "Surat Masuk"},
        {"url", "/en/apps/surat-menyurat/masuk-detail/" + kLetter}};
    EXPECT_EQ(trigger.at("payload"), payload);
    // The known subscriber is not written again.
    EXPECT_EQ(*fake.Subscriber(kRecipient), (boost::json::object{{"email", "siti@example.org"}, {"subscriberId", kRecipient}}));
  }
}

TEST(NovuLetterNotification, UnknownSubscriberIsCreatedWithPlaceholderThenTriggered) {
  fakes::FakeNovu fake;
  auto provider = processor::NewNovuProvider(Cfg(fake));
  auto notifications = processor::NewNotificationProcessor(provider, "wf-incoming");

  ASSERT_EQ(ErrorOf([&] {
              notifications->SendIncomingLetterNotification({}, Id(kLetter), Id(kRecipient), "Surat Masuk", "b");
            }),
            "");
  auto reqs = fake.Requests();
  ASSERT_EQ(Lines(reqs), (std::vector<std::string>{"GET /v1/subscribers/" + kRecipient, "POST /v1/subscribers",
                                                    "POST /v1/events/trigger"}));
  boost::json::value create = reqs[1].Json();
  // An unknown recipient is created with only subscriberId and a placeholder e-mail
  // "<id>@placeholder.invalid": no name and no data, unlike CreateSubscriber.
  EXPECT_EQ(create, (boost::json::value{{"email", kRecipient + "@placeholder.invalid"}, {"subscriberId", kRecipient}}));
  EXPECT_EQ(Keys(create), (std::vector<std::string>{"email", "subscriberId"}));
  EXPECT_EQ(reqs[1].Header("Authorization"), "ApiKey " + fake.APIKey());
}

TEST(NovuLetterNotification, FailuresOfTheSubscriberCheck) {
  // The subscriber-check prefix appears twice because the failure is wrapped once inside the
  // provider and again by the notification processor.
  const std::string twice = "failed to ensure subscriber exists: failed to ensure subscriber exists: ";
  struct Case {
    const char* name;
    std::string method, route;
    fakes::FakeReply reply;
    std::vector<std::string> expectedRequests;  // after the read
    std::string expectedPrefix;
  };
  const std::string read = "GET /v1/subscribers/" + kRecipient;
  // The 2s delay exceeds the 300ms client timeout, so that case fails in execution; and a failed
  // creation after a 404 read means no trigger is sent.
  const std::vector<Case> cases = {
      {"read answers 500: no creation",
       "GET",
       "/subscribers",
       {500, R"({"message":"boom"})"},
       {read},
       twice + R"(request was not successful, status code 500, {"message":"boom"})"},
      {"read times out: no creation",
       "GET",
       "/subscribers",
       {200, "{}", 2s},
       {read},
       twice + "failed to execute request: "},
      {"creation after 404 fails: no trigger",
       "POST",
       "/subscribers",
       {422, R"({"message":"email must be an email"})"},
       {read, "POST /v1/subscribers"},
       twice + R"(request was not successful, status code 422, {"message":"email must be an email"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeNovu fake;
    fake.Override(c.method, c.route, c.reply);
    auto cfg = Cfg(fake);
    // The client is built with a 300ms timeout and passed to the provider, so slow replies fail
    // fast.
    auto provider = processor::NewNovuProvider(cfg, client::NewNovuClient(cfg, 300ms));
    auto notifications = processor::NewNotificationProcessor(provider, "wf-incoming");
    std::string err = ErrorOf([&] {
      notifications->SendIncomingLetterNotification({}, Id(kLetter), Id(kRecipient), "Surat Masuk", "b");
    });
    EXPECT_TRUE(StartsWith(err, c.expectedPrefix)) << err;
    // The API key must not appear in any error text.
    EXPECT_EQ(err.find(fake.APIKey()), std::string::npos) << err;
    EXPECT_EQ(Lines(fake.Requests()), c.expectedRequests);
  }
}

TEST(NovuClient, AnswersOfTheTrigger) {
  const std::string key = "key-that-must-stay-secret";
  struct Case {
    const char* name;
    std::optional<fakes::FakeReply> reply;
    std::string expectedPrefix;  // "" for success
  };
  // Cases: the fake's default reply, an empty 201 body (both accepted), a 422 whose body is quoted
  // in the error, a 401 echoing the key, a 200 with HTML that fails to parse, and a reply slower
  // than the timeout.
  const std::vector<Case> cases = {
      {"service default", std::nullopt, ""},
      {"201 with an empty body", fakes::FakeReply{201, ""}, ""},
      {"422",
       fakes::FakeReply{422, R"({"statusCode":422,"message":"workflow not found"})"},
       R"(failed to send notification: request was not successful, status code 422, {"statusCode":422,"message":"workflow not found"})"},
      {"error body echoing the key",
       fakes::FakeReply{401, R"({"message":"API key )" + key + R"( is not valid"})"},
       R"(failed to send notification: request was not successful, status code 401, {"message":"API key )"},
      {"body that is not JSON", fakes::FakeReply{200, "<html>bad gateway</html>", 0ms, "text/html"},
       "failed to send notification: unable to unmarshal response body: "},
      {"slow answer", fakes::FakeReply{201, "{}", 2s}, "failed to send notification: failed to execute request: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is built with a known key so the echo case can put that exact key in its reply.
    fakes::FakeNovu fake(key);
    if (c.reply) fake.Override("POST", "/events/trigger", *c.reply);
    auto cfg = Cfg(fake);
    auto provider = processor::NewNovuProvider(cfg, client::NewNovuClient(cfg, 300ms));
    auto started = std::chrono::steady_clock::now();
    std::string err = ErrorOf([&] { provider->SendNotification({}, {Id(kRecipient), "wf", {{"k", 1}}}); });
    // Finishing well under the 2s delay shows the 300ms timeout ends the slow call rather than
    // waiting for the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    if (c.expectedPrefix.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(StartsWith(err, c.expectedPrefix)) << err;
    }
    EXPECT_EQ(err.find(key), std::string::npos) << err;
    ASSERT_EQ(Lines(fake.Requests()), std::vector<std::string>{"POST /v1/events/trigger"});
  }
}

TEST(NovuClient, ResultIsTheDataMemberAndUnversionedBaseGetsV1) {
  fakes::FakeNovu fake;
  fake.AddSubscriber(kRecipient, {{"firstName", "Siti"}});
  auto cfg = Cfg(fake);
  // A base path without a version gets "/v1" inserted after "/gateway", as the recorded targets
  // show.
  cfg.BaseURL = fake.BaseURL() + "/gateway/";
  auto c = client::NewNovuClient(cfg);
  ASSERT_NE(c, nullptr);

  // The returned value is the subscriber object itself, with firstName at its top level.
  boost::json::value sub = c->GetSubscriber({}, kRecipient);
  EXPECT_EQ(sub.at("firstName"), boost::json::value("Siti"));
  client::TriggerEvent ev;
  ev.Name = "wf";
  ev.To = boost::json::object{{"subscriberId", kRecipient}};
  ev.Overrides = boost::json::object{};
  boost::json::value res = c->Trigger({}, ev);
  EXPECT_TRUE(res.at("transactionId").is_string());

  auto reqs = fake.Requests();
  EXPECT_EQ(Lines(reqs), (std::vector<std::string>{"GET /gateway/v1/subscribers/" + kRecipient,
                                                    "POST /gateway/v1/events/trigger"}));
  boost::json::value trigger = reqs[1].Json();
  EXPECT_EQ(Keys(trigger), (std::vector<std::string>{"name", "to", "payload", "overrides"}));
  // An unset Payload is sent as JSON null, while the Overrides set to an empty object are sent as
  // {}.
  EXPECT_EQ(trigger.at("payload"), nullptr);
  EXPECT_EQ(trigger.at("overrides"), boost::json::object{});
}

TEST(NovuClient, SharedByManyThreads) {
  fakes::FakeNovu fake;
  auto provider = processor::NewNovuProvider(Cfg(fake));
  auto notifications = processor::NewNotificationProcessor(provider, "wf-incoming");
  // 8 threads times 5 notifications give 40 calls, each to a new random recipient.
  constexpr int kThreads = 8, kEach = 5;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // Every recipient is new to the fake, so each notification costs a read, a creation and a
        // trigger.
        crypto::Uuid recipient = crypto::Uuid::Random();
        if (!ErrorOf([&] {
               notifications->SendIncomingLetterNotification({}, Id(kLetter), recipient, "Surat Masuk", "b");
             }).empty()) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // 40 notifications times 3 requests gives 120; any lost or extra request across threads changes
  // this count.
  EXPECT_EQ(fake.Requests().size(), static_cast<size_t>(kThreads * kEach * 3));  // read, create, trigger
}

}  // namespace
