/*
 * Splits a multipart/form-data request body into named parts without copying their bytes. Parse
 * gets the boundary through FormBoundary and ParseMediaType and finds the first delimiter. Then,
 * for each part, it reads the header block up to the blank line and parses it with ParseHeaders.
 * It finds the next delimiter line with FindDelimiter and keeps the bytes in between as a view
 * into the body, then takes the form name and file name from Content-Disposition. After every
 * delimiter, AfterDelimiter decides whether the form ends; malformed input and exceeded limits
 * throw Error.
 */
#include "platform/http/multipart.hpp"

#include <algorithm>
#include <cctype>

namespace http::multipart {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts only printable ASCII other than the space and the listed separators, so bytes 0 to 32,
// 127 and above are all refused in header names and parameter tokens.
bool IsTokenChar(char ch) {
  if (static_cast<unsigned char>(ch) <= 32 || static_cast<unsigned char>(ch) >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(ch) == std::string_view::npos;
}

// A media type "type/subtype; key=value; key="quoted"": the lower-cased type and the parameters
// (keys lower-cased). nullopt when malformed.
struct MediaType {
  std::string type;
  std::vector<std::pair<std::string, std::string>> params;
  std::optional<std::string> Param(std::string_view key) const {
    for (const auto& [k, v] : params) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
};

// The type is whatever precedes the first ';', trimmed and lower-cased, with no check of its
// characters. Each parameter needs a token key, '=' and a token or quoted value, followed only by
// blanks before the next ';' or the end. Example: `form-data; Name="a\"b"` gives type "form-data"
// and name = a"b.
std::optional<MediaType> ParseMediaType(std::string_view text) {
  MediaType mt;
  size_t semi = text.find(';');
  mt.type = Lower(TrimSpace(text.substr(0, semi)));
  if (mt.type.empty()) return std::nullopt;
  text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
  while (true) {
    text = TrimSpace(text);
    while (!text.empty() && text.front() == ';') text = TrimSpace(text.substr(1));
    if (text.empty()) break;
    size_t k = 0;
    while (k < text.size() && IsTokenChar(text[k])) ++k;
    if (k == 0 || k >= text.size() || text[k] != '=') return std::nullopt;
    std::string key = Lower(text.substr(0, k));
    text = text.substr(k + 1);
    std::string value;
    if (!text.empty() && text.front() == '"') {
      size_t i = 1;
      bool closed = false;
      for (; i < text.size(); ++i) {
        char ch = text[i];
        // A backslash takes the next character literally; a backslash in the last position is kept
        // as text and leaves the quote unclosed, so the type is rejected.
        if (ch == '\\' && i + 1 < text.size()) {
          value += text[++i];
        } else if (ch == '"') {
          closed = true;
          ++i;
          break;
        } else {
          value += ch;
        }
      }
      if (!closed) return std::nullopt;
      text = text.substr(i);
    } else {
      size_t i = 0;
      while (i < text.size() && IsTokenChar(text[i])) ++i;
      if (i == 0) return std::nullopt;
      value = std::string(text.substr(0, i));
      text = text.substr(i);
    }
    text = TrimSpace(text);
    if (!text.empty() && text.front() != ';') return std::nullopt;
    for (const auto& p : mt.params) {
      if (p.first == key) return std::nullopt;  // a repeated parameter is ambiguous
    }
    mt.params.emplace_back(std::move(key), std::move(value));
  }
  return mt;
}

// The last element of a path sent as a file name ("C:\x\a.png" and "../a.png" give "a.png").
std::string BaseName(std::string_view name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  return std::string(name);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// After a delimiter: "--" ends the form; otherwise optional blanks and a line break. Returns the
// position after the line break, or npos for the closing delimiter.
size_t AfterDelimiter(std::string_view body, size_t pos, bool& closing) {
  closing = false;
  // pos points just past the boundary; "--" there marks the closing delimiter, and nothing after
  // it is read.
  if (StartsWith(body.substr(pos), "--")) {
    closing = true;
    return std::string_view::npos;
  }
  while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
  // Delimiters located by FindDelimiter have already passed this test, so this only throws for a
  // body that begins with the dash line followed by other text.
  if (!StartsWith(body.substr(pos), "\r\n")) throw Error("multipart: malformed delimiter line");
  return pos + 2;
}

// The next delimiter line at or after `from`: the delimiter followed by "--" or by optional blanks
// and a line break. A delimiter look-alike followed by anything else is part of the data.
size_t FindDelimiter(std::string_view body, std::string_view delim, size_t from) {
  while (true) {
    // delim starts with a line break, so a boundary is only recognised at the start of a line.
    size_t at = body.find(delim, from);
    if (at == std::string_view::npos) return at;
    size_t p = at + delim.size();
    if (StartsWith(body.substr(p), "--")) return at;
    while (p < body.size() && (body[p] == ' ' || body[p] == '\t')) ++p;
    if (StartsWith(body.substr(p), "\r\n")) return at;
    // Searching again from one byte past the look-alike still finds overlapping matches; with
    // boundary "b", "\r\n--bx" is skipped as data.
    from = at + 1;
  }
}

// Each CRLF-separated line must be `name: value` with a non-empty token name. Values are trimmed
// and kept in order, repeats included. A folded continuation line has no valid name and throws.
void ParseHeaders(std::string_view block, Part& part) {
  while (!block.empty()) {
    size_t eol = block.find("\r\n");
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) throw Error("multipart: malformed part header");
    std::string_view name = line.substr(0, colon);
    for (char ch : name) {
      if (!IsTokenChar(ch)) throw Error("multipart: malformed part header");
    }
    part.headers.Add(std::string(name), std::string(TrimSpace(line.substr(colon + 1))));
  }
}

}  // namespace

// Returns the first matching part in form order. A part sent with filename="" has has_file_name
// set but an empty file_name, so neither File nor Value returns it.
const Part* Form::File(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.name == name && !p.file_name.empty()) return &p;
  }
  return nullptr;
}

std::optional<std::string_view> Form::Value(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.name == name && !p.has_file_name) return p.data;
  }
  return std::nullopt;
}

// The type must be exactly multipart/form-data after lower-casing. The boundary, after unquoting,
// must be 1 to 70 bytes in the range 32 to 126 and must not end in a blank.
std::optional<std::string> FormBoundary(std::string_view content_type) {
  auto mt = ParseMediaType(content_type);
  if (!mt || mt->type != "multipart/form-data") return std::nullopt;
  auto boundary = mt->Param("boundary");
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  if (boundary->back() == ' ') return std::nullopt;
  for (char ch : *boundary) {
    if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) >= 127) return std::nullopt;
  }
  return boundary;
}

Form Parse(std::string_view content_type, std::string_view body, const Limits& limits) {
  auto boundary = FormBoundary(content_type);
  if (!boundary) throw Error("request Content-Type isn't multipart/form-data");
  // Only the body's first line is matched as dash; every later delimiter is matched as delim, so
  // the CRLF before it is excluded from the preceding part's data.
  const std::string dash = "--" + *boundary;
  const std::string delim = "\r\n" + dash;

  // The first delimiter opens the body or follows a preamble line.
  size_t pos;
  if (StartsWith(body, dash)) {
    pos = dash.size();
  } else {
    size_t at = FindDelimiter(body, delim, 0);
    if (at == std::string_view::npos) throw Error("multipart: NextPart: EOF");
    pos = at + delim.size();
  }

  Form form;
  bool closing = false;
  pos = AfterDelimiter(body, pos, closing);
  while (!closing) {
    if (form.parts.size() >= limits.max_parts) throw Error("multipart: message too large");
    size_t headers_end = body.find("\r\n\r\n", pos);
    // If the first blank line lies past the next delimiter, this part's header block would run
    // into the following part.
    if (headers_end != std::string_view::npos && headers_end > FindDelimiter(body, delim, pos)) {
      throw Error("multipart: malformed part header");
    }
    // A part with no header lines starts with the blank line at once.
    std::string_view block;
    size_t data_start;
    if (StartsWith(body.substr(pos), "\r\n")) {
      data_start = pos + 2;
    } else {
      if (headers_end == std::string_view::npos) throw Error("multipart: NextPart: EOF");
      block = body.substr(pos, headers_end - pos);
      data_start = headers_end + 4;
    }
    if (block.size() > limits.max_part_header) throw Error("multipart: message too large");

    Part part;
    ParseHeaders(block, part);
    // The data ends before the CRLF that opens the next delimiter. Example with boundary b:
    // `--b\r\nContent-Disposition: form-data; name="a"\r\n\r\nhi\r\n--b--` gives one part "a" with
    // data "hi".
    size_t end = FindDelimiter(body, delim, data_start);
    if (end == std::string_view::npos) throw Error("multipart: NextPart: EOF");
    part.data = body.substr(data_start, end - data_start);
    part.content_type = part.headers.Get("Content-Type");

    if (std::string disp = part.headers.Get("Content-Disposition"); !disp.empty()) {
      auto mt = ParseMediaType(disp);
      if (mt && mt->type == "form-data") {
        part.name = mt->Param("name").value_or("");
        if (auto fn = mt->Param("filename")) {
          part.has_file_name = true;
          part.file_name = BaseName(*fn);
        }
      }
    }
    // Parts without a form name carry nothing addressable.
    if (!part.name.empty()) form.parts.push_back(std::move(part));
    // end + delim.size() is just past the boundary. AfterDelimiter sets closing on "--", which
    // ends the loop and leaves any epilogue unread.
    pos = AfterDelimiter(body, end + delim.size(), closing);
  }
  return form;
}

}  // namespace http::multipart
