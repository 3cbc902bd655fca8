#pragma once
// The progress bar's events of a record that grows at its end (a live
// session): retirements found in each stretch of frames as it is appended,
// flag periods from the track statuses as they now stand. The same events
// extract_race_events (progress_bar.h) finds in the whole record, without
// reading the frames already seen again. Pure, one thread.

#include <set>
#include <span>
#include <string>
#include <vector>

#include "panels/progress_bar.h"
#include "records/race_record.h"

namespace tarvella {

class GrowingRaceEvents {
  public:
    // Starts from the events found in the record's first frames (their
    // retirements are kept; flag periods are found again each time).
    explicit GrowingRaceEvents(const std::vector<RaceEvent>& found = {});

    // Frames appended at `first_frame` and on.
    void add_frames(int first_frame, std::span<const Frame> frames);

    // The events of a record of `frame_count` frames with these statuses.
    std::vector<RaceEvent> events(const std::vector<TrackStatusRecord>& track_statuses,
                                  int frame_count) const;

  private:
    std::set<std::string> out_;           // cars seen out
    std::vector<RaceEvent> retirements_;  // in frame order
};

}  // namespace tarvella
