#include "repository/tx_manager.hpp"

namespace repository {

void TxManager::WithTransaction(const appctx::Context& ctx,
                                const std::function<void(const appctx::Context&)>& work) const {
  auto tx = std::make_shared<pg::Tx>(pool_->Acquire(ctx));
  appctx::Context inner = ctx.WithTx(tx);
  try {
    work(inner);
  } catch (...) {
    tx->Rollback();
    throw;
  }
  tx->Commit();
}

std::shared_ptr<TxManager> NewTxManager(std::shared_ptr<pg::Pool> pool) {
  return std::make_shared<TxManager>(std::move(pool));
}

pg::Executor& DBFromContext(const appctx::Context& ctx, pg::Executor& base) {
  if (const auto& tx = ctx.Tx(); tx && !tx->Done()) return *tx;
  return base;
}

void WithSavepoint(const appctx::Context& ctx, const std::function<void()>& fn) {
  if (const auto& tx = ctx.Tx(); tx && !tx->Done()) {
    tx->Savepoint(fn);
    return;
  }
  fn();
}

}  // namespace repository
