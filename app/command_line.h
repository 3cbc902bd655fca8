#pragma once
// The program's command line: flags may appear anywhere and match whole
// arguments only; a flag's value is the argument after its first occurrence.
// Pure: reads nothing but the arguments it is given.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/export_options.h"
#include "timing/session_kind.h"

namespace tarvella {

enum class Mode {
    DesktopPicker,   // no mode flag
    TerminalPicker,  // --cli
    Viewer,          // --viewer, or --live
    Export,          // --export-frame, --export-clip or --export-csv: no window
};

struct CommandLine {
    bool help = false;  // --help or -h: print the usage and exit 0
    Mode mode = Mode::DesktopPicker;
    int year = 2025;            // --year
    int round = 12;             // --round
    bool list_rounds = false;   // --list-rounds
    bool list_sprints = false;  // --list-sprints, only when --list-rounds is not given
    // Viewer settings.
    SessionKind session_kind = SessionKind::Race;     // --qualifying, --sprint, ...
    bool visible_hud = true;                          // false with --no-hud
    std::optional<std::filesystem::path> ready_file;  // --ready-file, unless it is last
    bool refresh_data = false;  // --refresh-data (the viewer passes it to the record builder)
    // --live (implies --viewer): follow the session running now on the
    // live-timing hub instead of replaying --year/--round.
    bool live = false;
    // --spoiler-safe: the replay shows nothing of the race's future; the
    // pickers hand it on to the viewer they start.
    bool spoiler_safe = false;
    // One line per argument the program does not know ("unknown argument
    // '--yaer' (did you mean --year?)"). The viewer and the pickers ignore
    // them after saying so; an export refuses them (CommandLineError).
    std::vector<std::string> ignored_arguments;
    // Mode::Export: what to write, of the race or (--sprint) the sprint in session_kind.
    std::optional<ExportOptions> export_options;
};

// A --year or --round value that is missing or not a whole number (what()
// names the flag and the value), or an export of a qualifying session.
class CommandLineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// `args` are the arguments after the program name. The terminal picker takes
// no season or round, so with --cli a bad --year or --round is not an error.
// Throws CommandLineError.
CommandLine parse_command_line(const std::vector<std::string>& args);

// A season listing (--list-rounds, or --list-sprints without it) and its
// season; absent when none is asked for or --year is malformed. Never throws:
// main prints the listing even when the rest of an export's command line is
// wrong, since the user may be looking for the round to export.
struct ListingRequest {
    int year = 2025;
    bool sprints_only = false;
};
std::optional<ListingRequest> listing_request(const std::vector<std::string>& args);

// Short usage of every flag, for --help.
std::string usage_text(std::string_view program_name);

// Exit status for a bad command line.
inline constexpr int kCommandLineErrorStatus = 2;

}  // namespace tarvella
