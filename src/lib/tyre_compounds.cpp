#include "lib/tyre_compounds.h"

#include <array>
#include <string>
#include <utility>

namespace tarvella {

int tyre_compound_code(std::optional<std::string_view> compound) {
    if (!compound)
        return -1;
    static constexpr std::array<std::pair<std::string_view, int>, 5> codes{{
        {"SOFT", 0},
        {"MEDIUM", 1},
        {"HARD", 2},
        {"INTERMEDIATE", 3},
        {"WET", 4},
    }};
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
