/*
 * Accepts a URL only when it parses as an absolute URI with an http or https scheme and a
 * non-empty host. Any other URL gets a failure text numbered from 1.
 */
#include "contract/attachment_url.hpp"

#include <boost/url/parse.hpp>
#include <cctype>

namespace contract {

std::string CheckAttachmentURL(std::size_t index, std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (parsed) {
    std::string scheme(parsed->scheme());
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if ((scheme == "http" || scheme == "https") && parsed->has_authority() && !parsed->encoded_host().empty()) {
      return "";
    }
  }
  return "attachment " + std::to_string(index + 1) + ": file_url must be an absolute http or https URL";
}

}  // namespace contract
