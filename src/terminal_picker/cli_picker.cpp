#include "terminal_picker/cli_picker.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>

#include "lib/viewer_command.h"

// posix_spawn takes the environment explicitly; passing this hands the picker's own environment to
// the viewer.
extern char** environ;

namespace tarvella::cli {

std::string round_choice_text(const ScheduleRow& row) {
    return row.event_name + " (" + row.date + ")";
}

int cli_load(Prompter& prompter, const CliPickerOptions& options) {
    prompter.heading("Tarvella 🏎️");

    // Only whether the viewer started decides the status: 0 once it ran, whatever it returned, 1
    // when it could not be started.
    const auto start_viewer = [&](const ViewerRequest& request) {
        const std::vector<std::string> args = viewer_arguments(request);
        const std::filesystem::path executable =
            options.executable.empty() ? viewer_executable() : options.executable;
        const bool started = options.run_viewer ? options.run_viewer(executable, args)
                                                : run_child_and_wait(executable, args);
        return started ? 0 : 1;
    };

    std::optional<std::pair<LiveNowEntry, std::string>> live;
    if (options.live_now)
        prompter.with_spinner("Looking for a live session…", [&] { live = options.live_now(); });

    Question year_question{"🗓️ ", "Choose a year", {}};
    // The live entry, when present, takes index 0 and shifts every year down by one, which is why
    // the year is parsed from the chosen text rather than computed from the index.
    if (live)
        year_question.choices.push_back(live->second);
    for (int year = kCurrentSeason; year >= kFirstSeason; --year)
        year_question.choices.push_back(std::to_string(year));
    const auto year_index = prompter.choose(year_question);
    if (!year_index)
        return 0;
    if (live && *year_index == 0) {
        const LiveNowEntry& entry = live->first;
        // The live path skips the round, session and HUD menus and always asks for the HUD to be
        // shown.
        return start_viewer({kLiveSeason, entry.round_number,
                             std::string(session_label(entry.kind)), true, options.spoiler_safe,
                             true});
    }
    const int year = std::stoi(year_question.choices[*year_index]);

    std::vector<ScheduleRow> rows;
    prompter.with_spinner("Loading races…", [&] { rows = options.load_schedule(year); });

    Question round_question{"🌏", "Choose a round", {}};
    for (const ScheduleRow& row : rows)
        round_question.choices.push_back(round_choice_text(row));
    // A Question needs at least one choice, so an empty season ends here with status 0 instead of
    // opening an empty menu.
    if (round_question.choices.empty()) {
        std::cout << "No race weekends found for " << year << "." << std::endl;
        return 0;
    }
    const auto round_index = prompter.choose(round_question);
    if (!round_index)
        return 0;
    const int round = rows[*round_index].round_number;

    bool sprint_weekend = false;
    // Every row is checked, so any row of the chosen round with a sprint type switches the session
    // list to the sprint weekend's.
    for (const ScheduleRow& row : rows)
        sprint_weekend |= row.round_number == round && terminal_is_sprint_type(row.type);
    const Question session_question{"🏁", "Choose a session",
                                    terminal_session_labels(sprint_weekend)};
    const auto session_index = prompter.choose(session_question);
    if (!session_index)
        return 0;
    const std::string& session = session_question.choices[*session_index];

    bool visible_hud = true;
    if (session == "Sprint" || session == "Race") {
        const auto hud = prompter.choose({"🖥️ ", "HUD?", {"Yes", "No"}});
        if (!hud)
            return 0;
        visible_hud = *hud == 0;
    }

    return start_viewer({year, round, session, visible_hud, options.spoiler_safe});
}

int run_terminal_picker(std::shared_ptr<timing::LazySource> source, bool spoiler_safe) {
    const std::unique_ptr<Prompter> prompter = make_prompter_for_stdio();
    CliPickerOptions options;
    options.load_schedule = [source](int year) { return load_race_weekends(*source, year); };
    options.spoiler_safe = spoiler_safe;
    // Unlike load_schedule, failures here are swallowed: any std::exception just leaves the season
    // menu without a live entry.
    options.live_now = [source]() -> std::optional<std::pair<LiveNowEntry, std::string>> {
        // The schedule may be out of reach: then there is simply no entry.
        try {
            const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
            const auto entry = live_now(load_race_weekends(*source, kLiveSeason), now);
            if (entry)
                return std::pair(*entry, live_now_label(*entry, now));
        } catch (const std::exception&) {
        }
        return std::nullopt;
    };
    return cli_load(*prompter, options);
}

bool run_child_and_wait(const std::filesystem::path& executable,
                        const std::vector<std::string>& args) {
    // Flushed first so the picker's buffered text reaches the terminal before the child writes to
    // it.
    std::cout << std::flush;
    std::cerr << std::flush;
    // argv points into these strings' buffers, so they must stay alive and unchanged until
    // posix_spawn returns; the null entry ends the list as exec requires.
    std::vector<std::string> strings = {executable.string()};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // While the viewer runs, Ctrl-C in the terminal is the viewer's to handle.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_int {
    }, old_quit{};
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);

    // The child starts with the default handling of both signals.
    posix_spawnattr_t attributes;
    // Ignored signals stay ignored across exec, so without POSIX_SPAWN_SETSIGDEF the viewer would
    // inherit the ignore set above.
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so the executable must be a usable path; it returns an
    // error number instead of setting errno.
    const int error = ::posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error == 0) {
        int status = 0;
        // Retried when a signal interrupts the wait; the child's exit status is read but not
        // reported.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    if (error != 0) {
        std::cerr << "Failed to start the viewer '" << executable.string()
                  << "': " << std::strerror(error) << std::endl;
        return false;
    }
    return true;
}

}  // namespace tarvella::cli
