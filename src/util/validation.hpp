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

}  // namespace util
