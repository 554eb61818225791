#pragma once
// The per-user bulk archive of letters: one request and one answer serve both letter kinds.
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/uuid.hpp"

namespace json { class Body; }

namespace contract {

// "letter_ids": at least one UUID.
struct BulkArchiveLettersRequest {
  std::vector<crypto::Uuid> LetterIDs;
};

// "success", "message", "archived_count".
struct BulkArchiveLettersResponse {
  bool Success = true;
  std::string Message{"Letters archived successfully"};
  std::int64_t ArchivedCount = 0;
};

inline constexpr const char* kLettersArchivedMessage = "Letters archived successfully";

boost::json::value ToJson(const BulkArchiveLettersResponse& r);
// Throws json::BindError when "letter_ids" is absent, null, empty or holds a value that is not a UUID.
BulkArchiveLettersRequest BindBulkArchiveLettersRequest(const json::Body& b);

}  // namespace contract
