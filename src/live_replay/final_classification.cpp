/*
 * Builds one closing frame after the last one, but only when the session has a positive scheduled
 * lap count, a non-empty classification and a timed lap at or past that count. It then lists the
 * last frame's cars again in classification order, numbers their positions from 1, and marks each
 * car Out or Finished.
 */
#include "live_replay/final_classification.h"

#include <algorithm>
#include <cmath>

namespace tarvella {

std::optional<Frame> classified_final_frame(const Frame& last, const timing::Session& session) {
    if (!session.TotalLaps || *session.TotalLaps <= 0 || session.results.empty())
        return std::nullopt;
    const int total = *session.TotalLaps;
    const bool distance_done = std::any_of(
        session.laps.begin(), session.laps.end(),
        [&](const timing::Lap& lap) { return lap.LapNumber >= total && lap.LapTime.has_value(); });
    if (!distance_done)
        return std::nullopt;
    Frame frame;
    frame.t = std::nearbyint((last.t + DT) * 1e3) / 1e3;
    frame.weather = last.weather;
    for (const timing::ResultRow& row : session.results) {  // in classified order
        const auto car =
            std::find_if(last.drivers.begin(), last.drivers.end(),
                         [&](const DriverEntry& e) { return e.code.view() == row.Abbreviation; });
        if (car == last.drivers.end())
            continue;
        DriverEntry entry = *car;
        // Any status other than "Retired" counts as finished.
        entry.state = row.Status == "Retired" ? CarState::Out : CarState::Finished;
        if (entry.state == CarState::Finished)
            entry.lap = static_cast<std::int16_t>(std::min<int>(entry.lap, total));
        // Positions follow the order in which cars are kept, so a classified row with no car in
        // the frame takes no position.
        entry.position = static_cast<std::uint8_t>(frame.drivers.size() + 1);
        frame.drivers.push_back(entry);
    }
    if (frame.drivers.size() != last.drivers.size())
        return std::nullopt;  // the classification does not name every car
    // The frame's lap is the classified leader's.
    frame.lap = frame.drivers.front().lap;
    return frame;
}

}  // namespace tarvella
