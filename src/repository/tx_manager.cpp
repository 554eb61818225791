#include "repository/tx_manager.hpp"

namespace repository {

namespace {
constexpr const char* kContextCanceled = "context canceled";
}  // namespace

void TxManager::WithTransaction(const appctx::Context& ctx,
                                const std::function<void(const appctx::Context&)>& work) const {
  if (ctx.Cancelled()) throw util::Error(kContextCanceled);
  auto tx = std::make_shared<pg::Tx>(pool_->Acquire(ctx));
  appctx::Context inner = ctx.WithTx(tx);
  try {
    work(inner);
  } catch (...) {
    tx->Rollback();
    throw;
  }
  // A caller that went away while the work ran gets no commit.
  if (ctx.Cancelled()) {
    tx->Rollback();
    throw util::Error(kContextCanceled);
  }
  tx->Commit();
}

std::shared_ptr<TxManager> NewTxManager(std::shared_ptr<pg::Pool> pool) {
  return std::make_shared<TxManager>(std::move(pool));
}

// A finished transaction is still returned: a statement on it fails instead of running on the
// pool outside the transaction the caller meant.
pg::Executor& DBFromContext(const appctx::Context& ctx, pg::Executor& base) {
  if (const auto& tx = ctx.Tx()) return *tx;
  return base;
}

void WithSavepoint(const appctx::Context& ctx, const std::function<void()>& fn) {
  if (const auto& tx = ctx.Tx()) {
    tx->Savepoint(fn);
    return;
  }
  fn();
}

void LockKeyUntilCommit(pg::Executor& db, std::string_view scope, const crypto::Uuid& id) {
  db.Query("SELECT pg_advisory_xact_lock(hashtextextended($1::text || ':' || $2::text, 0))", std::string(scope), id);
}

}  // namespace repository
