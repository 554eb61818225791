#include "platform/pg/pg.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace pg {

using Clock = std::chrono::steady_clock;

namespace {

std::mutex g_log_mu;

bool LooksLikeBcrypt(std::string_view s) {
  return s.size() == 60 && s[0] == '$' && s[1] == '2' && (s[2] == 'a' || s[2] == 'b' || s[2] == 'y') && s[3] == '$';
}

std::string Quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "''";
    else out.push_back(c);
  }
  out += "'";
  return out;
}

// The statement with its values filled in; secrets and password hashes are masked.
std::string FillIn(std::string_view sql, const Params& params) {
  std::string out;
  out.reserve(sql.size() + 16 * params.size());
  bool in_quote = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'') in_quote = !in_quote;
    if (!in_quote && c == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      std::size_t j = i + 1;
      std::size_t n = 0;
      while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) n = n * 10 + static_cast<std::size_t>(sql[j++] - '0');
      if (n >= 1 && n <= params.size()) {
        const Param& p = params[n - 1];
        if (!p.text) out += "NULL";
        else if (p.secret || LooksLikeBcrypt(*p.text)) out += "'***'";
        else out += Quote(*p.text);
        i = j - 1;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

void LogStatement(std::string_view what, double ms, std::int64_t rows, std::string_view sql, const Params& params) {
  std::string line = "\n" + Timestamp() + " [db] " + std::string(what);
  char buf[64];
  std::snprintf(buf, sizeof buf, "\n[%.3fms] [rows:%lld] ", ms, static_cast<long long>(rows));
  line += buf;
  line += FillIn(sql, params);
  line += "\n";
  std::lock_guard lk(g_log_mu);
  std::cout << line << std::flush;
}

// A line of the database layer's log about the pool itself.
void LogPoolLine(std::string_view text) {
  std::string line = Timestamp() + " [db] " + std::string(text) + "\n";
  std::lock_guard lk(g_log_mu);
  std::cout << line << std::flush;
}

// A libpq message on one line: its line breaks and indentation become single blanks.
std::string Trimmed(std::string_view s) {
  std::string out;
  for (char c : s) {
    bool blank = c == '\n' || c == '\t' || c == ' ';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ErrorText(const PGresult* r, PGconn* c) {
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* severity = r ? PQresultErrorField(r, PG_DIAG_SEVERITY) : nullptr;
  if (primary != nullptr) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return std::string(severity ? severity : "ERROR") + ": " + primary + " (SQLSTATE " + (state ? state : "") + ")";
  }
  std::string msg = c ? PQerrorMessage(c) : "unknown database error";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return msg;
}

}  // namespace

// ---------- parameters ----------

Param ToParam(std::nullopt_t) { return Param{}; }
Param ToParam(const std::string& s) { return Param{s}; }
Param ToParam(std::string_view s) { return Param{std::string(s)}; }
Param ToParam(const char* s) { return s ? Param{std::string(s)} : Param{}; }
Param ToParam(bool b) { return Param{std::string(b ? "true" : "false")}; }
Param ToParam(int v) { return Param{std::to_string(v)}; }
Param ToParam(long v) { return Param{std::to_string(v)}; }
Param ToParam(long long v) { return Param{std::to_string(v)}; }
Param ToParam(unsigned v) { return Param{std::to_string(v)}; }
Param ToParam(unsigned long v) { return Param{std::to_string(v)}; }
Param ToParam(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return Param{std::string(buf)};
}
Param ToParam(const crypto::Uuid& u) { return Param{u.String()}; }
Param ToParam(const util::Time& t) { return Param{t.PgText()}; }
Param ToParam(const Secret& s) { return Param{s.text, true}; }
Param ToParam(const Param& p) { return p; }

namespace {
std::string ArrayElem(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "\"";
  return out;
}
}  // namespace

Param ToParam(const std::vector<crypto::Uuid>& v) {
  std::string out = "{";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ",";
    out += v[i].String();
  }
  out += "}";
  return Param{out};
}

Param ToParam(const std::vector<std::string>& v) {
  std::string out = "{";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ",";
    out += ArrayElem(v[i]);
  }
  out += "}";
  return Param{out};
}

std::string QuoteConnValue(std::string_view v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "'";
  return out;
}

// ---------- results ----------

Result::Result(pg_result* r) : res_(r, PQclear) {
  rows_ = static_cast<std::size_t>(PQntuples(r));
  const char* tuples = PQcmdTuples(r);
  affected_ = (tuples && *tuples) ? std::strtoll(tuples, nullptr, 10) : 0;
  const char* st = PQcmdStatus(r);
  status_ = st ? st : "";
}

int Result::Column(std::string_view name) const {
  if (!res_) return -1;
  int n = PQnfields(res_.get());
  for (int i = 0; i < n; ++i) {
    if (name == PQfname(res_.get(), i)) return i;
  }
  return -1;
}

Row Result::operator[](std::size_t i) const { return Row(this, i); }
Result::Iterator Result::begin() const { return Iterator(this, 0); }
Result::Iterator Result::end() const { return Iterator(this, rows_); }

int Row::Col(std::string_view name) const {
  int c = r_->Column(name);
  if (c < 0) throw util::Error("column " + std::string(name) + " not in result");
  return c;
}

bool Row::IsNull(int col) const { return PQgetisnull(r_->res_.get(), static_cast<int>(i_), col) != 0; }

std::string_view Row::View(int col) const {
  auto* r = r_->res_.get();
  return std::string_view(PQgetvalue(r, static_cast<int>(i_), col),
                          static_cast<std::size_t>(PQgetlength(r, static_cast<int>(i_), col)));
}

std::string Row::Str(int col) const { return std::string(View(col)); }

std::optional<std::string> Row::OptStr(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Str(col);
}

std::int64_t Row::Int(int col) const {
  if (IsNull(col)) return 0;
  std::string s(View(col));
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != '\0') {
    // numeric columns (sums, counts over numeric) may come with a fraction
    double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) throw util::Error("invalid integer in column: " + s);
    return static_cast<std::int64_t>(d);
  }
  return v;
}

std::optional<std::int64_t> Row::OptInt(std::string_view col) const {
  int c = Col(col);
  if (IsNull(c)) return std::nullopt;
  return Int(c);
}

double Row::Double(std::string_view col) const {
  int c = Col(col);
  if (IsNull(c)) return 0;
  std::string s(View(c));
  return std::strtod(s.c_str(), nullptr);
}

bool Row::Bool(int col) const {
  if (IsNull(col)) return false;
  auto v = View(col);
  return v == "t" || v == "true";
}

std::optional<bool> Row::OptBool(std::string_view col) const {
  int c = Col(col);
  if (IsNull(c)) return std::nullopt;
  return Bool(c);
}

crypto::Uuid Row::Uuid(int col) const {
  if (IsNull(col)) return crypto::Uuid::Nil();
  auto u = crypto::Uuid::Parse(View(col));
  if (!u) throw util::Error("invalid uuid in column: " + Str(col));
  return *u;
}

std::optional<crypto::Uuid> Row::OptUuid(std::string_view col) const {
  int c = Col(col);
  if (IsNull(c)) return std::nullopt;
  return Uuid(c);
}

util::Time Row::Time(int col) const {
  if (IsNull(col)) return util::Time::Zero();
  auto t = util::Time::ParsePg(View(col));
  if (!t) throw util::Error("invalid time in column: " + Str(col));
  return *t;
}

std::optional<util::Time> Row::OptTime(std::string_view col) const {
  int c = Col(col);
  if (IsNull(c)) return std::nullopt;
  return Time(c);
}

namespace {
// Parses a one-dimensional array literal {a,"b c",NULL}.
std::vector<std::optional<std::string>> ParseArray(std::string_view s) {
  std::vector<std::optional<std::string>> out;
  if (s.size() < 2 || s.front() != '{' || s.back() != '}') return out;
  s = s.substr(1, s.size() - 2);
  std::size_t i = 0;
  while (i < s.size()) {
    std::string item;
    bool quoted = false;
    if (s[i] == '"') {
      quoted = true;
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        item.push_back(s[i++]);
      }
      ++i;  // closing quote
    } else {
      while (i < s.size() && s[i] != ',') item.push_back(s[i++]);
    }
    if (!quoted && item == "NULL") out.emplace_back(std::nullopt);
    else out.emplace_back(std::move(item));
    if (i < s.size() && s[i] == ',') ++i;
  }
  return out;
}
}  // namespace

std::vector<std::string> Row::StrArray(std::string_view col) const {
  int c = Col(col);
  std::vector<std::string> out;
  if (IsNull(c)) return out;
  for (auto& e : ParseArray(View(c))) out.push_back(e.value_or(""));
  return out;
}

std::vector<crypto::Uuid> Row::UuidArray(std::string_view col) const {
  int c = Col(col);
  std::vector<crypto::Uuid> out;
  if (IsNull(c)) return out;
  for (auto& e : ParseArray(View(c))) {
    if (e) {
      if (auto u = crypto::Uuid::Parse(*e)) out.push_back(*u);
    }
  }
  return out;
}

// ---------- connections ----------

class Conn {
 public:
  explicit Conn(const std::string& dsn) : created_(Clock::now()) {
    conn_ = PQconnectdb(dsn.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = ErrorText(nullptr, conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      throw DbError(msg, "08001");
    }
    PQsetNoticeProcessor(conn_, &Conn::Notice, this);
  }
  ~Conn() {
    if (conn_) PQfinish(conn_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool Broken() const { return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }
  bool InTransaction() const { return conn_ != nullptr && PQtransactionStatus(conn_) != PQTRANS_IDLE; }
  Clock::time_point Created() const { return created_; }
  // Broken by the server or the network (not given up on for want of an answer): a statement that
  // failed so may run again on another connection.
  bool Retryable() const { return Broken() && !timed_out_; }
  // How long to wait for an answer to a statement (zero: without end).
  void SetAnswerWait(std::chrono::milliseconds wait) { answer_wait_ = wait; }

  // Whether an idle connection is still usable. An idle connection receives nothing unless the
  // server is closing it (the server's last words and the end of the stream are read here).
  bool StillOpen() {
    if (Broken()) return false;
    for (int i = 0; i < 4; ++i) {
      pollfd p{PQsocket(conn_), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return true;
      if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK) return false;
      PQisBusy(conn_);  // parses what came: the server's reason reaches the notice processor
    }
    return !Broken();
  }

  // Why the connection broke, for the log line that gives it up.
  std::string BrokenReason() const {
    std::string why;
    if (timed_out_) why = "no answer within the statement time-out";
    if (!last_notice_.empty()) why += (why.empty() ? "" : "; ") + last_notice_;
    if (conn_ != nullptr) {
      std::string msg = Trimmed(PQerrorMessage(conn_));
      if (!msg.empty()) why += (why.empty() ? "" : "; ") + msg;
    }
    return why.empty() ? "connection lost" : why;
  }

  // Runs one statement. `quiet_if_retryable`: a failure because the connection broke is not logged
  // (the caller runs the statement again elsewhere).
  Result Exec(std::string_view sql, const Params& params, bool quiet_if_retryable = false) {
    std::vector<const char*> values(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Text goes as a C string: a NUL inside would silently cut the value. Refused, as the
      // server refuses such text itself.
      if (params[i].text && params[i].text->find('\0') != std::string::npos) {
        throw DbError("ERROR: invalid byte sequence for encoding \"UTF8\": 0x00 (SQLSTATE 22021)", "22021");
      }
      values[i] = params[i].text ? params[i].text->c_str() : nullptr;
    }
    std::string q(sql);
    auto start = Clock::now();
    deadline_ = answer_wait_.count() > 0 ? start + answer_wait_ : Clock::time_point::max();
    PGresult* r = Broken() ? nullptr : Run(q, values);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      std::string msg;
      std::string state;
      if (timed_out_) {
        msg = "ERROR: no answer from the database within the statement time-out (SQLSTATE 57014)";
        state = "57014";
      } else {
        msg = conn_ != nullptr ? ErrorText(r, conn_) : "connection to the database is closed";
      }
      if (r) {
        const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        if (s) state = s;
        PQclear(r);
      }
      if (state.empty() && Broken()) state = "08006";
      if (!(quiet_if_retryable && Retryable())) LogStatement(msg, ms, 0, sql, params);
      throw DbError(msg, state);
    }
    Result res(r);
    if (std::chrono::milliseconds(static_cast<long long>(ms)) > kSlowStatement) {
      LogStatement("SLOW SQL >= 200ms", ms, static_cast<std::int64_t>(res.Size() ? res.Size() : res.Affected()), sql,
                   params);
    }
    return res;
  }

 private:
  static void Notice(void* self, const char* text) {
    // Notices are dropped; the last one is kept for the log line when the connection breaks
    // (the server's reason for closing an idle connection arrives as one).
    if (text != nullptr) static_cast<Conn*>(self)->last_notice_ = Trimmed(text);
  }

  // Statements that run a second time on this connection are prepared and reused from then on, so
  // PostgreSQL parses and plans them once. A connection used for a single statement (no idle
  // connections kept) never pays the extra round trip of preparing. A text without parameters that
  // holds several statements runs in the simple protocol, the only one that takes several.
  PGresult* Run(const std::string& q, const std::vector<const char*>& values) {
    const int n = static_cast<int>(values.size());
    auto unprepared = [&] {
      if (n == 0) return Await(PQsendQuery(conn_, q.c_str()));
      return Await(PQsendQueryParams(conn_, q.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0));
    };
    if (n == 0 && !SingleStatement(q)) return unprepared();
    auto it = prepared_.find(q);
    if (it == prepared_.end()) {
      if (seen_.size() >= 4 * kMaxPrepared) seen_.clear();
      if (prepared_.size() >= kMaxPrepared || seen_.insert(q).second) return unprepared();
      std::string name = "tv_" + std::to_string(++statements_);
      PGresult* pr = Await(PQsendPrepare(conn_, name.c_str(), q.c_str(), n, nullptr));
      bool ok = pr != nullptr && PQresultStatus(pr) == PGRES_COMMAND_OK;
      if (Broken()) {
        PQclear(pr);
        return nullptr;
      }
      // A statement that cannot be prepared fails with the error it would give when run as it is
      // (running it after the failure would only report the aborted transaction).
      if (!ok && pr != nullptr) return pr;
      PQclear(pr);
      if (!ok) return unprepared();
      it = prepared_.emplace(q, std::move(name)).first;
      seen_.erase(q);
    }
    PGresult* r = Await(PQsendQueryPrepared(conn_, it->second.c_str(), n, values.data(), nullptr, nullptr, 0));
    if (r != nullptr && PQresultStatus(r) == PGRES_FATAL_ERROR) {
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      // A plan cached before a change of the schema no longer fits: forget it and run the text.
      if (state != nullptr && (std::string_view(state) == "0A000" || std::string_view(state) == "26000") &&
          PQtransactionStatus(conn_) == PQTRANS_IDLE) {
        PQclear(r);
        prepared_.erase(it);
        return unprepared();
      }
    }
    return r;
  }

  // Waits until the socket is ready (for reading, or writing when `write`), the deadline passes
  // (false) or the wait fails (true: libpq then reports the socket's state itself).
  bool WaitSocket(bool write) {
    while (true) {
      int timeout = -1;
      if (deadline_ != Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return false;
        timeout = static_cast<int>(std::min<long long>(left, 60000));
      }
      pollfd p{PQsocket(conn_), static_cast<short>(write ? POLLOUT : POLLIN), 0};
      int n = ::poll(&p, 1, timeout);
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return true;
    }
  }

  // Closes a connection whose answer did not come in time: what it would say later is of no use.
  PGresult* GiveUp() {
    timed_out_ = true;
    PQfinish(conn_);
    conn_ = nullptr;
    return nullptr;
  }

  // Collects the answer to a statement sent with one of the PQsend* calls, as PQexec would (the last
  // result), waiting no longer than the deadline. nullptr: the statement could not be sent, or no
  // answer came in time (the connection is then closed).
  PGresult* Await(int sent) {
    if (sent == 0) return nullptr;
    while (true) {
      int f = PQflush(conn_);
      if (f == 0) break;
      if (f < 0) return nullptr;
      if (!WaitSocket(true)) return GiveUp();
    }
    PGresult* last = nullptr;
    while (true) {
      while (PQisBusy(conn_) != 0) {
        if (!WaitSocket(false)) {
          PQclear(last);
          return GiveUp();
        }
        if (PQconsumeInput(conn_) == 0) break;  // PQgetResult reports the broken connection
      }
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) break;
      PQclear(last);
      last = r;
      if (PQstatus(conn_) != CONNECTION_OK) break;
    }
    return last;
  }

  // No semicolon before the end of the text other than trailing blanks (a semicolon inside a
  // literal counts too: such a text simply stays unprepared).
  static bool SingleStatement(std::string_view q) {
    std::size_t semi = q.find(';');
    return semi == std::string_view::npos || q.find_first_not_of("; \t\r\n", semi) == std::string_view::npos;
  }

  static constexpr std::size_t kMaxPrepared = 256;
  PGconn* conn_ = nullptr;
  Clock::time_point created_;
  std::chrono::milliseconds answer_wait_{0};
  Clock::time_point deadline_ = Clock::time_point::max();
  bool timed_out_ = false;
  std::string last_notice_;
  std::unordered_map<std::string, std::string> prepared_;
  std::unordered_set<std::string> seen_;
  std::uint64_t statements_ = 0;
};

// ---------- pool ----------

struct Pool::Impl {
  std::string dsn;
  PoolSettings settings;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<std::unique_ptr<Conn>> idle;
  int open = 0;

  int MaxIdle() const {
    int idle_max = settings.max_idle;
    if (settings.max_open > 0 && idle_max > settings.max_open) idle_max = settings.max_open;
    return idle_max;
  }
  bool Expired(const Conn& c) const {
    return settings.max_lifetime_seconds > 0 &&
           Clock::now() - c.Created() >= std::chrono::seconds(settings.max_lifetime_seconds);
  }
  // How long a statement waits for its answer (under mu).
  std::chrono::milliseconds AnswerWait() const {
    return settings.statement_timeout.count() > 0 ? settings.statement_timeout + kStatementGrace
                                                  : std::chrono::milliseconds(0);
  }
};

Pool::Pool(std::string dsn, PoolSettings s) : impl_(std::make_unique<Impl>()) {
  impl_->dsn = std::move(dsn);
  impl_->settings = s;
}

Pool::~Pool() = default;

std::shared_ptr<Pool> Pool::Open(const std::string& dsn, PoolSettings settings) {
  std::shared_ptr<Pool> p(new Pool(dsn, settings));
  try {
    auto c = p->Connect();
    c->Exec("SELECT 1", {});
    std::lock_guard lk(p->impl_->mu);
    p->impl_->open = 1;
    p->impl_->idle.push_back(std::move(c));
  } catch (const std::exception& e) {
    LogStatement(std::string("failed to connect to database: ") + e.what(), 0, 0, "", {});
    throw;
  }
  return p;
}

void Pool::SetSettings(PoolSettings s) {
  std::lock_guard lk(impl_->mu);
  impl_->settings = s;
  while (static_cast<int>(impl_->idle.size()) > std::max(0, impl_->MaxIdle())) {
    impl_->idle.pop_front();
    --impl_->open;
  }
  impl_->cv.notify_all();
}

int Pool::OpenCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->open;
}

int Pool::IdleCount() const {
  std::lock_guard lk(impl_->mu);
  return static_cast<int>(impl_->idle.size());
}

// A new connection, not yet counted among the open ones. Throws DbError.
std::unique_ptr<Conn> Pool::Connect() {
  auto c = std::make_unique<Conn>(impl_->dsn);
  std::lock_guard lk(impl_->mu);
  c->SetAnswerWait(impl_->AnswerWait());
  return c;
}

// Closes a broken connection counted among the open ones, with one log line.
void Pool::Discard(std::unique_ptr<Conn> c) {
  LogPoolLine("closing a broken database connection: " + c->BrokenReason());
  c.reset();
  std::lock_guard lk(impl_->mu);
  --impl_->open;
  impl_->cv.notify_one();
}

Pool::Lease Pool::Acquire(const appctx::Context& ctx) {
  std::unique_lock lk(impl_->mu);
  while (true) {
    while (!impl_->idle.empty()) {
      auto c = std::move(impl_->idle.back());
      impl_->idle.pop_back();
      const bool expired = impl_->Expired(*c);
      const auto wait = impl_->AnswerWait();
      lk.unlock();
      if (expired) {
        c.reset();
        lk.lock();
        --impl_->open;
        continue;
      }
      if (!c->StillOpen()) {
        Discard(std::move(c));
        lk.lock();
        continue;
      }
      c->SetAnswerWait(wait);
      Lease l(shared_from_this(), std::move(c));
      l.reused_ = true;
      return l;
    }
    if (impl_->settings.max_open <= 0 || impl_->open < impl_->settings.max_open) {
      ++impl_->open;
      lk.unlock();
      try {
        return Lease(shared_from_this(), Connect());
      } catch (...) {
        lk.lock();
        --impl_->open;
        impl_->cv.notify_one();
        throw;
      }
    }
    if (ctx.Cancelled()) throw util::Error("context canceled");
    impl_->cv.wait_for(lk, std::chrono::milliseconds(100));
  }
}

void Pool::Release(std::unique_ptr<Conn> c) {
  if (c && c->Broken()) return Discard(std::move(c));
  bool keep = c && !c->InTransaction();
  std::unique_lock lk(impl_->mu);
  if (keep && !impl_->Expired(*c) && static_cast<int>(impl_->idle.size()) < impl_->MaxIdle()) {
    impl_->idle.push_back(std::move(c));
  } else {
    --impl_->open;
    lk.unlock();
    c.reset();
    lk.lock();
  }
  impl_->cv.notify_one();
}

Result Pool::Exec(std::string_view sql, const Params& params) {
  Lease l = Acquire();
  try {
    return l.conn().Exec(sql, params, l.Reused());
  } catch (const DbError&) {
    if (!l.Reused() || !l.conn().Retryable()) throw;
  }
  l.Replace();
  return l.conn().Exec(sql, params);
}

Pool::Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn) : pool_(std::move(pool)), conn_(std::move(conn)) {}
Pool::Lease::~Lease() {
  if (pool_ && conn_) pool_->Release(std::move(conn_));
}
Pool::Lease::Lease(Lease&& o) noexcept = default;
Pool::Lease& Pool::Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    if (pool_ && conn_) pool_->Release(std::move(conn_));
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
    reused_ = o.reused_;
  }
  return *this;
}

void Pool::Lease::Replace() {
  // The open slot passes from the broken connection to its replacement.
  LogPoolLine("closing a broken database connection: " + conn_->BrokenReason());
  conn_.reset();
  reused_ = false;
  try {
    conn_ = pool_->Connect();
  } catch (...) {
    std::lock_guard lk(pool_->impl_->mu);
    --pool_->impl_->open;
    pool_->impl_->cv.notify_one();
    throw;
  }
}

// ---------- transactions ----------

// BEGIN is the first statement on the connection: when a reused connection turns out broken there,
// nothing has run yet and the transaction starts on a new connection.
Tx::Tx(Pool::Lease lease) : lease_(std::move(lease)) {
  try {
    lease_.conn().Exec("BEGIN", {}, lease_.Reused());
    return;
  } catch (const DbError&) {
    if (!lease_.Reused() || !lease_.conn().Retryable()) throw;
  }
  lease_.Replace();
  lease_.conn().Exec("BEGIN", {});
}

Tx::~Tx() {
  if (!done_) Rollback();
}

Result Tx::Exec(std::string_view sql, const Params& params) {
  if (done_) throw util::Error("sql: transaction has already been committed or rolled back");
  return lease_.conn().Exec(sql, params);
}

void Tx::Commit() {
  if (done_) throw util::Error("sql: transaction has already been committed or rolled back");
  Result r;
  try {
    r = lease_.conn().Exec("COMMIT", {});
  } catch (...) {
    Rollback();
    throw;
  }
  done_ = true;
  lease_ = Pool::Lease();  // back to the pool even while contexts still carry this transaction
  if (r.CommandStatus() == "ROLLBACK") {
    throw DbError("ERROR: current transaction is aborted, commit was turned into rollback (SQLSTATE 25P02)", "25P02");
  }
}

void Tx::Rollback() noexcept {
  if (done_) return;
  done_ = true;
  try {
    // A broken connection has nothing to roll back: the server ended the transaction with it.
    if (!lease_.conn().Broken()) lease_.conn().Exec("ROLLBACK", {});
  } catch (...) {
  }
  lease_ = Pool::Lease();
}

std::string Tx::BeginSavepoint() {
  std::string name = "sp_" + std::to_string(++savepoints_);
  Exec("SAVEPOINT " + name, {});
  return name;
}

void Tx::ReleaseSavepoint(const std::string& name) { Exec("RELEASE SAVEPOINT " + name, {}); }

void Tx::RollbackSavepoint(const std::string& name) noexcept {
  try {
    Exec("ROLLBACK TO SAVEPOINT " + name, {});
  } catch (...) {
  }
}

}  // namespace pg
