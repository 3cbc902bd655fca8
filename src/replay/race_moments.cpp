/*
 * Builds the jump moments from a race history and the track-status list, then answers queries
 * about them. The constructor fills one race-wide list and a map of per-driver lists, and each
 * list is stably sorted by frame. Queries merge the race-wide list with the selected drivers'
 * lists and binary-search that merged list by frame. The two constructors that take frames first
 * scan a history from them and then delegate.
 */
#include "replay/race_moments.h"

#include <algorithm>
#include <cmath>

#include "lib/tyre_compounds.h"
#include "replay/race_codes.h"

namespace tarvella {

namespace {

// Compares frames only, so stable sorts keep insertion order among moments at the same frame.
bool by_frame(const JumpMoment& a, const JumpMoment& b) {
    return a.frame < b.frame;
}

}  // namespace

std::string track_status_moment_text(std::string_view code) {
    switch (decode_track_status(code)) {
        case TrackStatus::Yellow:
            return "Yellow flag";
        case TrackStatus::SafetyCar:
            return "Safety car";
        case TrackStatus::RedFlag:
            return "Red flag";
        case TrackStatus::Vsc:
            return "Virtual safety car";
        case TrackStatus::VscEnding:
            return "Virtual safety car ending";
        case TrackStatus::Green:
            break;
    }
    return "Green flag";
}

// The temporary store only has to last through construction: a RaceMoments keeps no reference to
// its frames.
RaceMoments::RaceMoments(const std::vector<Frame>& frames,
                         const std::vector<TrackStatusRecord>& statuses)
    : RaceMoments(MemoryFrameStore(frames), statuses) {}

RaceMoments::RaceMoments(const FrameStore& frames, const std::vector<TrackStatusRecord>& statuses)
    : RaceMoments(scan_race_history(frames.size(), 0.0,
                                    [&](std::size_t i) -> const Frame& { return frames.frame(i); }),
                  statuses, frames) {}

RaceMoments::RaceMoments(const RaceHistory& history, const std::vector<TrackStatusRecord>& statuses,
                         const FrameStore& frames) {
    // With no frames, every list stays empty, and of_driver returns its shared empty vector for
    // any code.
    if (frames.empty())
        return;
    const auto lap_of = [&](int frame) { return history.leader_lap_at(frame); };

    // Track-status changes, at the first frame at or after their start.
    TrackStatus shown = TrackStatus::Green;
    const double first_t = frames.time(0);
    const double last_t = frames.time(frames.size() - 1);
    // A lower bound on frame times: the first frame whose time is at least t. For times 0, 0.5 and
    // 1.0 with t = 0.7, this gives frame 2. It needs times that never decrease.
    const auto first_frame_at = [&](double t) {
        std::size_t lo = 0, hi = frames.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (frames.time(mid) < t)
                lo = mid + 1;
            else
                hi = mid;
        }
        return static_cast<int>(lo);
    };
    for (const TrackStatusRecord& record : statuses) {
        const TrackStatus status = decode_track_status(record.status);
        // `shown` is updated even for records skipped below. A status that starts before the first
        // frame therefore sets what counts as shown: safety car before frame 0 and then green
        // inside the frames emits one green moment. A record that decodes to the same status as
        // before emits nothing.
        const bool changes = status != shown;
        shown = status;
        if (!changes || record.start_time < first_t || record.start_time > last_t)
            continue;
        const int frame = first_frame_at(record.start_time);
        race_wide_.push_back({frame, lap_of(frame), MomentKind::TrackStatus, "",
                              track_status_moment_text(record.status)});
    }

    // Retirements, then each car's pit stops and position changes as the
    // scan over the frames met them (at one frame, the stop first).
    for (const RetirementEvent& e : history.retirements) {
        if (e.moment)
            race_wide_.push_back(
                {e.frame, lap_of(e.frame), MomentKind::Retirement, e.code, e.code + " retires"});
    }
    // Gives every car an entry, even one with no stops or place changes.
    for (const CarHistory& car : history.cars)
        per_driver_[car.code];
    for (const PitStopEvent& e : history.pit_stops) {
        std::string text = e.code + " pits";
        if (e.compound) {
            // A compound that yields no name leaves the text without a suffix.
            if (const char* compound = tyre_compound_name(*e.compound))
                text += std::string(" (") + compound + ")";
        }
        per_driver_[e.code].push_back(
            {e.frame, lap_of(e.frame), MomentKind::PitStop, e.code, std::move(text)});
    }
    for (const PositionChangeEvent& e : history.position_changes) {
        per_driver_[e.code].push_back(
            {e.frame, lap_of(e.frame), MomentKind::PositionChange, e.code,
             e.code + (e.to < e.from ? " up to P" : " down to P") + std::to_string(e.to)});
    }
    for (auto& [code, own] : per_driver_)
        std::stable_sort(own.begin(), own.end(), by_frame);
    std::stable_sort(race_wide_.begin(), race_wide_.end(), by_frame);
}

const std::vector<JumpMoment>& RaceMoments::of_driver(std::string_view code) const {
    static const std::vector<JumpMoment> none;
    const auto it = per_driver_.find(code);
    return it == per_driver_.end() ? none : it->second;
}

std::vector<JumpMoment> RaceMoments::for_selection(const std::vector<std::string>& drivers) const {
    // Race-wide moments go in first, so the stable sort keeps them ahead of drivers' moments at
    // the same frame. A code listed twice adds its moments twice.
    std::vector<JumpMoment> moments = race_wide_;
    for (const std::string& code : drivers) {
        const auto& own = of_driver(code);
        moments.insert(moments.end(), own.begin(), own.end());
    }
    std::stable_sort(moments.begin(), moments.end(), by_frame);
    return moments;
}

std::optional<int> RaceMoments::jump_target(const PlaybackState& playback,
                                            const std::vector<std::string>& drivers,
                                            JumpDirection direction) const {
    const std::vector<JumpMoment> moments = for_selection(drivers);
    const int on_screen = playback.frame_number();
    if (direction == JumpDirection::Next) {
        // upper_bound finds the first moment strictly after the frame on screen, so a moment at
        // that frame is not the target.
        const auto it =
            std::upper_bound(moments.begin(), moments.end(), on_screen,
                             [](int frame, const JumpMoment& m) { return frame < m.frame; });
        return it == moments.end() ? std::nullopt : std::optional<int>(it->frame);
    }
    const bool playing = !playback.paused && !playback.holding();
    // The grace is ceil(speed × FPS × 1 s) frames. lower_bound then finds the first moment at or
    // after on_screen − grace, and the target is the one before it. With frame 500 on screen and a
    // grace of 40, the target is the last moment before frame 460. While paused or holding, the
    // grace is 0, so the target is the last moment before the frame on screen.
    const double grace =
        playing ? std::ceil(playback.playback_speed * FPS * PREVIOUS_MOMENT_GRACE) : 0.0;
    const auto it =
        std::lower_bound(moments.begin(), moments.end(), on_screen - grace,
                         [](const JumpMoment& m, double frame) { return m.frame < frame; });
    return it == moments.begin() ? std::nullopt : std::optional<int>(std::prev(it)->frame);
}

std::string RaceMoments::describe(int frame, const std::vector<std::string>& drivers) const {
    std::string text;
    for (const JumpMoment& m : for_selection(drivers)) {
        if (m.frame != frame)
            continue;
        // The lap comes from the first matching moment; each moment, this one included, is
        // appended after a middle-dot separator.
        if (text.empty())
            text = "Lap " + std::to_string(m.lap);
        text += " \u00b7 " + m.text;
    }
    return text;
}

std::optional<int> RaceMoments::capped_next_target(const PlaybackState& playback,
                                                   const std::vector<std::string>& drivers,
                                                   int max_ahead) const {
    const int now = playback.frame_number();
    // A max_ahead below 1 counts as 1, and the limit never passes the last frame. For now = 100,
    // max_ahead = 50 and 120 frames, the limit is 119; a next moment at 130 is too far, so 119 is
    // returned. At frame 119 itself, the limit is not ahead of now, so the result is absent.
    const int limit = std::min(now + std::max(max_ahead, 1), playback.n_frames - 1);
    const std::optional<int> next = jump_target(playback, drivers, JumpDirection::Next);
    if (next && *next <= limit)
        return next;
    if (limit > now)
        return limit;
    return std::nullopt;
}

}  // namespace tarvella
