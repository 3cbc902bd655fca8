#pragma once
// The pure parts of drawing a race frame: the track-status look and the
// top-left texts.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/race_record.h"
#include "replay/race_codes.h"
#include "toolkit/color.h"

namespace tarvella {

struct TrackStatusStyle {
    toolkit::Color edge_color;
    std::string text;  // empty: no status text
    toolkit::Color text_color = toolkit::colors::WHITE;
};

TrackStatusStyle track_status_style(TrackStatus status);

// How long a retired car's dot stays on the map where it stopped, seconds of
// race time.
inline constexpr double RETIRED_CAR_SECONDS_ON_MAP = 5.0;

// Once the leader has taken the flag the status line shows it.
inline constexpr const char* CHEQUERED_FLAG_TEXT = "CHEQUERED FLAG";
inline constexpr double CHEQUERED_FLAG_WIDTH = 36;  // pixels; 6 x 4 squares
inline constexpr double CHEQUERED_FLAG_HEIGHT = 24;

// "HH:MM:SS" of whole seconds, each part at least two digits.
std::string format_race_time(double t);
// "Race Time: 01:02:05 (x1.0)"
std::string race_time_text(double t, double playback_speed);
// Qualifying's clock: "Session Time: 00:12:05 (x1.0)".
std::string session_time_text(double t, double playback_speed);
// "Lap: 5/57", or "Lap: 5" when the race length is unknown.
std::string lap_text_for(int leader_lap, std::optional<int> total_laps);
// Qualifying has parts, not laps: "Q1", "Q2", "Q3"; a sprint qualifying's
// are "SQ1", "SQ2", "SQ3".
std::string qualifying_part_text(int part, bool sprint = false);

}  // namespace tarvella
