/*
 * Maps job-title rows to response records one to one, copying id, name, code and description in
 * order.
 */
#include "transformer/title_transformer.hpp"

namespace transformer {

std::vector<contract::TitleResponse> TitlesToContract(const std::vector<entities::Title>& titles) {
  std::vector<contract::TitleResponse> out;
  out.reserve(titles.size());
  for (const auto& t : titles) out.push_back({t.ID, t.Name, t.Code, t.Description});
  return out;
}

}  // namespace transformer
