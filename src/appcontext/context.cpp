/*
 * Implements the caller context and its per-request key store. KeyStore guards its map with a
 * mutex so that several threads can set and read values. A Context is never changed in place: each
 * With call copies the few pointers and replaces one of them. Values form a linked chain with the
 * newest node first. Lookup resolves a key from the store before it tries the chain.
 */
#include "appcontext/context.hpp"

namespace appctx {

void KeyStore::Set(std::string key, Value v) {
  std::lock_guard lk(mu_);
  values_[std::move(key)] = std::move(v);
}

std::optional<KeyStore::Value> KeyStore::Get(std::string_view key) const {
  std::lock_guard lk(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

Context Context::WithValue(std::string key, std::string value) const {
  Context c = *this;
  // The new node points at the existing chain, which is shared, not copied; the context this was
  // called on keeps seeing its old chain.
  c.values_ = std::make_shared<const Node>(Node{values_, std::move(key), std::move(value)});
  return c;
}

std::optional<std::string> Context::Value(std::string_view key) const {
  // Walks from newest to oldest. Example: WithValue(k, "a") followed by WithValue(k, "b") gives
  // "b" here.
  for (const Node* n = values_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key) return n->value;
  }
  return std::nullopt;
}

Context Context::WithStore(std::shared_ptr<KeyStore> store) const {
  Context c = *this;
  c.store_ = std::move(store);
  return c;
}

Context Context::WithTx(std::shared_ptr<pg::Tx> tx) const {
  Context c = *this;
  c.tx_ = std::move(tx);
  return c;
}

Context Context::WithCancel(std::shared_ptr<std::atomic<bool>> flag) const {
  Context c = *this;
  c.cancel_ = std::move(flag);
  return c;
}

std::string Lookup(const Context& ctx, std::string_view key) {
  if (auto* store = ctx.Store()) {
    if (auto v = store->Get(key)) {
      // A list of texts under the key does not count: get_if fails and the context chain is tried
      // instead.
      if (auto* s = std::get_if<std::string>(&*v)) return *s;
    }
  }
  return ctx.Value(key).value_or(std::string());
}

ContextInfo FromRequestContext(const Context& ctx) {
  ContextInfo info;
  info.CorrelationID = Lookup(ctx, kCorrelationID);
  info.UserID = crypto::Uuid::ParseOrNil(Lookup(ctx, kUserID));
  info.DepartmentID = crypto::Uuid::ParseOrNil(Lookup(ctx, kDepartmentID));
  info.AppVersion = Lookup(ctx, kAppVersion);
  info.AppID = Lookup(ctx, kAppID);
  info.AppType = Lookup(ctx, kAppType);
  info.Platform = Lookup(ctx, kPlatform);
  info.DeviceOS = Lookup(ctx, kDeviceOS);
  info.UserLocale = Lookup(ctx, kUserLocale);
  info.UserRole = Lookup(ctx, kUserRole);
  info.UserName = Lookup(ctx, kUserName);
  return info;
}

}  // namespace appctx
