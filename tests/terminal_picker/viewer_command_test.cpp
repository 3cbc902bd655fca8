// What both pickers pass to the viewer, and the session order each offers.
#include "lib/viewer_command.h"
#include "timing/session_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvella {
namespace {

using Strings = std::vector<std::string>;

struct ArgumentsRow {
    const char* name;
    // The fields in order are season, round, session label, HUD, and a fifth field that only
    // SpoilerSafeComesLast sets.
    ViewerRequest request;
    Strings expected;
};

// Prints only the row's name in googletest messages.
void PrintTo(const ArgumentsRow& row, std::ostream* os) {
    *os << row.name;
}

class ViewerArguments : public ::testing::TestWithParam<ArgumentsRow> {};

TEST_P(ViewerArguments, FollowSeasonRoundSessionAndHud) {
    EXPECT_EQ(viewer_arguments(GetParam().request), GetParam().expected);
}

// Race adds no session flag, while each other session adds its own. "--no-hud" comes after the
// session flag and "--spoiler-safe" after everything else. When season and round are absent, both
// flags are left out entirely, leaving only "--viewer".
INSTANTIATE_TEST_SUITE_P(
    Rows, ViewerArguments,
    ::testing::Values(
        ArgumentsRow{"RaceHasNoSessionFlag",
                     {2024, 5, "Race", true},
                     {"--viewer", "--year", "2024", "--round", "5"}},
        ArgumentsRow{"RaceWithoutHud",
                     {2024, 5, "Race", false},
                     {"--viewer", "--year", "2024", "--round", "5", "--no-hud"}},
        ArgumentsRow{"Sprint",
                     {2023, 4, "Sprint", true},
                     {"--viewer", "--year", "2023", "--round", "4", "--sprint"}},
        ArgumentsRow{"SprintWithoutHud",
                     {2023, 4, "Sprint", false},
                     {"--viewer", "--year", "2023", "--round", "4", "--sprint", "--no-hud"}},
        ArgumentsRow{"Qualifying",
                     {2010, 1, "Qualifying", true},
                     {"--viewer", "--year", "2010", "--round", "1", "--qualifying"}},
        ArgumentsRow{"SprintQualifying",
                     {2025, 12, "Sprint Qualifying", true},
                     {"--viewer", "--year", "2025", "--round", "12", "--sprint-qualifying"}},
        ArgumentsRow{"SpoilerSafeComesLast",
                     {2024, 5, "Race", false, true},
                     {"--viewer", "--year", "2024", "--round", "5", "--no-hud", "--spoiler-safe"}},
        ArgumentsRow{"AbsentSeasonAndRoundAreLeftOut",
                     {std::nullopt, std::nullopt, "Race", true},
                     {"--viewer"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a sprint format gives four sessions; an empty or conventional format gives two. The desktop
// picker puts Qualifying second, the terminal picker puts Sprint second.
TEST(SessionLabels, EachPickerHasItsOwnSprintWeekendOrder) {
    const Strings plain = {"Qualifying", "Race"};
    EXPECT_EQ(desktop_session_labels("conventional"), plain);
    EXPECT_EQ(desktop_session_labels(""), plain);
    EXPECT_EQ(desktop_session_labels("sprint_qualifying"),
              (Strings{"Sprint Qualifying", "Qualifying", "Sprint", "Race"}));
    // The desktop picker ignores letter case; the terminal picker does not.
    EXPECT_EQ(desktop_session_labels("Sprint_Shootout").size(), 4u);
    EXPECT_FALSE(terminal_is_sprint_type("Sprint_Shootout"));
    EXPECT_TRUE(terminal_is_sprint_type("sprint_shootout"));
    EXPECT_EQ(terminal_session_labels(false), plain);
    EXPECT_EQ(terminal_session_labels(true),
              (Strings{"Sprint Qualifying", "Sprint", "Qualifying", "Race"}));
}

TEST(SessionLabels, KindsForTheSessionLoad) {
    EXPECT_EQ(session_kind_of_label("Qualifying"), SessionKind::Qualifying);
    EXPECT_EQ(session_kind_of_label("Sprint Qualifying"), SessionKind::SprintQualifying);
    EXPECT_EQ(session_kind_of_label("Sprint"), SessionKind::Sprint);
    EXPECT_EQ(session_kind_of_label("Race"), SessionKind::Race);
    // Any label other than the three named ones, for example "Practice 1", falls back to Race.
    EXPECT_EQ(session_kind_of_label("Practice 1"), SessionKind::Race);
}

}  // namespace
}  // namespace tarvella
