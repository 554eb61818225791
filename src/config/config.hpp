#pragma once
// The configuration record, read once at start from infra/<mode>.<ext> and read-only afterwards.
#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>
#include <string>
#include <vector>

namespace config {

struct Server {
  std::string Port, BaseUrl, LocalUrl;
};

struct Database {
  std::string Host, Port, DB, Driver, Username, Password, SslMode;
  bool Debug = false;
  int MaxIdleConnectionsInSecond = 0;
  int MaxOpenConnectionsInSecond = 0;
  std::int64_t ConnectionMaxLifetimeInSecond = 0;
  // Longest a statement may run (the session's statement_timeout); 0 or less: no limit.
  std::int64_t StatementTimeoutInSecond = kDefaultStatementTimeoutInSecond;
  // Longest the opening of a connection may take (libpq's connect_timeout; it counts at least 2 s);
  // 0 or less: no limit.
  std::int64_t ConnectTimeoutInSecond = kDefaultConnectTimeoutInSecond;

  static constexpr std::int64_t kDefaultStatementTimeoutInSecond = 10;
  static constexpr std::int64_t kDefaultConnectTimeoutInSecond = 5;

  // libpq connection string; every value quoted and escaped, time zone Asia/Jakarta and the
  // statement time-out via options, the connect time-out as connect_timeout.
  std::string DSN() const;
  std::int64_t ConnectionMaxLifetime() const { return ConnectionMaxLifetimeInSecond; }
  // Zero when there is no limit.
  std::chrono::milliseconds StatementTimeout() const {
    return std::chrono::seconds(StatementTimeoutInSecond > 0 ? StatementTimeoutInSecond : 0);
  }
};

struct Token {
  int ExpiresTTL = 0;
  std::string Secret;
};
struct Jwt {
  Token token;
};

struct Log {
  std::string LogFormat, LogLevel;
};

struct S3Config {
  std::string AccessKeyID, AccessKeySecret, Endpoint, BucketName, PhotoFolder, LogLevel, HostURL;
  const std::string& GetAccessKeyID() const { return AccessKeyID; }
  const std::string& GetAccessKeySecret() const { return AccessKeySecret; }
  const std::string& GetEndpoint() const { return Endpoint; }
  const std::string& GetHostURL() const { return HostURL; }
};

struct OnlyOffice {
  std::string URL, Token;
  // Largest edited document downloaded from the document server; 0 or less: the default.
  std::int64_t DownloadMaxBytes = 0;
};

// The download bound used when onlyoffice.download_max_bytes is 0 or less (100 MiB).
inline constexpr std::int64_t kDefaultDocumentDownloadMaxBytes = 100ll << 20;
inline std::int64_t DocumentDownloadMaxBytes(const OnlyOffice& o) {
  return o.DownloadMaxBytes > 0 ? o.DownloadMaxBytes : kDefaultDocumentDownloadMaxBytes;
}

struct Novu {
  std::string APIKey, ApplicationID, BaseURL, IncomingLetterWorkflowID;
};

struct DepartmentConfig {
  std::string ParentPath;
  std::vector<std::string> ExcludedPaths;
};

struct Config {
  struct Server Server;
  struct Database Database;
  struct Jwt Jwt;
  struct Log Log;
  S3Config S3;
  struct OnlyOffice OnlyOffice;
  struct Novu Novu;
  DepartmentConfig Department;

  const std::string& Port() const { return Server.Port; }
  const std::string& LogLevel() const { return Log.LogLevel; }
  const std::string& LogFormat() const { return Log.LogFormat; }
};

// Thrown by loading: kind ReadFailed -> "failed to read config file: ...",
// kind Unmarshal -> "failed to unmarshal config: ...". Both end start-up with exit status 2.
class ConfigError : public std::exception {
 public:
  enum Kind { ReadFailed, Unmarshal };
  ConfigError(Kind k, std::string msg) : kind_(k), msg_(std::move(msg)) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return msg_.c_str(); }

 private:
  Kind kind_;
  std::string msg_;
};

// Mode from ENV_MODE: exactly "local", "development" or "production"; anything else "development".
std::string ModeFromEnv();
// Finds "infra/<mode>" + each of json, toml, yaml, yml, properties, props, prop, hcl, tfvars,
// dotenv, env, ini, then the bare name, under `dir`. Throws ConfigError(ReadFailed) when none exists.
std::string FindConfigFile(const std::string& dir, const std::string& mode);
// Parses YAML text into a Config (keys without regard to case, lenient conversions).
// Throws ConfigError (ReadFailed for invalid YAML, Unmarshal for a value that does not convert).
Config ParseConfig(const std::string& yaml_text);
// Loads once per process (mode from ENV_MODE, file under the working directory) and returns the
// same record afterwards. Throws ConfigError.
const Config& LoadConfig();

// Notification settings derived from the novu section.
struct NovuConfig {
  std::string APIKey, ApplicationID, BaseURL, IncomingLetterWorkflowID;
};
// The notification service's public API address used when novu.base_url is empty.
inline constexpr const char* kDefaultNovuBaseURL = "https://api.novu.co";
NovuConfig LoadNovuConfig(const Config& c);

}  // namespace config
