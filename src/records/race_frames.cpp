#include "records/race_frames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <span>
#include <utility>

#include "lib/numeric.h"
#include "lib/tyre_compounds.h"
#include "records/race_telemetry.h"

namespace tarvella {

namespace {

using numeric::clamp_to;
using numeric::round_to;

// Seconds of samples taken on each side of a stretch: enough for a sample
// before its first frame and after its last, so every frame interpolates.
constexpr double kMargin = 5.0;

std::string code_of(const timing::Session& session, const std::string& number) {
    const timing::DriverRecord* driver = session.driver_by_number(number);
    return driver && !driver->Abbreviation.empty() ? driver->Abbreviation : number;
}

// The span of session time a lap's samples cover; absent without samples.
std::optional<std::pair<double, double>> sample_span(const timing::Session& session,
                                                     std::size_t lap) {
    if (lap >= session.lap_telemetry.size() || session.lap_telemetry[lap].SessionTime.empty())
        return std::nullopt;
    const auto& t = session.lap_telemetry[lap].SessionTime;
    return std::pair{t.front(), t.back()};
}

// One car's channels over the laps that reach into [from, to], plus the lap
// before them (what a frame holds when the car sent nothing newer) and the
// lap after them: a small
// session of those laps, joined by the whole-race builder's own code so tyres
// and pit stops read the same.
std::optional<DriverTelemetry> car_channels(const timing::Session& session,
                                            const std::string& number, double from, double to) {
    timing::Session part;
    part.driver_numbers = {number};
    const auto take = [&](std::size_t lap) {
        part.laps.push_back(session.laps[lap]);
        part.lap_telemetry.push_back(session.lap_telemetry[lap]);
    };
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t before = kNone;  // the last lap wholly before the stretch
    for (const std::size_t lap : session.laps_of_driver_number(number)) {
        const auto span = sample_span(session, lap);
        if (!span)
            continue;
        if (span->second < from) {
            before = lap;
            continue;
        }
        if (span->first > to) {
            // The lap after the stretch too: a lap in the stretch is then
            // measured as the car's last only when it is, so every stretch
            // reads a car's progress alike.
            take(lap);
            break;
        }
        if (before != kNone)
            take(std::exchange(before, kNone));
        take(lap);
    }
    if (before != kNone)
        take(before);
    if (part.laps.empty())
        return std::nullopt;
    return _process_single_driver(
        DriverTask{number, &part, code_of(session, number), [](std::string_view) {}});
}

// Weather at each frame time, interpolated as the whole-race builder does;
// absent without weather.
std::optional<std::vector<WeatherSnapshot>> weather_at(const timing::Session& session,
                                                       const std::vector<double>& times) {
    if (!session.weather || session.weather->empty())
        return std::nullopt;
    const timing::WeatherTable& w = *session.weather;
    if (!std::is_sorted(w.Time.begin(), w.Time.end()))
        return std::nullopt;
    const auto channel = [&](const std::optional<std::vector<double>>& column)
        -> std::optional<std::vector<double>> {
        if (!column || column->size() != w.Time.size())
            return std::nullopt;
        return numeric::interp(times, w.Time, *column);
    };
    const auto track = channel(w.TrackTemp), air = channel(w.AirTemp),
               humidity = channel(w.Humidity), wind = channel(w.WindSpeed),
               direction = channel(w.WindDirection);
    std::optional<std::vector<double>> rain;
    if (w.Rainfall && w.Rainfall->size() == w.Time.size())
        rain = numeric::interp(times, w.Time,
                               std::vector<double>(w.Rainfall->begin(), w.Rainfall->end()));
    std::vector<WeatherSnapshot> out(times.size());
    const auto value = [](const std::optional<std::vector<double>>& c,
                          std::size_t i) -> std::optional<float> {
        if (!c)
            return std::nullopt;
        return static_cast<float>((*c)[i]);
    };
    for (std::size_t i = 0; i < times.size(); ++i) {
        out[i].track_temp = value(track, i);
        out[i].air_temp = value(air, i);
        out[i].humidity = value(humidity, i);
        out[i].wind_speed = value(wind, i);
        out[i].wind_direction = value(direction, i);
        out[i].rain_state = rain && (*rain)[i] >= 0.5 ? "RAINING" : "DRY";
    }
    return out;
}

// A lap as the timing feed tells it: when it began and, once the car crossed
// the line again, when it ended.
struct TimedLap {
    int number = 1;
    double start = 0;  // session time
    std::optional<double> end;
    float compound = 0;  // tyre compound code
    float tyre_life = 0;
};

std::vector<TimedLap> timed_laps(const timing::Session& session, const std::string& number) {
    std::vector<TimedLap> laps;
    for (const std::size_t i : session.laps_of_driver_number(number)) {
        const timing::Lap& lap = session.laps[i];
        if (!lap.LapStartTime)
            continue;
        TimedLap timed;
        timed.number = lap.LapNumber;
        timed.start = *lap.LapStartTime;
        if (lap.LapTime && *lap.LapTime > 0)
            timed.end = timed.start + *lap.LapTime;
        timed.compound = static_cast<float>(tyre_compound_code(
            lap.Compound ? std::optional<std::string_view>(*lap.Compound) : std::nullopt));
        timed.tyre_life = static_cast<float>(lap.TyreLife.value_or(0.0));
        laps.push_back(timed);
    }
    std::stable_sort(laps.begin(), laps.end(),
                     [](const TimedLap& a, const TimedLap& b) { return a.number < b.number; });
    for (std::size_t k = 0; k + 1 < laps.size(); ++k) {
        if (!laps[k].end || *laps[k].end > laps[k + 1].start)
            laps[k].end = laps[k + 1].start;  // the next lap began at the line
    }
    return laps;
}

// The lap time to spread a car's lap in progress over when the car has no
// lap of its own yet: the median of the laps completed so far.
double typical_lap_time(const std::vector<std::vector<TimedLap>>& cars) {
    std::vector<double> times;
    for (const auto& laps : cars) {
        for (const TimedLap& lap : laps) {
            if (lap.end && *lap.end > lap.start)
                times.push_back(*lap.end - lap.start);
        }
    }
    if (times.empty())
        return 90.0;
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                     times.end());
    return times[times.size() / 2];
}

// A lap in progress is never shown complete before its car reaches the line.
constexpr double kOpenLapShare = 0.99;

// Where a car is at session time t by its line crossings alone.
struct TimingPoint {
    double progress = 0;  // metres
    int lap = 1;
    double share = 0;  // of the lap driven
    const TimedLap* on = nullptr;
};

TimingPoint timing_point(const std::vector<TimedLap>& laps, double t, double lap_length,
                         double typical) {
    const auto after =
        std::upper_bound(laps.begin(), laps.end(), t,
                         [](double time, const TimedLap& lap) { return time < lap.start; });
    if (after == laps.begin()) {
        // Before its first lap: at the line it starts from.
        const int first = laps.empty() ? 1 : laps.front().number;
        return {(first - 1) * lap_length, first, 0.0, laps.empty() ? nullptr : &laps.front()};
    }
    const auto k = static_cast<std::size_t>(after - laps.begin()) - 1;
    const TimedLap& lap = laps[k];
    double share = 0;
    if (lap.end) {
        share = t >= *lap.end ? 1.0 : (t - lap.start) / std::max(*lap.end - lap.start, 1e-3);
    } else {
        const bool previous = k > 0 && laps[k - 1].end && *laps[k - 1].end > laps[k - 1].start;
        const double duration = previous ? *laps[k - 1].end - laps[k - 1].start : typical;
        share = std::min((t - lap.start) / duration, kOpenLapShare);
    }
    share = std::clamp(share, 0.0, 1.0);
    return {(lap.number - 1 + share) * lap_length, lap.number, share, &lap};
}

// What has become of each car so far, on the frames' clock: Finished from the
// line crossing at or after the chequered flag, Out (the timing feed calls
// it retired) from its last sign of life (a lap begun or ended, a gap given),
// else running for good. Places are the feed's.
std::vector<race_progress::CarOutcome> outcomes_so_far(
    const timing::Session& session, const RaceFrameBasis& basis,
    const std::vector<std::vector<TimedLap>>& cars, double typical) {
    std::optional<double> chequered;
    for (const timing::RaceControlMessage& m : session.race_control_messages) {
        if (m.Flag == "CHEQUERED" && (!chequered || m.Time < *chequered))
            chequered = m.Time;
    }
    // The leader completing the scheduled distance is the flag too: frames are
    // built as soon as the cars' samples cover them, often before the race
    // control message arrives, and built frames are not built again.
    if (session.TotalLaps && *session.TotalLaps > 0) {
        for (const std::vector<TimedLap>& laps : cars) {
            for (const TimedLap& lap : laps) {
                if (lap.number == *session.TotalLaps && lap.end &&
                    (!chequered || *lap.end < *chequered))
                    chequered = *lap.end;
            }
        }
    }
    std::vector<race_progress::CarOutcome> outcomes(basis.driver_numbers.size());
    for (std::size_t d = 0; d < outcomes.size(); ++d) {
        race_progress::CarOutcome& car = outcomes[d];
        car.end_time = car.stop_time = std::numeric_limits<double>::infinity();
        const std::string& number = basis.driver_numbers[d];
        const auto row =
            std::find_if(session.results.begin(), session.results.end(),
                         [&](const timing::ResultRow& r) { return r.DriverNumber == number; });
        if (row != session.results.end() && row->Position && *row->Position > 0)
            car.classified = *row->Position - 1;
        const std::vector<TimedLap>& laps = cars[d];
        const auto flag_lap = std::find_if(laps.begin(), laps.end(), [&](const TimedLap& lap) {
            return chequered && lap.end && *lap.end >= *chequered - DT;
        });
        if (flag_lap != laps.end()) {
            car.end_time = car.stop_time = *flag_lap->end - basis.origin;
            car.final_progress = static_cast<float>(flag_lap->number * basis.lap_length);
            continue;
        }
        if (row == session.results.end() || !race_progress::is_retirement_status(row->Status))
            continue;
        double last = -std::numeric_limits<double>::infinity();
        for (const TimedLap& lap : laps)
            last = std::max(last, lap.end.value_or(lap.start));
        const std::string code = code_of(session, number);
        for (const timing::GapSample& gap : session.gaps) {
            if (gap.Driver == code)
                last = std::max(last, gap.Time);
        }
        if (!std::isfinite(last))
            last = basis.origin;
        car.retired = true;
        car.end_time = car.stop_time = last - basis.origin;
        car.final_progress =
            static_cast<float>(timing_point(laps, last, basis.lap_length, typical).progress);
    }
    return outcomes;
}

// A finished car stays on the line where it took the chequered flag, as the
// whole-race builder holds it: its progress, lap and distance no longer move
// on while it drives its lap back to the pits (x and y do).
void hold_at_flag(DriverEntry& e, const race_progress::CarOutcome& outcome, double lap_length) {
    const double flag_lap = std::max(1.0, std::round(outcome.final_progress / lap_length));
    e.progress = outcome.final_progress;
    e.lap = clamp_to<std::int16_t>(flag_lap);
    e.dist = static_cast<float>(
        std::clamp(outcome.final_progress - (flag_lap - 1) * lap_length, 0.0, lap_length));
}

// Qualifying: each car's place in the feed's order at each of `times`, in
// basis slot order per frame (frame-major); cars the feed has not placed yet
// come after the rest.
std::vector<int> feed_places(const timing::Session& session, const RaceFrameBasis& basis,
                             const std::vector<double>& times) {
    const std::size_t n_cars = basis.codes.size();
    std::vector<int> places(times.size() * n_cars, std::numeric_limits<int>::max());
    std::vector<int> now(n_cars, std::numeric_limits<int>::max());
    std::map<DriverCode, std::size_t> slot;
    for (std::size_t d = 0; d < n_cars; ++d)
        slot.emplace(basis.codes[d], d);
    const std::vector<timing::PlaceSample>& samples = session.places;  // in time order
    std::size_t next = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        for (; next < samples.size() && samples[next].Time <= times[i]; ++next) {
            if (const auto it = slot.find(DriverCode(samples[next].Driver)); it != slot.end())
                now[it->second] = samples[next].Position;
        }
        std::copy(now.begin(), now.end(), places.begin() + static_cast<std::ptrdiff_t>(i * n_cars));
    }
    return places;
}

}  // namespace

std::optional<RaceFrameBasis> race_frame_basis(const timing::Session& session) {
    RaceFrameBasis basis;
    basis.origin = std::numeric_limits<double>::infinity();
    std::vector<DriverTelemetry> cars;
    for (const std::string& number : session.driver_numbers) {
        basis.driver_numbers.push_back(number);
        basis.codes.emplace_back(code_of(session, number));
        for (const std::size_t lap : session.laps_of_driver_number(number)) {
            if (const auto span = sample_span(session, lap))
                basis.origin = std::min(basis.origin, span->first);
        }
        if (auto car = car_channels(session, number, -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::infinity()))
            cars.push_back(std::move(*car));
    }
    if (!std::isfinite(basis.origin))
        return std::nullopt;
    basis.by_best_lap = is_qualifying(session.kind);
    std::vector<race_progress::CarSamples> samples;
    for (const auto& car : cars)
        samples.push_back({&car.data.t, &car.data.lap, &car.data.dist});
    basis.lap_length = race_progress::common_lap_length(samples);
    return basis;
}

std::optional<RaceFrameBasis> timing_frame_basis(const timing::Session& session,
                                                 double lap_length) {
    RaceFrameBasis basis;
    basis.from_timing = true;
    basis.by_best_lap = is_qualifying(session.kind);
    basis.lap_length = std::max(lap_length, 1.0);
    basis.origin = std::numeric_limits<double>::infinity();
    for (const std::string& number : session.driver_numbers) {
        basis.driver_numbers.push_back(number);
        basis.codes.emplace_back(code_of(session, number));
    }
    for (const timing::Lap& lap : session.laps) {
        if (lap.LapStartTime)
            basis.origin = std::min(basis.origin, *lap.LapStartTime);
    }
    if (!std::isfinite(basis.origin))
        return std::nullopt;
    return basis;
}

std::size_t covered_frames(const timing::Session& session, const RaceFrameBasis& basis) {
    if (basis.from_timing) {
        // The latest moment the timing feed spoke of.
        double latest = -std::numeric_limits<double>::infinity();
        for (const timing::Lap& lap : session.laps) {
            if (lap.LapStartTime)
                latest = std::max(latest, *lap.LapStartTime + lap.LapTime.value_or(0.0));
        }
        for (const timing::GapSample& gap : session.gaps)
            latest = std::max(latest, gap.Time);
        for (const timing::TrackStatusRow& row : session.track_status)
            latest = std::max(latest, row.Time);
        for (const timing::RaceControlMessage& m : session.race_control_messages)
            latest = std::max(latest, m.Time);
        if (session.weather && !session.weather->empty())
            latest = std::max(latest, session.weather->Time.back());
        if (!std::isfinite(latest) || latest < basis.origin)
            return 0;
        return static_cast<std::size_t>(std::floor((latest - basis.origin) / DT)) + 1;
    }
    double latest = -std::numeric_limits<double>::infinity();
    for (const std::string& number : basis.driver_numbers) {
        const auto laps = session.laps_of_driver_number(number);
        for (auto it = laps.rbegin(); it != laps.rend(); ++it) {
            if (const auto span = sample_span(session, *it)) {
                latest = std::max(latest, span->second);
                break;
            }
        }
    }
    if (!std::isfinite(latest) || latest < basis.origin)
        return 0;
    return static_cast<std::size_t>(std::floor((latest - basis.origin) / DT)) + 1;
}

std::vector<Frame> build_race_frames(const timing::Session& session, const RaceFrameBasis& basis,
                                     std::size_t first, std::size_t end, RaceFrameCarry& carry) {
    if (end <= first)
        return {};
    const std::size_t n_frames = end - first;
    const std::size_t n_cars = basis.driver_numbers.size();
    std::vector<double> times(n_frames);  // session time of each frame
    for (std::size_t i = 0; i < n_frames; ++i)
        times[i] = basis.origin + static_cast<double>(first + i) * DT;

    std::vector<Frame> frames(n_frames);
    for (auto& frame : frames)
        frame.drivers.resize(n_cars);
    std::vector<double> progress(n_frames * n_cars, 0.0);  // frame-major
    std::vector<std::vector<TimedLap>> crossings(n_cars);
    for (std::size_t d = 0; d < n_cars; ++d)
        crossings[d] = timed_laps(session, basis.driver_numbers[d]);
    const double typical = typical_lap_time(crossings);
    std::vector<race_progress::CarOutcome> outcomes(n_cars);
    if (basis.by_best_lap) {
        for (race_progress::CarOutcome& car : outcomes)
            car.end_time = car.stop_time = std::numeric_limits<double>::infinity();
    } else {
        outcomes = outcomes_so_far(session, basis, crossings, typical);
    }
    for (std::size_t d = 0; d < n_cars; ++d) {
        if (basis.from_timing) {
            // A car that has finished or is out stays where it was then (at
            // the line, not on the lap it began there).
            const double until = std::nextafter(basis.origin + outcomes[d].end_time, 0.0);
            for (std::size_t i = 0; i < n_frames; ++i) {
                const TimingPoint at = timing_point(crossings[d], std::min(times[i], until),
                                                    basis.lap_length, typical);
                DriverEntry& e = frames[i].drivers[d];
                e.code = basis.codes[d];
                e.progress = static_cast<float>(at.progress);
                progress[i * n_cars + d] = at.progress;
                e.dist = static_cast<float>(at.share * basis.lap_length);
                e.rel_dist = static_cast<float>(round_to(at.share, 1e4));
                e.lap = clamp_to<std::int16_t>(at.lap);
                if (at.on) {
                    e.tyre = at.on->compound;
                    e.tyre_life = at.on->tyre_life;
                }
            }
            continue;
        }
        const auto car = car_channels(session, basis.driver_numbers[d], times.front() - kMargin,
                                      times.back() + kMargin);
        if (!car) {
            // Nothing yet: the car waits at the start, behind everyone.
            for (auto& frame : frames)
                frame.drivers[d].code = basis.codes[d];
            continue;
        }
        const DriverChannels& data = car->data;
        const auto sample_progress = race_progress::sample_progress(
            {&data.t, &data.lap, &data.dist}, basis.lap_length, false);
        const auto at = [&](const std::vector<double>& channel) {
            return numeric::interp(times, data.t, channel);
        };
        const auto x = at(data.x), y = at(data.y), rel = at(data.rel_dist), tyre = at(data.tyre),
                   life = at(data.tyre_life), speed = at(data.speed), gear = at(data.gear),
                   drs = at(data.drs), throttle = at(data.throttle), brake = at(data.brake),
                   prog = at(sample_progress), lap = at(data.lap);
        const int first_lap = clamp_to<int>(*std::min_element(data.lap.begin(), data.lap.end()));
        for (std::size_t i = 0; i < n_frames; ++i) {
            DriverEntry& e = frames[i].drivers[d];
            e.code = basis.codes[d];
            e.x = static_cast<float>(x[i]);
            e.y = static_cast<float>(y[i]);
            const auto position =
                race_progress::lap_position(prog[i], basis.lap_length, first_lap, car->max_lap);
            e.progress = static_cast<float>(prog[i]);
            progress[i * n_cars + d] = prog[i];
            e.dist = static_cast<float>(position.dist);
            e.rel_dist = static_cast<float>(round_to(rel[i], 1e4));
            e.tyre = static_cast<float>(tyre[i]);
            e.tyre_life = static_cast<float>(life[i]);
            e.speed = static_cast<float>(speed[i]);
            e.throttle = static_cast<float>(throttle[i]);
            e.brake = static_cast<float>(brake[i]);
            e.lap = clamp_to<std::int16_t>(std::max<double>(position.lap, std::nearbyint(lap[i])));
            e.gear = clamp_to<std::uint8_t>(std::trunc(gear[i]));
            e.drs = clamp_to<std::uint8_t>(std::trunc(drs[i]));
        }
    }

    const auto weather = weather_at(session, times);
    const std::vector<int> places =
        basis.by_best_lap ? feed_places(session, basis, times) : std::vector<int>{};
    std::vector<DriverEntry> unsorted(n_cars);
    for (std::size_t i = 0; i < n_frames; ++i) {
        Frame& frame = frames[i];
        frame.t = round_to(static_cast<double>(first + i) * DT, 1e3);
        if (weather)
            frame.weather = (*weather)[i];
        std::copy(frame.drivers.begin(), frame.drivers.end(), unsorted.begin());
        if (basis.by_best_lap) {
            const int* place = places.data() + i * n_cars;
            carry.order.resize(n_cars);
            std::iota(carry.order.begin(), carry.order.end(), std::size_t{0});
            std::stable_sort(carry.order.begin(), carry.order.end(),
                             [&](std::size_t a, std::size_t b) { return place[a] < place[b]; });
            carry.states.assign(n_cars, CarState::Running);
        } else {
            race_progress::order_frame(
                frame.t, std::span<const double>(progress).subspan(i * n_cars, n_cars), outcomes,
                carry.order, carry.states, &carry.passes);
        }
        for (std::size_t p = 0; p < n_cars; ++p) {
            DriverEntry& e = frame.drivers[p];
            e = unsorted[carry.order[p]];
            e.state = carry.states[carry.order[p]];
            if (e.state == CarState::Finished)
                hold_at_flag(e, outcomes[carry.order[p]], basis.lap_length);
            e.position = clamp_to<std::uint8_t>(static_cast<double>(p + 1));
        }
        frame.lap = n_cars > 0 ? frame.drivers.front().lap : 0;
    }
    return frames;
}

void refresh_race_record_tables(const timing::Session& session, const RaceFrameBasis& basis,
                                RaceRecord& record) {
    record.driver_colors = get_driver_colors(session, [](std::string_view) {});
    record.track_statuses.clear();
    for (const auto& row : session.track_status) {
        TrackStatusRecord status{row.Status, row.Time - basis.origin, std::nullopt};
        if (!record.track_statuses.empty())
            record.track_statuses.back().end_time = status.start_time;
        record.track_statuses.push_back(std::move(status));
    }
    record.race_control_messages.clear();
    for (const timing::RaceControlMessage& m : session.race_control_messages)
        record.race_control_messages.push_back(
            {m.Time - basis.origin, m.Lap, m.Category, m.Message, m.Flag});
    std::stable_sort(
        record.race_control_messages.begin(), record.race_control_messages.end(),
        [](const RaceControlRecord& a, const RaceControlRecord& b) { return a.time < b.time; });
    int most_laps = 0;
    record.max_tyre_life.clear();
    for (const timing::Lap& lap : session.laps) {
        most_laps = std::max(most_laps, lap.LapNumber);
        const int compound = tyre_compound_code(
            lap.Compound ? std::optional<std::string_view>(*lap.Compound) : std::nullopt);
        const int life = clamp_to<int>(std::trunc(lap.TyreLife.value_or(1.0)));
        int& longest = record.max_tyre_life[compound];
        longest = std::max({longest, life, 1});
    }
    // Qualifying has no distance: no "Lap n/N" to show.
    record.total_laps = basis.by_best_lap ? 0 : session.TotalLaps.value_or(most_laps);
    record.lap_length = basis.lap_length;
    record.lap_summary.session_time_origin = basis.origin;
}

}  // namespace tarvella
