/*
 * Folds a race's frames, one call to extend per frame in order, into a compact history:
 * frame-indexed events (leader lap changes, retirements, pit stops, position changes), a running
 * leader progress and the fastest lap. Each car's CarHistory keeps its previous frame's values,
 * which the next frame is compared against; time_lap uses them to time laps between interpolated
 * line crossings. write_race_history and read_race_history must keep the same field order. The
 * reader rejects bad flags, long codes, unknown states and event frames outside the scanned ones.
 */
#include "records/race_history.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "records/computed_data_container.h"
#include "records/race_record.h"

namespace tarvella {

namespace {

using container::MalformedPayload;
using container::PayloadReader;
using container::PayloadWriter;

// Tyre age drops by more than this between two frames only at a tyre change
// (the age is interpolated between samples, so a change spans a few frames).
constexpr float kTyreChangeDrop = 0.5F;  // laps

// The state is kept as a byte so it can be written as one; read_race_history rejects any byte
// above Out.
CarState state_of(const CarHistory& car) {
    return static_cast<CarState>(car.state);
}

// The fastest lap's part of the scan for one car already seen (the rules of
// find_fastest_lap in replay/race_result.h).
void time_lap(RaceHistory& history, CarHistory& last, const DriverEntry& e, double t,
              double length) {
    // Without a lap length there is no line to interpolate, so the car's last crossing is left as
    // it was.
    if (length <= 0)
        return;
    // Taking the flag means turning Finished in this frame after running in the last one.
    const bool took_flag = e.state == CarState::Finished && state_of(last) == CarState::Running;
    // A lap is timed only from a running car that has begun lap 1 and now either starts the next
    // lap or takes the flag.
    if (last.lap >= 1 && state_of(last) == CarState::Running &&
        ((e.state == CarState::Running && e.lap == last.lap + 1) || took_flag)) {
        double crossed = t;
        if (took_flag) {
            // A finished car's progress stops at the line: reach it at the
            // last speed seen.
            const double mps = double(last.speed) / 3.6;
            // Below 1 m/s the reach time is unreliable and the crossing stays at t. At 180 km/h
            // (50 m/s) with 50 m to go, the line is reached 1 s after last.t, clamped within the
            // two frames.
            if (mps > 1)
                crossed = std::clamp(last.t + (e.progress - last.progress) / mps, last.t, t);
        } else {
            // The line lies at (lap - 1) lap lengths of progress.
            const double line = (e.lap - 1) * length;
            const double span = double(e.progress) - double(last.progress);
            // No forward movement puts the crossing at this frame's time.
            const double share =
                span > 0 ? std::clamp((line - last.progress) / span, 0.0, 1.0) : 1.0;
            crossed = last.t + share * (t - last.t);
        }
        // The first crossing seen only starts the clock; a lap time needs two crossings.
        if (last.crossed) {
            const double seconds = crossed - *last.crossed;
            // A tie keeps the earlier holder, and the lap credited is the one just completed.
            if (seconds > 0 && (!history.fastest_code || seconds < history.fastest_seconds)) {
                history.fastest_code = last.code;
                history.fastest_lap = last.lap;
                history.fastest_seconds = seconds;
            }
        }
        // This crossing starts the next lap's time.
        last.crossed = crossed;
    } else if (e.lap != last.lap) {
        last.crossed.reset();  // a jump in the data: no lap to time
    }
}

// read_code rejects longer codes as malformed.
constexpr std::size_t kMaxCode = 16;  // bytes; a code is three letters

// The raw bits are stored, so read_f32 gives back the exact float.
void write_f32(PayloadWriter& w, float v) {
    w.u32(std::bit_cast<std::uint32_t>(v));
}

float read_f32(PayloadReader& r) {
    return std::bit_cast<float>(r.u32());
}

bool read_flag(PayloadReader& r) {
    const std::uint8_t v = r.u8();
    if (v > 1)
        throw MalformedPayload("race history: bad flag");
    return v == 1;
}

std::string read_code(PayloadReader& r) {
    std::string code = r.str();
    if (code.size() > kMaxCode)
        throw MalformedPayload("race history: a driver code of " + std::to_string(code.size()) +
                               " bytes");
    return code;
}

// The value is written even when absent, so each optional takes a fixed 5 bytes, which the
// readers' smallest item sizes count on.
void write_optional_int(PayloadWriter& w, const std::optional<int>& v) {
    w.u8(v ? 1 : 0);
    w.i32(v.value_or(0));
}

std::optional<int> read_optional_int(PayloadReader& r) {
    // The value is read whether or not it is present, to consume its 4 bytes.
    const bool has = read_flag(r);
    const std::int32_t v = r.i32();
    return has ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

// Every field here has its counterpart in read_race_history in the same order.
void write_race_history(PayloadWriter& w, const RaceHistory& h) {
    w.i32(h.frames);
    w.u8(h.has_weather ? 1 : 0);
    w.u32(PayloadWriter::checked_u32(h.leader_laps.size(), "leader laps"));
    for (const auto& c : h.leader_laps) {
        w.i32(c.frame);
        w.i32(c.lap);
    }
    w.u32(PayloadWriter::checked_u32(h.retirements.size(), "retirements"));
    for (const auto& e : h.retirements) {
        w.i32(e.frame);
        w.str(e.code);
        w.i32(e.car_lap);
        w.u8(e.first ? 1 : 0);
        w.u8(e.moment ? 1 : 0);
    }
    w.u32(PayloadWriter::checked_u32(h.pit_stops.size(), "pit stops"));
    for (const auto& e : h.pit_stops) {
        w.i32(e.frame);
        w.str(e.code);
        write_optional_int(w, e.compound);
    }
    w.u32(PayloadWriter::checked_u32(h.position_changes.size(), "position changes"));
    for (const auto& e : h.position_changes) {
        w.i32(e.frame);
        w.str(e.code);
        w.i32(e.from);
        w.i32(e.to);
    }
    w.u32(PayloadWriter::checked_u32(h.leader_progress.size(), "leader progress"));
    for (const float p : h.leader_progress)
        write_f32(w, p);
    w.u8(h.fastest_code ? 1 : 0);
    // An absent fastest code is written as an empty string, keeping the layout fixed.
    w.str(h.fastest_code.value_or(""));
    w.i32(h.fastest_lap);
    w.f64(h.fastest_seconds);
    w.u32(PayloadWriter::checked_u32(h.cars.size(), "history cars"));
    for (const CarHistory& c : h.cars) {
        w.str(c.code);
        write_optional_int(w, c.finished);
        write_optional_int(w, c.out);
        w.u8(c.state);
        w.i32(c.position);
        write_f32(w, c.tyre_life);
        w.u8(c.changing_tyres ? 1 : 0);
        w.i32(c.lap);
        write_f32(w, c.progress);
        write_f32(w, c.speed);
        w.f64(c.t);
        w.u8(c.crossed ? 1 : 0);
        w.f64(c.crossed.value_or(0));
    }
}

RaceHistory read_race_history(PayloadReader& r) {
    RaceHistory h;
    h.frames = r.i32();
    h.has_weather = read_flag(r);
    // Each count is bounded by the bytes left, each item by its smallest size.
    const std::uint32_t laps = r.count(8, "leader laps");
    for (std::uint32_t i = 0; i < laps; ++i) {
        LeaderLapChange& c = h.leader_laps.emplace_back();
        c.frame = r.i32();
        c.lap = r.i32();
    }
    const std::uint32_t retirements = r.count(4 + 4 + 4 + 2, "retirements");
    for (std::uint32_t i = 0; i < retirements; ++i) {
        RetirementEvent& e = h.retirements.emplace_back();
        e.frame = r.i32();
        e.code = read_code(r);
        e.car_lap = r.i32();
        e.first = read_flag(r);
        e.moment = read_flag(r);
    }
    const std::uint32_t stops = r.count(4 + 4 + 5, "pit stops");
    for (std::uint32_t i = 0; i < stops; ++i) {
        PitStopEvent& e = h.pit_stops.emplace_back();
        e.frame = r.i32();
        e.code = read_code(r);
        e.compound = read_optional_int(r);
    }
    const std::uint32_t changes = r.count(4 + 4 + 8, "position changes");
    for (std::uint32_t i = 0; i < changes; ++i) {
        PositionChangeEvent& e = h.position_changes.emplace_back();
        e.frame = r.i32();
        e.code = read_code(r);
        e.from = r.i32();
        e.to = r.i32();
    }
    const std::uint32_t progress = r.count(4, "leader progress");
    h.leader_progress.reserve(progress);
    for (std::uint32_t i = 0; i < progress; ++i)
        h.leader_progress.push_back(read_f32(r));
    const bool fastest = read_flag(r);
    // The code is read even when absent, to consume its bytes.
    std::string code = read_code(r);
    if (fastest)
        h.fastest_code = std::move(code);
    h.fastest_lap = r.i32();
    h.fastest_seconds = r.f64();
    const std::uint32_t cars =
        r.count(4 + 5 + 5 + 1 + 4 + 4 + 1 + 4 + 4 + 4 + 8 + 9, "history cars");
    for (std::uint32_t i = 0; i < cars; ++i) {
        CarHistory& c = h.cars.emplace_back();
        c.code = read_code(r);
        c.finished = read_optional_int(r);
        c.out = read_optional_int(r);
        c.state = r.u8();
        // A state above Out is rejected before it can be cast to CarState.
        if (c.state > static_cast<std::uint8_t>(CarState::Out))
            throw MalformedPayload("race history: bad car state");
        c.position = r.i32();
        c.tyre_life = read_f32(r);
        c.changing_tyres = read_flag(r);
        c.lap = r.i32();
        c.progress = read_f32(r);
        c.speed = read_f32(r);
        c.t = r.f64();
        const bool crossed = read_flag(r);
        // The crossing time is always stored, so it is read even when unset.
        const double at = r.f64();
        if (crossed)
            c.crossed = at;
    }
    // Checked once everything is read, since it needs the frame count and all events together.
    if (!race_history_consistent(h))
        throw MalformedPayload("race history: frames outside the scanned ones");
    return h;
}

// A history holds together when it has one leader progress per frame and every event frame and
// each car's finished or out frame lies in [0, frames); with 10 frames, frame 10 fails.
bool race_history_consistent(const RaceHistory& h) {
    const auto inside = [&](int frame) { return frame >= 0 && frame < h.frames; };
    const auto inside_optional = [&](const std::optional<int>& f) { return !f || inside(*f); };
    if (h.frames < 0 || h.leader_progress.size() != static_cast<std::size_t>(h.frames))
        return false;
    return std::all_of(h.leader_laps.begin(), h.leader_laps.end(),
                       [&](const auto& e) { return inside(e.frame); }) &&
           std::all_of(h.retirements.begin(), h.retirements.end(),
                       [&](const auto& e) { return inside(e.frame); }) &&
           std::all_of(h.pit_stops.begin(), h.pit_stops.end(),
                       [&](const auto& e) { return inside(e.frame); }) &&
           std::all_of(h.position_changes.begin(), h.position_changes.end(),
                       [&](const auto& e) { return inside(e.frame); }) &&
           std::all_of(h.cars.begin(), h.cars.end(), [&](const CarHistory& c) {
               return inside_optional(c.finished) && inside_optional(c.out);
           });
}

void RaceHistory::extend(const Frame& frame, double lap_length) {
    // This frame's index; frames already counts it afterwards.
    const int number = frames++;
    // Stays true once any frame carries weather.
    has_weather = has_weather || frame.weather.has_value();
    const int lap = leader_lap(frame);
    // Only changes are kept: leader laps 1, 1, 2 over frames 0 to 2 store (0, 1) and (2, 2).
    if (leader_laps.empty() || leader_laps.back().lap != lap)
        leader_laps.push_back({number, lap});
    // A running maximum of the first entry's progress (frames are in running order), so it never
    // falls; an empty frame repeats the last value, or 0.
    float most = leader_progress.empty() ? 0.0F : leader_progress.back();
    if (!frame.drivers.empty())
        most = std::max(most, frame.drivers.front().progress);
    leader_progress.push_back(most);

    for (const DriverEntry& e : frame.drivers) {
        const std::string_view code = e.code.view();
        // Cars are found by code; a new code is appended, so cars keep the order of first
        // appearance.
        auto it = std::find_if(cars.begin(), cars.end(),
                               [&](const CarHistory& c) { return c.code == code; });
        const bool seen = it != cars.end();
        if (!seen) {
            it = cars.insert(cars.end(), CarHistory{});
            it->code = std::string(code);
        }
        CarHistory& car = *it;
        // Set once, at the first frame the car is Finished.
        if (e.state == CarState::Finished && !car.finished)
            car.finished = number;
        // Only an entry into Out counts. A car first seen already Out gives a retirement marked
        // first but not a moment; a car that comes back and goes Out again gives a moment not
        // marked first.
        if (e.state == CarState::Out && (!seen || state_of(car) != CarState::Out)) {
            const bool first = !car.out;
            if (first)
                car.out = number;
            // Counted once per car for the progress bar, once per stop for
            // the moments.
            const bool moment = seen;
            if (first || moment)
                retirements.push_back({number, car.code, e.lap, first, moment});
        }
        // Changes need the previous frame's values, so a car's first frame only records them.
        if (seen) {
            const bool running = e.state == CarState::Running && state_of(car) == CarState::Running;
            // With a kTyreChangeDrop of 0.5, tyre life going from 20.0 to 19.3 laps is a drop;
            // both frames must be Running.
            const bool dropping = running && e.tyre_life < car.tyre_life - kTyreChangeDrop;
            // A change spans several frames, so the stop is recorded on its first dropping frame,
            // compound not yet known.
            if (dropping && !car.changing_tyres)
                pit_stops.push_back({number, car.code, std::nullopt});
            // The new compound is known once the change is over (the
            // compound value is blended across it).
            if (!dropping && car.changing_tyres && std::isfinite(e.tyre)) {
                // The car's latest stop is the one this change opened.
                for (auto p = pit_stops.rbegin(); p != pit_stops.rend(); ++p) {
                    if (p->code == car.code) {
                        p->compound = static_cast<int>(std::lround(e.tyre));
                        break;
                    }
                }
            }
            // Only between two running frames and to a real position (above 0).
            if (running && e.position != car.position && e.position > 0)
                position_changes.push_back({number, car.code, car.position, e.position});
            car.changing_tyres = dropping;
            // Runs before the values below are overwritten, since it compares against the previous
            // frame and writes only the crossing.
            time_lap(*this, car, e, frame.t, lap_length);
        }
        // Every car's values are replaced, new or seen, for the next frame to compare against.
        car.position = e.position;
        car.state = static_cast<std::uint8_t>(e.state);
        car.tyre_life = e.tyre_life;
        car.lap = e.lap;
        car.progress = e.progress;
        car.speed = e.speed;
        car.t = frame.t;
    }
}

int RaceHistory::leader_lap_at(int frame) const {
    // leader_laps is sorted by frame because extend appends increasing indices. With changes (0,
    // 1) and (40, 2), frame 39 gives lap 1 and frame 40 gives lap 2; before the first change, or
    // with none, lap 1.
    const auto it =
        std::upper_bound(leader_laps.begin(), leader_laps.end(), frame,
                         [](int f, const LeaderLapChange& change) { return f < change.frame; });
    return it == leader_laps.begin() ? 1 : std::prev(it)->lap;
}

std::optional<int> RaceHistory::first_frame_of_lap(int lap) const {
    // The first change reaching the lap or beyond, so a lap the leader skipped maps to the next
    // one's first frame; absent if not yet reached.
    for (const LeaderLapChange& change : leader_laps) {
        if (change.lap >= lap)
            return change.frame;
    }
    return std::nullopt;
}

// The pointer is into cars, which extend may reallocate when a new car appears; null for a code
// never seen.
const CarHistory* RaceHistory::car(std::string_view code) const {
    for (const CarHistory& c : cars) {
        if (c.code == code)
            return &c;
    }
    return nullptr;
}

}  // namespace tarvella
