/*
 * Collects retirement events incrementally. The constructor seeds the list and the set of out cars
 * from DNF events already found. add_frames appends one event for each car the first time it is
 * seen out, and events joins those retirements with flag periods recomputed from the current track
 * statuses.
 */
#include "panels/growing_race_events.h"

namespace tarvella {

GrowingRaceEvents::GrowingRaceEvents(const std::vector<RaceEvent>& found) {
    for (const RaceEvent& event : found) {
        if (event.type != RaceProgressBarComponent::EVENT_DNF)
            continue;
        out_.insert(event.label);
        retirements_.push_back(event);
    }
}

void GrowingRaceEvents::add_frames(int first_frame, std::span<const Frame> frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (const DriverEntry& entry : frames[i].drivers) {
            // A retirement: the first frame at which the record marks the car out.
            if (entry.state != CarState::Out || !out_.insert(entry.code.str()).second)
                continue;
            RaceEvent event;
            event.type = RaceProgressBarComponent::EVENT_DNF;
            event.frame = first_frame + static_cast<int>(i);
            event.label = entry.code.str();
            event.lap = std::to_string(entry.lap);
            retirements_.push_back(std::move(event));
        }
    }
}

std::vector<RaceEvent> GrowingRaceEvents::events(
    const std::vector<TrackStatusRecord>& track_statuses, int frame_count) const {
    if (frame_count <= 0)
        return {};
    std::vector<RaceEvent> events = retirements_;
    const auto flags = track_status_events(track_statuses, frame_count);
    events.insert(events.end(), flags.begin(), flags.end());
    return events;
}

}  // namespace tarvella
