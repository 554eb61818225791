#pragma once
// The outgoing-letter stack served over HTTP against a fresh database, with helpers to seed users,
// flows and steps and to read rows back. Shared by the outgoing-letter tests.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "handler/letter_outgoing_handler.hpp"
#include "platform/json/json.hpp"
#include "processor/letter_number_generator.hpp"
#include "processor/letter_outgoing_discussion_processor.hpp"
#include "processor/letter_outgoing_processor.hpp"
#include "repository/app_setting_repository.hpp"
#include "service/letter_outgoing_service.hpp"
#include "support/standin_guards.hpp"
#include "support/test_env.hpp"

namespace outgoingtest {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;
// Do appends each path to this prefix, so an empty path addresses the collection (creation) and
// "/archive" the bulk archive route.
inline const std::string kBase = "/api/v1/letters/outgoing";

class OutgoingLetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
    // Room for every request of the concurrency tests to hold a connection while it waits on a lock.
    pool_ = testenv::FreshPool(pg::PoolSettings{.max_idle = 4, .max_open = 40});
    recipients_ = repository::NewLetterOutgoingRecipientRepository(pool_);
    letters_ = repository::NewLetterOutgoingRepository(pool_);
    // Priorities and institutions are set after the six positional repositories; the activity-log
    // one is reused by the discussion processor.
    processor::LetterOutgoingRepositories repos{letters_,
                                                recipients_,
                                                repository::NewLetterOutgoingAttachmentRepository(pool_),
                                                repository::NewLetterOutgoingActivityLogRepository(pool_),
                                                repository::NewLetterOutgoingApprovalRepository(pool_),
                                                repository::NewApprovalFlowRepository(pool_)};
    repos.priorities = repository::NewPriorityRepository(pool_);
    repos.institutions = repository::NewInstitutionRepository(pool_);
    auto numbers = processor::NewLetterNumberGenerator(repository::NewAppSettingRepository(pool_));
    auto tx = repository::NewTxManager(pool_);
    auto service = service::NewLetterOutgoingService(processor::NewLetterOutgoingProcessor(repos, numbers, tx));
    service->SetDiscussionProcessor(processor::NewLetterOutgoingDiscussionProcessor(
        repository::NewLetterOutgoingDiscussionRepository(pool_),
        repository::NewLetterOutgoingDiscussionAttachmentRepository(pool_), repos.activityLogs, tx));
    router::Router r;
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    r.letterOutgoingHandler = handler::NewLetterOutgoingHandler(service);
    http::ServerOptions opts;
    opts.worker_threads = 32;
    server_ = std::make_unique<testenv::TestServer>(r.Init(), opts);
    // The default caller is a real user row, so letters and attachments can point at it as creator
    // and uploader.
    caller_ = User("caller");
  }

  crypto::Uuid Id(const std::string& sql) { return pool_->Query(sql)[0].Uuid("id"); }
  crypto::Uuid User(const std::string& name) {
    return pool_
        ->Query("INSERT INTO users (name, username, email, password_hash) VALUES ($1::text, $1::text, "
                "$1::text || '@x.test', 'h') RETURNING id",
                name)[0]
        .Uuid("id");
  }
  // With an empty id the database picks one; a given id is cast to uuid, letting a test fix which
  // of several flows sorts first.
  crypto::Uuid Flow(const crypto::Uuid& dept, bool active = true, const std::string& id = "") {
    if (id.empty()) {
      return pool_->Query("INSERT INTO approval_flows (department_id, name, is_active) VALUES ($1, 'f', $2) RETURNING id",
                          dept, active)[0]
          .Uuid("id");
    }
    return pool_->Query("INSERT INTO approval_flows (id, department_id, name, is_active) VALUES ($1::uuid, $2, 'f', $3) "
                        "RETURNING id",
                        id, dept, active)[0]
        .Uuid("id");
  }
  // A step may name a user, a role, or neither; order and group are stored as given, so any change
  // to them comes from the code under test.
  void Step(const crypto::Uuid& flow, int order, int group, std::optional<crypto::Uuid> user,
            std::optional<crypto::Uuid> role = std::nullopt, bool required = true) {
    pool_->Query("INSERT INTO approval_flow_steps (flow_id, step_order, parallel_group, approver_user_id, "
                 "approver_role_id, required) VALUES ($1, $2, $3, $4, $5, $6)",
                 flow, order, group, user, role, required);
  }
  std::int64_t Count(const std::string& sql) { return pool_->Query(sql)[0].Int(0); }

  // Every request carries a bearer token and X-Test-User (caller_ unless user is given);
  // X-Test-Dept is sent only for a non-empty dept.
  testenv::HttpResult Do(const std::string& method, const std::string& path, const std::string& body = "",
                         const std::string& dept = "", const std::string& user = "") {
    Headers h = {{"Authorization", "Bearer ok"}, {"X-Test-User", user.empty() ? caller_.String() : user}};
    if (!dept.empty()) h.emplace_back("X-Test-Dept", dept);
    return server_->Do(method, kBase + path, body, h);
  }
  // Creates a letter and returns its answer's data.
  boost::json::object Create(const boost::json::object& body, const std::string& dept = "") {
    auto res = Do("POST", "", json::Encode(body), dept);
    // A non-201 answer fails the test without stopping it; the parse below then throws if no data
    // object came back.
    EXPECT_EQ(res.status, 201) << res.body;
    return boost::json::parse(res.body).as_object()["data"].as_object();
  }
  // A letter in "draft" (the state a rejection returns a letter to).
  crypto::Uuid Draft(const std::string& subject = "draft") {
    // Creation never yields a draft, so the letter is made through HTTP (numbered and logged as
    // created) and then forced to draft in the database, bypassing the service.
    auto data = Create({{"subject", subject}});
    auto id = *crypto::Uuid::Parse(std::string(data["id"].as_string()));
    pool_->Query("UPDATE letters_outgoing SET status = 'draft' WHERE id = $1", id);
    return id;
  }
  std::string Status(const crypto::Uuid& id) {
    return pool_->Query("SELECT status FROM letters_outgoing WHERE id = $1", id)[0].Str("status");
  }
  Strings Actions(const crypto::Uuid& id) {
    Strings out;
    for (auto row : pool_->Query("SELECT action_type FROM letter_outgoing_activity_logs WHERE letter_id = $1 "
                                 "ORDER BY occurred_at, id",
                                 id)) {
      out.push_back(row.Str("action_type"));
    }
    return out;
  }
  static boost::json::value Error(const std::string& text, int code) {
    return boost::json::value{{"error", text}, {"message", ""}, {"code", code}};
  }
  // Keeps the order of the object's keys, so comparing against a list checks both which fields an
  // answer has and their order.
  static Strings Keys(const boost::json::value& v) {
    Strings out;
    for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
    return out;
  }
  static boost::json::value Parse(const testenv::HttpResult& r) { return boost::json::parse(r.body); }

  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<repository::LetterOutgoingRepository> letters_;
  std::shared_ptr<repository::LetterOutgoingRecipientRepository> recipients_;
  std::unique_ptr<testenv::TestServer> server_;
  crypto::Uuid caller_;
};

}  // namespace outgoingtest
