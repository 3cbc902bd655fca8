#pragma once
// Frames of a race record for a stretch of time, so that a record can grow
// at its end while a live session comes in: each new stretch is resampled
// from the laps whose samples reach into it, not from the whole race.
//
// What every stretch of one record shares (the frames' origin, the lap
// length behind `progress`, the cars) is fixed once, by race_frame_basis, from
// the session as it first stands; the running order is carried from the
// last frame of one stretch into the next (RaceFrameCarry), so cars do not
// swap places at a stretch's seam. A car is Finished from the line crossing
// where it took the chequered flag and Out from its last sign of life once
// the timing feed calls it retired, as the whole-race builder marks them;
// until then it is Running (a car that stops stays where it stopped). A
// finished car's progress, lap and distance hold at the line where it took
// the flag, as the whole-race builder holds them. The
// whole-race builder (race_telemetry.h) remains the one for a finished
// session; a recording reopened offline goes through it.
//
// In qualifying the frames keep the feed's order by best lap instead of the
// order on track, and no car is Finished or Out (a car in the garage is
// parked, not retired).
//
// Without car positions (the live feed sends none without the user's token)
// the frames come from the timing feed alone (timing_frame_basis): a car's
// lap and progress from its line crossings, the lap in progress spread over
// the car's previous lap time, its tyre from its stint; x and y stay 0.
//
// Pure, no Qt, any thread (one record's calls in order).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "records/race_progress.h"
#include "records/race_record.h"
#include "timing/session.h"

namespace tarvella {

struct RaceFrameBasis {
    double origin = 0;                        // session time of frame 0: the earliest sample
    double lap_length = 0;                    // metres, the common lap length
    std::vector<std::string> driver_numbers;  // the record's cars, in slot order
    std::vector<DriverCode> codes;            // their codes, same order
    bool from_timing = false;                 // no car positions: progress from line crossings
    // Qualifying: the cars in the feed's order (by best lap, Session::places)
    // at each frame's time; nobody finishes or retires.
    bool by_best_lap = false;
};

// Absent while no car has a sample.
std::optional<RaceFrameBasis> race_frame_basis(const timing::Session& session);

// The basis of a session without car positions: frame 0 at the earliest lap
// start, `lap_length` metres to a lap (the map's lap, else a nominal one:
// progress then only orders the cars). Absent while no lap has started.
std::optional<RaceFrameBasis> timing_frame_basis(const timing::Session& session, double lap_length);

// The number of frames the session's samples cover: frames up to the latest
// sample of any car (a car whose data stopped holds its last place). From
// timing: up to the latest time the timing feed spoke of (laps, gaps, flags,
// messages, weather).
std::size_t covered_frames(const timing::Session& session, const RaceFrameBasis& basis);

struct RaceFrameCarry {
    std::vector<std::size_t> order;  // running order of the last frame built
    std::vector<CarState> states;
    race_progress::PassMemory passes;
};

// Frames [first, end) on the basis' clock (frame i at origin + i x DT), in
// running order, with the weather of their time. `carry` comes from the
// stretch before (empty for the first) and is left for the next.
std::vector<Frame> build_race_frames(const timing::Session& session, const RaceFrameBasis& basis,
                                     std::size_t first, std::size_t end, RaceFrameCarry& carry);

// What a record holds beside its frames, for the session as it stands: the
// colours, the track statuses and race-control messages on the frames' clock,
// the laps to show (the session's scheduled count, else the most laps any
// car began; none in qualifying), the longest tyre life per compound and the
// lap summary's session-time origin (its crossings grow with the frames).
void refresh_race_record_tables(const timing::Session& session, const RaceFrameBasis& basis,
                                RaceRecord& record);

}  // namespace tarvella
