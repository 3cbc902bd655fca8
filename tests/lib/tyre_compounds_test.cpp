/*
 * Checks that tyre_compound_code maps compound names to integer codes in any letter case. It
 * returns -1 for an absent name, an empty string, an unlisted name, or a name with an added space.
 */
#include "lib/tyre_compounds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

TEST(TyreCompoundCode, NamesInAnyCaseAndUnknowns) {
    struct Case {
        std::optional<std::string_view> name;
        int code;
    };
    const Case cases[] = {
        {"SOFT", 0},          {"MEDIUM", 1},    {"HARD", 2},
        {"INTERMEDIATE", 3},  {"WET", 4},       {"soft", 0},
        {"Intermediate", 3},  {"wEt", 4},       {"UNKNOWN", -1},
        {"TEST_UNKNOWN", -1}, {"", -1},         {" SOFT", -1},
        {std::nullopt, -1},   {"HYPERSOFT", 5}, {"ultrasoft", 6},
        {"SuperSoft", 7},     {"SUPERHARD", 8}, {"SUPER SOFT", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarvella::tyre_compound_code(c.name), c.code)
            << (c.name ? std::string(*c.name) : std::string("<absent>"));
    }
}

}  // namespace
