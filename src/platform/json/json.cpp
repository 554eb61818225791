/*
 * Parses, repairs, re-encodes and reads JSON on top of Boost.JSON. Input goes through ParseText,
 * which drives Boost's basic_parser with the Builder handler: invalid UTF-8 in strings and keys
 * becomes U+FFFD, and a repeated key keeps only its last value. Output goes through Encode, whose
 * Sanitize pass rewrites serialized text so non-integer numbers take their shortest form,
 * non-finite ones become null, and some characters inside strings are escaped. Body wraps one
 * parsed object for request binding: its typed getters find keys case-insensitively through Raw,
 * treat null like an absent key, and throw BindError naming the field on a mismatch.
 */
#include "platform/json/json.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace json {

namespace {

// Nesting limit for parsed JSON (Boost's own default of 32 is too tight for stored documents).
constexpr std::size_t kMaxDepth = 1000;

// ---- UTF-8 ----

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not valid UTF-8.
// Overlong forms, surrogates and code points past U+10FFFF are invalid.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  // byte yields 0 past the end, and cont checks the bound too, so a sequence cut off by the end of
  // s is invalid.
  auto byte = [&](std::size_t k) -> unsigned {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u;
  };
  unsigned c = byte(i);
  auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    unsigned b = byte(k);
    return k < s.size() && b >= lo && b <= hi;
  };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after ED
    // and code points past U+10FFFF after F4; e.g. ED A0 80 fails because A0 exceeds 9F.
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = c == 0xED ? 0x9F : 0xBF;
    return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  // Reached for stray continuation bytes 80-BF and for the lead bytes C0, C1 and F5-FF.
  return 0;
}

// Replaces every invalid byte with U+FFFD (one replacement per bad byte).
std::string RepairUtf8(std::string_view s) {
  // Example: the bytes E2 82 41 give U+FFFD for E2 (its sequence is cut short by 41), another
  // U+FFFD for the stray 82, and then the A.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// ---- numbers ----

// Shortest text that reads back as d: plain decimals for 1e-6 <= |d| < 1e21, exponent form
// ("1e+21", "1e-7") outside that range.
void AppendDouble(std::string& out, double d) {
  // Infinity and NaN have no JSON form.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  double a = std::fabs(d);
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, d,
                           exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t n = text.size();
  // to_chars writes at least two exponent digits, so 1e-7 first comes out as 1e-07; this branch
  // drops the zero and gives 1e-7. Positive exponents are left as written, e.g. 1e+21.
  if (exp && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    out.append(text.substr(0, n - 2));
    out += text[n - 1];
  } else {
    out.append(text);
  }
}

// Covers every character a JSON number token can contain, so Sanitize's scan takes the whole token
// at once.
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ---- binding helpers ----

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters are folded; other bytes must match exactly.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// All three numeric kinds read as number in binding errors.
const char* JsonKind(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::bool_:
      return "bool";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "number";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
    case boost::json::kind::null:
      return "null";
  }
  return "value";
}

// Builds messages such as json: cannot unmarshal string into field age of type int.
[[noreturn]] void TypeError(const boost::json::value& v, std::string_view key, std::string_view type) {
  std::string msg = "json: cannot unmarshal ";
  msg += JsonKind(v);
  msg += " into field ";
  msg += key;
  msg += " of type ";
  msg += type;
  throw BindError(msg);
}

// Builds a value from parser events. Strings and keys with invalid UTF-8 are repaired; within
// each object only the last of a repeated key is kept, at the place of its last occurrence, so
// that a case-insensitive look-up that takes the last match sees the last one written.
class Builder {
 public:
  // basic_parser reads these limits from its handler; the largest size_t leaves array, object,
  // string and key sizes unbounded, so only the depth limit in the parse options applies.
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_array_begin(error_code&) {
    // Each open array or object gets a Frame, and Emit adds finished values to the top frame, so
    // closing one pops it and hands its value to the enclosing frame.
    stack_.push_back(Frame{false, {}, {}, {}});
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    boost::json::value v(std::move(stack_.back().array));
    stack_.pop_back();
    Emit(std::move(v));
    return true;
  }
  bool on_object_begin(error_code&) {
    stack_.push_back(Frame{true, {}, {}, {}});
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    // The first pass records each key's last index and the second keeps only the member at that
    // index. Example: members a, b, a keep b and then the second a, giving an object that reads b,
    // a.
    auto& members = stack_.back().members;
    std::unordered_map<std::string_view, std::size_t> last;
    last.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) last[members[i].first] = i;
    boost::json::object obj;
    obj.reserve(last.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (last[members[i].first] == i) obj.emplace(members[i].first, std::move(members[i].second));
    }
    boost::json::value v(std::move(obj));
    stack_.pop_back();
    Emit(std::move(v));
    return true;
  }

  // Boost may deliver a long or escaped string in pieces; they collect in buf_ until on_string or
  // on_key supplies the last one.
  bool on_string_part(string_view s, std::size_t, error_code&) {
    buf_.append(s.data(), s.size());
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    buf_.append(s.data(), s.size());
    Emit(boost::json::value(boost::json::string(TakeText())));
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    buf_.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    buf_.append(s.data(), s.size());
    // The key waits in the frame until Emit pairs it with the value that follows.
    stack_.back().key = TakeText();
    return true;
  }

  // Each number arrives whole in on_int64, on_uint64 or on_double, so the partial text is ignored.
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t i, string_view, error_code&) {
    Emit(boost::json::value(i));
    return true;
  }
  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    Emit(boost::json::value(u));
    return true;
  }
  bool on_double(double d, string_view, error_code& ec) {
    // A literal such as 1e999 can reach here as infinity; it is refused as an exponent overflow so
    // no stored double is infinite.
    if (!std::isfinite(d)) {
      ec = boost::json::error::exponent_overflow;
      return false;
    }
    Emit(boost::json::value(d));
    return true;
  }
  bool on_bool(bool b, error_code&) {
    Emit(boost::json::value(b));
    return true;
  }
  bool on_null(error_code&) {
    Emit(boost::json::value(nullptr));
    return true;
  }
  // basic_parser requires these handlers; any comment is discarded.
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

  boost::json::value Take() { return std::move(result_); }

 private:
  struct Frame {
    bool is_object;
    boost::json::array array;
    std::vector<std::pair<std::string, boost::json::value>> members;
    std::string key;
  };

  std::string TakeText() {
    // Valid text, the usual case, is moved without a copy; buf_ is cleared either way because a
    // moved-from string has unspecified contents.
    std::string s = ValidUtf8(buf_) ? std::move(buf_) : RepairUtf8(buf_);
    buf_.clear();
    return s;
  }

  void Emit(boost::json::value v) {
    // An empty stack means this value is the whole document.
    if (stack_.empty()) {
      result_ = std::move(v);
      return;
    }
    Frame& f = stack_.back();
    if (f.is_object) {
      f.members.emplace_back(std::move(f.key), std::move(v));
      f.key.clear();
    } else {
      f.array.push_back(std::move(v));
    }
  }

  std::vector<Frame> stack_;
  std::string buf_;
  boost::json::value result_;
};

// Parses a whole JSON text; the error's message when it is not one JSON value.
boost::json::value ParseText(std::string_view text, std::string& error) {
  boost::json::parse_options opts;
  opts.max_depth = kMaxDepth;
  opts.allow_invalid_utf8 = true;  // repaired by the builder
  boost::json::basic_parser<Builder> p(opts);
  boost::json::error_code ec;
  // With more set to false the input counts as complete; if bytes remain after the value, n falls
  // short of the text size and the text is refused as extra data.
  std::size_t n = p.write_some(false, text.data(), text.size(), ec);
  if (!ec && n != text.size()) ec = boost::json::error::extra_data;
  if (ec) {
    // Callers tell failure by a non-empty error, since the returned null alone is also what the
    // text null parses to.
    error = ec.message();
    return nullptr;
  }
  return p.handler().Take();
}

// Returned by object() for a Body that lost its Impl to a move, so reads on it see no keys.
const boost::json::object& EmptyObject() {
  static const boost::json::object kEmpty;
  return kEmpty;
}

}  // namespace

std::string ReplaceInvalidUtf8(std::string_view s) { return RepairUtf8(s); }

// ---- encoding ----

std::string Sanitize(std::string_view in) {
  // One pass tracks whether the scan is inside a string literal: outside one, numbers and bare
  // words are rewritten; inside one, characters are escaped or checked for UTF-8.
  std::string out;
  out.reserve(in.size() + in.size() / 16);
  bool in_string = false;
  for (std::size_t i = 0; i < in.size();) {
    char c = in[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
        out += c;
        ++i;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        // A number: integers stay as they are, others are rewritten in their shortest form.
        std::size_t j = i + 1;
        // A minus followed by letters, such as -Infinity, is replaced by null together with its
        // sign.
        if (c == '-' && j < in.size() && IsLetter(in[j])) {
          while (j < in.size() && IsLetter(in[j])) ++j;  // "-Infinity"
          out += "null";
          i = j;
          continue;
        }
        while (j < in.size() && IsNumberChar(in[j])) ++j;
        std::string_view num = in.substr(i, j - i);
        double d = 0;
        // Only tokens with a fraction or exponent are reparsed, so integers keep every digit; e.g.
        // 1.50 becomes 1.5 and 1e0 becomes 1, while a token from_chars rejects is copied
        // unchanged.
        if (num.find_first_of(".eE") != std::string_view::npos &&
            std::from_chars(num.data(), num.data() + num.size(), d).ec == std::errc()) {
          AppendDouble(out, d);
        } else {
          out.append(num);
        }
        i = j;
      } else if (IsLetter(c)) {
        std::size_t j = i;
        while (j < in.size() && IsLetter(in[j])) ++j;
        std::string_view word = in.substr(i, j - i);
        // Non-finite numbers have no JSON form.
        if (word == "Infinity" || word == "NaN") {
          out += "null";
        } else {
          out.append(word);
        }
        i = j;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = false;
        out += c;
        ++i;
        continue;
      case '\\':
        out += c;
        if (i + 1 < in.size()) out += in[i + 1];
        i += 2;
        continue;
      case '<':
        // The escapes decode back to the same characters for any JSON reader.
        out += "\\u003c";
        ++i;
        continue;
      case '>':
        out += "\\u003e";
        ++i;
        continue;
      case '&':
        out += "\\u0026";
        ++i;
        continue;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++i;
      continue;
    }
    // Invalid bytes become the escape for U+FFFD one byte at a time, U+2028 and U+2029 (E2 80 A8
    // and E2 80 A9) are escaped, and any other valid sequence is copied as it is.
    std::size_t n = Utf8SequenceLength(in, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else if (n == 3 && in[i] == '\xE2' && in[i + 1] == '\x80' &&
               (in[i + 2] == '\xA8' || in[i + 2] == '\xA9')) {
      out += in[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 3;
    } else {
      out.append(in.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Doubles written by serialize are rewritten by Sanitize, so encoded numbers follow AppendDouble's
// rules.
std::string Encode(const boost::json::value& v) { return Sanitize(boost::json::serialize(v)); }

boost::json::value FromUuid(const crypto::Uuid& u) { return boost::json::string(u.String()); }

boost::json::value FromTime(const util::Time& t) { return boost::json::string(t.Rfc3339()); }

boost::json::value FromOptTime(const std::optional<util::Time>& t) {
  return t ? FromTime(*t) : boost::json::value(nullptr);
}

boost::json::value FromOptUuid(const std::optional<crypto::Uuid>& u) {
  return u ? FromUuid(*u) : boost::json::value(nullptr);
}

boost::json::value FromOptString(const std::optional<std::string>& s) {
  return s ? boost::json::value(boost::json::string(*s)) : boost::json::value(nullptr);
}

boost::json::value FromStrings(const std::vector<std::string>& v) {
  boost::json::array a;
  a.reserve(v.size());
  for (const auto& s : v) a.emplace_back(boost::json::string(s));
  return a;
}

boost::json::value FromUuids(const std::vector<crypto::Uuid>& v) {
  boost::json::array a;
  a.reserve(v.size());
  for (const auto& u : v) a.emplace_back(boost::json::string(u.String()));
  return a;
}

boost::json::value ParseStored(std::string_view text) {
  std::string error;
  boost::json::value v = ParseText(text, error);
  if (!error.empty()) throw std::runtime_error("invalid stored JSON: " + error);
  // Two stored documents with the same members in different order end up with the same key order.
  SortKeys(v);
  return v;
}

// Recurses into arrays and objects and rebuilds each object in byte-wise key order in that
// object's own storage; the pointers into the old object stay valid until the final
// move-assignment replaces it, and keys are already unique, so emplace keeps every member.
void SortKeys(boost::json::value& v) {
  if (auto* a = v.if_array()) {
    for (auto& e : *a) SortKeys(e);
    return;
  }
  auto* o = v.if_object();
  if (o == nullptr) return;
  std::vector<boost::json::key_value_pair*> items;
  items.reserve(o->size());
  for (auto& kv : *o) {
    SortKeys(kv.value());
    items.push_back(&kv);
  }
  std::sort(items.begin(), items.end(), [](const auto* a, const auto* b) {
    return std::string_view(a->key()) < std::string_view(b->key());
  });
  boost::json::object sorted(o->storage());
  sorted.reserve(items.size());
  for (auto* kv : items) sorted.emplace(kv->key(), std::move(kv->value()));
  *o = std::move(sorted);
}

// ---- binding ----

struct Body::Impl {
  boost::json::object obj;
};

Body::Body() : impl_(new Impl) {}
Body::~Body() { delete impl_; }
// A source whose Impl was moved away copies as an empty object.
Body::Body(const Body& o) : impl_(new Impl{o.impl_ ? o.impl_->obj : boost::json::object()}) {}
Body& Body::operator=(const Body& o) {
  if (this != &o) {
    Impl* copy = new Impl{o.impl_ ? o.impl_->obj : boost::json::object()};
    delete impl_;
    impl_ = copy;
  }
  return *this;
}
// The moved-from Body holds no Impl, so object() reads as empty for it and every getter finds no
// key.
Body::Body(Body&& o) noexcept : impl_(std::exchange(o.impl_, nullptr)) {}
Body& Body::operator=(Body&& o) noexcept {
  // Swapping hands this Body's old Impl to the source, whose destructor frees it.
  std::swap(impl_, o.impl_);
  return *this;
}

Body Body::Parse(std::string_view body) {
  // Checks run cheapest first: size, then blank input reported as EOF, then parsing. A body that
  // is the literal null gives an empty Body; any other non-object is refused with its kind, e.g.
  // [1] gives cannot unmarshal array into value of type object.
  if (body.size() > kMaxBodyBytes) throw BindError("http: request body too large");
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) throw BindError("EOF");
  std::string error;
  boost::json::value v = ParseText(body, error);
  if (!error.empty()) throw BindError(error);
  if (v.is_null()) return Body();
  if (!v.is_object()) {
    throw BindError(std::string("json: cannot unmarshal ") + JsonKind(v) + " into value of type object");
  }
  Body b;
  b.impl_->obj = std::move(v.get_object());
  return b;
}

Body Body::FromValue(const boost::json::value& v) {
  if (!v.is_object()) {
    throw BindError(std::string("json: cannot unmarshal ") + JsonKind(v) + " into value of type object");
  }
  Body b;
  // Copies the object, whereas Parse moves it out of the freshly parsed value.
  b.impl_->obj = v.get_object();
  return b;
}

const boost::json::object& Body::object() const { return impl_ ? impl_->obj : EmptyObject(); }

const boost::json::value* Body::Raw(std::string_view key) const {
  // Keeps the last case-insensitive match, which the Builder's deduplication makes the last one
  // written; e.g. Name then name resolves to name. If that last match is null the key counts as
  // absent, even when an earlier differently-cased key holds a value.
  const boost::json::value* found = nullptr;
  for (const auto& kv : object()) {
    if (IEquals(kv.key(), key)) found = &kv.value();
  }
  if (found != nullptr && found->is_null()) return nullptr;
  return found;
}

bool Body::Has(std::string_view key) const { return Raw(key) != nullptr; }

namespace {

// PostgreSQL text cannot hold U+0000 (libpq would cut the value there): such text is refused
// here rather than stored shortened.
void RefuseNul(std::string_view s, std::string_view key) {
  if (s.find('\0') != std::string_view::npos) throw BindError("json: invalid NUL character in field " + std::string(key));
}

// Checks strings, array elements, object keys and nested values at every depth; numbers, bools and
// null hold no text.
void RefuseNulInside(const boost::json::value& v, std::string_view key) {
  if (const auto* str = v.if_string()) return RefuseNul(*str, key);
  if (const auto* a = v.if_array()) {
    for (const auto& e : *a) RefuseNulInside(e, key);
  } else if (const auto* o = v.if_object()) {
    for (const auto& kv : *o) {
      RefuseNul(kv.key(), key);
      RefuseNulInside(kv.value(), key);
    }
  }
}

std::string AsString(const boost::json::value& v, std::string_view key) {
  if (!v.is_string()) TypeError(v, key, "string");
  RefuseNul(v.get_string(), key);
  return std::string(v.get_string());
}

// Accepts int64 and any uint64 that fits in int64; a double such as 1.0 is refused even when it is
// whole.
std::int64_t AsInt(const boost::json::value& v, std::string_view key) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v.get_uint64());
  }
  TypeError(v, key, "int");
}

crypto::Uuid AsUuid(const boost::json::value& v, std::string_view key) {
  // A string that Uuid::Parse rejects gets a message naming the field rather than a type error.
  if (!v.is_string()) TypeError(v, key, "uuid");
  auto u = crypto::Uuid::Parse(v.get_string());
  if (!u) throw BindError("json: invalid UUID in field " + std::string(key));
  return *u;
}

// Elements of a list: null gives the element's zero value.
template <class T, class F>
std::optional<std::vector<T>> List(const boost::json::value* raw, std::string_view key,
                                   std::string_view type, F&& convert) {
  // A missing or null list gives nullopt, whereas a null element inside becomes T{}, such as an
  // empty string or zero.
  if (raw == nullptr) return std::nullopt;
  if (!raw->is_array()) TypeError(*raw, key, type);
  std::vector<T> out;
  out.reserve(raw->get_array().size());
  for (const auto& e : raw->get_array()) out.push_back(e.is_null() ? T{} : convert(e));
  return out;
}

}  // namespace

std::optional<std::string> Body::Str(std::string_view key) const {
  const auto* v = Raw(key);
  if (v == nullptr) return std::nullopt;
  return AsString(*v, key);
}

std::optional<bool> Body::Bool(std::string_view key) const {
  const auto* v = Raw(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_bool()) TypeError(*v, key, "bool");
  return v->get_bool();
}

std::optional<std::int64_t> Body::Int(std::string_view key) const {
  const auto* v = Raw(key);
  if (v == nullptr) return std::nullopt;
  return AsInt(*v, key);
}

std::optional<std::int64_t> Body::Int32(std::string_view key) const {
  // The value is read as a 64-bit integer first, so 3000000000 passes Int and is refused here as
  // out of range.
  auto n = Int(key);
  if (n && (*n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())) {
    throw BindError("json: integer out of range in field " + std::string(key));
  }
  return n;
}

std::optional<double> Body::Number(std::string_view key) const {
  const auto* v = Raw(key);
  if (v == nullptr) return std::nullopt;
  // Integers are widened to double, so values above 2^53 can lose precision.
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  TypeError(*v, key, "number");
}

std::optional<crypto::Uuid> Body::Uuid(std::string_view key) const {
  const auto* v = Raw(key);
  if (v == nullptr) return std::nullopt;
  return AsUuid(*v, key);
}

std::optional<util::Time> Body::Time(std::string_view key) const {
  const auto* v = Raw(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) TypeError(*v, key, "time");
  auto t = util::Time::ParseRfc3339(v->get_string());
  if (!t) throw BindError("json: invalid RFC 3339 time in field " + std::string(key));
  return t;
}

std::optional<std::vector<std::string>> Body::StrList(std::string_view key) const {
  return List<std::string>(Raw(key), key, "[]string",
                           [&](const boost::json::value& e) { return AsString(e, key); });
}

std::optional<std::vector<crypto::Uuid>> Body::UuidList(std::string_view key) const {
  return List<crypto::Uuid>(Raw(key), key, "[]uuid",
                            [&](const boost::json::value& e) { return AsUuid(e, key); });
}

std::optional<std::vector<std::int64_t>> Body::IntList(std::string_view key) const {
  return List<std::int64_t>(Raw(key), key, "[]int",
                            [&](const boost::json::value& e) { return AsInt(e, key); });
}

std::optional<Body> Body::Object(std::string_view key) const {
  const auto* v = Raw(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_object()) TypeError(*v, key, "object");
  // The nested object is copied into a new Body, which keeps no link to this one.
  return FromValue(*v);
}

std::optional<std::vector<Body>> Body::ObjectList(std::string_view key) const {
  return List<Body>(Raw(key), key, "[]object", [&](const boost::json::value& e) {
    if (!e.is_object()) TypeError(e, key, "object");
    return FromValue(e);
  });
}

// Unlike Object, the result is returned as raw JSON, so its keys and strings are checked for NUL
// at every depth here rather than by a per-field getter.
std::optional<boost::json::object> Body::Map(std::string_view key) const {
  const auto* v = Raw(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_object()) TypeError(*v, key, "map");
  RefuseNulInside(*v, key);
  return v->get_object();
}

}  // namespace json
