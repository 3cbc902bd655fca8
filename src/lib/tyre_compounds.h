#pragma once
// Tyre compound codes: SOFT 0, MEDIUM 1, HARD 2, INTERMEDIATE 3, WET 4, and
// the names the archive used in 2018: HYPERSOFT 5, ULTRASOFT 6, SUPERSOFT 7,
// SUPERHARD 8.

#include <optional>
#include <string_view>

namespace tarvella {

// Code of a compound name (upper-cased first); -1 for any other or missing name.
int tyre_compound_code(std::optional<std::string_view> compound);

// Upper-case name of a code ("SOFT" for 0); nullptr for -1 or any other value.
const char* tyre_compound_name(int code);

}  // namespace tarvella
