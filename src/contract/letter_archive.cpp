/*
 * Encodes the bulk-archive answer and binds its request, rejecting a body that does not name at
 * least one letter.
 */
#include "contract/letter_archive.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

boost::json::value ToJson(const BulkArchiveLettersResponse& r) {
  boost::json::object o;
  o["success"] = r.Success;
  o["message"] = r.Message;
  o["archived_count"] = r.ArchivedCount;
  return o;
}

BulkArchiveLettersRequest BindBulkArchiveLettersRequest(const json::Body& b) {
  BulkArchiveLettersRequest r;
  auto ids = b.UuidList("letter_ids");
  // Absent, null and [] all throw this same BindError.
  if (!ids || ids->empty()) throw json::BindError("letter_ids: at least one id is required");
  r.LetterIDs = std::move(*ids);
  return r;
}

}  // namespace contract
