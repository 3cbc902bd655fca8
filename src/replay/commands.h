#pragma once
// Commands: what a panel or a key asks the replay to do. Panels never write
// replay state; they return a command and the window applies it to its
// ReplayState (or, for the few window-only commands, to itself). No Qt.

#include <optional>
#include <string>
#include <variant>

namespace tarvella {

enum class HoldDirection { Rewind, Forward };

// What the leaderboard's gap column shows.
enum class GapMode {
    None,
    Leader,    // gap to the leader ("L" button)
    Interval,  // gap to the car in front ("I" button)
};

// Which leaderboard the race window shows: the standard one, or the timing
// tower (T, the "T" buttons).
enum class LeaderboardMode { Standard, Tower };

namespace command {

struct Seek {
    double frame_index = 0;  // frames; clamped to the replay
};
struct TogglePause {};
struct StartHold {
    HoldDirection direction = HoldDirection::Forward;
};
struct EndHold {
    HoldDirection direction = HoldDirection::Forward;
};
struct EndAllHolds {};
struct SpeedUp {};
struct SpeedDown {};
struct SetSpeed {
    double speed = 1.0;
};
// Back to the start; `play` also ends a pause (the play button at the end).
struct Restart {
    bool play = false;
};
// A click on a driver: alone it selects only that driver (or clears the
// selection when it was the only one selected); with `extend` (shift) it adds
// or removes the driver.
struct ClickDriver {
    std::string code;
    bool extend = false;
};
struct ClearSelection {};
struct SetGapMode {
    GapMode mode = GapMode::None;
};
// The track map's switches: DRS zones (D), every car's label (L), and the
// selected car's pit-rejoin ghost (G).
struct ToggleDrsZones {};
struct ToggleDriverLabels {};
struct TogglePitGhost {};
// The broadcast delay (replay/broadcast_delay.h): set it, or nudge it by
// `step` seconds (negative shortens it).
struct SetBroadcastDelay {
    double seconds = 0;
};
struct NudgeBroadcastDelay {
    double step = 0;
};
struct SetLeaderboardMode {
    LeaderboardMode mode = LeaderboardMode::Standard;
};
// Window-only: open the help popup at its standard place, or close it there.
struct ToggleHelp {};
// A live session's record grew to `n_frames`; the playhead stays where it is.
struct GrowFrames {
    int n_frames = 0;
};

}  // namespace command

using Command =
    std::variant<command::Seek, command::TogglePause, command::StartHold, command::EndHold,
                 command::EndAllHolds, command::SpeedUp, command::SpeedDown, command::SetSpeed,
                 command::Restart, command::ClickDriver, command::ClearSelection,
                 command::SetGapMode, command::ToggleDrsZones, command::ToggleDriverLabels,
                 command::TogglePitGhost, command::SetBroadcastDelay, command::NudgeBroadcastDelay,
                 command::ToggleHelp, command::SetLeaderboardMode, command::GrowFrames>;

// A panel's answer to a mouse press: whether it took the press (no panel
// below sees it then) and what it asks for, if anything.
struct PressResult {
    bool consumed = false;
    std::optional<Command> command;

    static PressResult ignored() { return {}; }
    static PressResult taken() { return {true, std::nullopt}; }
    static PressResult asks(Command c) { return {true, std::move(c)}; }
};

}  // namespace tarvella
