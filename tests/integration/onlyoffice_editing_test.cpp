// Co-editing through the /onlyoffice routes against PostgreSQL: editor configurations of incoming
// and outgoing attachments (signed and unsigned), sessions under concurrent first requests, the
// exclusive lock, and the document server's callbacks, which store edited files in the object
// store (s3rver) after fetching them from a stand-in document server on loopback.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <atomic>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

#include "client/s3_file_client.hpp"
#include "fakes/fake_document_server.hpp"
#include "handler/onlyoffice_handler.hpp"
#include "platform/httpclient/http_client.hpp"
#include "platform/jwt/jwt.hpp"
#include "processor/onlyoffice_processor.hpp"
#include "service/onlyoffice_service.hpp"
#include "support/standin_guards.hpp"
#include "support/test_env.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
namespace bj = boost::json;

// The HS256 secret that Start hands to the service: configuration tokens are checked against it,
// and Token signs callbacks with it unless a test passes another secret to provoke a refusal.
constexpr const char* kSecret = "document-server-secret";
// editorConfig.callbackUrl is expected to be this base, then "/", then the session's document key;
// Callback posts to the same route by key.
constexpr const char* kCallbackBase = "https://app.example.test/api/v1/onlyoffice/callback";
constexpr const char* kServerURL = "https://docs.example.test/";
// Document keys and the "owner" field carry the first eight characters of this id, e.g. "6b1c5f0e"
// in "User-6b1c5f0e" and in each key's second segment.
constexpr const char* kUserA = "6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f";
// The second user, who shares kUserA's session key, races it for the lock, and is refused when
// kUserA holds the lock.
constexpr const char* kUserB = "0a0b0c0d-1111-4222-8333-444455556666";

// The object store's public host: saved file URLs start with it, and Object strips exactly this
// many characters to turn a public URL back into a path under the store endpoint.
constexpr const char* kHost = "http://files.example.test/";

// boost::json::parse throws on malformed input, so a response body that is not JSON ends the test
// with an exception instead of a failed expectation.
bj::value Parse(const std::string& body) { return bj::parse(body); }

// Empty when the variable is unset; OnlyOfficeCallbackTest skips every callback test in that case.
std::string S3Endpoint() {
  const char* v = std::getenv("TAVRINO_TEST_S3_ENDPOINT");
  return v ? v : "";
}

// Builds a file client against the endpoint from the environment, with HostURL set to kHost so
// stored files get public URLs under that prefix.
std::shared_ptr<service::FileStorage> ObjectStore() {
  config::S3Config c;
  c.AccessKeyID = "S3RVER";
  c.AccessKeySecret = "S3RVER";
  c.Endpoint = S3Endpoint();
  c.HostURL = kHost;
  return client::NewFileClient(client::FileConfigFrom(c));
}

// Serializes the claims and signs them; the default secret matches the one Start installs, so only
// an explicit other secret yields a token the routes must reject.
std::string Token(const bj::object& claims, const std::string& secret = kSecret) {
  return jwt::SignJSON(bj::serialize(claims), secret);
}

// Each test gets a fresh database pool in SetUp, but there are no routes until Start runs: Do,
// Config, KeyOf and Callback all go through server_, which stays null until then.
class OnlyOfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp stops the test before its body runs, so no test touches pool_ without a
    // database.
    if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
    // Up to 40 open connections leave room for the 20 simultaneous configuration requests per
    // round in ConcurrentFirstConfigurationsShareOneSession.
    pool_ = testenv::FreshPool(pg::PoolSettings{.max_idle = 8, .max_open = 40});
  }

  // Serves the routes; `secret` empty: configurations unsigned, callbacks unchecked.
  void Start(const std::string& secret, std::shared_ptr<service::FileStorage> storage = nullptr,
             std::int64_t downloadMax = 0) {
    // Any earlier server is dropped before the new routes are built, so a repeated Start replaces
    // the previous handler instead of running beside it.
    server_.reset();
    auto attachments = repository::NewDocumentAttachmentRepository(pool_);
    // One attachment repository serves both the processor and the service; the processor also gets
    // the session, version, metadata and error repositories and a transaction manager over the
    // same pool.
    auto proc = processor::NewOnlyOfficeProcessor(
        repository::NewDocumentSessionRepository(pool_), repository::NewDocumentVersionRepository(pool_),
        repository::NewDocumentMetadataRepository(pool_), repository::NewDocumentErrorRepository(pool_), attachments,
        repository::NewTxManager(pool_));
    service::OnlyOfficeSettings s;
    s.ServerURL = kServerURL;
    s.JWTSecret = secret;
    s.CallbackBaseURL = kCallbackBase;
    // Zero unless a test passes a limit; only FailedDownloadsStoreNothing sets 1024, and there a
    // 1025-byte file is refused while a 4-byte one is stored.
    s.DownloadMaxBytes = downloadMax;
    router::Router r;
    // Do sends Authorization, X-Test-User and X-Test-Name for this middleware; Callback sends none
    // of them, because the callback route is posted to as the document server does.
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    r.onlyOfficeHandler =
        handler::NewOnlyOfficeHandler(service::NewOnlyOfficeService(proc, attachments, std::move(storage), s));
    server_ = std::make_unique<testenv::TestServer>(r.Init());
  }

  // Inserts a parent incoming letter created by kUserA, with a random letter number so repeated
  // calls never collide, then the attachment; the returned attachment id is what the routes take
  // as document_id.
  std::string IncomingAttachment(const std::string& name, const std::string& type = "docx") {
    std::string letter = pool_->Query(
                                  "INSERT INTO letters_incoming (letter_number, created_by) VALUES ($1, $2::uuid) "
                                  "RETURNING id",
                                  crypto::Uuid::Random().String(), kUserA)[0]
                             .Str("id");
    // The file URL sits under kHost, the same prefix as stored files, so tests can compare it
    // before and after a save.
    return pool_->Query(
                    "INSERT INTO letter_incoming_attachments (letter_id, file_url, file_name, file_type) "
                    "VALUES ($1::uuid, $2, $3, $4) RETURNING id",
                    letter, "http://files.example.test/in/" + name, name, type)[0]
        .Str("id");
  }

  // Same as IncomingAttachment for the outgoing tables; outgoing letters also need a subject,
  // fixed to "S".
  std::string OutgoingAttachment(const std::string& name, const std::string& type = "docx") {
    std::string letter = pool_->Query(
                                  "INSERT INTO letters_outgoing (letter_number, subject, created_by) "
                                  "VALUES ($1, 'S', $2::uuid) RETURNING id",
                                  crypto::Uuid::Random().String(), kUserA)[0]
                             .Str("id");
    return pool_->Query(
                    "INSERT INTO letter_outgoing_attachments (letter_id, file_url, file_name, file_type) "
                    "VALUES ($1::uuid, $2, $3, $4) RETURNING id",
                    letter, "http://files.example.test/out/" + name, name, type)[0]
        .Str("id");
  }

  // Every call is authenticated as the given user, kUserA by default, and path is relative to the
  // /api/v1/onlyoffice prefix.
  testenv::HttpResult Do(const std::string& method, const std::string& path, const std::string& body,
                         const std::string& user = kUserA, const std::string& name = "Ann") {
    Headers h = {{"Authorization", "Bearer ok"}, {"X-Test-User", user}, {"X-Test-Name", name},
                 {"Content-Type", "application/json"}};
    return server_->Do(method, "/api/v1/onlyoffice" + path, body, h);
  }

  // Always sends a mode; tests that must omit it build the body through Do instead.
  testenv::HttpResult Config(const std::string& id, const std::string& type, const std::string& mode = "edit",
                             const std::string& user = kUserA) {
    return Do("POST", "/config", bj::serialize(bj::object{{"document_id", id}, {"document_type", type}, {"mode", mode}}),
              user);
  }

  // The document key of a new configuration of the attachment.
  std::string KeyOf(const std::string& id, const std::string& type = "outgoing_attachment") {
    auto res = Config(id, type);
    EXPECT_EQ(res.status, 200) << res.body;
    return std::string(Parse(res.body).at("data").at("config").at("document").at("key").as_string());
  }

  // A callback posted as the document server does: no guard, the body as given, extra headers.
  testenv::HttpResult Callback(const std::string& key, const bj::object& body, const Headers& headers = {}) {
    Headers h = headers;
    h.emplace_back("Content-Type", "application/json");
    return server_->Do("POST", "/api/v1/onlyoffice/callback/" + key, bj::serialize(body), h);
  }

  // Reads the session by document key and indexes row 0, so the key must exist; each call replaces
  // sessionResult_, the result the returned row comes from.
  pg::Row Session(const std::string& key) {
    sessionResult_ = pool_->Query(
        "SELECT status, is_locked, locked_by::text AS locked_by, version, last_saved_at, document_id::text AS doc "
        "FROM document_sessions WHERE document_key = $1",
        key);
    return sessionResult_[0];
  }

  // Runs a query with exactly one parameter and reads column 0 of its first row as an integer,
  // which suits the count(*) queries here.
  std::int64_t Count(const std::string& sql, const std::string& arg) { return pool_->Query(sql, arg)[0].Int(0); }

  std::shared_ptr<pg::Pool> pool_;
  std::unique_ptr<testenv::TestServer> server_;
  pg::Result sessionResult_;
};

// ---- editor configuration ----

TEST(OnlyOfficeRules, ExtensionsAndDocumentTypes) {
  struct Case {
    const char* name;
    const char* type;
    const char* ext;
    const char* docType;
  };
  // The extension is the lower-cased text after the last dot, e.g. "report.final.Odt" gives "odt"
  // then "word"; with no dot, or nothing after it, the file type is lower-cased instead, and
  // "application/pdf" passes through unchanged and maps to "slide".
  const Case cases[] = {
      {"Contract.DOCX", "", "docx", "word"},
      {"README", "XLSX", "xlsx", "cell"},        // no dot in the name: the file type's
      {"README", "application/pdf", "application/pdf", "slide"},
      {"archive.zip", "docx", "zip", "slide"},   // unknown extensions are "slide", not "word"
      {".pptx", "", "pptx", "presentation"},     // one leading dot is dropped
      {"report.final.Odt", "", "odt", "word"},
      {"sheet.csv", "", "csv", "cell"},
      {"notes.", "txt", "txt", "word"},          // nothing after the dot: the file type's
      {"", "", "", "slide"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.name) + " / " + tc.type);
    std::string ext = service::EditorFileExtension(tc.name, tc.type);
    EXPECT_EQ(ext, tc.ext);
    EXPECT_EQ(service::EditorDocumentType(ext), tc.docType);
  }
  // The first argument's first eight characters lead the key and the second's follow, so here
  // kUserB plays the document id and kUserA the user; then come 19 digits and 8 hex characters.
  std::string key = processor::GenerateDocumentKey(*crypto::Uuid::Parse(kUserB), *crypto::Uuid::Parse(kUserA));
  EXPECT_TRUE(std::regex_match(key, std::regex("0a0b0c0d_6b1c5f0e_[0-9]{19}_[0-9a-f]{8}"))) << key;
}

TEST_F(OnlyOfficeTest, SignedConfigurationOfAnIncomingAttachment) {
  Start(kSecret);
  std::string id = IncomingAttachment("Contract.DOCX");
  auto res = Config(id, "incoming_attachment", "edit");
  ASSERT_EQ(res.status, 200) << res.body;
  bj::object body = Parse(res.body).as_object();
  EXPECT_EQ(body.at("success"), true);
  const bj::object& data = body.at("data").as_object();
  EXPECT_EQ(data.at("document_server_url"), kServerURL);
  bj::object cfg = data.at("config").as_object();

  // boost::json objects keep insertion order, so this fixes the order in which the configuration's
  // members are emitted, with "token" last.
  std::vector<std::string> keys;
  for (const auto& kv : cfg) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"document", "documentType", "editorConfig", "type", "token"}));

  const bj::object& doc = cfg.at("document").as_object();
  std::string key(doc.at("key").as_string());
  EXPECT_TRUE(std::regex_match(key, std::regex(id.substr(0, 8) + "_6b1c5f0e_[0-9]{19}_[0-9a-f]{8}"))) << key;
  EXPECT_EQ(doc.at("fileType"), "docx");
  EXPECT_EQ(doc.at("title"), "Contract.DOCX");
  EXPECT_EQ(doc.at("url"), "http://files.example.test/in/Contract.DOCX");
  // Serialized comparison pins both the values and the alphabetical member order; edit mode turns
  // on edit and review while both modify flags stay false.
  EXPECT_EQ(bj::serialize(doc.at("permissions")),
            R"({"comment":true,"download":true,"edit":true,"fillForms":true,"modifyContentControl":false,)"
            R"("modifyFilter":false,"print":true,"review":true})");
  // The owner is "User-" followed by the first eight characters of the requesting user's id.
  EXPECT_EQ(doc.at("info").at("owner"), "User-6b1c5f0e");
  EXPECT_TRUE(std::regex_match(std::string(doc.at("info").at("uploaded").as_string()),
                               std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
  EXPECT_EQ(cfg.at("documentType"), "word");
  const bj::object& ed = cfg.at("editorConfig").as_object();
  EXPECT_EQ(ed.at("callbackUrl"), bj::value(std::string(kCallbackBase) + "/" + key));
  EXPECT_EQ(ed.at("lang"), "en");
  EXPECT_EQ(ed.at("mode"), "edit");
  EXPECT_EQ(bj::serialize(ed.at("user")), R"({"id":"6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f","name":"Ann"})");
  EXPECT_EQ(bj::serialize(ed.at("customization")),
            R"({"autosave":true,"comments":true,"compactHeader":false,"compactToolbar":false,"forcesave":true,)"
            R"("showReviewChanges":false,"zoom":100})");
  // "incoming_attachment" is answered with type "embedded", while "letter_incoming_attachment" and
  // the outgoing types get "desktop".
  EXPECT_EQ(cfg.at("type"), "embedded");

  // The token verifies with the secret, is HS256, and its claims are the configuration's members.
  std::string token(cfg.at("token").as_string());
  // The first dot-separated segment of the token is its header, decoded to check the algorithm and
  // type.
  EXPECT_EQ(jwt::DecodeSegment(token.substr(0, token.find('.'))), R"({"alg":"HS256","typ":"JWT"})");
  // Removing "token" from the configuration and comparing it with the verified claims shows that
  // the token signs every other member of the configuration.
  bj::value claims = Parse(jwt::ParseJSON(token, kSecret));
  cfg.erase("token");
  EXPECT_EQ(claims, bj::value(cfg));
  EXPECT_THROW(jwt::ParseJSON(token, "another-secret"), jwt::Error);

  // The save path's metadata names the incoming attachment row.
  auto meta = pool_->Query(
      "SELECT document_type, reference_id::text AS ref, file_name FROM document_metadata WHERE document_id = $1::uuid",
      id);
  ASSERT_EQ(meta.Size(), 1u);
  EXPECT_EQ(meta[0].Str("document_type"), "letter_attachment");
  EXPECT_EQ(meta[0].Str("ref"), id);
}

TEST_F(OnlyOfficeTest, UnsignedConfigurationOfAnOutgoingAttachment) {
  // An empty secret makes the service emit configurations without a token and accept callbacks
  // without checking them.
  Start("");
  std::string id = OutgoingAttachment("budget.xlsx", "xlsx");
  auto res = Config(id, "letter_outgoing_attachment", "view");
  ASSERT_EQ(res.status, 200) << res.body;
  bj::object cfg = Parse(res.body).at("data").at("config").as_object();
  EXPECT_FALSE(cfg.contains("token"));
  EXPECT_EQ(cfg.at("type"), "desktop");
  EXPECT_EQ(cfg.at("documentType"), "cell");
  EXPECT_EQ(cfg.at("editorConfig").at("mode"), "view");
  // View mode turns off the edit and review permissions.
  EXPECT_EQ(cfg.at("document").at("permissions").at("edit"), false);
  EXPECT_EQ(cfg.at("document").at("permissions").at("review"), false);
  EXPECT_EQ(pool_->Query("SELECT document_type FROM document_metadata WHERE document_id = $1::uuid", id)[0].Str(0),
            "outgoing_attachment");

  // "letter_incoming_attachment" reads the incoming table but is not embedded; an empty mode
  // passes through.
  std::string in = IncomingAttachment("memo.txt", "txt");
  auto inRes = Config(in, "letter_incoming_attachment", "");
  ASSERT_EQ(inRes.status, 200) << inRes.body;
  bj::value inCfg = Parse(inRes.body).at("data").at("config");
  EXPECT_EQ(inCfg.at("type"), "desktop");
  EXPECT_EQ(inCfg.at("editorConfig").at("mode"), "");

  // A second user gets the same session's key, with their own name in "user".
  auto other = Do("POST", "/config",
                  bj::serialize(bj::object{{"document_id", id}, {"document_type", "outgoing_attachment"}}), kUserB,
                  "Ben");
  ASSERT_EQ(other.status, 200) << other.body;
  bj::value otherCfg = Parse(other.body).at("data").at("config");
  EXPECT_EQ(otherCfg.at("document").at("key"), cfg.at("document").at("key"));
  EXPECT_EQ(otherCfg.at("editorConfig").at("user").at("name"), "Ben");

  // The settings never show the secret.
  auto settings = Do("GET", "/settings", "");
  EXPECT_EQ(settings.status, 200);
  // With the empty secret of this test, the settings route reports the server URL and an empty
  // token.
  EXPECT_EQ(Parse(settings.body).at("data"), Parse(R"({"url":"https://docs.example.test/","token":""})"));
}

TEST_F(OnlyOfficeTest, ConfigurationFailures) {
  Start(kSecret);
  struct Case {
    std::string body;
    int status;
    // Only a prefix is checked, because a bad body's error goes on with the parser's own message.
    std::string error;  // prefix
  };
  std::string missing = crypto::Uuid::Random().String();
  // A valid but unknown UUID reaches the repository and fails as "record not found" (500), while a
  // malformed id or an empty body fails while binding (400); "discussion" fails on its type.
  const Case cases[] = {
      {R"({"document_id":"not-a-uuid","document_type":"incoming_attachment"})", 400, "invalid request body: "},
      {"", 400, "invalid request body: "},
      {R"({"document_id":")" + missing + R"(","document_type":"incoming_attachment"})", 500,
       "failed to get document details: failed to get incoming attachment: record not found"},
      {R"({"document_id":")" + missing + R"(","document_type":"discussion"})", 500,
       "failed to get document details: unsupported document type: discussion"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body);
    auto res = Do("POST", "/config", tc.body);
    EXPECT_EQ(res.status, tc.status) << res.body;
    // rfind with start position 0 finds a match only at index 0, so this is a starts-with test on
    // the error text.
    EXPECT_EQ(std::string(Parse(res.body).at("error").as_string()).rfind(tc.error, 0), 0u) << res.body;
  }
  // No metadata for an attachment that does not exist.
  EXPECT_EQ(Count("SELECT count(*) FROM document_metadata WHERE document_id = $1::uuid", missing), 0);
}

// Twenty requests per round and five rounds, each on a new attachment, so each round races the
// creation of a first session.
TEST_F(OnlyOfficeTest, ConcurrentFirstConfigurationsShareOneSession) {
  Start("");
  constexpr int kRequests = 20;
  // Several attachments, each opened by 20 requests at once, widen the window for a race.
  for (int round = 0; round < 5; ++round) {
    std::string id = OutgoingAttachment("letter.docx");
    std::vector<std::string> keys(kRequests);
    // Each thread counts itself in, then spins until all twenty have arrived, so their requests
    // start as close together as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kRequests) std::this_thread::yield();
        // Alternating between the two users makes the racing first requests come from different
        // people.
        auto res = Config(id, "outgoing_attachment", "edit", i % 2 ? kUserA : kUserB);
        // A failed request leaves its slot empty, which adds "" to the set below and fails the
        // size check.
        if (res.status == 200) keys[i] = Parse(res.body).at("data").at("config").at("document").at("key").as_string();
      });
    }
    for (auto& t : threads) t.join();
    // One distinct key means all 20 requests agree; the next check excludes the case where every
    // request failed and the set holds only "".
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u);
    EXPECT_FALSE(keys[0].empty());
    // Exactly one session and one metadata row, however many requests raced to create them.
    EXPECT_EQ(Count("SELECT count(*) FROM document_sessions WHERE document_id = $1::uuid", id), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM document_metadata WHERE document_id = $1::uuid", id), 1);
  }
}

// ---- sessions and locks ----

TEST_F(OnlyOfficeTest, RacingLockersExactlyOneWins) {
  Start("");
  for (int round = 0; round < 5; ++round) {
    std::string id = OutgoingAttachment("race.docx");
    // A lock needs an existing session ("record not found" otherwise), so the session is opened
    // before the race.
    KeyOf(id);
    std::atomic<int> ready{0};
    testenv::HttpResult results[2];
    const char* users[2] = {kUserA, kUserB};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        results[i] = Do("POST", "/lock/" + id, "", users[i]);
      });
    }
    for (auto& t : threads) t.join();
    // If request 0 did not win, request 1 is assumed to have; the ASSERT then fails the test when
    // neither got 200.
    int winner = results[0].status == 200 ? 0 : 1;
    ASSERT_EQ(results[winner].status, 200) << results[winner].body;
    EXPECT_EQ(Parse(results[winner].body), Parse(R"({"message":"document locked"})"));
    // The loser's error differs from the unlock refusal, "document is locked by another user".
    EXPECT_EQ(results[1 - winner].status, 500);
    EXPECT_EQ(Parse(results[1 - winner].body).at("error"), "document is already locked by another user");
    auto row = pool_->Query("SELECT locked_by::text FROM document_sessions WHERE document_id = $1::uuid", id);
    // The stored lock holder must be the winning user, not just any lock.
    EXPECT_EQ(row[0].Str(0), users[winner]);
  }
}

TEST_F(OnlyOfficeTest, LockUnlockReadAndClose) {
  Start("");
  std::string id = OutgoingAttachment("memo.docx");
  std::string key = KeyOf(id);

  EXPECT_EQ(Do("POST", "/lock/" + id, "").status, 200);
  // Locking again as the holder succeeds instead of being refused.
  EXPECT_EQ(Do("POST", "/lock/" + id, "").status, 200);  // the holder renews
  auto other = Do("POST", "/unlock/" + id, "", kUserB);
  EXPECT_EQ(other.status, 500);
  EXPECT_EQ(Parse(other.body).at("error"), "document is locked by another user");

  auto read = Do("GET", "/session/" + key, "");
  ASSERT_EQ(read.status, 200) << read.body;
  bj::object s = Parse(read.body).at("data").as_object();
  std::vector<std::string> keys;
  // Member order of the session JSON is fixed, as with the configuration.
  for (const auto& kv : s) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "document_id", "document_key", "user_id", "status", "is_locked",
                                            "locked_by", "locked_at", "version", "created_at", "updated_at"}));
  EXPECT_EQ(s.at("locked_by"), kUserA);
  // A new session starts at version 1; each final save raises it by one.
  EXPECT_EQ(s.at("version"), 1);

  auto unlocked = Do("POST", "/unlock/" + id, "");
  EXPECT_EQ(unlocked.status, 200);
  EXPECT_EQ(Parse(unlocked.body), Parse(R"({"message":"document unlocked"})"));
  s = Parse(Do("GET", "/session/" + key, "").body).at("data").as_object();
  EXPECT_EQ(s.at("is_locked"), false);
  // Once unlocked, the null lock fields are left out of the JSON entirely, not sent as null.
  EXPECT_FALSE(s.contains("locked_by"));
  EXPECT_FALSE(s.contains("locked_at"));
  // updated_at moves with every update.
  EXPECT_NE(s.at("updated_at"), s.at("created_at"));

  // Closing the session (status 4) makes the next configuration open a new one.
  EXPECT_EQ(Parse(Callback(key, {{"status", 4}}).body), Parse(R"({"error":0})"));
  std::string next = KeyOf(id);
  EXPECT_NE(next, key);
  EXPECT_EQ(Session(key).Int("status"), 4);

  struct Case {
    std::string method, path, user;
    int status;
    std::string error;
  };
  std::string none = crypto::Uuid::Random().String();
  // The nil UUID as user is refused as an invalid user context before any lock is taken; an
  // unknown session key returns the bare "record not found" without a prefix.
  const Case cases[] = {
      {"POST", "/lock/" + none, kUserA, 500, "failed to get document session: record not found"},
      {"POST", "/unlock/" + none, kUserA, 500, "failed to get document session: record not found"},
      {"POST", "/lock/nope", kUserA, 400, "invalid document id"},
      {"POST", "/lock/" + id, "00000000-0000-0000-0000-000000000000", 400, "invalid user context"},
      {"GET", "/session/no-such-key", kUserA, 500, "record not found"},
      // Bytes that are not UTF-8 in a path never reach the database.
      {"GET", "/session/%ff%fe", kUserA, 500, "record not found"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.path);
    auto res = Do(tc.method, tc.path, "", tc.user);
    EXPECT_EQ(res.status, tc.status) << res.body;
    EXPECT_EQ(Parse(res.body).at("error"), bj::value(tc.error));
  }
}

// ---- callbacks ----

class OnlyOfficeCallbackTest : public OnlyOfficeTest {
 protected:
  // The base SetUp may already have skipped; IsSkipped stops here so docs_ is not created and the
  // second skip is not reached.
  void SetUp() override {
    OnlyOfficeTest::SetUp();
    if (IsSkipped()) return;
    // Without an object store, saves cannot be checked, so all callback tests skip.
    if (S3Endpoint().empty()) GTEST_SKIP() << "needs the object store (TAVRINO_TEST_S3_ENDPOINT)";
    docs_ = std::make_unique<fakes::FakeDocumentServer>();
  }

  // Everything a save leaves behind for the document: versions, errors, the attachment's URL.
  struct Saved {
    std::int64_t versions, errors;
    std::string url;
  };
  // The table name is joined into the SQL, so only the two attachment tables passed by the tests
  // go here, and the attachment row must exist.
  Saved State(const std::string& id, const char* table = "letter_outgoing_attachments") {
    return Saved{Count("SELECT count(*) FROM document_versions WHERE document_id = $1::uuid", id),
                 Count("SELECT count(*) FROM document_errors WHERE document_id = $1::uuid", id),
                 pool_->Query(std::string("SELECT file_url FROM ") + table + " WHERE id = $1::uuid", id)[0].Str(0)};
  }

  // The stored object behind a public URL, through the store's API.
  static httpclient::Response Object(const std::string& url) {
    httpclient::Request req;
    // For example kHost followed by "documents/…" becomes the endpoint followed by "/documents/…";
    // the URL must start with kHost, since the prefix is cut by length alone.
    req.url = S3Endpoint() + "/" + url.substr(std::string(kHost).size());
    return httpclient::Client().Do(req);
  }

  std::unique_ptr<fakes::FakeDocumentServer> docs_;
};

TEST_F(OnlyOfficeCallbackTest, FinalSavesStoreVersionsAndRewriteTheAttachment) {
  Start(kSecret, ObjectStore());
  std::string id = OutgoingAttachment("letter.docx");
  std::string key = KeyOf(id);

  // Editing with users present locks the session for no one: every lock route is refused.
  EXPECT_EQ(Parse(Callback(key, {{"token", Token({{"key", key}, {"status", 1}, {"users", bj::array{"u1"}}})}}).body),
            Parse(R"({"error":0})"));
  EXPECT_EQ(Session(key).Str("locked_by"), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Do("POST", "/lock/" + id, "").status, 500);

  docs_->Serve("edited.docx", "EDITED-CONTENT");
  // Version 1 belongs to the configuration, so the first final save stores version 2 and the
  // second stores version 3.
  for (int expected = 2; expected <= 3; ++expected) {
    SCOPED_TRACE(expected);
    bj::object claims{{"key", key}, {"status", 2}, {"url", docs_->FileURL("edited.docx")},
                      {"changesurl", "http://changes.example.test/c.zip"}};
    auto res = Callback(key, {{"token", Token(claims)}});
    EXPECT_EQ(res.status, 200);
    ASSERT_EQ(Parse(res.body), Parse(R"({"error":0})")) << res.body;

    auto v = pool_->Query(
        "SELECT version, file_url, file_size, changes_url, saved_by::text AS saved_by, is_active, comments "
        "FROM document_versions WHERE document_id = $1::uuid AND is_active",
        id);
    // Only the latest final save's version is active.
    ASSERT_EQ(v.Size(), 1u);  // the older versions are inactive
    EXPECT_EQ(v[0].Int("version"), expected);
    // 14 is the byte length of "EDITED-CONTENT", the file the document server returned.
    EXPECT_EQ(v[0].Int("file_size"), 14);
    EXPECT_EQ(v[0].Str("changes_url"), "http://changes.example.test/c.zip");
    EXPECT_EQ(v[0].Str("saved_by"), kUserA);
    EXPECT_TRUE(v[0].IsNull("comments"));
    std::string url = v[0].Str("file_url");
    // Saved path: kHost, "documents/onlyoffice/", the document id, a four-two-two digit date path,
    // then "v" with the version, 14 digits, the key and the extension.
    EXPECT_TRUE(std::regex_match(url, std::regex(std::string(kHost) + "documents/onlyoffice/" + id +
                                                 "/[0-9]{4}/[0-9]{2}/[0-9]{2}/v" + std::to_string(expected) +
                                                 "_[0-9]{14}_" + key + "\\.docx")))
        << url;
    auto object = Object(url);
    EXPECT_EQ(object.status, 200);
    EXPECT_EQ(object.body, "EDITED-CONTENT");
    EXPECT_EQ(State(id).url, url);

    auto s = Session(key);
    // A final save sets the session to status 2, clears the lock and records when it was saved.
    EXPECT_EQ(s.Int("status"), 2);
    EXPECT_EQ(s.Int("version"), expected);
    EXPECT_FALSE(s.Bool("is_locked"));
    EXPECT_TRUE(s.IsNull("locked_by"));
    EXPECT_FALSE(s.IsNull("last_saved_at"));
  }
  // Two rows after two saves: version 1 from the configuration has no row in document_versions.
  EXPECT_EQ(State(id).versions, 2);
}

TEST_F(OnlyOfficeCallbackTest, SavesOfAnIncomingAttachmentAndForcedSaves) {
  Start("", ObjectStore());
  std::string id = IncomingAttachment("budget.xlsx", "xlsx");
  std::string key = KeyOf(id, "incoming_attachment");
  ASSERT_EQ(Do("POST", "/lock/" + id, "").status, 200);
  // Here kUserA locked first, and the status-1 callback keeps that holder (checked below) instead
  // of writing the nil UUID.
  EXPECT_EQ(Parse(Callback(key, {{"status", 1}, {"users", bj::array{"u1"}}}).body), Parse(R"({"error":0})"));

  // A forced save keeps the session's status and lock, stores an inactive version and leaves
  // the attachment's URL alone.
  docs_->Serve("sheet", "SHEET");
  // The callback's changesurl is not stored for a forced save (changes_url is checked to be null).
  auto forced = Callback(key, {{"status", 6}, {"url", docs_->FileURL("sheet")}, {"filetype", "xlsx"},
                               {"changesurl", "http://changes.example.test/c.zip"}});
  ASSERT_EQ(Parse(forced.body), Parse(R"({"error":0})")) << forced.body;
  auto v = pool_->Query("SELECT version, is_active, comments, changes_url, file_url FROM document_versions "
                        "WHERE document_id = $1::uuid",
                        id);
  ASSERT_EQ(v.Size(), 1u);
  EXPECT_EQ(v[0].Int("version"), 2);
  EXPECT_FALSE(v[0].Bool("is_active"));
  EXPECT_EQ(v[0].Str("comments"), "Auto-save during editing");
  EXPECT_TRUE(v[0].IsNull("changes_url"));
  // Forced saves are named with "autosave_v" and the version, unlike final saves' "v" prefix.
  EXPECT_NE(v[0].Str("file_url").find("/autosave_v2_"), std::string::npos);
  auto s = Session(key);
  EXPECT_EQ(s.Int("status"), 1);
  EXPECT_EQ(s.Int("version"), 2);
  EXPECT_EQ(s.Str("locked_by"), kUserA);
  EXPECT_EQ(State(id, "letter_incoming_attachments").url, "http://files.example.test/in/budget.xlsx");

  // The final save takes the callback's file type and rewrites the incoming attachment.
  auto saved = Callback(key, {{"status", 2}, {"url", docs_->FileURL("sheet")}, {"filetype", "xlsx"}});
  ASSERT_EQ(Parse(saved.body), Parse(R"({"error":0})")) << saved.body;
  std::string url = State(id, "letter_incoming_attachments").url;
  // Version 3 follows the forced save's version 2; the extension comes from the callback's
  // filetype.
  EXPECT_TRUE(std::regex_search(url, std::regex("/v3_[0-9]{14}_" + key + "\\.xlsx$"))) << url;
  bool typed = false;
  for (const auto& [name, value] : Object(url).headers) {
    // Header names are matched without regard to case, as HTTP header names are case-insensitive.
    if (strcasecmp(name.c_str(), "Content-Type") == 0) {
      // Only the last Content-Type header decides the result.
      typed = value == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    }
  }
  EXPECT_TRUE(typed);
  EXPECT_EQ(Session(key).Int("version"), 3);
}

TEST_F(OnlyOfficeCallbackTest, RefusedCallbacksChangeNothing) {
  Start(kSecret, ObjectStore());
  std::string id = OutgoingAttachment("letter.docx");
  std::string key = KeyOf(id);
  docs_->Serve("edited.docx", "EDITED");
  // A valid final-save payload for this session, reused in the cases in signed and unsigned forms.
  bj::object save{{"key", key}, {"status", 2}, {"url", docs_->FileURL("edited.docx")}};
  bj::object otherKey = save;
  otherKey["key"] = "another-session-key";
  bj::object noStatus{{"key", key}, {"url", docs_->FileURL("edited.docx")}};
  Saved before = State(id);

  struct Case {
    const char* name;
    bj::object body;
    Headers headers;
    int status;
    int code;
  };
  // Signing failures, a key mismatch between the claims and the session, and claims without a
  // status give 200 with error 1; a body key that differs from the path gives 400 with error 1,
  // and a body that does not bind gives 400 with error 2.
  const Case cases[] = {
      {"no token", save, {}, 200, 1},
      {"wrong secret", {{"token", Token(save, "another-secret")}}, {}, 200, 1},
      {"not a token", {{"token", "abc.def"}}, {}, 200, 1},
      {"header token of another secret", save, {{"Authorization", "Bearer " + Token({{"payload", save}}, "x")}}, 200, 1},
      {"claims for another key", {{"token", Token(otherKey)}}, {}, 200, 1},
      {"claims without status or payload", {{"token", Token(noStatus)}}, {}, 200, 1},
      {"body key differs from the path", {{"key", "another-session-key"}, {"status", 2}}, {}, 400, 1},
      {"body that does not bind", {{"status", "two"}}, {}, 400, 2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto res = Callback(key, tc.body, tc.headers);
    EXPECT_EQ(res.status, tc.status) << res.body;
    EXPECT_EQ(Parse(res.body), Parse("{\"error\":" + std::to_string(tc.code) + "}"));
  }
  Saved after = State(id);
  EXPECT_EQ(after.versions, before.versions);
  EXPECT_EQ(after.url, before.url);
  // Status 0 is the session's status before any accepted callback, so none of the cases got
  // through.
  EXPECT_EQ(Session(key).Int("status"), 0);
  // No refused callback caused a download from the document server.
  EXPECT_TRUE(docs_->Requested().empty());

  // The signed data wins over the body: a body naming another file fetches the signed one.
  docs_->Serve("evil.docx", "EVIL");
  // The body's url and status are unsigned; only the signed claims are used, so the file fetched
  // is edited.docx.
  bj::object tampered{{"token", Token(save)}, {"url", docs_->FileURL("evil.docx")}, {"status", 2}};
  ASSERT_EQ(Parse(Callback(key, tampered).body), Parse(R"({"error":0})"));
  EXPECT_EQ(docs_->Requested(), (std::vector<std::string>{"edited.docx"}));

  // A token in the header carries the callback in its "payload"; a token in the body wins.
  bj::object close{{"key", key}, {"status", 4}};
  // With a secret set, a body without a token relies on the header token, and "junk" fails
  // verification.
  EXPECT_EQ(Parse(Callback(key, close, {{"Authorization", "Bearer junk"}}).body), Parse(R"({"error":1})"));
  EXPECT_EQ(Parse(Callback(key, {{"token", Token(close)}}, {{"Authorization", "Bearer junk"}}).body),
            Parse(R"({"error":0})"));
  EXPECT_EQ(Session(key).Int("status"), 4);
  std::string next = KeyOf(id);
  // The body says status 1, but the header token's signed "payload" says 4, and the session takes
  // 4.
  EXPECT_EQ(Parse(Callback(next, {{"key", next}, {"status", 1}}, {{"Authorization", "Bearer " + Token({{"payload", bj::object{{"key", next}, {"status", 4}}}})}}).body),
            Parse(R"({"error":0})"));
  EXPECT_EQ(Session(next).Int("status"), 4);  // the signed payload's status, not the body's

  // Unknown sessions and statuses.
  EXPECT_EQ(Parse(Callback("no-such-key", {{"token", Token({{"key", "no-such-key"}, {"status", 4}})}}).body),
            Parse(R"({"error":1})"));
  EXPECT_EQ(Parse(Callback(next, {{"token", Token({{"key", next}, {"status", 5}})}}).body), Parse(R"({"error":3})"));
}

TEST_F(OnlyOfficeCallbackTest, FailedDownloadsStoreNothing) {
  // Unsigned, so the callbacks below need no token; the download limit is 1024 bytes.
  Start("", ObjectStore(), 1024);
  std::string id = OutgoingAttachment("letter.docx");
  std::string key = KeyOf(id);
  docs_->Serve("ok.docx", "FINE");
  docs_->Fail("gone.docx", 404);
  // One byte over the limit.
  docs_->Serve("big.docx", std::string(1025, 'x'));
  docs_->Redirect("to-ftp", "ftp://127.0.0.1/file.docx");
  docs_->Redirect("to-ok", docs_->FileURL("ok.docx"));
  Saved before = State(id);

  // Each URL must fail before anything is stored: a 404, an oversized body, a scheme other than
  // http, a redirect to such a scheme, or no URL at all.
  const std::pair<const char*, std::string> failures[] = {
      {"not found", docs_->FileURL("gone.docx")},
      {"too large", docs_->FileURL("big.docx")},
      {"another scheme", "ftp://127.0.0.1/file.docx"},
      {"file scheme", "file:///etc/hostname"},
      {"redirect to another scheme", docs_->FileURL("to-ftp")},
      {"no url", ""},
  };
  for (const auto& [name, url] : failures) {
    SCOPED_TRACE(name);
    // Final saves (2) and forced saves (6) share the download and must both answer error 3.
    for (int status : {2, 6}) {
      auto res = Callback(key, {{"status", status}, {"url", url}});
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(Parse(res.body), Parse(R"({"error":3})")) << res.body;
    }
  }
  Saved after = State(id);
  EXPECT_EQ(after.versions, before.versions);
  EXPECT_EQ(after.url, before.url);
  // No failed attempt raised the session's version past the initial 1.
  EXPECT_EQ(Session(key).Int("version"), 1);

  // Redirects between http addresses are followed.
  ASSERT_EQ(Parse(Callback(key, {{"status", 2}, {"url", docs_->FileURL("to-ok")}}).body), Parse(R"({"error":0})"));
  EXPECT_EQ(Object(State(id).url).body, "FINE");
}

TEST_F(OnlyOfficeCallbackTest, ErrorStatusesAreRecordedWithoutTheToken) {
  Start(kSecret, ObjectStore());
  std::string id = OutgoingAttachment("letter.docx");
  std::string key = KeyOf(id);
  std::string sessionID =
      pool_->Query("SELECT id::text FROM document_sessions WHERE document_key = $1", key)[0].Str(0);
  // "userdata" and "users" ride along so the stored details can be checked for what they keep.
  bj::object claims{{"key", key}, {"status", 3}, {"users", bj::array{"u1"}}, {"userdata", "x"}};
  std::string token = Token(claims);
  // Status 3 is recorded as a save error and status 7 as a forced-save error; both still answer
  // error 0.
  ASSERT_EQ(Parse(Callback(key, {{"token", token}}).body), Parse(R"({"error":0})"));
  claims["status"] = 7;
  ASSERT_EQ(Parse(Callback(key, {{"token", Token(claims)}}).body), Parse(R"({"error":0})"));

  auto rows = pool_->Query(
      "SELECT session_id::text AS session_id, error_type, error_msg, details::text AS details FROM document_errors "
      "WHERE document_id = $1::uuid ORDER BY created_at, id",
      id);
  // Ordered by creation time and then id, so the status-3 row comes first.
  ASSERT_EQ(rows.Size(), 2u);
  EXPECT_EQ(rows[0].Str("error_msg"), "Save error occurred");
  EXPECT_EQ(rows[1].Str("error_msg"), "Force save error occurred");
  for (auto row : rows) {
    EXPECT_EQ(row.Str("session_id"), sessionID);
    EXPECT_EQ(row.Str("error_type"), "onlyoffice_callback");
    // The stored details keep the callback's members, such as key and users, but drop the token.
    bj::object details = Parse(row.Str("details")).as_object();
    EXPECT_FALSE(details.contains("token"));
    EXPECT_EQ(details.at("key"), bj::value(key));
    EXPECT_EQ(details.at("users"), Parse(R"(["u1"])"));
    // The full signed token must not appear anywhere in the stored details.
    EXPECT_EQ(row.Str("details").find(token), std::string::npos);
  }
  // The last callback's status, 7, is written to the session.
  EXPECT_EQ(Session(key).Int("status"), 7);
}

}  // namespace
