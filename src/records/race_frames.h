#pragma once
// Frames of a race record for a stretch of time, so that a record can grow
// at its end while a live session comes in: each new stretch is resampled
// from the laps whose samples reach into it, not from the whole race.
//
// What every stretch of one record shares (the frames' origin, the lap
// length behind `progress`, the cars) is fixed once, by race_frame_basis, from
// the session as it first stands; the running order is carried from the
// last frame of one stretch into the next (RaceFrameCarry), so cars do not
// swap places at a stretch's seam. While a session runs no car has taken the
// flag or been classified: every car is Running (a car that stops stays where
// it stopped). The whole-race builder (race_telemetry.h) remains the one for a
// finished session; a recording reopened offline goes through it.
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
};

// Absent while no car has a sample.
std::optional<RaceFrameBasis> race_frame_basis(const timing::Session& session);

// The number of frames the session's samples cover: frames up to the latest
// sample of any car (a car whose data stopped holds its last place).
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
// car began) and the longest tyre life per compound.
void refresh_race_record_tables(const timing::Session& session, const RaceFrameBasis& basis,
                                RaceRecord& record);

}  // namespace tarvella
