#pragma once
// Error values that travel up the layers. A lower layer throws; an upper layer either
// lets it pass, wraps it with a lower-case context prefix ("failed to create user: "),
// or turns it into an HTTP answer. The kind survives wrapping so that a handler can
// still tell a missing row from any other failure.
#include <stdexcept>
#include <string>
#include <string_view>

namespace util {

enum class ErrorKind { Generic, NotFound };

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& msg, ErrorKind kind = ErrorKind::Generic)
      : std::runtime_error(msg), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// The text every "no row" failure carries.
inline constexpr std::string_view kRecordNotFound = "record not found";

inline Error NotFound() { return Error(std::string(kRecordNotFound), ErrorKind::NotFound); }

// The text of a refused state rule (wrong status, not the author, no open approval row).
inline constexpr std::string_view kUnsupportedData = "unsupported data";

inline Error UnsupportedData() { return Error(std::string(kUnsupportedData)); }

// prefix + the wrapped error's text, keeping its kind ("failed to x: " + err).
Error Wrap(std::string_view prefix, const std::exception& e);

inline bool IsNotFound(const std::exception& e) {
  auto* ue = dynamic_cast<const Error*>(&e);
  return ue != nullptr && ue->kind() == ErrorKind::NotFound;
}

}  // namespace util
