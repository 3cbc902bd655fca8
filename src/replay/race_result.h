#pragma once
// The race's result as the replay shows it at the end: the classification in
// the final frame's running order, each car's laps and its time, gap, laps
// down or retirement, and the fastest lap (the session's timed one, or found
// from the line crossings in the frames). No Qt, one thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/frame_store.h"
#include "records/race_record.h"
#include "replay/frame_view.h"
#include "timing/session.h"

namespace tarvella {

struct FastestLap {
    std::string code;
    int lap = 0;         // the lap's number
    double seconds = 0;  // its time
};

// The quickest lap any car completed between two line crossings the frames
// show (a car's first lap starts from the grid and does not count), its
// crossing times interpolated between frames from the progress; absent when
// no car completed such a lap or the record has no lap length.
std::optional<FastestLap> find_fastest_lap(const RaceRecord& record);
// The same for a record whose frames are in `frames` (its own unused).
std::optional<FastestLap> find_fastest_lap(const RaceRecord& record, const FrameStore& frames);
// The same, as the record's history found it while the record was built.
std::optional<FastestLap> fastest_lap_of(const RaceHistory& history);
// The session's own fastest lap (its timed laps, deleted ones left out);
// absent when no lap has a time. The replay prefers it to the frames' one:
// two cars' best laps are often closer than the frames can tell apart.
std::optional<FastestLap> timed_fastest_lap(const timing::Session& session);

struct ClassifiedCar {
    int position = 1;
    std::string code;
    Rgb color{255, 255, 255};
    int laps = 0;  // laps completed
    // "1:36:02.120" (the winner's race time), "+5.321s", "+1 LAP", "DNF",
    // or "RUNNING" for a car that had not finished when the record ends.
    std::string result;
    std::optional<int> retired_on_lap;  // the lap it stopped on
    std::optional<std::string> reason;  // why it retired, when the data says
    bool fastest_lap = false;
};

// "+1 LAP", "+2 LAPS"; empty for 0.
std::string laps_down_text(int laps);
// "1:36:02.120" for hours, "58:02.120" below an hour.
std::string format_race_duration(double seconds);
// What the leader-gap column shows for a car: "+1 LAP" for a lapped car, else
// "+1.3s"; absent without a gap.
std::optional<std::string> leader_gap_text(const CarView& car);

// The classification of the frame in `view` (the final one, at the end of
// the replay). `winner_time` is the race time at which the winner took the
// flag; `reasons` maps a driver code to why it retired. `feed_gaps` are the
// timing feed's own closing gaps to the winner (timing/feed_gaps.h:
// final_gaps_to_leader), preferred for a finisher to the gap the frames'
// line crossings give: the feed's include penalties and its line times.
std::vector<ClassifiedCar> classify(
    const FrameView& view, std::optional<double> winner_time,
    const std::optional<FastestLap>& fastest,
    const std::map<std::string, std::string, std::less<>>& reasons,
    const std::map<std::string, timing::FeedGap, std::less<>>& feed_gaps = {});

}  // namespace tarvella
