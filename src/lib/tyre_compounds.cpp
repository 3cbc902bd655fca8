#include "lib/tyre_compounds.h"

#include <array>
#include <string>
#include <utility>

namespace tarvella {

namespace {

// Codes 0-4 are the current range and stay as they are (computed-data files
// and CSV exports hold them); the 2018 range follows.
constexpr std::array<std::pair<std::string_view, int>, 9> codes{{
    {"SOFT", 0},
    {"MEDIUM", 1},
    {"HARD", 2},
    {"INTERMEDIATE", 3},
    {"WET", 4},
    {"HYPERSOFT", 5},
    {"ULTRASOFT", 6},
    {"SUPERSOFT", 7},
    {"SUPERHARD", 8},
}};

}  // namespace

const char* tyre_compound_name(int code) {
    for (const auto& [name, value] : codes) {
        if (value == code)
            return name.data();  // the literals end in a NUL
    }
    return nullptr;
}

int tyre_compound_code(std::optional<std::string_view> compound) {
    if (!compound)
        return -1;
    std::string upper(*compound);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    for (const auto& [name, code] : codes) {
        if (upper == name)
            return code;
    }
    return -1;
}

}  // namespace tarvella
