// Uploads: the key layout and extension choice of the upload service, and the two upload routes
// through HTTP against the real object store (s3rver, TAVRINO_TEST_S3_ENDPOINT) and PostgreSQL.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>

#include "client/s3_file_client.hpp"
#include "fakes/fake_novu.hpp"
#include "handler/file_handler.hpp"
#include "logger/logger.hpp"
#include "platform/httpclient/http_client.hpp"
#include "processor/user_processor.hpp"
#include "processor/user_role_processor.hpp"
#include "repository/tx_manager.hpp"
#include "repository/user_profile_repository.hpp"
#include "repository/user_repository.hpp"
#include "service/file_service.hpp"
#include "support/standin_guards.hpp"
#include "support/test_env.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
// Public host URL given to every config as HostURL. Public URLs are checked as this string
// followed directly by the bucket, for example kHost + "profile/" + key, so the trailing slash is
// part of the expected result.
constexpr const char* kHost = "http://files.example.test/";
// Secret handed to the store config. StoreFailuresAnswer500WithoutTheSecret searches the response
// body for this exact text to show it never leaks into an error answer.
constexpr const char* kSecret = "S3RVER-SECRET-never-shown";

// Reads the object store's endpoint from the environment. It answers an empty string when the
// variable is unset, and FileUploadTest::SetUp skips on that empty string.
std::string S3Endpoint() {
  const char* v = std::getenv("TAVRINO_TEST_S3_ENDPOINT");
  return v ? v : "";
}

// Builds a shared file client config with a fixed access key and secret. host defaults to kHost,
// and FileConfigFrom turns the filled S3Config into what client::S3FileClientImpl and
// NewFileClient take.
std::shared_ptr<client::FileConfig> Config(const std::string& endpoint, const std::string& host = kHost) {
  config::S3Config c;
  c.AccessKeyID = "S3RVER";
  c.AccessKeySecret = kSecret;
  c.Endpoint = endpoint;
  c.HostURL = host;
  return client::FileConfigFrom(c);
}

// ---- the service's own rules, with a recording store ----

struct RecordingStorage : service::FileStorage {
  // Every bucket name passed to EnsureBucket, in call order. Tests use it to see that each upload
  // checks its bucket once.
  std::vector<std::string> ensured;
  // Arguments of the latest Upload call. Each call overwrites them, so after several uploads they
  // describe only the last one.
  std::string bucket, key, contentType, content;
  // When true, Upload throws before recording anything, so bucket, key and content keep their
  // earlier values.
  bool failUpload = false;
  void EnsureBucket(const appctx::Context&, const std::string& b) override { ensured.push_back(b); }
  std::string Upload(const appctx::Context&, const std::string& b, const std::string& k, std::string_view c,
                     const std::string& ct) override {
    if (failUpload) throw util::Error("store says no");
    bucket = b;
    key = k;
    content = std::string(c);
    contentType = ct;
    // Answers a URL built from bucket and key, so a test can see that the service returns the
    // store's URL unchanged.
    return "url:" + b + "/" + k;
  }
};

TEST(FileService, ExtensionChoice) {
  struct Case {
    const char* file;
    const char* type;
    const char* ext;
  };
  // Each row pairs a file name and content type with the expected extension. A recognised type
  // wins over the name ("Photo.JPEG" with image/png gives png). Octet-stream or an unknown type
  // falls back to the name's extension, lower-cased ("scan.PDF" gives pdf). Type matching ignores
  // case and maps JPG to jpg. A dot before a slash or a dot at the very end yields no extension.
  // The rows after the comment keep only 1 to 10 ASCII letters or digits; longer ones,
  // punctuation, spaces, escapes and UTF-8 letters give "".
  const Case cases[] = {
      {"Photo.JPEG", "image/png", "png"},
      {"scan.PDF", "application/octet-stream", "pdf"},
      {"README", "text/x-unknown", ""},
      {"notes.TXT", "text/plain; charset=utf-8", "txt"},
      {"a.b/c", "", ""},
      {"dir.v2/file.", "", ""},
      {"x.gif", "IMAGE/JPG", "jpg"},
      {"x", "image/webp", "webp"},
      // The file name's extension reaches the key and the URL: only 1 to 10 letters and digits.
      {"a.MP4", "", "mp4"},
      {"a.abcdefghij", "", "abcdefghij"},
      {"a.abcdefghijk", "", ""},
      {"a.p?hp", "", ""},
      {"a.b c", "", ""},
      {"a.%2e%2e", "", ""},
      {"a.frag#1", "", ""},
      {"a.t\xc3\xa9l", "", ""},
      {"a.t\xc3\x89L", "", ""},
      {"a.x;y", "", ""},
  };
  for (const auto& tc : cases) {
    // Labels a failure with its row's file name and type, because all rows share one EXPECT.
    SCOPED_TRACE(tc.file + std::string(" / ") + tc.type);
    EXPECT_EQ(service::UploadExtension(tc.file, tc.type), tc.ext);
  }
}

TEST(FileService, KeysUseTheUtcDateAndTheReceivedContentType) {
  // 2025-03-04 20:30 UTC is already 5 March in Jakarta.
  const char* oldTz = std::getenv("TZ");
  // Copies the old value right away. The pointer from getenv may no longer be valid once setenv
  // changes the environment.
  std::string saved = oldTz ? oldTz : "";
  // Puts local time ahead of UTC, so a key dated from local time would carry the next day. The
  // regexes below expect the UTC day.
  setenv("TZ", "Asia/Jakarta", 1);
  // tzset makes the C library reread TZ. Without it, local-time conversions could keep using the
  // previous zone.
  tzset();
  // Fixed instant returned by the clock lambda given to NewFileService, so the date in the key
  // does not depend on when the test runs.
  auto at = std::chrono::system_clock::from_time_t(1741120200);
  auto storage = std::make_shared<RecordingStorage>();
  // Explicit avatar and document bucket names, with a null user processor. UploadProfileAvatar
  // below still stores the file and returns a URL without one.
  auto svc = service::NewFileService(storage, nullptr, "profile", "documents", [at] { return at; });
  // Fixed user ID that appears literally in both key regexes.
  auto user = *crypto::Uuid::Parse("6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f");

  // "README" has no extension and the type is unknown, so the key ends with the UUID alone. The
  // mixed-case type checks that the type is stored exactly as received.
  auto doc = svc->UploadDocument(appctx::Context(), user, "README", "abc", "Text/X-Thing");
  // Key layout is bucket name, user ID, UTC year/month/day, then a random version-4 UUID (the
  // third group starts with 4).
  EXPECT_TRUE(std::regex_match(doc.Key, std::regex("documents/6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f/2025/03/04/"
                                                   "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << doc.Key;
  EXPECT_EQ(storage->bucket, "documents");
  EXPECT_EQ(storage->contentType, "Text/X-Thing");
  EXPECT_EQ(storage->content, "abc");
  EXPECT_EQ(doc.URL, "url:documents/" + doc.Key);

  // The name says JPEG but the type says PNG, so the key ends in ".png" per the extension rules
  // above.
  std::string url = svc->UploadProfileAvatar(appctx::Context(), user, "me.JPEG", "img", "image/png");
  EXPECT_EQ(storage->bucket, "profile");
  EXPECT_TRUE(std::regex_match(storage->key, std::regex("profile/6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f/2025/03/04/"
                                                        "[0-9a-f-]{36}\\.png")))
      << storage->key;
  // Each upload draws a fresh UUID, so two uploads by the same user on the same day never share a
  // key.
  EXPECT_NE(storage->key, doc.Key);
  // EnsureBucket ran once per upload, in upload order, before Upload stored anything.
  EXPECT_EQ(storage->ensured, (std::vector<std::string>{"documents", "profile"}));

  // Restores the caller's TZ, or removes it if it was unset, so later tests in the process see the
  // original zone.
  if (oldTz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(FileService, FailuresEndTheUpload) {
  auto user = crypto::Uuid::Random();
  auto storage = std::make_shared<RecordingStorage>();
  storage->failUpload = true;
  auto svc = service::NewFileService(storage, nullptr);
  // The store's util::Error passes out of UploadDocument unchanged in kind, and no URL is
  // returned.
  EXPECT_THROW(svc->UploadDocument(appctx::Context(), user, "a.pdf", "x", "application/pdf"), util::Error);
  // Without a store client every upload fails instead of stopping the server.
  auto none = service::NewFileService(nullptr, nullptr);
  EXPECT_THROW(none->UploadProfileAvatar(appctx::Context(), user, "a.png", "x", "image/png"), util::Error);
}

TEST(FileClient, PublicURL) {
  // Port 1 on loopback: the public URL comes only from the host URL, bucket and key, joined as
  // host + bucket + "/" + key.
  client::S3FileClientImpl withSlash(Config("http://127.0.0.1:1"));
  EXPECT_EQ(withSlash.GetPublicURL("profile", "profile/u/a.png"), "http://files.example.test/profile/profile/u/a.png");
  // An empty key gives an empty URL rather than one ending in the bucket name.
  EXPECT_EQ(withSlash.GetPublicURL("profile", ""), "");
  client::S3FileClientImpl noSlash(Config("http://127.0.0.1:1", "http://files.example.test"));
  EXPECT_EQ(noSlash.GetPublicURL("documents", "k"), "http://files.example.testdocuments/k");
}

// A store that answers the bucket check with 404 and the creation as told, as when another upload
// creates the bucket between the two. The scripted peer of the notification tests stands in for
// it: the endpoint's "/v1" makes every path a route it can be told to answer.
TEST(FileClient, BucketCreatedMeanwhileIsThere) {
  // Each row gives the store's status and error code for bucket creation, and whether the upload
  // must go on. Only 409 with BucketAlreadyOwnedByYou or BucketAlreadyExists counts as the bucket
  // being there. Another 409 code, the same codes with 403, and 500 all end the upload.
  struct Case {
    int status;
    const char* code;
    bool ok;
  };
  const Case cases[] = {
      {409, "BucketAlreadyOwnedByYou", true},
      {409, "BucketAlreadyExists", true},
      {409, "OperationAborted", false},
      {403, "BucketAlreadyOwnedByYou", false},
      {500, "InternalError", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.code + std::string(" ") + std::to_string(tc.status));
    // A fresh peer per row, so the request counts below start from zero.
    fakes::FakeNovu store;
    // Object PUTs under the bucket succeed, and the bucket check answers 404 so the client goes on
    // to create the bucket.
    store.Override("PUT", "/documents/", fakes::FakeReply{200, ""});
    store.Override("HEAD", "/documents", fakes::FakeReply{404, ""});
    // Bucket creation answers the row's status with an XML error body carrying its code, sent with
    // no delay and typed application/xml.
    store.Override("PUT", "/documents",
                   fakes::FakeReply{tc.status,
                                    std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>") + tc.code +
                                        "</Code><Message>m</Message></Error>",
                                    std::chrono::milliseconds(0), "application/xml"});
    auto svc = service::NewFileService(client::NewFileClient(Config(store.BaseURL() + "/v1")), nullptr);
    auto user = crypto::Uuid::Random();
    if (tc.ok) {
      auto stored = svc->UploadDocument(appctx::Context(), user, "a.pdf", "x", "application/pdf");
      EXPECT_EQ(stored.URL, std::string(kHost) + "documents/" + stored.Key);
      auto reqs = store.Requests();
      // Three requests: the bucket check, the bucket creation, then the object PUT under the same
      // "/v1" prefix with the key the service answered.
      ASSERT_EQ(reqs.size(), 3u);
      EXPECT_EQ(reqs[2].method + " " + reqs[2].target, "PUT /v1/documents/" + stored.Key);
    } else {
      try {
        svc->UploadDocument(appctx::Context(), user, "a.pdf", "x", "application/pdf");
        ADD_FAILURE() << "the upload went on";
      } catch (const util::Error& e) {
        // The error text names the CreateBucket step that failed.
        EXPECT_NE(std::string(e.what()).find("CreateBucket"), std::string::npos) << e.what();
      }
      // Only the check and the creation reached the store; the object was never sent.
      EXPECT_EQ(store.Requests().size(), 2u);
    }
  }
}

// ---- the routes against the object store and the database ----

std::string Multipart(const std::string& name, const std::string& fileName, const std::string& type,
                      const std::string& data) {
  // One form part under the fixed boundary "BOUNDARY", which Post's default Content-Type
  // announces. An empty fileName or type drops that header, which RefusedRequests uses for a file
  // part without a file name.
  std::string b = "--BOUNDARY\r\nContent-Disposition: form-data; name=\"" + name + "\"";
  if (!fileName.empty()) b += "; filename=\"" + fileName + "\"";
  b += "\r\n";
  if (!type.empty()) b += "Content-Type: " + type + "\r\n";
  // The blank line ends the part's headers. The closing "\r\n--BOUNDARY--\r\n" is 16 characters,
  // the amount RefusedRequests cuts off for its truncated form.
  return b + "\r\n" + data + "\r\n--BOUNDARY--\r\n";
}

class FileUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also skips the test body, so the body can assume both the database and
    // the store are present.
    if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
    if (S3Endpoint().empty()) GTEST_SKIP() << "needs the object store (TAVRINO_TEST_S3_ENDPOINT)";
    // A fresh pool per test; rows from one test do not reach another.
    pool_ = testenv::FreshPool(pg::PoolSettings{.max_idle = 4, .max_open = 8});
    auto proc = processor::NewUserProcessor(repository::NewUserRepository(pool_),
                                            repository::NewUserProfileRepository(pool_),
                                            processor::NewUserRoleProcessor(pool_), repository::NewTxManager(pool_));
    // The fixture's server uses the real store client and a real user processor, so avatar uploads
    // write the profile row in PostgreSQL.
    server_ = Serve(client::NewFileClient(Config(S3Endpoint())), proc);
  }

  // Static so a test can start a second server with another storage or processor, as
  // StoreFailuresAnswer500WithoutTheSecret does with an unreachable endpoint.
  static std::unique_ptr<testenv::TestServer> Serve(std::shared_ptr<service::FileStorage> storage,
                                                    std::shared_ptr<processor::UserProcessor> proc) {
    router::Router r;
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    r.fileHandler = handler::NewFileHandler(service::NewFileService(std::move(storage), std::move(proc)));
    return std::make_unique<testenv::TestServer>(r.Init());
  }

  std::string User(bool withProfile) {
    // Inserts a user whose random e-mail address serves as both username and email ($1 used
    // twice), so repeated calls never collide.
    std::string id = pool_->Query(
                              "INSERT INTO users (name, username, email, password_hash) VALUES ('U', $1, $1, 'x') "
                              "RETURNING id",
                              crypto::Uuid::Random().String() + "@example.com")[0]
                         .Str("id");
    if (withProfile) {
      // The profile's avatar_url starts as 'old', so a test can tell whether an upload changed it.
      pool_->Query("INSERT INTO user_profiles (user_id, full_name, avatar_url) VALUES ($1::uuid, 'U', 'old')", id);
    }
    return id;
  }

  static testenv::HttpResult Post(testenv::TestServer& srv, const std::string& path, const std::string& body,
                                  const std::string& user,
                                  const std::string& type = "multipart/form-data; boundary=BOUNDARY") {
    // Every request names its caller in X-Test-User next to a bearer token; the route decides from
    // these whether a caller is known.
    Headers h = {{"Authorization", "Bearer ok"}, {"X-Test-User", user}, {"Content-Type", type}};
    return srv.Do("POST", "/api/v1" + path, body, h);
  }
  testenv::HttpResult Post(const std::string& path, const std::string& body, const std::string& user,
                           const std::string& type = "multipart/form-data; boundary=BOUNDARY") {
    // Same as the static overload, against the fixture's own server.
    return Post(*server_, path, body, user, type);
  }

  // The stored object through the store's API: status, content type and bytes.
  static httpclient::Response Fetch(const std::string& bucket, const std::string& key) {
    httpclient::Client cl;
    httpclient::Request req;
    // A plain GET with no credentials; a 200 here shows the object can be read without signing.
    req.url = S3Endpoint() + "/" + bucket + "/" + key;
    return cl.Do(req);
  }
  static std::string Header(const httpclient::Response& r, const std::string& name) {
    for (const auto& [k, v] : r.headers) {
      // Header names compare without regard to case; an absent header gives "".
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return "";
  }
  std::optional<std::string> Avatar(const std::string& user) {
    auto rows = pool_->Query("SELECT avatar_url FROM user_profiles WHERE user_id = $1::uuid", user);
    // No profile row gives nullopt, while a row with a NULL avatar_url gives "<null>", so both
    // differ from any real URL.
    if (rows.Size() == 0) return std::nullopt;
    return rows[0].OptStr("avatar_url").value_or("<null>");
  }

  std::shared_ptr<pg::Pool> pool_;
  std::unique_ptr<testenv::TestServer> server_;
};

TEST_F(FileUploadTest, AvatarIsStoredPublicAndWrittenIntoTheProfile) {
  // Runs once with an existing profile and once without. In both cases the profile ends up holding
  // the new URL, so a missing profile row is created.
  for (bool withProfile : {true, false}) {
    SCOPED_TRACE(withProfile ? "existing profile" : "no profile yet");
    std::string user = User(withProfile);
    // Explicit length 17 keeps the embedded NUL bytes; the stored object must match these bytes
    // exactly.
    std::string bytes = std::string("\x89PNG\r\n\x1a\n\0\0binary", 17);
    auto res = Post("/users/profile/avatar", Multipart("file", "Photo.JPEG", "image/png", bytes), user);
    ASSERT_EQ(res.status, 200) << res.body;
    auto v = boost::json::parse(res.body);
    EXPECT_EQ(v.at("success"), true);
    EXPECT_TRUE(v.at("errors").is_null());
    std::string url(v.at("data").at("url").as_string());
    std::string prefix = std::string(kHost) + "profile/";
    // rfind with position 0 only matches at the start, so this checks that the URL begins with
    // host and bucket; the rest is the key.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    std::string key = url.substr(prefix.size());
    EXPECT_TRUE(std::regex_match(key, std::regex("profile/" + user + "/\\d{4}/\\d{2}/\\d{2}/[0-9a-f-]{36}\\.png")))
        << key;

    auto obj = Fetch("profile", key);
    EXPECT_EQ(obj.status, 200);
    EXPECT_EQ(obj.body, bytes);
    EXPECT_EQ(Header(obj, "Content-Type"), "image/png");
    // The profile's avatar now equals the URL answered to the client.
    EXPECT_EQ(Avatar(user), url);
  }
}

TEST_F(FileUploadTest, DocumentAnswersKeyAndURL) {
  struct Case {
    const char* file;
    const char* type;
    const char* suffix;
  };
  const Case cases[] = {
      {"scan.PDF", "application/octet-stream", ".pdf"},
      {"README", "text/x-unknown", ""},
      {"notes.txt", "", ".txt"},
  };
  std::string user = User(true);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.file);
    std::string content = "content of " + std::string(tc.file);
    auto res = Post("/files/documents", Multipart("file", tc.file, tc.type, content), user);
    ASSERT_EQ(res.status, 200) << res.body;
    // The answer's data holds exactly "key" and "url", with "key" first in order.
    auto data = boost::json::parse(res.body).at("data").as_object();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data.begin()->key(), "key");
    std::string key(data.at("key").as_string());
    EXPECT_TRUE(std::regex_match(key, std::regex("documents/" + user + "/\\d{4}/\\d{2}/\\d{2}/[0-9a-f-]{36}" +
                                                 std::string(tc.suffix))))
        << key;
    // The URL is kHost, the bucket and the key, the same layout GetPublicURL produces.
    EXPECT_EQ(data.at("url").as_string(), std::string(kHost) + "documents/" + key);
    auto obj = Fetch("documents", key);
    EXPECT_EQ(obj.status, 200);
    EXPECT_EQ(obj.body, content);
  }
  EXPECT_EQ(Avatar(user), "old");  // documents leave the profile alone
}

TEST_F(FileUploadTest, RefusedRequests) {
  std::string user = User(true);
  std::string nil = "00000000-0000-0000-0000-000000000000";
  std::string ok = Multipart("file", "a.png", "image/png", "x");
  struct Case {
    const char* name;
    std::string path, body, user, type;
    int status;
    std::string error;
  };
  // Every refusal answers the same shape: the error text, an empty message, a code equal to the
  // HTTP status, and no details. A JSON body, a part not named "file", a part without a file name,
  // and a form missing its closing boundary all count as "file is required".
  const Case cases[] = {
      {"avatar without caller", "/users/profile/avatar", ok, nil, "multipart/form-data; boundary=BOUNDARY", 401,
       "Unauthorized"},
      {"document without caller", "/files/documents", ok, nil, "multipart/form-data; boundary=BOUNDARY", 401,
       "Unauthorized"},
      {"json body", "/files/documents", "{}", user, "application/json", 400, "file is required"},
      {"no file part", "/files/documents", Multipart("other", "a.png", "image/png", "x"), user,
       "multipart/form-data; boundary=BOUNDARY", 400, "file is required"},
      {"file part without file name", "/users/profile/avatar", Multipart("file", "", "", "x"), user,
       "multipart/form-data; boundary=BOUNDARY", 400, "file is required"},
      {"truncated form", "/files/documents", ok.substr(0, ok.size() - 16), user,
       "multipart/form-data; boundary=BOUNDARY", 400, "file is required"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto res = Post(tc.path, tc.body, tc.user, tc.type);
    ASSERT_EQ(res.status, tc.status) << res.body;
    auto v = boost::json::parse(res.body);
    EXPECT_EQ(v.at("error").as_string(), tc.error);
    EXPECT_EQ(v.at("message").as_string(), "");
    EXPECT_EQ(v.at("code").as_int64(), tc.status);
    EXPECT_FALSE(v.as_object().contains("details"));
  }
  // No refused request reached the profile.
  EXPECT_EQ(Avatar(user), "old");
}

TEST_F(FileUploadTest, FailedProfileUpdateKeepsTheAnswerAndIsLogged) {
  // No such user: the avatar is stored, writing its URL into a profile fails.
  std::string user = crypto::Uuid::Random().String();
  std::string log;
  // Captures log lines into log; the capture is undone right after the request, before any ASSERT
  // can leave the test early with the logger still pointing at the local string.
  logger::SetupForTest(logger::Level::Info, true, &log);
  auto res = Post("/users/profile/avatar", Multipart("file", "a.png", "image/png", "img"), user);
  logger::SetupForTest(logger::Level::Info, true, nullptr);
  ASSERT_EQ(res.status, 200) << res.body;
  std::string url(boost::json::parse(res.body).at("data").at("url").as_string());
  // The key is the URL minus kHost and "profile/"; the object was stored although the profile
  // write failed.
  EXPECT_EQ(Fetch("profile", url.substr(std::string(kHost).size() + std::string("profile/").size())).body, "img");
  // No profile row appeared for the unknown user.
  EXPECT_EQ(Avatar(user), std::nullopt);

  int found = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    auto entry = boost::json::parse(line).as_object();
    // Exactly one error entry for the failed profile write; its Error field names the foreign key
    // on user_profiles.
    if (entry.at("msg") != "FileService::UploadProfileAvatar -> failed to write the avatar URL into the profile") {
      continue;
    }
    ++found;
    EXPECT_EQ(entry.at("level"), "error");
    EXPECT_NE(std::string(entry.at("Error").as_string()).find("user_profiles_user_id_fkey"), std::string::npos)
        << line;
  }
  EXPECT_EQ(found, 1) << log;
}

TEST_F(FileUploadTest, FilesBeyondTheLimitAreNotStored) {
  std::string user = User(true);
  struct Case {
    const char* path;
    size_t limit;
  };
  // Limits are 10 MiB (10u << 20 = 10485760 bytes) for avatars and 20 MiB for documents. A file of
  // exactly the limit passes even though the whole body is larger by the part headers, so the
  // limit applies to the file's bytes. One byte more answers 413.
  for (const Case& tc : {Case{"/users/profile/avatar", 10u << 20}, Case{"/files/documents", 20u << 20}}) {
    SCOPED_TRACE(tc.path);
    auto atLimit = Post(tc.path, Multipart("file", "big.bin", "", std::string(tc.limit, 'a')), user);
    EXPECT_EQ(atLimit.status, 200) << atLimit.body.substr(0, 200);
    auto over = Post(tc.path, Multipart("file", "big.bin", "", std::string(tc.limit + 1, 'a')), user);
    EXPECT_EQ(over.status, 413) << over.body.substr(0, 200);
  }
}

TEST_F(FileUploadTest, StoreFailuresAnswer500WithoutTheSecret) {
  std::string user = User(true);
  // Nothing listens on port 1, and documents need no user processor, so null is passed.
  auto srv = Serve(client::NewFileClient(Config("http://127.0.0.1:1")), nullptr);
  auto res = Post(*srv, "/files/documents", Multipart("file", "a.pdf", "application/pdf", "x"), user);
  ASSERT_EQ(res.status, 500) << res.body;
  auto v = boost::json::parse(res.body);
  // The error names CreateBucket, since the bucket step is the first to reach the store.
  EXPECT_NE(std::string(v.at("error").as_string()).find("CreateBucket"), std::string::npos) << res.body;
  // The configured secret never appears in the answer, whatever text the failed call produced.
  EXPECT_EQ(res.body.find(kSecret), std::string::npos);
  EXPECT_EQ(v.at("code").as_int64(), 500);
}

}  // namespace
