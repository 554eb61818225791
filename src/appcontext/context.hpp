#pragma once
// The caller context: an immutable value passed explicitly down the layers. It carries the
// request-context values (a chain in which the newest value for a key wins), the per-request key
// store, the transaction opened by WithTransaction (if any) and the request's cancellation flag.
// Copies are cheap (a few shared pointers). Background work starts from a fresh Context.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <variant>
#include <vector>

#include "platform/crypto/uuid.hpp"

namespace pg { class Tx; }

namespace appctx {

// Request-context keys (their texts are their names).
inline constexpr std::string_view kCorrelationID = "CorrelationID";
inline constexpr std::string_view kAppID = "AppID";
inline constexpr std::string_view kAppVersion = "AppVersion";
inline constexpr std::string_view kAppType = "AppType";
inline constexpr std::string_view kOrganizationID = "OrganizationIDKey";
inline constexpr std::string_view kDepartmentID = "DepartmentID";
inline constexpr std::string_view kDeviceOS = "deviceOS";
inline constexpr std::string_view kPlatform = "platform";
inline constexpr std::string_view kUserLocale = "userLocale";
inline constexpr std::string_view kUserID = "UserID";
inline constexpr std::string_view kUserName = "UserName";
inline constexpr std::string_view kUserRole = "userRole";

// The per-request key store: text keys to a text or a list of texts. Lives as long as the request.
class KeyStore {
 public:
  using Value = std::variant<std::string, std::vector<std::string>>;
  void Set(std::string key, Value v);
  std::optional<Value> Get(std::string_view key) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Value, std::less<>> values_;
};

class Context {
 public:
  Context() = default;  // the empty background context

  Context WithValue(std::string key, std::string value) const;
  // Nearest value for the key, nullopt when none.
  std::optional<std::string> Value(std::string_view key) const;

  KeyStore* Store() const { return store_.get(); }
  Context WithStore(std::shared_ptr<KeyStore> store) const;

  const std::shared_ptr<pg::Tx>& Tx() const { return tx_; }
  Context WithTx(std::shared_ptr<pg::Tx> tx) const;

  // Cancellation: set when the client went away or the server is forced down.
  bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
  Context WithCancel(std::shared_ptr<std::atomic<bool>> flag) const;
  const std::shared_ptr<std::atomic<bool>>& CancelFlag() const { return cancel_; }

 private:
  struct Node {
    std::shared_ptr<const Node> parent;
    std::string key, value;
  };
  std::shared_ptr<const Node> values_;
  std::shared_ptr<KeyStore> store_;
  std::shared_ptr<pg::Tx> tx_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

// The caller as the layers below the handler see it.
struct ContextInfo {
  std::string CorrelationID;
  crypto::Uuid UserID;
  crypto::Uuid DepartmentID;
  std::string AppVersion, AppID, AppType, Platform, DeviceOS, UserLocale, UserRole, UserName;
};

// Each key: a text in the key store wins, else the context value, else empty. UserID and
// DepartmentID are parsed as UUIDs; empty or unparsable text gives the nil UUID.
ContextInfo FromRequestContext(const Context& ctx);
// The value a key resolves to the same way (key store first, then the context chain).
std::string Lookup(const Context& ctx, std::string_view key);

}  // namespace appctx
