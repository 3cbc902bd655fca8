#pragma once
// The pure parts of drawing a race frame: the track-status look, the top-left
// texts and the running order along the reference line.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "f1_data/race_record.h"
#include "toolkit/color.h"

namespace tarvella {

struct TrackStatusStyle {
    toolkit::Color edge_color;
    std::string text;  // empty: no status text
    toolkit::Color text_color = toolkit::colors::WHITE;
};

// Code of the first period (list order) that contains t; absent means green.
std::optional<std::string_view> track_status_at(const std::vector<TrackStatusRecord>& statuses,
                                                double t);
TrackStatusStyle track_status_style(std::optional<std::string_view> code);

// "HH:MM:SS" of whole seconds, each part at least two digits.
std::string format_race_time(double t);
// "Race Time: 01:02:05 (x1.0)"
std::string race_time_text(double t, double playback_speed);
// "Lap: 5/57", or "Lap: 5" when the race length is unknown.
std::string lap_text_for(int leader_lap, std::optional<int> total_laps);

// World units along the race: completed laps of the reference line plus the
// projection into the current lap.
inline double race_progress(int lap, double projected, double ref_total_length) {
    return (std::max(lap, 1) - 1) * ref_total_length + projected;
}

}  // namespace tarvella
