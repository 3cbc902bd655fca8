#include "replay/race_moments.h"

#include <algorithm>
#include <cmath>

#include "lib/tyre_compounds.h"
#include "replay/race_codes.h"

namespace tarvella {

namespace {

// Tyre age drops by more than this between two frames only at a tyre change
// (the age is interpolated between samples, so a change spans a few frames).
constexpr float kTyreChangeDrop = 0.5F;  // laps

const char* compound_text(float tyre) {
    return std::isfinite(tyre) ? tyre_compound_name(static_cast<int>(std::lround(tyre))) : nullptr;
}

int lap_of(const Frame& frame) {
    return leader_lap(frame);
}

// What the scan remembers of a car between frames.
struct CarTrack {
    DriverCode code;
    std::string name;                        // the code as text, made once
    std::vector<JumpMoment>* own = nullptr;  // its moments in per_driver_
    int position = 0;
    CarState state = CarState::Running;
    float tyre_life = 0;
    bool changing_tyres = false;  // inside a drop of the tyre age
    std::size_t pit_moment = 0;   // its last pit stop, in its own moments
    bool seen = false;
};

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

RaceMoments::RaceMoments(const std::vector<Frame>& frames,
                         const std::vector<TrackStatusRecord>& statuses) {
    if (frames.empty())
        return;

    // Track-status changes, at the first frame at or after their start.
    TrackStatus shown = TrackStatus::Green;
    const auto first_frame_at = [&](double t) {
        return static_cast<int>(
            std::lower_bound(frames.begin(), frames.end(), t,
                             [](const Frame& f, double value) { return f.t < value; }) -
            frames.begin());
    };
    for (const TrackStatusRecord& record : statuses) {
        const TrackStatus status = decode_track_status(record.status);
        const bool changes = status != shown;
        shown = status;
        if (!changes || record.start_time < frames.front().t || record.start_time > frames.back().t)
            continue;
        const int frame = first_frame_at(record.start_time);
        race_wide_.push_back({frame, lap_of(frames[static_cast<std::size_t>(frame)]),
                              MomentKind::TrackStatus, "",
                              track_status_moment_text(record.status)});
    }

    // Cars, frame by frame. A slot usually holds the same car as in the frame
    // before, so that guess is tried first.
    std::vector<CarTrack> cars;
    std::vector<std::size_t> slot_guess;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const Frame& frame = frames[f];
        const int frame_number = static_cast<int>(f);
        slot_guess.resize(std::max(slot_guess.size(), frame.drivers.size()), 0);
        for (std::size_t p = 0; p < frame.drivers.size(); ++p) {
            const DriverEntry& e = frame.drivers[p];
            std::size_t c = slot_guess[p];
            if (c >= cars.size() || !(cars[c].code == e.code)) {
                c = static_cast<std::size_t>(
                    std::find_if(cars.begin(), cars.end(),
                                 [&](const CarTrack& t) { return t.code == e.code; }) -
                    cars.begin());
                if (c == cars.size()) {
                    CarTrack& added = cars.emplace_back();
                    added.code = e.code;
                    added.name = e.code.str();
                    added.own = &per_driver_[added.name];
                }
            }
            slot_guess[p] = c;
            CarTrack& car = cars[c];
            const std::string& code = car.name;
            const auto add = [&](std::vector<JumpMoment>& to, MomentKind kind, std::string text) {
                to.push_back({frame_number, lap_of(frame), kind, code, std::move(text)});
            };

            if (e.state == CarState::Out && car.seen && car.state != CarState::Out)
                add(race_wide_, MomentKind::Retirement, code + " retires");
            const bool running =
                car.seen && e.state == CarState::Running && car.state == CarState::Running;
            const bool dropping = running && e.tyre_life < car.tyre_life - kTyreChangeDrop;
            if (dropping && !car.changing_tyres) {
                car.pit_moment = car.own->size();
                add(*car.own, MomentKind::PitStop, code + " pits");
            }
            // The new compound is known once the change is over (the compound
            // value is blended across it).
            if (!dropping && car.changing_tyres) {
                if (const char* compound = compound_text(e.tyre))
                    (*car.own)[car.pit_moment].text += std::string(" (") + compound + ")";
            }
            if (running && e.position != car.position && e.position > 0) {
                add(*car.own, MomentKind::PositionChange,
                    code + (e.position < car.position ? " up to P" : " down to P") +
                        std::to_string(e.position));
            }
            car.changing_tyres = dropping;
            car.position = e.position;
            car.state = e.state;
            car.tyre_life = e.tyre_life;
            car.seen = true;
        }
    }
    std::stable_sort(race_wide_.begin(), race_wide_.end(), by_frame);
}

const std::vector<JumpMoment>& RaceMoments::of_driver(std::string_view code) const {
    static const std::vector<JumpMoment> none;
    const auto it = per_driver_.find(code);
    return it == per_driver_.end() ? none : it->second;
}

std::vector<JumpMoment> RaceMoments::for_selection(const std::vector<std::string>& drivers) const {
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
        const auto it =
            std::upper_bound(moments.begin(), moments.end(), on_screen,
                             [](int frame, const JumpMoment& m) { return frame < m.frame; });
        return it == moments.end() ? std::nullopt : std::optional<int>(it->frame);
    }
    const bool playing = !playback.paused && !playback.holding();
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
    const int limit = std::min(now + std::max(max_ahead, 1), playback.n_frames - 1);
    const std::optional<int> next = jump_target(playback, drivers, JumpDirection::Next);
    if (next && *next <= limit)
        return next;
    if (limit > now)
        return limit;
    return std::nullopt;
}

}  // namespace tarvella
