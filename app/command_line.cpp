/*
 * Turns the arguments after the program name into a CommandLine in a fixed order. Help comes first
 * and ends parsing, so a help request never throws. Unknown arguments are then recorded, and --cli
 * returns before --year or --round are read. Export flags go to parse_export_options, and an
 * export refuses unknown arguments and qualifying flags. Otherwise --viewer or --live selects the
 * viewer, and anything else leaves the desktop picker. listing_request reads the listing flags on
 * its own and swallows errors, so main can print a listing even when parse_command_line would
 * throw.
 */
#include "app/command_line.h"

#include "app/unknown_arguments.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace tarvella {

namespace {

using Args = std::vector<std::string>;

// Compares whole arguments, so "--year=2024" does not count as --year, and a value such as a file
// named "--sprint" after --output also counts as the flag.
bool has_flag(const Args& args, std::string_view flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// The argument after the first occurrence of `flag`; absent when the flag is
// missing or is the last argument.
std::optional<std::string> value_after(const Args& args, std::string_view flag) {
    const auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end() || std::next(it) == args.end())
        return std::nullopt;
    return *std::next(it);
}

// Absent flag: the fallback. Flag present but last, or followed by text that is not entirely an
// int: CommandLineError. from_chars accepts a leading '-', so "--round -3" yields -3. "12a" fails
// because ptr stops short of end, and a value beyond int range fails with
// errc::result_out_of_range.
int whole_number_after(const Args& args, std::string_view flag, int fallback) {
    if (!has_flag(args, flag))
        return fallback;
    const std::optional<std::string> value = value_after(args, flag);
    if (!value) {
        throw CommandLineError(std::string(flag) + " needs a whole number after it, got nothing");
    }
    int number = 0;
    const char* begin = value->data();
    const char* end = begin + value->size();
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    // The empty check covers an empty-string argument such as "--year ''", which from_chars
    // already rejects with invalid_argument.
    if (value->empty() || ec != std::errc{} || ptr != end) {
        throw CommandLineError(std::string(flag) + " needs a whole number after it, got '" +
                               *value + "'");
    }
    return number;
}

}  // namespace

CommandLine parse_command_line(const Args& args) {
    CommandLine cl;
    // Checked before anything can throw, so "--year abc --help" still prints the usage.
    if (has_flag(args, "--help") || has_flag(args, "-h")) {
        cl.help = true;
        return cl;
    }
    // Every unknown argument is described here, but an export below reports only the first one.
    const std::vector<UnknownArgument> unknown = find_unknown_arguments(args);
    for (const UnknownArgument& argument : unknown)
        cl.ignored_arguments.push_back(describe(argument));
    cl.refresh_data = has_flag(args, "--refresh-data");
    cl.spoiler_safe = has_flag(args, "--spoiler-safe");
    // The terminal picker wins over every other mode and needs nothing else.
    if (has_flag(args, "--cli")) {
        cl.mode = Mode::TerminalPicker;
        return cl;
    }
    // cl.year and cl.round start at their defaults (2025, 12), which serve as fallbacks when the
    // flag is absent.
    cl.year = whole_number_after(args, "--year", cl.year);
    cl.round = whole_number_after(args, "--round", cl.round);
    cl.list_rounds = has_flag(args, "--list-rounds");
    // Only one listing is ever set: with both flags given, list_rounds is true and list_sprints
    // false.
    cl.list_sprints = !cl.list_rounds && has_flag(args, "--list-sprints");
    // parse_export_options throws for a malformed export even when the viewer flags would be
    // valid, and returns absent when no export flag is present.
    if (auto export_options = parse_export_options(args)) {
        // No window to fall back on: an export that drops an argument would
        // write the wrong file and report success.
        if (!unknown.empty())
            throw CommandLineError(describe(unknown.front()));
        // Exports replay a race or a sprint; taking the race instead of the
        // qualifying asked for would hand back the wrong session silently.
        for (const char* flag : {"--qualifying", "--sprint-qualifying"}) {
            if (has_flag(args, flag))
                throw CommandLineError(
                    std::string("Exports are made of a race or a sprint only; ") + flag +
                    " cannot be exported (leave it out, or add --sprint)");
        }
        cl.mode = Mode::Export;
        // Only --sprint changes the kind here, since the qualifying flags were refused just above.
        cl.session_kind = has_flag(args, "--sprint") ? SessionKind::Sprint : SessionKind::Race;
        cl.export_options = std::move(export_options);
        return cl;
    }
    cl.live = has_flag(args, "--live");
    // Desktop picker: session_kind, visible_hud and ready_file keep their defaults, while year,
    // round, listings, refresh_data and spoiler_safe are already filled in.
    if (!has_flag(args, "--viewer") && !cl.live)
        return cl;

    cl.mode = Mode::Viewer;
    cl.visible_hud = !has_flag(args, "--no-hud");
    // Precedence when several are given: sprint qualifying, then sprint, then qualifying. For
    // example, "--sprint --qualifying" replays the sprint.
    if (has_flag(args, "--sprint-qualifying")) {
        cl.session_kind = SessionKind::SprintQualifying;
    } else if (has_flag(args, "--sprint")) {
        cl.session_kind = SessionKind::Sprint;
    } else if (has_flag(args, "--qualifying")) {
        cl.session_kind = SessionKind::Qualifying;
    } else {
        cl.session_kind = SessionKind::Race;
    }
    // A --ready-file that is the last argument is dropped without an error, because value_after
    // returns absent.
    if (auto path = value_after(args, "--ready-file"))
        cl.ready_file = *path;
    return cl;
}

// The fallback year 2025 repeats CommandLine's default rather than reading it. With
// "--list-sprints --year 2023" the result is {2023, sprints_only = true}. A bare "--year" or
// "--year x" makes whole_number_after throw, and the catch below turns that into no listing.
std::optional<ListingRequest> listing_request(const Args& args) {
    const bool rounds = has_flag(args, "--list-rounds");
    if (!rounds && !has_flag(args, "--list-sprints"))
        return std::nullopt;
    try {
        return ListingRequest{.year = whole_number_after(args, "--year", 2025),
                              .sprints_only = !rounds};
    } catch (const CommandLineError&) {
        return std::nullopt;
    }
}

// The heading carries the program name, and the rest is a fixed raw string literal that must be
// kept in step with the flags parsed in this file and in export_options.cpp.
std::string usage_text(std::string_view program_name) {
    std::string text = "Usage: " + std::string(program_name) + " [flags]\n";
    text += R"(
Replays a Formula 1 session from timing data.

Modes (default: the desktop session picker):
  --cli                  pick the session in terminal menus
  --viewer               open the replay of one session directly
  --live                 follow the session running now, as it happens (implies
                         --viewer; with the demo source, a demo session plays live)

Session (with --viewer):
  --year YEAR            season, default 2025
  --round ROUND          round of the season, default 12
  --sprint               replay the sprint
  --qualifying           replay qualifying
  --sprint-qualifying    replay sprint qualifying
                         (neither: the race; precedence SQ, S, Q)
  --no-hud               hide the panels over the track
  --ready-file PATH      write "ready" to PATH once the window is up
  --spoiler-safe         show nothing of the race's future (also a setting;
                         the pickers pass it on to the replay)

Exports (no window or display; --year, --round and --sprint as above; races and
sprints only):
  --export-frame --at LAP:N|TIME --output FILE.png
                         draw the race window at one moment into a PNG
  --export-clip --from LAP:N|TIME --to LAP:N|TIME [--speed X] --output FILE.mp4|FILE.gif
                         play a stretch of the race into a video
                         (X: race seconds per clip second, above 0 up to 256, default 1)
  --size WxH             picture size of a frame or clip, default 1920x1080
  --select CODE[,CODE]   drivers selected in the picture (e.g. DUF,LHO)
  --show PART[,PART]     also show: gaps (to the leader), progress (the progress
                         bar), labels (every car's code), race-control (messages);
                         playback controls and the help line never show
  --no-hud               the track map alone
  --export-csv --output FILE.csv|FILE.csv.zst
                         the 25 fps race record, one row per car per frame
  --export-chart NAME [--at LAP:N|TIME] --output FILE.png|FILE.svg
                         draw one chart (race-trace, positions, lap-times,
                         strategy, gap, comparison) with its cursor at --at
                         (default: the end); --size and --select as above
  TIME is the race time the window shows: H:MM:SS, M:SS or seconds.

Listings (printed before the mode starts):
  --list-rounds          the season's rounds (--year)
  --list-sprints         the season's sprint rounds (--list-rounds wins)

Data:
  --refresh-data         rebuild prepared data instead of reading computed_data/,
                         and download the session again instead of reading the cache

  -h, --help             show this help and exit

The timing source comes from the settings file or TARVELLA_TIMING_SOURCE (default: demo).
)";
    return text;
}

}  // namespace tarvella
