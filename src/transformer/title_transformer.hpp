#pragma once
// Job-title rows as they are shown.
#include <vector>

#include "contract/title.hpp"
#include "entities/title.hpp"

namespace transformer {

// Each title field by field, keeping the order.
std::vector<contract::TitleResponse> TitlesToContract(const std::vector<entities::Title>& titles);

}  // namespace transformer
