#pragma once
// Transactions: WithTransaction runs a piece of work in a new transaction of its own, and
// repositories find the transaction the caller's context carries through DBFromContext.
#include <functional>
#include <memory>

#include "appcontext/context.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class TxManager {
 public:
  explicit TxManager(std::shared_ptr<pg::Pool> pool) : pool_(std::move(pool)) {}

  // Begins a new transaction on its own pool connection (never joining one the context already
  // carries), runs `work` with a context that carries it, and commits. When the work throws, the
  // transaction is rolled back and the exception propagates unchanged. A failed commit (also a
  // commit the server turned into a rollback) throws the commit's error. A cancelled caller
  // context stops it before the begin and before the commit ("context canceled", rolled back).
  void WithTransaction(const appctx::Context& ctx, const std::function<void(const appctx::Context&)>& work) const;

  const std::shared_ptr<pg::Pool>& Pool() const { return pool_; }

 private:
  std::shared_ptr<pg::Pool> pool_;
};

std::shared_ptr<TxManager> NewTxManager(std::shared_ptr<pg::Pool> pool);

// The innermost transaction the context carries, else `base` (as a rule the repository's pool).
// A transaction that has already ended is still returned, so a statement on it fails.
pg::Executor& DBFromContext(const appctx::Context& ctx, pg::Executor& base);

// Runs `fn` under a savepoint when the context carries a transaction (so that a failure the caller
// ignores does not abort the whole transaction), else runs it directly.
void WithSavepoint(const appctx::Context& ctx, const std::function<void()>& fn);

// Takes a transaction-scoped advisory lock on the key "<scope>:<id>", so that work on one key
// (inside transactions) takes turns. Outside a transaction the lock would be released at once.
void LockKeyUntilCommit(pg::Executor& db, std::string_view scope, const crypto::Uuid& id);

}  // namespace repository
