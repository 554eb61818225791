/*
 * Loads the configuration record. LoadConfig takes the mode from ENV_MODE, FindConfigFile finds
 * the file under the working directory, and ParseConfig parses its text as YAML whatever its
 * extension. Fill builds a table of Key entries whose Setter closures hold references to fields of
 * the Config being filled, then matches sections and keys to it without regard to case. A value
 * that does not convert throws ConfigError with the unmarshal prefix and the dotted key path; file
 * and YAML syntax errors use the read prefix. The record, or the error, is produced once per
 * process and handed to every later caller.
 */
#include "config/config.hpp"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/pg/pg.hpp"

namespace config {
namespace {

const char* const kReadPrefix = "failed to read config file: ";
const char* const kUnmarshalPrefix = "failed to unmarshal config: ";

// Only ASCII A-Z are lowered; every other byte, including UTF-8 sequences, passes unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Used only to word error messages; any node that is neither a mapping nor a list, null included,
// is called a text value.
const char* KindName(const YAML::Node& n) {
  if (n.IsMap()) return "a mapping";
  if (n.IsSequence()) return "a list";
  return "a text value";
}

// Example: Fail("postgresql.port", "expects a text value, got a list") throws "failed to unmarshal
// config: 'postgresql.port' expects a text value, got a list".
[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw ConfigError(ConfigError::Unmarshal, kUnmarshalPrefix + ("'" + path + "' " + what));
}

// The YAML node reader: every node passed here is only read, never assigned to (assigning one
// node to another would write into the document).
using Setter = std::function<void(const YAML::Node&, const std::string& path)>;
// The name must be written in lower case, because it is compared with the lowered YAML key.
struct Key {
  std::string_view name;
  Setter set;
};

// Applies the entries of a mapping to the declared keys, matching names without regard to case.
// Undeclared keys are ignored; a null section keeps its defaults.
void ReadMapping(const YAML::Node& node, const std::string& path, const std::vector<Key>& keys) {
  if (!node.IsDefined() || node.IsNull()) return;
  if (!node.IsMap()) Fail(path, std::string("expects a mapping, got ") + KindName(node));
  for (auto it = node.begin(); it != node.end(); ++it) {
    // A non-scalar key, such as a mapping used as a key, is skipped, not rejected.
    if (!it->first.IsScalar()) continue;
    std::string name = Lower(it->first.Scalar());
    for (const Key& k : keys) {
      // Keys differing only in case, such as "Port" and "port", are separate YAML entries, so both
      // are applied in document order and the later value stays.
      if (name == k.name) {
        k.set(it->second, path + "." + std::string(k.name));
        break;
      }
    }
  }
}

// The scalar is taken verbatim, so an unquoted 5432 becomes the text "5432"; null keeps the
// default.
Setter Text(std::string& field) {
  return [&field](const YAML::Node& n, const std::string& path) {
    if (n.IsNull()) return;
    if (!n.IsScalar()) Fail(path, std::string("expects a text value, got ") + KindName(n));
    field = n.Scalar();
  };
}

// An empty scalar gives 0, and a leading "+" is dropped unless a "-" follows. from_chars must
// consume the whole text, so "+42" reads 42 while "12s", "1.5", "+-4", a lone "+" and a value
// outside T's range all fail.
template <typename T>
Setter Integer(T& field) {
  return [&field](const YAML::Node& n, const std::string& path) {
    if (n.IsNull()) return;
    if (!n.IsScalar()) Fail(path, std::string("expects an integer, got ") + KindName(n));
    std::string_view s = n.Scalar();
    if (s.empty()) {
      field = 0;
      return;
    }
    if (s.front() == '+' && s.size() > 1 && s[1] != '-') s.remove_prefix(1);
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) {
      Fail(path, "expects an integer, got \"" + n.Scalar() + "\"");
    }
    field = v;
  };
}

Setter Boolean(bool& field) {
  return [&field](const YAML::Node& n, const std::string& path) {
    if (n.IsNull()) return;
    if (!n.IsScalar()) Fail(path, std::string("expects a boolean, got ") + KindName(n));
    // Words are matched after lowering, so "Yes" and "ON" count as true, and an empty text counts
    // as false.
    std::string s = Lower(n.Scalar());
    if (s == "true" || s == "t" || s == "1" || s == "yes" || s == "on") {
      field = true;
    } else if (s.empty() || s == "false" || s == "f" || s == "0" || s == "no" || s == "off") {
      field = false;
    } else {
      Fail(path, "expects a boolean, got \"" + n.Scalar() + "\"");
    }
  };
}

// A list of texts: a YAML list, or one text split at commas (an empty text gives an empty list).
Setter TextList(std::vector<std::string>& field) {
  return [&field](const YAML::Node& n, const std::string& path) {
    if (n.IsNull()) return;
    std::vector<std::string> out;
    if (n.IsScalar()) {
      const std::string& s = n.Scalar();
      if (!s.empty()) {
        std::size_t start = 0;
        // Pieces are kept untrimmed and empty ones are kept: "a,,b " gives "a", "", "b ", and "a,"
        // gives "a", "".
        for (;;) {
          std::size_t comma = s.find(',', start);
          // When no comma is left, comma - start wraps to a huge count and substr takes the rest
          // of the text.
          out.push_back(s.substr(start, comma - start));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
    } else if (n.IsSequence()) {
      for (std::size_t i = 0; i < n.size(); ++i) {
        const YAML::Node item = n[i];
        // A null item becomes an empty text, so [a, ~] gives "a" and "".
        if (item.IsNull()) {
          out.emplace_back();
        } else if (item.IsScalar()) {
          out.push_back(item.Scalar());
        } else {
          Fail(path + "[" + std::to_string(i) + "]",
               std::string("expects a text value, got ") + KindName(item));
        }
      }
    } else {
      Fail(path, std::string("expects a list, got ") + KindName(n));
    }
    // The field is replaced only after every item has converted, so a failing item never leaves it
    // half written.
    field = std::move(out);
  };
}

// The key list is moved into the closure, so a nested section such as jwt.token owns its own
// table.
Setter Section(std::vector<Key> keys) {
  return [keys = std::move(keys)](const YAML::Node& n, const std::string& path) {
    ReadMapping(n, path, keys);
  };
}

// The setters write through references into c, so the table must not outlive c. An empty or null
// document leaves every default in place.
void Fill(const YAML::Node& root, Config& c) {
  auto& s = c.Server;
  auto& d = c.Database;
  auto& j = c.Jwt.token;
  auto& l = c.Log;
  auto& s3 = c.S3;
  auto& oo = c.OnlyOffice;
  auto& nv = c.Novu;
  auto& dep = c.Department;
  const std::vector<Key> sections = {
      {"server", Section({{"port", Text(s.Port)},
                          {"common-url", Text(s.BaseUrl)},
                          {"local-url", Text(s.LocalUrl)}})},
      {"postgresql",
       Section({{"host", Text(d.Host)},
                {"port", Text(d.Port)},
                {"db", Text(d.DB)},
                {"driver", Text(d.Driver)},
                {"username", Text(d.Username)},
                {"password", Text(d.Password)},
                {"ssl-mode", Text(d.SslMode)},
                {"debug", Boolean(d.Debug)},
                {"max-idle-connections-in-second", Integer(d.MaxIdleConnectionsInSecond)},
                {"max-open-connections-in-second", Integer(d.MaxOpenConnectionsInSecond)},
                {"connection-max-life-time-in-second", Integer(d.ConnectionMaxLifetimeInSecond)},
                {"statement-timeout-in-second", Integer(d.StatementTimeoutInSecond)},
                {"connect-timeout-in-second", Integer(d.ConnectTimeoutInSecond)}})},
      {"jwt", Section({{"token", Section({{"expires-ttl", Integer(j.ExpiresTTL)},
                                          {"secret", Text(j.Secret)}})}})},
      {"log", Section({{"log_format", Text(l.LogFormat)}, {"log_level", Text(l.LogLevel)}})},
      {"s3", Section({{"access_key_id", Text(s3.AccessKeyID)},
                      {"access_key_secret", Text(s3.AccessKeySecret)},
                      {"endpoint", Text(s3.Endpoint)},
                      {"bucket_name", Text(s3.BucketName)},
                      {"photo_folder", Text(s3.PhotoFolder)},
                      {"log_level", Text(s3.LogLevel)},
                      {"host_url", Text(s3.HostURL)}})},
      {"onlyoffice", Section({{"url", Text(oo.URL)},
                              {"token", Text(oo.Token)},
                              {"download_max_bytes", Integer(oo.DownloadMaxBytes)}})},
      {"novu", Section({{"api_key", Text(nv.APIKey)},
                        {"application_id", Text(nv.ApplicationID)},
                        {"base_url", Text(nv.BaseURL)},
                        {"incoming_letter_workflow_id", Text(nv.IncomingLetterWorkflowID)}})},
      {"department", Section({{"parent_path", Text(dep.ParentPath)},
                              {"excluded_paths", TextList(dep.ExcludedPaths)}})},
  };
  if (!root.IsDefined() || root.IsNull()) return;
  if (!root.IsMap()) {
    // A top-level scalar or list is a read failure, not an unmarshal failure.
    throw ConfigError(ConfigError::ReadFailed,
                      std::string(kReadPrefix) + "the file does not hold a mapping of sections");
  }
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (!it->first.IsScalar()) continue;
    std::string name = Lower(it->first.Scalar());
    for (const Key& k : sections) {
      if (name == k.name) {
        // Top-level paths are the bare section name, which ReadMapping extends with ".key".
        k.set(it->second, std::string(k.name));
        break;
      }
    }
  }
}

// Shared by LoadConfig: after the first call, config holds the record or configError holds the
// failure, and neither changes again.
std::once_flag configOnce;
Config config;
std::exception_ptr configError;

}  // namespace

std::string Database::DSN() const {
  using pg::QuoteConnValue;
  // With the defaults (statement 10 s, connect 5 s), the text ends in " connect_timeout=" with the
  // quoted 5 and " options=" with the quoted "-c TimeZone=Asia/Jakarta -c jit=off -c
  // statement_timeout=10s".
  std::string dsn = "host=" + QuoteConnValue(Host) + " port=" + QuoteConnValue(Port) + " dbname=" + QuoteConnValue(DB) +
                    " user=" + QuoteConnValue(Username) + " password=" + QuoteConnValue(Password);
  // libpq rejects an empty sslmode; leaving the keyword out gives its default.
  if (!SslMode.empty()) dsn += " sslmode=" + QuoteConnValue(SslMode);
  // Zero or a negative count leaves the keyword out, so libpq waits without limit.
  if (ConnectTimeoutInSecond > 0) dsn += " connect_timeout=" + QuoteConnValue(std::to_string(ConnectTimeoutInSecond));
  // Just-in-time compilation of plans costs more than it saves on this server's short statements
  // (measured on the filtered letter list: 40 against 68 statements/s), so sessions leave it off.
  std::string options = "-c TimeZone=Asia/Jakarta -c jit=off";
  if (StatementTimeoutInSecond > 0) options += " -c statement_timeout=" + std::to_string(StatementTimeoutInSecond) + "s";
  dsn += " options=" + QuoteConnValue(options);
  return dsn;
}

std::string ModeFromEnv() {
  const char* v = std::getenv("ENV_MODE");
  // The match is exact and case-sensitive: "Production", an unset variable and an empty one all
  // give "development".
  if (v != nullptr) {
    std::string_view mode = v;
    if (mode == "local" || mode == "development" || mode == "production") return std::string(mode);
  }
  return "development";
}

std::string FindConfigFile(const std::string& dir, const std::string& mode) {
  static const char* const kExtensions[] = {"json",       "toml",   "yaml", "yml",
                                            "properties", "props",  "prop", "hcl",
                                            "tfvars",     "dotenv", "env",  "ini"};
  const std::string base = dir + "/infra/" + mode;
  // A stat error or a directory with the candidate name counts as absent.
  auto exists = [](const std::string& p) {
    std::error_code ec;
    auto st = std::filesystem::status(p, ec);
    return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
  };
  // The first existing name in the list order wins, so infra/production.json is taken before
  // infra/production.yaml.
  for (const char* ext : kExtensions) {
    std::string p = base + "." + ext;
    if (exists(p)) return p;
  }
  if (exists(base)) return base;
  // Example: dir "/app", mode "local" gives: failed to read config file: Config File "local" Not
  // Found in "[/app/infra]".
  throw ConfigError(ConfigError::ReadFailed, std::string(kReadPrefix) + "Config File \"" + mode +
                                                 "\" Not Found in \"[" + dir + "/infra]\"");
}

Config ParseConfig(const std::string& yaml_text) {
  Config c;
  try {
    // Every file is read as YAML, so a toml, ini or env file loads only if its text also parses as
    // YAML. A ConfigError thrown by Fill is not a YAML::Exception and passes through unchanged.
    const YAML::Node root = YAML::Load(yaml_text);
    Fill(root, c);
  } catch (const YAML::Exception& e) {
    throw ConfigError(ConfigError::ReadFailed, std::string(kReadPrefix) + e.what());
  }
  return c;
}

const Config& LoadConfig() {
  // Every std::exception is caught inside, so call_once completes and the failure is recorded
  // rather than retried on the next call.
  std::call_once(configOnce, [] {
    try {
      std::string path = FindConfigFile(std::filesystem::current_path().string(), ModeFromEnv());
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      // An empty file gives empty text, which parses to a null root and so to an all-default
      // record.
      if (in) text << in.rdbuf();
      if (!in || in.bad()) {
        throw ConfigError(ConfigError::ReadFailed,
                          std::string(kReadPrefix) + "open " + path + ": " + std::strerror(errno));
      }
      // config is assigned only on success; after a failure it is never returned, because the
      // error is rethrown first.
      config = ParseConfig(text.str());
    } catch (const ConfigError&) {
      configError = std::current_exception();
    } catch (const std::exception& e) {
      configError = std::make_exception_ptr(
          ConfigError(ConfigError::ReadFailed, std::string(kReadPrefix) + e.what()));
    }
  });
  if (configError) std::rethrow_exception(configError);
  return config;
}

NovuConfig LoadNovuConfig(const Config& c) {
  NovuConfig n;
  n.APIKey = c.Novu.APIKey;
  n.ApplicationID = c.Novu.ApplicationID;
  // Empty base_url and workflow id fall back to fixed texts; the key and application id are copied
  // as they are, even when empty.
  n.BaseURL = c.Novu.BaseURL.empty() ? kDefaultNovuBaseURL : c.Novu.BaseURL;
  n.IncomingLetterWorkflowID = c.Novu.IncomingLetterWorkflowID.empty()
                                   ? "notification-dashbpard"
                                   : c.Novu.IncomingLetterWorkflowID;
  return n;
}

}  // namespace config
