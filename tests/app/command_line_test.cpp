/*
 * Checks parse_command_line against tables of argument lists: each table row gives the arguments
 * and the fields the parse must yield, and the loops compare only the fields that matter for the
 * resulting mode. Further tests cover several things: the arguments both pickers hand to the
 * viewer parse back to the chosen session; bad values throw CommandLineError with an exact
 * message; unknown arguments become warnings, or an error when exporting; and listing_request
 * finds a listing apart from the rest.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/viewer_command.h"

namespace {

using tarvella::CommandLine;
using tarvella::CommandLineError;
using tarvella::Mode;
using tarvella::parse_command_line;

// The defaults are what an empty argument list must yield, since the first case compares against
// Expected{}: desktop picker, year 2025, round 12, race session "R", HUD on, no listing.
struct Expected {
    Mode mode = Mode::DesktopPicker;
    int year = 2025;
    int round = 12;
    bool list_rounds = false;
    bool list_sprints = false;
    std::string session_type = "R";
    bool visible_hud = true;
    // Absent unless --ready-file is followed by some other argument.
    std::optional<std::string> ready_file;
    bool live = false;
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    Expected expected;
};

// A viewer-mode expectation with every other field at its default; `session_type` is compared with
// identifier(cl.session_kind), as "R", "Q", "S" or "SQ".
Expected viewer(std::string session_type = "R") {
    Expected e;
    e.mode = Mode::Viewer;
    e.session_type = std::move(session_type);
    return e;
}

// The cases fix the precedence rules. --cli beats --viewer and --live, and --sprint-qualifying
// beats --sprint, which beats --qualifying. --list-rounds beats --list-sprints, and the first
// --year or --round given wins. A flag matches only as a whole argument.
TEST(ParseCommandLine, ModesFlagsAndPrecedence) {
    Expected terminal;
    terminal.mode = Mode::TerminalPicker;

    Expected year_round = viewer("Q");
    year_round.year = 2023;
    year_round.round = 5;

    Expected no_hud = viewer();
    no_hud.visible_hud = false;

    Expected with_ready = viewer("S");
    with_ready.ready_file = "/tmp/f1_ready_0123";

    Expected listing_2023;
    listing_2023.year = 2023;
    listing_2023.list_rounds = true;

    Expected sprints_viewer = viewer();
    sprints_viewer.list_sprints = true;

    // The path taken is "--viewer", yet the mode is still Viewer, so that argument counts both as
    // the value and as the mode flag.
    Expected ready_is_flag = viewer();
    ready_is_flag.ready_file = "--viewer";

    Expected live = viewer();
    live.live = true;
    Expected live_sprint = viewer("S");
    live_sprint.live = true;

    const Case cases[] = {
        {"no arguments opens the desktop picker", {}, Expected{}},
        {"cli wins over viewer", {"--viewer", "--cli"}, terminal},
        {"cli ignores a bad year", {"--cli", "--year", "abc"}, terminal},
        {"viewer alone", {"--viewer"}, viewer()},
        {"sprint wins over qualifying", {"--viewer", "--qualifying", "--sprint"}, viewer("S")},
        {"sprint qualifying wins over sprint",
         {"--sprint", "--viewer", "--sprint-qualifying"},
         viewer("SQ")},
        {"qualifying", {"--qualifying", "--viewer"}, viewer("Q")},
        {"year and round anywhere",
         {"--round", "5", "--qualifying", "--viewer", "--year", "2023"},
         year_round},
        {"first occurrence gives the value",
         {"--year", "2023", "--year", "2019", "--round", "5", "--viewer", "--round", "7",
          "--qualifying"},
         year_round},
        {"no hud", {"--no-hud", "--viewer"}, no_hud},
        {"ready file", {"--viewer", "--ready-file", "/tmp/f1_ready_0123", "--sprint"}, with_ready},
        {"ready file as last argument is ignored", {"--viewer", "--ready-file"}, viewer()},
        {"ready file takes the next argument whatever it is",
         {"--ready-file", "--viewer"},
         ready_is_flag},
        {"list rounds wins over list sprints, then the desktop picker",
         {"--list-sprints", "--list-rounds", "--year", "2023"},
         listing_2023},
        {"list sprints then the viewer", {"--list-sprints", "--viewer"}, sprints_viewer},
        {"whole-argument match only", {"--viewer=1", "--year2023", "viewer"}, Expected{}},
        {"session flags without viewer do nothing", {"--sprint", "--no-hud"}, Expected{}},
        {"live implies the viewer", {"--live"}, live},
        {"live with the viewer", {"--viewer", "--live"}, live},
        {"live keeps the session flags", {"--sprint", "--live"}, live_sprint},
        {"cli wins over live", {"--live", "--cli"}, terminal},
    };
    // SCOPED_TRACE puts the case name on any failure inside the loop body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine cl = parse_command_line(c.args);
        EXPECT_FALSE(cl.help);
        EXPECT_EQ(cl.mode, c.expected.mode);
        // In the terminal picker only the mode is checked, which is why "--cli --year abc" passes
        // here instead of throwing as it does with --viewer.
        if (c.expected.mode == Mode::TerminalPicker)
            continue;
        EXPECT_EQ(cl.year, c.expected.year);
        EXPECT_EQ(cl.round, c.expected.round);
        EXPECT_EQ(cl.list_rounds, c.expected.list_rounds);
        EXPECT_EQ(cl.list_sprints, c.expected.list_sprints);
        // Session kind, HUD, ready file and live are compared only in Viewer mode; in the desktop
        // picker those flags have no checked effect.
        if (c.expected.mode != Mode::Viewer)
            continue;
        EXPECT_EQ(identifier(cl.session_kind), c.expected.session_type);
        EXPECT_EQ(cl.visible_hud, c.expected.visible_hud);
        EXPECT_EQ(cl.ready_file, c.expected.ready_file);
        EXPECT_EQ(cl.live, c.expected.live);
    }
}

// What either picker hands the viewer parses back to the session it chose:
// every session label of both pickers' menus, with and without the HUD and
// spoiler-safe mode.
TEST(ParseCommandLine, PickersViewerArgumentsParseBackToTheChosenSession) {
    // Together the two pickers' menus must give exactly eight labels, checked just below.
    std::vector<std::string> labels = tarvella::desktop_session_labels("sprint_qualifying");
    for (const std::string& label : tarvella::terminal_session_labels(true))
        labels.push_back(label);
    ASSERT_EQ(labels.size(), 8u);
    for (const std::string& label : labels) {
        for (const bool hud : {true, false}) {
            for (const bool spoiler_safe : {false, true}) {
                // Year 2024 and round 6 must survive the round trip. session_label of the parsed
                // kind must also reproduce the label text exactly, so the label-to-kind mapping
                // loses nothing.
                const tarvella::ViewerRequest request{2024, 6, label, hud, spoiler_safe};
                const CommandLine cl = parse_command_line(tarvella::viewer_arguments(request));
                EXPECT_EQ(cl.mode, Mode::Viewer) << label;
                EXPECT_EQ(cl.year, 2024) << label;
                EXPECT_EQ(cl.round, 6) << label;
                EXPECT_EQ(cl.session_kind, tarvella::session_kind_of_label(label)) << label;
                EXPECT_EQ(tarvella::session_label(cl.session_kind), label) << label;
                EXPECT_EQ(cl.visible_hud, hud) << label;
                EXPECT_EQ(cl.spoiler_safe, spoiler_safe) << label;
            }
        }
    }
}

// refresh_data is set only by --refresh-data.
TEST(ParseCommandLine, RefreshDataIsRecorded) {
    EXPECT_TRUE(parse_command_line({"--viewer", "--refresh-data"}).refresh_data);
    EXPECT_FALSE(parse_command_line({"--viewer"}).refresh_data);
}

// Unlike the viewer-only fields, spoiler_safe is recorded in Viewer, TerminalPicker and the
// default DesktopPicker mode alike.
TEST(ParseCommandLine, SpoilerSafeIsRecordedInEveryMode) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--viewer", "--spoiler-safe"},
          {"--spoiler-safe", "--cli"},
          {"--spoiler-safe"}}) {
        EXPECT_TRUE(parse_command_line(args).spoiler_safe) << args.front();
    }
    EXPECT_FALSE(parse_command_line({"--viewer"}).spoiler_safe);
}

// Help is reported even where "--year abc" would otherwise throw, and even beside --cli.
TEST(ParseCommandLine, HelpWinsOverEverything) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"-h"},
                                                 {"--viewer", "--year", "abc", "-h"},
                                                 {"--cli", "--help"}}) {
        EXPECT_TRUE(parse_command_line(args).help);
    }
}

TEST(ParseCommandLine, UsageNamesEveryFlag) {
    const std::string usage = tarvella::usage_text("tarvella");
    for (const char* flag :
         {"--cli", "--viewer", "--year", "--round", "--qualifying", "--sprint-qualifying",
          "--sprint", "--no-hud", "--ready-file", "--list-rounds", "--list-sprints",
          "--refresh-data", "--spoiler-safe", "--help", "-h"}) {
        EXPECT_NE(usage.find(flag), std::string::npos) << flag;
    }
}

// An error message quotes the offending value in single quotes, or says "got nothing" when the
// flag is last. A value too large for an int ("99999999999") counts as no whole number. The next
// argument is taken as the value even when it is a flag. Qualifying kinds cannot be exported.
TEST(ParseCommandLine, BadYearOrRoundNamesFlagAndValue) {
    struct BadCase {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const BadCase cases[] = {
        {"year missing",
         {"--viewer", "--year"},
         "--year needs a whole number after it, got nothing"},
        {"year not a number",
         {"--year", "twenty", "--viewer"},
         "--year needs a whole number after it, got 'twenty'"},
        {"year with a fraction",
         {"--year", "2024.5"},
         "--year needs a whole number after it, got '2024.5'"},
        {"year followed by a flag",
         {"--year", "--viewer"},
         "--year needs a whole number after it, got '--viewer'"},
        {"round empty", {"--round", ""}, "--round needs a whole number after it, got ''"},
        {"round with letters",
         {"--viewer", "--round", "7b"},
         "--round needs a whole number after it, got '7b'"},
        {"round too large",
         {"--round", "99999999999"},
         "--round needs a whole number after it, got '99999999999'"},
        {"export of qualifying",
         {"--export-csv", "--output", "q.csv", "--qualifying"},
         "Exports are made of a race or a sprint only; --qualifying cannot be exported (leave it "
         "out, or add --sprint)"},
        {"export of sprint qualifying",
         {"--sprint-qualifying", "--export-frame", "--at", "LAP:2", "--output", "f.png"},
         "Exports are made of a race or a sprint only; --sprint-qualifying cannot be exported "
         "(leave it out, or add --sprint)"},
    };
    // Reaching ADD_FAILURE means the parse returned instead of throwing.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_command_line(c.args);
            ADD_FAILURE() << "no error";
        } catch (const CommandLineError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The process exit status used for command-line errors.
    EXPECT_EQ(tarvella::kCommandLineErrorStatus, 2);
}

// Outside exports, unknown arguments do not throw. They collect in order in ignored_arguments, one
// line each. When the suggested flag takes a value, the misspelt flag swallows the next argument
// into the same line: "--yaer 2023" does, while "--sprnt banana" gives two lines.
TEST(ParseCommandLine, UnknownArgumentsAreNamedWithTheFlagMeant) {
    struct WarnCase {
        const char* name;
        std::vector<std::string> args;
        Mode mode;
        std::vector<std::string> warnings;
    };
    // The last three rows expect no warnings. They show that a flag's value is never checked, that
    // Qt's single-dash options pass in the desktop picker, and that a flag known to another mode
    // (--size) is not called unknown.
    const WarnCase cases[] = {
        {"misspelt flag takes its value along",
         {"--yaer", "2023", "--viewer"},
         Mode::Viewer,
         {"unknown argument '--yaer 2023' (did you mean --year?)"}},
        {"value glued with '='",
         {"--year=2023"},
         Mode::DesktopPicker,
         {"unknown argument '--year=2023' (write --year 2023)"}},
        {"one line per argument, in order",
         {"--viewer", "--sprnt", "banana", "--no-hdu"},
         Mode::Viewer,
         {"unknown argument '--sprnt' (did you mean --sprint?)", "unknown argument 'banana'",
          "unknown argument '--no-hdu' (did you mean --no-hud?)"}},
        {"nothing close is suggested",
         {"--cli", "--zzzzzzzzzz"},
         Mode::TerminalPicker,
         {"unknown argument '--zzzzzzzzzz'"}},
        {"a flag's value may look like anything",
         {"--viewer", "--ready-file", "--bogus"},
         Mode::Viewer,
         {}},
        {"Qt's own options are the desktop picker's",
         {"-platform", "offscreen", "-style", "fusion"},
         Mode::DesktopPicker,
         {}},
        {"known flags of another mode are not unknown",
         {"--viewer", "--size", "640x360"},
         Mode::Viewer,
         {}},
    };
    // Both the mode and the exact warning list, order included, must match.
    for (const WarnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine cl = parse_command_line(c.args);
        EXPECT_EQ(cl.mode, c.mode);
        EXPECT_EQ(cl.ignored_arguments, c.warnings);
    }
}

// In export mode the same unknown-argument wording is thrown as a CommandLineError, with the
// misspelt flag's value included.
TEST(ParseCommandLine, ExportRefusesUnknownArguments) {
    try {
        parse_command_line(
            {"--export-frame", "--at", "LAP:3", "--output", "a.png", "--sice", "640x360"});
        ADD_FAILURE() << "no error";
    } catch (const CommandLineError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "unknown argument '--sice 640x360' (did you mean --size?)");
    }
}

// listing_request looks only at the listing flags and the year, so an incomplete export request
// beside it does not stop the listing.
TEST(ParseCommandLine, ListingIsFoundEvenBesideABadExport) {
    const auto listing =
        tarvella::listing_request({"--export-frame", "--list-sprints", "--year", "2023"});
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->year, 2023);
    EXPECT_TRUE(listing->sprints_only);
    // A year that is not a whole number gives no listing request at all, rather than an error.
    EXPECT_FALSE(tarvella::listing_request({"--export-frame", "--list-rounds", "--year", "x"}));
    EXPECT_FALSE(tarvella::listing_request({"--viewer"}));
    // With both listing flags, --list-rounds wins, so the request is not limited to sprints.
    EXPECT_FALSE(tarvella::listing_request({"--list-sprints", "--list-rounds"})->sprints_only);
}

}  // namespace
