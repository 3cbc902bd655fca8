#pragma once
// Tyre compound codes: SOFT 0, MEDIUM 1, HARD 2, INTERMEDIATE 3, WET 4.

#include <optional>
#include <string_view>

namespace tarvella {

// Code of a compound name (upper-cased first); -1 for any other or missing name.
int tyre_compound_code(std::optional<std::string_view> compound);

}  // namespace tarvella
