#pragma once
// The race's moments that `[` and `]` jump between, derived once per race
// from the record: track-status changes (yellow, safety car, VSC, red flag,
// green again) and retirements for everybody; pit stops and position changes
// per driver, which count only while that driver is selected. No Qt, one
// thread; a RaceMoments is immutable after construction.
//
// Frames are indices into the record's frames; a moment's lap is the
// leader's lap at its frame (at least 1).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/frame_store.h"
#include "records/race_record.h"
#include "replay/playback_clock.h"

namespace tarvella {

enum class MomentKind { TrackStatus, Retirement, PitStop, PositionChange };

struct JumpMoment {
    int frame = 0;
    int lap = 1;
    MomentKind kind = MomentKind::TrackStatus;
    std::string driver;  // the car it concerns; empty for a track-status change
    std::string text;    // e.g. "Safety car", "ABC retires", "ABC pits (HARD)", "ABC up to P3"

    friend bool operator==(const JumpMoment&, const JumpMoment&) = default;
};

enum class JumpDirection { Previous, Next };

// While playing, `[` skips the moments of the last second of wall time, so
// that pressing it again goes further back instead of to the moment just
// passed. Seconds.
inline constexpr double PREVIOUS_MOMENT_GRACE = 1.0;

// The furthest `]` goes in spoiler-safe mode, seconds of race time.
inline constexpr double SPOILER_SAFE_MAX_JUMP = 180.0;

class RaceMoments {
  public:
    RaceMoments() = default;
    // `statuses` on the frames' clock, as the record keeps them. A status
    // change counts when it falls within the frames and changes what the
    // track shows (decode_track_status); retirements at the first frame a car
    // is out; a pit stop where a car's tyre age drops; a position change
    // where a running car's place differs from the frame before.
    RaceMoments(const FrameStore& frames, const std::vector<TrackStatusRecord>& statuses);
    RaceMoments(const std::vector<Frame>& frames, const std::vector<TrackStatusRecord>& statuses);
    // The same from the record's history of those frames (records/race_history.h):
    // only the frames' times are read.
    RaceMoments(const RaceHistory& history, const std::vector<TrackStatusRecord>& statuses,
                const FrameStore& frames);

    // Track-status changes and retirements, in frame order.
    const std::vector<JumpMoment>& race_wide() const { return race_wide_; }
    // One driver's pit stops and position changes, in frame order (empty for
    // an unknown code).
    const std::vector<JumpMoment>& of_driver(std::string_view code) const;
    // What counts for a selection: the race-wide moments and the selected
    // drivers' own, in frame order (equal frames: race-wide first).
    std::vector<JumpMoment> for_selection(const std::vector<std::string>& drivers) const;

    // The frame `]` (Next) or `[` (Previous) goes to from a playback position,
    // or absent at the ends: the first moment after the frame on screen, or
    // the last one before it (minus PREVIOUS_MOMENT_GRACE of wall time at the
    // playback speed while playing).
    std::optional<int> jump_target(const PlaybackState& playback,
                                   const std::vector<std::string>& drivers,
                                   JumpDirection direction) const;

    // `]` in spoiler-safe mode: the next moment when it comes within
    // `max_ahead` frames, else the frame `max_ahead` ahead (the last frame at
    // most), so that how far it jumps tells nothing of the race ahead; absent
    // at the last frame.
    std::optional<int> capped_next_target(const PlaybackState& playback,
                                          const std::vector<std::string>& drivers,
                                          int max_ahead) const;

    // The toast for a frame: "Lap 23 · Safety car", every moment of the
    // selection at that frame after the lap; empty when there is none.
    std::string describe(int frame, const std::vector<std::string>& drivers) const;

  private:
    std::vector<JumpMoment> race_wide_;
    std::map<std::string, std::vector<JumpMoment>, std::less<>> per_driver_;
};

// What a track status is called in a moment's text ("Safety car", "Green flag").
std::string track_status_moment_text(std::string_view code);

}  // namespace tarvella
