#pragma once
// A thin PostgreSQL layer on libpq: bound text parameters, text results, a connection pool with
// idle/open/lifetime settings, transactions with savepoints, and the database layer's own log of
// failed and slow statements (values filled in, secrets and password hashes masked).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "appcontext/context.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/error.hpp"
#include "util/time.hpp"

struct pg_conn;
struct pg_result;

namespace pg {

// A failed statement: "ERROR: <message> (SQLSTATE <code>)".
class DbError : public util::Error {
 public:
  DbError(std::string msg, std::string sqlstate) : util::Error(std::move(msg)), sqlstate_(std::move(sqlstate)) {}
  const std::string& SqlState() const { return sqlstate_; }
  bool IsUniqueViolation() const { return sqlstate_ == "23505"; }

 private:
  std::string sqlstate_;
};

// A parameter: text or SQL NULL; `secret` masks it in logged statements.
struct Param {
  std::optional<std::string> text;
  bool secret = false;
};
// Wraps a value that must never appear in a log line.
struct Secret {
  std::string text;
};

Param ToParam(std::nullopt_t);
Param ToParam(const std::string& s);
Param ToParam(std::string_view s);
Param ToParam(const char* s);
Param ToParam(bool b);
Param ToParam(int v);
Param ToParam(long v);
Param ToParam(long long v);
Param ToParam(unsigned v);
Param ToParam(unsigned long v);
Param ToParam(double v);
Param ToParam(const crypto::Uuid& u);
Param ToParam(const util::Time& t);
Param ToParam(const Secret& s);
Param ToParam(const Param& p);
// Arrays as PostgreSQL array literals (cast in SQL: $1::uuid[], $1::text[]).
Param ToParam(const std::vector<crypto::Uuid>& v);
Param ToParam(const std::vector<std::string>& v);
template <class T>
Param ToParam(const std::optional<T>& v) {
  if (!v) return Param{};
  return ToParam(*v);
}

using Params = std::vector<Param>;

class Row;

class Result {
 public:
  Result() = default;
  explicit Result(pg_result* r);
  std::size_t Size() const { return rows_; }
  bool Empty() const { return rows_ == 0; }
  // Rows touched by INSERT/UPDATE/DELETE.
  std::int64_t Affected() const { return affected_; }
  int Column(std::string_view name) const;  // -1 when absent
  Row operator[](std::size_t i) const;
  const std::string& CommandStatus() const { return status_; }

  class Iterator;
  Iterator begin() const;
  Iterator end() const;

 private:
  friend class Row;
  std::shared_ptr<pg_result> res_;
  std::size_t rows_ = 0;
  std::int64_t affected_ = 0;
  std::string status_;
};

// One row; columns by index or name. Accessors throw util::Error on NULL where a value is
// required or on malformed text.
class Row {
 public:
  Row(const Result* r, std::size_t i) : r_(r), i_(i) {}
  bool IsNull(int col) const;
  bool IsNull(std::string_view col) const { return IsNull(Col(col)); }
  std::string_view View(int col) const;  // "" for NULL

  std::string Str(int col) const;
  std::string Str(std::string_view col) const { return Str(Col(col)); }
  std::optional<std::string> OptStr(int col) const;
  std::optional<std::string> OptStr(std::string_view col) const { return OptStr(Col(col)); }
  std::int64_t Int(int col) const;
  std::int64_t Int(std::string_view col) const { return Int(Col(col)); }
  std::optional<std::int64_t> OptInt(std::string_view col) const;
  double Double(std::string_view col) const;
  bool Bool(int col) const;
  bool Bool(std::string_view col) const { return Bool(Col(col)); }
  std::optional<bool> OptBool(std::string_view col) const;
  crypto::Uuid Uuid(int col) const;
  crypto::Uuid Uuid(std::string_view col) const { return Uuid(Col(col)); }
  std::optional<crypto::Uuid> OptUuid(std::string_view col) const;
  util::Time Time(int col) const;  // NULL gives the zero time
  util::Time Time(std::string_view col) const { return Time(Col(col)); }
  std::optional<util::Time> OptTime(std::string_view col) const;
  // text[] / uuid[] columns.
  std::vector<std::string> StrArray(std::string_view col) const;
  std::vector<crypto::Uuid> UuidArray(std::string_view col) const;

  int Col(std::string_view name) const;  // throws when the column is absent

 private:
  const Result* r_;
  std::size_t i_;
};

class Result::Iterator {
 public:
  Iterator(const Result* r, std::size_t i) : r_(r), i_(i) {}
  Row operator*() const { return Row(r_, i_); }
  Iterator& operator++() { ++i_; return *this; }
  bool operator!=(const Iterator& o) const { return i_ != o.i_; }

 private:
  const Result* r_;
  std::size_t i_;
};

// Something statements can run on: the pool (each statement on its own connection, in its own
// implicit transaction) or a transaction.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual Result Exec(std::string_view sql, const Params& params) = 0;

  template <class... A>
  Result Query(std::string_view sql, const A&... args) {
    return Exec(sql, Params{ToParam(args)...});
  }
  // First row, or throws util::NotFound() ("record not found") when there is none.
  template <class... A>
  Result QueryOne(std::string_view sql, const A&... args) {
    Result r = Exec(sql, Params{ToParam(args)...});
    if (r.Empty()) throw util::NotFound();
    return r;
  }
};

class Conn;

struct PoolSettings {
  int max_idle = 0;       // <= 0: keep no idle connection
  int max_open = 0;       // <= 0: unlimited
  std::int64_t max_lifetime_seconds = 0;  // <= 0: never retire for age
  // The server's statement time-out of the pool's sessions (set through the connection string).
  // A statement whose answer has not come kStatementGrace after it was sent is given up and its
  // connection closed: a stalled server cannot hold a worker for longer. <= 0: wait as long as it takes.
  std::chrono::milliseconds statement_timeout{0};
};

// How long past the statement time-out the pool still waits for an answer.
inline constexpr std::chrono::milliseconds kStatementGrace{2000};

// Broken connections: an idle connection that the server closed (a restart, an administrator's
// termination) is found when it is taken from the pool and replaced by a new one before any statement
// runs on it. A statement outside a transaction, or the BEGIN of one, that fails because its reused
// connection broke runs once more on a new connection; a connection that breaks inside a transaction
// fails that transaction only. Every connection given up on is logged once.
class Pool : public Executor, public std::enable_shared_from_this<Pool> {
 public:
  // Opens a first connection (and pings it); throws DbError on failure (after logging it).
  static std::shared_ptr<Pool> Open(const std::string& dsn, PoolSettings settings = {});
  ~Pool() override;
  void SetSettings(PoolSettings s);
  Result Exec(std::string_view sql, const Params& params) override;

  // A connection held for a while (a transaction). Returned to the pool on destruction; a
  // broken connection is dropped instead. Waits for a free slot while the pool is at its
  // maximum of open connections, until `ctx` is cancelled (then throws).
  class Lease {
   public:
    Lease() = default;
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn);
    ~Lease();
    Lease(Lease&&) noexcept;
    Lease& operator=(Lease&&) noexcept;
    Conn& conn() { return *conn_; }
    // True when the connection had served before (it came from the idle list).
    bool Reused() const { return reused_; }
    // Closes a connection found broken (logging why, once) and puts a new connection in its place.
    // Throws DbError when no new connection can be opened.
    void Replace();

   private:
    friend class Pool;
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Conn> conn_;
    bool reused_ = false;
  };
  Lease Acquire(const appctx::Context& ctx = {});

  int OpenCount() const;
  int IdleCount() const;

 private:
  Pool(std::string dsn, PoolSettings s);
  friend class Lease;
  void Release(std::unique_ptr<Conn> c);
  std::unique_ptr<Conn> Connect();
  void Discard(std::unique_ptr<Conn> c);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A transaction on a leased connection. Commit() throws when COMMIT fails, and also when the
// server turned it into a ROLLBACK (a statement inside had failed).
class Tx : public Executor {
 public:
  explicit Tx(Pool::Lease lease);  // sends BEGIN
  ~Tx() override;                  // rolls back when neither committed nor rolled back
  Result Exec(std::string_view sql, const Params& params) override;
  void Commit();
  void Rollback() noexcept;
  bool Done() const { return done_; }

  // Runs `fn` under a savepoint: on an exception the savepoint is rolled back (the transaction
  // stays usable) and the exception is rethrown.
  template <class F>
  auto Savepoint(F&& fn) -> decltype(fn()) {
    std::string name = BeginSavepoint();
    try {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        ReleaseSavepoint(name);
      } else {
        auto r = fn();
        ReleaseSavepoint(name);
        return r;
      }
    } catch (...) {
      RollbackSavepoint(name);
      throw;
    }
  }

 private:
  std::string BeginSavepoint();
  void ReleaseSavepoint(const std::string& name);
  void RollbackSavepoint(const std::string& name) noexcept;
  Pool::Lease lease_;
  bool done_ = false;
  int savepoints_ = 0;
};

// Quotes a libpq connection value: 'v' with ' and \ escaped.
std::string QuoteConnValue(std::string_view v);

// The database layer's log: statements slower than this are logged.
inline constexpr std::chrono::milliseconds kSlowStatement{200};

}  // namespace pg
