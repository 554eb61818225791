#pragma once
// The rule for the file URLs of letter attachments taken from callers (they are handed to browsers
// and to the document server): an absolute http or https URL with a host.
#include <cstddef>
#include <string>
#include <string_view>

namespace contract {

// The failure text for the attachment at 0-based `index` of its list, empty when its URL passes.
std::string CheckAttachmentURL(std::size_t index, std::string_view url);

// The failure text for the first attachment of the list (records with FileURL) whose URL fails,
// empty when every URL passes.
template <class Attachments>
std::string CheckAttachmentURLs(const Attachments& attachments) {
  std::size_t index = 0;
  for (const auto& a : attachments) {
    if (auto failure = CheckAttachmentURL(index++, a.FileURL); !failure.empty()) return failure;
  }
  return "";
}

}  // namespace contract
