/*
 * Prefixes an exception's text; a util::Error keeps its kind, and any other exception becomes
 * Generic.
 */
#include "util/error.hpp"

namespace util {

Error Wrap(std::string_view prefix, const std::exception& e) {
  std::string msg(prefix);
  msg += e.what();
  auto* ue = dynamic_cast<const Error*>(&e);
  return Error(msg, ue != nullptr ? ue->kind() : ErrorKind::Generic);
}

}  // namespace util
