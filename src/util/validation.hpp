#pragma once
#include <string>
#include <string_view>

namespace util {

// One line of a failed binding rule, in the form the validation answers carry:
// "Key: '<record>.<field>' Error:Field validation for '<field>' failed on the '<tag>' tag".
inline std::string FieldValidationError(std::string_view record, std::string_view field, std::string_view tag) {
  std::string s = "Key: '";
  s.append(record).append(".").append(field).append("' Error:Field validation for '").append(field);
  s.append("' failed on the '").append(tag).append("' tag");
  return s;
}

// The failed rules of one request record, reported together: one FieldValidationError line
// each, joined by "\n", in the order they were added.
class RuleFailures {
 public:
  explicit RuleFailures(std::string_view record) : record_(record) {}

  void Add(std::string_view field, std::string_view tag) {
    if (!text_.empty()) text_ += "\n";
    text_ += FieldValidationError(record_, field, tag);
  }
  bool Empty() const { return text_.empty(); }
  const std::string& Text() const { return text_; }

 private:
  std::string record_;
  std::string text_;
};

}  // namespace util
