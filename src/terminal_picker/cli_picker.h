#pragma once
// The terminal session picker (--cli): season, round, session and HUD chosen
// in menus, then the viewer started as a child process and waited for.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/viewer_command.h"
#include "records/schedule.h"
#include "terminal_picker/menus.h"
#include "timing/lazy_source.h"

namespace tarvella::cli {

struct CliPickerOptions {
    // The season's weekends (blocking; errors pass through to the caller).
    // Required; run_terminal_picker reads them from its source.
    std::function<std::vector<ScheduleRow>(int year)> load_schedule;
    // Runs the viewer with these arguments and waits for it to end. Returns
    // false, with a message printed, when it could not be started.
    std::function<bool(const std::filesystem::path& executable,
                       const std::vector<std::string>& args)>
        run_viewer;                    // empty: run_child_and_wait
    std::filesystem::path executable;  // empty: viewer_executable()
    bool spoiler_safe = false;         // the viewer gets --spoiler-safe
    // The session running now or starting within minutes, and its entry's
    // text, offered first among the seasons (blocking; errors pass through).
    // Empty, or absent: no such entry.
    std::function<std::optional<std::pair<LiveNowEntry, std::string>>()> live_now;
};

// The season the "Live now" entry's session belongs to: the current one.
inline constexpr int kLiveSeason = kCurrentSeason;

// One pass through the menus. Returns the exit status: 0 after a cancelled
// menu (nothing is started) or after the viewer ended, whatever its status;
// 1 when the viewer could not be started. The "Live now" entry, when there
// is one, heads the season menu and starts the viewer with --live for its
// session.
int cli_load(Prompter& prompter, const CliPickerOptions& options = {});

// cli_load with menus on the terminal, or numbered prompts when standard
// input is not one, and the season's weekends from `source` (its cache
// enabled before each read); `spoiler_safe` adds --spoiler-safe to the
// viewer's arguments. The status to exit with.
int run_terminal_picker(std::shared_ptr<timing::LazySource> source, bool spoiler_safe = false);

// The round choice's text: "{event_name} ({date})".
std::string round_choice_text(const ScheduleRow& row);

// Starts `executable` with `args` and waits for it. Ctrl-C and Ctrl-\ reach
// the child only, as with system(). False, with a message on standard error,
// when it could not be started.
bool run_child_and_wait(const std::filesystem::path& executable,
                        const std::vector<std::string>& args);

}  // namespace tarvella::cli
