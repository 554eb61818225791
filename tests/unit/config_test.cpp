/*
 * Tests the config module. The cases cover how ENV_MODE maps to a mode, which file under infra is
 * chosen, YAML parsing with case-insensitive keys and lenient values, the two error kinds, caching
 * in LoadConfig, defaults in the notification settings, and the libpq connection string. EnvMode
 * and TempDir scope process-wide state, an environment variable and a directory, to a single case.
 * The DSN test parses the generated string back with libpq itself, so quoting and escaping are
 * judged by the real parser.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using config::Config;
using config::ConfigError;

// Sets or unsets ENV_MODE for the lifetime of the object.
class EnvMode {
 public:
  // Saves any prior value before changing it so the destructor can put it back. A nullptr argument
  // unsets the variable; an empty string sets it to empty.
  explicit EnvMode(const char* value) {
    if (const char* old = std::getenv("ENV_MODE")) saved_ = old;
    if (value)
      setenv("ENV_MODE", value, 1);
    else
      unsetenv("ENV_MODE");
  }
  ~EnvMode() {
    if (saved_)
      setenv("ENV_MODE", saved_->c_str(), 1);
    else
      unsetenv("ENV_MODE");
  }

 private:
  // Empty when ENV_MODE was unset, which tells the destructor to unset the variable rather than
  // restore it.
  std::optional<std::string> saved_;
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "cfgtest.XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, which is why it is given a writable copy of the
    // template.
    path_ = mkdtemp(tmpl.data());
    // Every case writes below infra, the directory that FindConfigFile searches.
    fs::create_directories(path_ / "infra");
  }
  ~TempDir() { fs::remove_all(path_); }
  void Write(const std::string& rel, const std::string& text) const {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before anything reads it.
    std::ofstream(path_ / rel) << text;
  }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

TEST(ConfigMode, FromEnv) {
  struct Case {
    const char* env;
    const char* want;
  } cases[] = {{nullptr, "development"},       {"", "development"},
               {"Production", "development"},  {"prod", "development"},
               {"production", "production"},   {"local", "local"},
               {"development", "development"}, {" local", "development"}};
  // Only the exact lower-case words "production" and "local" are kept. Any other value, including
  // a capitalised form, an abbreviation or a leading space, falls back to "development".
  for (const auto& c : cases) {
    EnvMode env(c.env);
    EXPECT_EQ(config::ModeFromEnv(), c.want) << (c.env ? c.env : "(unset)");
  }
}

TEST(ConfigFile, SearchOrder) {
  struct Case {
    std::vector<std::string> files;
    std::string want;  // relative to the temp dir
  } cases[] = {
      {{"production.yaml", "production.json"}, "infra/production.json"},
      {{"production.yml", "production.toml"}, "infra/production.toml"},
      {{"production", "production.ini"}, "infra/production.ini"},
      {{"production", "production.txt"}, "infra/production"},
      {{"development.yaml"}, ""},
  };
  // The cases compare two candidates at a time: .json beats .yaml, .toml beats .yml, .ini beats a
  // bare name, and a bare name beats .txt. A file for another mode is never chosen.
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.files) dir.Write("infra/" + f, "a: 1\n");
    if (c.want.empty()) {
      try {
        config::FindConfigFile(dir.str(), "production");
        ADD_FAILURE() << "no error";
      } catch (const ConfigError& e) {
        EXPECT_EQ(e.kind(), ConfigError::ReadFailed);
        // The message lists the searched directory inside brackets, for example "[<tmp>/infra]".
        EXPECT_EQ(std::string(e.what()),
                  "failed to read config file: Config File \"production\" Not Found in \"[" +
                      dir.str() + "/infra]\"");
      }
    } else {
      EXPECT_EQ(config::FindConfigFile(dir.str(), "production"), dir.str() + "/" + c.want);
    }
  }
}

TEST(ConfigParse, SectionsKeysAndLenientValues) {
  // Section and key names match regardless of case. A quoted "5" and a signed +20 parse as
  // integers, On parses as true, and ~ or an empty value gives an empty string. An unknown key or
  // section is ignored.
  const Config c = config::ParseConfig(R"(
SERVER:
  Port: 8080
  common-url: http://x
Postgresql:
  HOST: db
  port: 5432
  db: letters
  username: app
  password: "p w"
  ssl-mode: disable
  debug: On
  max-idle-connections-in-second: "5"
  max-open-connections-in-second: +20
  connection-max-life-time-in-second: 3600
  unknown-key: [1, 2]
jwt:
  TOKEN:
    Secret: s3cret
    expires-ttl: 24
log:
  log_format: json
  log_level: ~
s3:
  host_url: http://s3/
novu:
  base_url:
department:
  parent_path: root.a
  excluded_paths: "root.a.x,root.a.y"
extra-section:
  anything: goes
)");
  EXPECT_EQ(c.Port(), "8080");
  EXPECT_EQ(c.Server.BaseUrl, "http://x");
  EXPECT_EQ(c.Database.Host, "db");
  EXPECT_EQ(c.Database.Port, "5432");
  EXPECT_EQ(c.Database.Password, "p w");
  EXPECT_EQ(c.Database.SslMode, "disable");
  EXPECT_TRUE(c.Database.Debug);
  EXPECT_EQ(c.Database.MaxIdleConnectionsInSecond, 5);
  EXPECT_EQ(c.Database.MaxOpenConnectionsInSecond, 20);
  EXPECT_EQ(c.Database.ConnectionMaxLifetime(), 3600);
  EXPECT_EQ(c.Jwt.token.Secret, "s3cret");
  EXPECT_EQ(c.Jwt.token.ExpiresTTL, 24);
  EXPECT_EQ(c.LogFormat(), "json");
  EXPECT_EQ(c.LogLevel(), "");
  EXPECT_EQ(c.S3.GetHostURL(), "http://s3/");
  EXPECT_EQ(c.Novu.BaseURL, "");
  EXPECT_EQ(c.Department.ParentPath, "root.a");
  EXPECT_EQ(c.Department.ExcludedPaths, (std::vector<std::string>{"root.a.x", "root.a.y"}));
}

TEST(ConfigParse, ValueForms) {
  using Get = std::function<std::string(const Config&)>;
  auto debug = [](const Config& c) { return std::string(c.Database.Debug ? "true" : "false"); };
  // count() is in milliseconds, so 3 seconds reads 3000 and the default reads 10000. Both 0 and a
  // negative number read 0.
  auto statement = [](const Config& c) { return std::to_string(c.Database.StatementTimeout().count()); };
  auto connect = [](const Config& c) { return std::to_string(c.Database.ConnectTimeoutInSecond); };
  // Brackets around each element keep empty elements and spaces visible. For example, 'a, b,'
  // splits into [a][ b][] with no trimming.
  auto paths = [](const Config& c) {
    std::string s;
    for (const auto& p : c.Department.ExcludedPaths) s += "[" + p + "]";
    return s;
  };
  // Each case pairs a YAML snippet with a getter that renders one field as text. The port stays
  // text, so 08080 keeps its leading zero and a quoted '~' stays literal, while an unquoted null
  // gives an empty string.
  struct Case {
    std::string yaml;
    Get get;
    std::string want;
  } cases[] = {
      {"postgresql: {debug: YES}", debug, "true"},
      {"postgresql: {debug: f}", debug, "false"},
      {"postgresql: {debug: '1'}", debug, "true"},
      {"postgresql: {debug: off}", debug, "false"},
      {"department: {excluded_paths: [a, 'b,c']}", paths, "[a][b,c]"},
      {"department: {excluded_paths: ''}", paths, ""},
      {"department: {excluded_paths: 'a, b,'}", paths, "[a][ b][]"},
      {"department: {excluded_paths: ~}", paths, ""},
      {"server: {port: 08080}", [](const Config& c) { return c.Port(); }, "08080"},
      {"server: {port: null}", [](const Config& c) { return c.Port(); }, ""},
      {"server: {port: '~'}", [](const Config& c) { return c.Port(); }, "~"},
      {"server:", [](const Config& c) { return c.Port(); }, ""},
      {"", [](const Config& c) { return c.Port(); }, ""},
      {"postgresql: {max-open-connections-in-second: ''}",
       [](const Config& c) { return std::to_string(c.Database.MaxOpenConnectionsInSecond); }, "0"},
      {"postgresql: {max-open-connections-in-second: -3}",
       [](const Config& c) { return std::to_string(c.Database.MaxOpenConnectionsInSecond); }, "-3"},
      // The time-outs have defaults; 0 turns one off.
      {"postgresql: {}", statement, "10000"},
      {"postgresql: {statement-timeout-in-second: 3}", statement, "3000"},
      {"postgresql: {Statement-Timeout-In-Second: 0}", statement, "0"},
      {"postgresql: {statement-timeout-in-second: -1}", statement, "0"},
      {"postgresql: {}", connect, "5"},
      {"postgresql: {connect-timeout-in-second: 2}", connect, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.get(config::ParseConfig(c.yaml)), c.want) << c.yaml;
}

TEST(ConfigParse, Errors) {
  // A value of the wrong type for a known key, such as 1.5 for an integer or 99999999999 for
  // expires-ttl, raises Unmarshal. The message names the lower-case dotted path even when the YAML
  // used upper case. YAML that fails to parse, or a document that is not a mapping, raises
  // ReadFailed.
  struct Case {
    std::string yaml;
    ConfigError::Kind kind;
    std::string contains;
  } cases[] = {
      {"postgresql:\n  max-idle-connections-in-second: many\n", ConfigError::Unmarshal,
       "failed to unmarshal config: 'postgresql.max-idle-connections-in-second'"},
      {"POSTGRESQL: {CONNECTION-MAX-LIFE-TIME-IN-SECOND: 1.5}", ConfigError::Unmarshal,
       "'postgresql.connection-max-life-time-in-second'"},
      {"jwt: {token: {expires-ttl: 99999999999}}", ConfigError::Unmarshal,
       "'jwt.token.expires-ttl'"},
      {"postgresql: {debug: maybe}", ConfigError::Unmarshal, "'postgresql.debug'"},
      {"server: {port: {a: 1}}", ConfigError::Unmarshal, "'server.port'"},
      {"server: 8080", ConfigError::Unmarshal, "'server'"},
      {"department: {excluded_paths: {a: b}}", ConfigError::Unmarshal,
       "'department.excluded_paths'"},
      {"server: [port: 1", ConfigError::ReadFailed, "failed to read config file: "},
      {"a: b\n c: d: e\n", ConfigError::ReadFailed, "failed to read config file: "},
      {"just text", ConfigError::ReadFailed, "failed to read config file: "},
  };
  for (const auto& c : cases) {
    try {
      config::ParseConfig(c.yaml);
      ADD_FAILURE() << "no error for " << c.yaml;
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.yaml << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.contains), std::string::npos) << e.what();
    }
  }
}

// LoadConfig reads infra/<mode>.yaml from the working directory on its first call and returns the
// same object on later calls. Rewriting the file between the calls therefore changes nothing, and
// any later LoadConfig in this process returns this same config.
TEST(ConfigLoad, ReadsOnceFromWorkingDirectory) {
  TempDir dir;
  dir.Write("infra/local.yaml", "server: {port: 1234}\n");
  dir.Write("infra/development.yaml", "server: {port: 9999}\n");
  EnvMode env("local");
  fs::path old = fs::current_path();
  fs::current_path(dir.str());
  const Config& first = config::LoadConfig();
  dir.Write("infra/local.yaml", "server: {port: 4321}\n");
  const Config& second = config::LoadConfig();
  fs::current_path(old);
  EXPECT_EQ(first.Port(), "1234");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.Port(), "1234");
}

// An empty base URL or workflow takes a built-in default, while given values pass through. The key
// and the application id are copied unchanged.
TEST(ConfigNovu, Defaults) {
  struct Case {
    std::string base, workflow, want_base, want_workflow;
  } cases[] = {
      {"", "", config::kDefaultNovuBaseURL, "notification-dashbpard"},
      {"http://n", "wf", "http://n", "wf"},
  };
  for (const auto& c : cases) {
    Config cfg;
    // The aggregate order here is key, application id, base URL, workflow.
    cfg.Novu = {"key", "app", c.base, c.workflow};
    auto n = config::LoadNovuConfig(cfg);
    EXPECT_EQ(n.APIKey, "key");
    EXPECT_EQ(n.ApplicationID, "app");
    EXPECT_EQ(n.BaseURL, c.want_base);
    EXPECT_EQ(n.IncomingLetterWorkflowID, c.want_workflow);
  }
}

// Parses the connection string the way libpq does and returns the keywords that were given.
std::map<std::string, std::string> ParseDsn(const std::string& dsn) {
  // Only keywords that carry a value are returned, so a keyword the DSN leaves out is missing from
  // the map rather than empty. This is how the cases detect an omitted sslmode or omitted
  // time-outs.
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(dsn.c_str(), &err);
  std::map<std::string, std::string> out;
  if (opts == nullptr) {
    ADD_FAILURE() << (err ? err : "parse failed") << " in " << dsn;
    PQfreemem(err);
    return out;
  }
  for (auto* o = opts; o->keyword != nullptr; ++o) {
    if (o->val != nullptr) out[o->keyword] = o->val;
  }
  PQconninfoFree(opts);
  return out;
}

// The time-outs default to the config defaults, which is why the first two cases expect
// connect_timeout 5 and statement_timeout=10s.
config::Database Db(std::string host, std::string port, std::string name, std::string user,
                    std::string password, std::string sslmode,
                    std::int64_t statement_timeout = config::Database::kDefaultStatementTimeoutInSecond,
                    std::int64_t connect_timeout = config::Database::kDefaultConnectTimeoutInSecond) {
  config::Database d;
  d.StatementTimeoutInSecond = statement_timeout;
  d.ConnectTimeoutInSecond = connect_timeout;
  d.Host = std::move(host);
  d.Port = std::move(port);
  d.DB = std::move(name);
  d.Username = std::move(user);
  d.Password = std::move(password);
  d.SslMode = std::move(sslmode);
  return d;
}

// Values containing a space, a quote or a backslash must come back from libpq unchanged, which
// shows that DSN quotes and escapes every value. Empty values stay as explicit empty strings,
// except sslmode, which is left out.
TEST(ConfigDatabase, DsnQuotesEveryValue) {
  struct Case {
    config::Database db;
    std::map<std::string, std::string> want;
  } cases[] = {
      {Db("h ost", "5432", "d'b", "us\\er", "p w'\\x", "require"),
       {{"host", "h ost"},
        {"port", "5432"},
        {"dbname", "d'b"},
        {"user", "us\\er"},
        {"password", "p w'\\x"},
        {"sslmode", "require"},
        {"connect_timeout", "5"},
        {"options", "-c TimeZone=Asia/Jakarta -c jit=off -c statement_timeout=10s"}}},
      // libpq refuses an empty sslmode: the keyword is left out so its default applies.
      {Db("", "", "", "", "", ""),
       {{"host", ""},
        {"port", ""},
        {"dbname", ""},
        {"user", ""},
        {"password", ""},
        {"connect_timeout", "5"},
        {"options", "-c TimeZone=Asia/Jakarta -c jit=off -c statement_timeout=10s"}}},
      // Time-outs turned off leave their settings out.
      {Db("h", "1", "d", "u", "p", "", 0, 0),
       {{"host", "h"},
        {"port", "1"},
        {"dbname", "d"},
        {"user", "u"},
        {"password", "p"},
        {"options", "-c TimeZone=Asia/Jakarta -c jit=off"}}},
  };
  // The DSN itself is printed on failure, so a quoting error can be seen directly.
  for (const auto& c : cases) EXPECT_EQ(ParseDsn(c.db.DSN()), c.want) << c.db.DSN();
}

}  // namespace
