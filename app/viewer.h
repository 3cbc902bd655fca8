#pragma once
// The viewer mode: loads one session, prepares its replay data, picks the
// reference lap for the track map and opens the replay window.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "records/session_service.h"
#include "timing/session.h"
#include "timing/session_kind.h"
#include "windows/run_race_replay.h"

namespace tarvella {

struct ViewerOptions {
    int year = 2025;
    int round_number = 12;
    double playback_speed = 1.0;
    SessionKind session_kind = SessionKind::Race;
    bool visible_hud = true;
    std::optional<std::filesystem::path> ready_file;
    bool spoiler_safe = false;  // --spoiler-safe or the spoiler_safe setting
    // The race window's broadcast delay (seconds) and who keeps a changed one.
    double broadcast_delay = 0;
    std::function<void(double)> keep_broadcast_delay;
    std::string leaderboard_mode = "standard";  // the leaderboard_mode setting
    std::string palette = "standard";           // the palette setting
    std::optional<double> ui_scale;             // the ui_scale setting; absent: auto
    // Told the new mode ("standard", "tower") when the user switches; may be empty.
    std::function<void(const std::string&)> remember_leaderboard_mode;
    // The process ends after a picture or two (an export of one frame or
    // chart): its heap is not handed back once the record is in memory, so
    // its pictures take the freed, resident huge-page heap.
    bool short_lived = false;
};

// Runs the viewer until its window is closed and returns the exit status:
// 0 after the window closed, or when no reference lap exists (nothing to
// draw, said through the service's reporter). The session and its record come
// from `service`. Errors of the timing service and of the data preparation
// are not caught here.
int run_viewer(const ViewerOptions& options, SessionService& service);

// The first steps of the viewer, shared with the exports: reports "Loading
// F1 ..." and the loaded-session line, loads the session through `service`,
// then points the source's download cache at its folder.
std::shared_ptr<const timing::Session> load_viewer_session(const ViewerOptions& options,
                                                           SessionService& service);

// How the race window shows a loaded race or sprint: title, speed, HUD,
// banner, spoiler safety, and the service's reporter for its warnings.
RaceWindowOptions race_window_options(const timing::Session& session, const ViewerOptions& options,
                                      const SessionService& service);

// The replay of a loaded race or sprint and its record, with the reference
// lap for the track map from `service` and the tyre model fitted (its lines
// through the service's reporter); null when no reference lap exists (said
// through the service's reporter). With spoiler safety the replay counts the
// scheduled laps. The replay keeps the session without its lap samples.
// The frames are read through `opened.frames` (a record file read around the
// playhead); a whole `record` is held in memory.
std::unique_ptr<RaceReplay> build_race_replay(std::shared_ptr<const timing::Session> session,
                                              RaceRecordFrames opened, const ViewerOptions& options,
                                              SessionService& service);
std::unique_ptr<RaceReplay> build_race_replay(std::shared_ptr<const timing::Session> session,
                                              RaceRecord record, const ViewerOptions& options,
                                              SessionService& service);

// --- Pure pieces of the viewer flow ---

// "Loading F1 {year} Round {round} Session '{identifier}'".
std::string loading_session_line(int year, int round_number, SessionKind kind);

// "Loaded session: {EventName} - {RoundNumber} - {identifier}".
std::string loaded_session_line(const timing::Session& session, SessionKind kind);

// "July 06, 2025"; "" when the event has no date.
std::string format_event_date(const std::optional<timing::DateTime>& date);

SessionInfo make_session_info(const timing::Session& session, int year, int round_number);

// "{EventName} - Sprint" for a sprint, "{EventName} - Race" otherwise.
std::string race_title(const timing::Session& session, SessionKind kind);

// "{EventName} - Sprint Qualifying" for a sprint qualifying, "{EventName} -
// Qualifying Results" otherwise.
std::string qualifying_title(const timing::Session& session, SessionKind kind);

}  // namespace tarvella
