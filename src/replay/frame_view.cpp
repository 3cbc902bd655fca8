#include "replay/frame_view.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace tarvella {

namespace {

constexpr double kDefaultTyreLife = 30;  // laps, when the compound's longest stint is unknown

CarGap gap_between(const CarView& self, const CarView& other) {
    const double metres = std::abs(double(other.entry->progress) - double(self.entry->progress));
    return {other.code, metres, gap_seconds(metres)};
}

double tyre_age_share(const DriverEntry& car, const std::map<int, int>& max_tyre_life) {
    double max_life = kDefaultTyreLife;
    if (std::isfinite(car.tyre)) {
        const auto it = max_tyre_life.find(static_cast<int>(car.tyre));
        if (it != max_tyre_life.end())
            max_life = it->second;
    }
    if (max_life <= 0)
        return 1.0;
    const double life = std::isnan(car.tyre_life) ? 0.0 : car.tyre_life;
    return std::clamp(1.0 - life / max_life, 0.0, 1.0);
}

// Whole laps `car` is behind `leader`. Before the flag: once the leader has
// come a lap length further. After it, each car ends the lap it is on, so the
// laps it finishes short are the difference of the two laps (a finished
// car's lap is the number it completed).
int laps_behind(const CarView& car, const CarView& leader, double lap_length) {
    if (leader.state == CarState::Finished)
        return std::max(0, leader.entry->lap - car.entry->lap);
    if (lap_length <= 0)
        return 0;
    const double metres = double(leader.entry->progress) - double(car.entry->progress);
    return std::max(0, static_cast<int>(std::floor(metres / lap_length)));
}

}  // namespace

const CarView* FrameView::car(std::string_view code) const {
    for (const CarView& c : cars) {
        if (c.code == code)
            return &c;
    }
    return nullptr;
}

FrameViewBuilder::FrameViewBuilder(const RaceRecord& data, const FrameStore& frames)
    : data_(data), frames_(frames) {
    refresh();
}

FrameViewBuilder::FrameViewBuilder(const RaceRecord& data)
    : own_frames_(std::make_unique<MemoryFrameStore>(data.frames)),
      data_(data),
      frames_(*own_frames_) {
    refresh();
}

void FrameViewBuilder::refresh() {
    finish_frame_.clear();
    out_frame_.clear();
    if (frames_.empty())
        return;
    const bool scanned = static_cast<std::size_t>(data_.history.frames) == frames_.size();
    if (scanned) {
        // The history scanned every frame: the cars of the last frame are
        // those it last saw at that frame's time, and it found the first
        // frame of their final state, so the last frame (a segment to
        // decode from disk) is not read.
        const double last_time = frames_.time(frames_.size() - 1);
        for (const CarHistory& car : data_.history.cars) {
            const auto state = static_cast<CarState>(car.state);
            if (car.t != last_time || state == CarState::Running)
                continue;
            const std::optional<int>& first = state == CarState::Finished ? car.finished : car.out;
            if (first)
                (state == CarState::Finished ? finish_frame_ : out_frame_)
                    .emplace(car.code, *first);
        }
        return;
    }
    // Otherwise: a car's state only moves on from Running, so the first
    // finished (or out) frame is found by bisection.
    const auto n = static_cast<int>(frames_.size());
    const std::vector<DriverEntry> final_entries = frames_.frame(frames_.size() - 1).drivers;
    for (const DriverEntry& car : final_entries) {
        if (car.state == CarState::Running)
            continue;
        int lo = 0, hi = n - 1;  // hi has the final state
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const DriverEntry* e =
                frames_.frame(static_cast<std::size_t>(mid)).driver(car.code.view());
            if (e && e->state == car.state)
                hi = mid;
            else
                lo = mid + 1;
        }
        (car.state == CarState::Finished ? finish_frame_ : out_frame_).emplace(car.code.str(), hi);
    }
}

std::optional<int> FrameViewBuilder::finish_frame(std::string_view code) const {
    const auto it = finish_frame_.find(code);
    return it != finish_frame_.end() ? std::optional<int>(it->second) : std::nullopt;
}

std::optional<int> FrameViewBuilder::out_frame(std::string_view code) const {
    const auto it = out_frame_.find(code);
    return it != out_frame_.end() ? std::optional<int>(it->second) : std::nullopt;
}

FrameView FrameViewBuilder::build(int frame_number, TyreHealthProvider* tyres) const {
    FrameView view;
    build(frame_number, tyres, view);
    return view;
}

void FrameViewBuilder::build(int frame_number, TyreHealthProvider* tyres, FrameView& view) const {
    view.cars.clear();
    view.total_laps = data_.total_laps;
    if (frames_.empty()) {
        view = FrameView{};
        view.total_laps = data_.total_laps;
        return;
    }
    const int last = static_cast<int>(frames_.size()) - 1;
    view.frame_number = std::clamp(frame_number, 0, last);
    view.at_end = view.frame_number == last;
    // The view keeps its own copy: the store may drop the frame once other
    // segments are read (the time gaps below read back in the race). A copy
    // the view shares with an older one is not written over.
    if (view.held && view.held.use_count() == 1)
        *view.held = frames_.frame(static_cast<std::size_t>(view.frame_number));
    else
        view.held =
            std::make_shared<Frame>(frames_.frame(static_cast<std::size_t>(view.frame_number)));
    const Frame& frame = *view.held;
    view.frame = &frame;
    view.t = frame.t;
    view.track_status = track_status_at(data_.track_statuses, frame.t);
    view.leader_lap = leader_lap(frame);

    view.cars.resize(frame.drivers.size());
    for (std::size_t i = 0; i < frame.drivers.size(); ++i) {
        const DriverEntry& entry = frame.drivers[i];
        CarView& car = view.cars[i];
        car.code.assign(entry.code.view());
        const auto colour = data_.driver_colors.find(car.code);
        car.color = colour != data_.driver_colors.end() ? colour->second : Rgb{255, 255, 255};
        car.entry = &entry;
        car.position = static_cast<int>(i) + 1;
        car.state = entry.state;
        car.drs = decode_drs(entry.drs);
        car.to_leader.reset();
        car.laps_down = 0;
        car.out_for.reset();
        if (car.out()) {
            const auto stopped = out_frame_.find(car.code);
            car.out_for = stopped != out_frame_.end()
                              ? std::max(0, view.frame_number - stopped->second) * DT
                              : 0.0;
        }
        car.ahead.reset();
        car.behind.reset();
        car.tyre_health.reset();
        car.tyre_health_error.reset();
        if (tyres) {
            try {
                car.tyre_health = tyres->get_health_for_frame(car.code, frame);
            } catch (const std::exception& e) {
                car.tyre_health_error = e.what();
            }
        }
        // With a model, a car it has nothing for shows a full tyre.
        if (tyres)
            car.tyre_share =
                car.tyre_health ? std::clamp(car.tyre_health->health / 100.0, 0.0, 1.0) : 1.0;
        else
            car.tyre_share = tyre_age_share(entry, data_.max_tyre_life);
    }

    if (view.cars.empty())
        return;
    // Gaps along the running order; a car that is out has none.
    const CarView& leader = view.cars.front();
    for (std::size_t i = 1; i < view.cars.size(); ++i) {
        CarView& car = view.cars[i];
        CarView& in_front = view.cars[i - 1];
        if (car.out() || leader.out())
            continue;
        car.to_leader = gap_between(car, leader);
        car.laps_down = laps_behind(car, leader, data_.lap_length);
        if (!in_front.out()) {
            car.ahead = gap_between(car, in_front);
            in_front.behind = gap_between(in_front, car);
        }
    }

    // Once the winner has taken the flag, a gap to a car that finished is a
    // time: how long ago that car was where this one is now (for a finisher,
    // at the moment it crossed the line). Its frozen progress would otherwise
    // make the gap count down to nothing as the car nears the line, then jump.
    const auto leader_finish = finish_frame_.find(leader.code);
    if (leader.state != CarState::Finished || leader_finish == finish_frame_.end())
        return;
    const auto time_gap = [&](const CarView& car, const CarView& other) -> std::optional<double> {
        if (other.state != CarState::Finished || car.out())
            return std::nullopt;
        int now = view.frame_number;
        float progress = car.entry->progress;
        if (car.state == CarState::Finished) {
            const auto finish = finish_frame_.find(car.code);
            if (finish == finish_frame_.end())
                return std::nullopt;
            now = finish->second;
            // Where it took the flag: a finished car's progress may still
            // creep on in later frames, past where the other's stopped.
            if (const DriverEntry* at =
                    frames_.frame(static_cast<std::size_t>(now)).driver(car.code))
                progress = at->progress;
        }
        // A car just past the other's last progress (both held at the line,
        // a hair apart) was there when the other finished.
        const auto other_finish = finish_frame_.find(other.code);
        const int finished =
            other_finish != finish_frame_.end() ? std::min(now, other_finish->second) : now;
        const int there =
            first_frame_reaching(frames_, other.code, progress, now).value_or(finished);
        return std::max(0, now - there) * DT;
    };
    for (std::size_t i = 1; i < view.cars.size(); ++i) {
        CarView& car = view.cars[i];
        if (auto s = time_gap(car, leader); s && car.to_leader)
            car.to_leader->seconds = *s;
        if (auto s = time_gap(car, view.cars[i - 1]); s && car.ahead) {
            car.ahead->seconds = *s;
            view.cars[i - 1].behind->seconds = *s;
        }
    }
}

}  // namespace tarvella
