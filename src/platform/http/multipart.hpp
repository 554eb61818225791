#pragma once
// multipart/form-data bodies: the parts of a request body split by the boundary of its
// Content-Type. Parts refer into the body text, so the body must outlive the form.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/request.hpp"

namespace http::multipart {

// The body is not a well-formed multipart form, or it exceeds a limit.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The body itself is bounded by the server (ServerOptions::body_limit) and already in memory;
// parts are views into it, so parsing adds no copy of the data.
struct Limits {
  std::size_t max_parts = 1000;
  // Bytes of the header block of one part.
  std::size_t max_part_header = 16 << 10;
};

struct Part {
  std::string name;       // "name" of Content-Disposition
  std::string file_name;  // last path element of "filename"; empty for plain fields
  bool has_file_name = false;
  std::string content_type;  // the part's Content-Type as sent (empty when absent)
  Headers headers;
  std::string_view data;  // the part's bytes, inside the body
};

class Form {
 public:
  std::vector<Part> parts;
  // The first file part (a part with a non-empty file name) of that name.
  const Part* File(std::string_view name) const;
  // The first plain field of that name.
  std::optional<std::string_view> Value(std::string_view name) const;
};

// The boundary of a "multipart/form-data" Content-Type; nullopt for any other type or when the
// boundary is missing or malformed.
std::optional<std::string> FormBoundary(std::string_view content_type);

// Splits `body` by the boundary of `content_type`. Throws Error when the content type is not
// multipart/form-data with a boundary, when the body is malformed, or when a limit is exceeded.
Form Parse(std::string_view content_type, std::string_view body, const Limits& limits = {});
// A temporary body would be gone before the form's views into it are read.
Form Parse(std::string_view content_type, std::string&& body, const Limits& limits = {}) = delete;

}  // namespace http::multipart
