#include "platform/http/multipart.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using http::multipart::Error;
using http::multipart::Parse;

constexpr const char* kType = "multipart/form-data; boundary=XyZ";

std::string Body(const std::string& parts) { return parts + "--XyZ--\r\n"; }

TEST(Multipart, FieldsAndFilesKeepNamesTypesAndBytes) {
  // File bytes holding CRLFs, a delimiter look-alike without the leading line break, and NULs.
  std::string bytes = std::string("a\r\n--XyZ-not\r\n\0\0b", 18);
  std::string body = Body(
      "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Photo.JPEG\"\r\n"
      "Content-Type: image/PNG; charset=x\r\n\r\n" +
      bytes + "\r\n");
  auto form = Parse(kType, body);
  ASSERT_EQ(form.parts.size(), 2u);
  EXPECT_EQ(form.Value("title"), "hello");
  const auto* f = form.File("file");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->file_name, "Photo.JPEG");
  EXPECT_EQ(f->content_type, "image/PNG; charset=x");
  EXPECT_EQ(f->data, bytes);
  EXPECT_EQ(form.File("title"), nullptr);
}

TEST(Multipart, AcceptedShapes) {
  struct Case {
    const char* name;
    std::string type;
    std::string body;
    std::string file_name;  // of the part "file"
    std::string content_type;
    std::string data;
  };
  const Case cases[] = {
      {"quoted boundary, upper-case type, preamble", "Multipart/Form-Data; boundary=\"XyZ\"",
       "preamble\r\n--XyZ\r\ncontent-disposition: form-data; name=file; filename=a.pdf\r\n\r\nPDF\r\n--XyZ--",
       "a.pdf", "", "PDF"},
      {"windows path", kType,
       Body("--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:\\\\dir\\\\a.png\"\r\n\r\nx\r\n"),
       "a.png", "", "x"},
      {"relative path", kType,
       Body("--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"../../b.txt\"\r\n"
            "Content-Type: text/plain\r\n\r\n\r\n"),
       "b.txt", "text/plain", ""},
      {"padding after delimiter", kType,
       Body("--XyZ  \r\nContent-Disposition: form-data; name=\"file\"; filename=\"c\"\r\n\r\nyy\r\n"), "c", "", "yy"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto form = Parse(tc.type, tc.body);
    const auto* f = form.File("file");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->file_name, tc.file_name);
    EXPECT_EQ(f->content_type, tc.content_type);
    EXPECT_EQ(f->data, tc.data);
  }
}

TEST(Multipart, PartNamedFileWithoutFileNameIsAField) {
  // The form refers into the body: the body must outlive it.
  const std::string body = Body("--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nv\r\n");
  auto form = Parse(kType, body);
  EXPECT_EQ(form.File("file"), nullptr);
  EXPECT_EQ(form.Value("file"), "v");
}

TEST(Multipart, Refused) {
  struct Case {
    const char* name;
    std::string type;
    std::string body;
  };
  std::string many;
  for (int i = 0; i < 1001; ++i) many += "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n";
  const Case cases[] = {
      {"json type", "application/json", "{}"},
      {"no boundary", "multipart/form-data", Body("")},
      {"empty boundary", "multipart/form-data; boundary=", Body("")},
      {"empty body", kType, ""},
      {"no closing delimiter", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\ncut"},
      {"header without colon", kType, Body("--XyZ\r\nbroken\r\n\r\nv\r\n")},
      {"headers never end", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n--XyZ--\r\n"},
      {"too many parts", kType, Body(many)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_THROW(Parse(tc.type, tc.body), Error);
  }
}

}  // namespace
