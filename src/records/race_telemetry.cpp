#include "records/race_telemetry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <numeric>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "lib/numeric.h"
#include "lib/reporter.h"
#include "lib/thread_pool.h"
#include "lib/tyre_compounds.h"
#include "records/race_progress.h"
#include "records/race_record_file.h"
#include "records/tower_table_build.h"

namespace tarvella {
namespace fs = std::filesystem;

std::map<std::string, Rgb> get_driver_colors(const timing::Session& session,
                                             const Reporter& report) {
    auto hex_pair = [](std::string_view hex, std::size_t at) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + 2; ++i) {
            const char c = hex[i];
            int digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return std::nullopt;
            }
            value = value * 16 + digit;
        }
        return value;
    };

    std::map<std::string, Rgb> colors;
    for (const auto& driver : session.drivers) {
        std::string_view hex =
            driver.TeamColor ? std::string_view(*driver.TeamColor) : std::string_view();
        while (!hex.empty() && hex.front() == '#')
            hex.remove_prefix(1);
        std::optional<int> r, g, b;
        if (hex.size() >= 6) {
            r = hex_pair(hex, 0);
            g = hex_pair(hex, 2);
            b = hex_pair(hex, 4);
        }
        if (!r || !g || !b) {
            // A car without a usable colour is still drawn, in white.
            report_line(report, "Driver colour of " + driver.Abbreviation + " is not #RRGGBB (" +
                                    driver.TeamColor.value_or("missing") + "); using white.");
            colors[driver.Abbreviation] = Rgb{255, 255, 255};
            continue;
        }
        colors[driver.Abbreviation] = Rgb{*r, *g, *b};
    }
    return colors;
}

double get_circuit_rotation(const timing::Session& session) {
    return session.circuit_info.rotation;
}

// ---------------------------------------------------------------- per driver

std::optional<DriverTelemetry> _process_single_driver(const DriverTask& task) {
    const timing::Session& session = *task.session;
    report_line(task.report, "Getting telemetry for driver: " + task.driver_code);

    std::vector<std::size_t> laps;
    for (std::size_t i = 0; i < session.laps.size(); ++i) {
        if (session.laps[i].DriverNumber == task.driver_number)
            laps.push_back(i);
    }
    if (laps.empty())
        return std::nullopt;

    DriverTelemetry result;
    result.code = task.driver_code;
    result.max_lap = session.laps[laps.front()].LapNumber;
    for (const auto i : laps)
        result.max_lap = std::max(result.max_lap, session.laps[i].LapNumber);

    // Each lap's samples: the session's, or made for this join when the
    // session makes them on first read (then not kept by it: the joined
    // copy is the one the build needs).
    std::vector<timing::Telemetry> made;
    made.reserve(laps.size());
    std::vector<const timing::Telemetry*> samples_of(laps.size(), nullptr);
    for (std::size_t k = 0; k < laps.size(); ++k) {
        const std::size_t i = laps[k];
        if (i >= session.lap_telemetry.size())
            continue;
        if (auto fresh = session.lap_telemetry.make_unkept(i))
            samples_of[k] = &made.emplace_back(std::move(*fresh));
        else
            samples_of[k] = &session.lap_telemetry[i];
    }

    DriverChannels joined;
    std::size_t total = 0;
    for (const timing::Telemetry* samples : samples_of) {
        if (samples)
            total += samples->size();
    }
    for (auto* channel : {&joined.t, &joined.x, &joined.y, &joined.dist, &joined.rel_dist,
                          &joined.lap, &joined.tyre, &joined.tyre_life, &joined.speed, &joined.gear,
                          &joined.drs, &joined.throttle, &joined.brake}) {
        channel->reserve(total);
    }
    const auto compound_of = [](const timing::Lap& lap) {
        return static_cast<double>(tyre_compound_code(
            lap.Compound ? std::optional<std::string_view>(*lap.Compound) : std::nullopt));
    };
    for (std::size_t k = 0; k < laps.size(); ++k) {
        const std::size_t i = laps[k];
        const timing::Lap& lap = session.laps[i];
        const double compound = compound_of(lap);
        const double tyre_life = lap.TyreLife.value_or(0.0);
        // The tyres of the next lap are fitted in the pit stop that ends this
        // one: from the pit entry on, the samples carry them.
        const timing::Lap* after_pit =
            lap.PitInTime && k + 1 < laps.size() ? &session.laps[laps[k + 1]] : nullptr;
        if (!samples_of[k])
            continue;
        const timing::Telemetry& tel = *samples_of[k];
        if (tel.empty())
            continue;
        const std::size_t n = tel.size();
        const bool consistent =
            tel.X.size() == n && tel.Y.size() == n && tel.Distance.size() == n &&
            tel.RelativeDistance.size() == n && tel.Speed.size() == n && tel.nGear.size() == n &&
            tel.Throttle.size() == n && tel.Brake.size() == n && (!tel.DRS || tel.DRS->size() == n);
        if (!consistent) {
            report_line(task.report, "Skipping lap " + std::to_string(lap.LapNumber) +
                                         " of driver " + task.driver_code +
                                         ": its telemetry columns have different lengths");
            continue;
        }
        auto append = [](std::vector<double>& to, const std::vector<double>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        append(joined.t, tel.SessionTime);
        append(joined.x, tel.X);
        append(joined.y, tel.Y);
        append(joined.dist, tel.Distance);
        append(joined.rel_dist, tel.RelativeDistance);
        append(joined.speed, tel.Speed);
        append(joined.gear, tel.nGear);
        if (tel.DRS) {
            append(joined.drs, *tel.DRS);
        } else {
            joined.drs.insert(joined.drs.end(), n, 0.0);
        }
        append(joined.throttle, tel.Throttle);
        append(joined.brake, tel.Brake);
        joined.lap.insert(joined.lap.end(), n, static_cast<double>(lap.LapNumber));
        const std::size_t in_pit =
            after_pit
                ? static_cast<std::size_t>(std::lower_bound(tel.SessionTime.begin(),
                                                            tel.SessionTime.end(), *lap.PitInTime) -
                                           tel.SessionTime.begin())
                : n;
        joined.tyre.insert(joined.tyre.end(), in_pit, compound);
        joined.tyre_life.insert(joined.tyre_life.end(), in_pit, tyre_life);
        if (after_pit) {
            joined.tyre.insert(joined.tyre.end(), n - in_pit, compound_of(*after_pit));
            joined.tyre_life.insert(joined.tyre_life.end(), n - in_pit,
                                    after_pit->TyreLife.value_or(0.0));
        }
    }
    if (joined.t.empty())
        return std::nullopt;

    // All thirteen channels sorted together by t (stable: equal times keep
    // lap order).
    std::vector<double>* channels[] = {&joined.x,         &joined.y,        &joined.dist,
                                       &joined.rel_dist,  &joined.lap,      &joined.tyre,
                                       &joined.tyre_life, &joined.speed,    &joined.gear,
                                       &joined.drs,       &joined.throttle, &joined.brake};
    if (!std::is_sorted(joined.t.begin(), joined.t.end())) {
        std::vector<std::size_t> order(joined.t.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return joined.t[a] < joined.t[b]; });
        auto permute = [&](std::vector<double>& v) {
            std::vector<double> sorted(v.size());
            for (std::size_t k = 0; k < order.size(); ++k)
                sorted[k] = v[order[k]];
            v.swap(sorted);
        };
        permute(joined.t);
        for (auto* channel : channels)
            permute(*channel);
    }

    result.t_min = joined.t.front();
    result.t_max = joined.t.back();
    result.data = std::move(joined);
    report_line(task.report, "Completed telemetry for driver: " + task.driver_code);
    return result;
}

// ---------------------------------------------------------------- building

namespace {

using numeric::clamp_to;
using numeric::round_to;

// Where one frame time falls among a car's sample times, found as
// numeric::interp finds it: before the first or after the last sample the end
// value is held, else the value is interpolated between samples j and j + 1.
class FrameSampler {
  public:
    // `from` is where an earlier seek of this car left off (0 at the start):
    // the sample index only moves forward, so starting there finds what a
    // seek through every frame before would have found.
    explicit FrameSampler(const std::vector<double>& t, std::size_t from = 0) : t_(t), j_(from) {}

    // Frame times must come in ascending order.
    void seek(double frame_time) {
        if (frame_time <= t_.front()) {
            j_ = 0;
            hold_ = true;
            return;
        }
        if (frame_time >= t_.back()) {
            j_ = t_.size() - 1;
            hold_ = true;
            return;
        }
        hold_ = false;
        while (j_ + 1 < t_.size() && t_[j_ + 1] <= frame_time)
            ++j_;
        const double x0 = t_[j_], x1 = t_[j_ + 1];
        w_ = x1 > x0 ? (frame_time - x0) / (x1 - x0) : 0.0;
    }

    std::size_t sample_index() const { return j_; }

    double operator()(const std::vector<double>& values) const {
        if (hold_)
            return values[j_];
        return values[j_] + w_ * (values[j_ + 1] - values[j_]);
    }

  private:
    const std::vector<double>& t_;
    std::size_t j_ = 0;
    double w_ = 0;
    bool hold_ = true;
};

// Frames are resampled in blocks of this many frames, one pool task a block,
// every car of a frame by the same task: the block's entries (~1 MB) stay in
// cache while each car is written, and two workers never write into the same
// frame (neighbouring entries share cache lines).
constexpr std::size_t kFramesPerBlock = 1024;

// Frame i's time on the common clock, i x DT seconds after the earliest
// sample (unrounded: the frame's own `t` is this rounded to milliseconds).
double clock_time(std::size_t i) {
    return static_cast<double>(i) * DT;
}

// One car, made ready for resampling: its samples on the frames' clock, its
// progress at every sample, and where each block of frames starts among its
// samples.
struct CarTrack {
    const DriverChannels* data = nullptr;
    std::vector<double> sample_progress;   // metres, at every sample
    std::vector<std::size_t> block_start;  // sample index at each block's first frame
    DriverCode code;
    int first_lap = 0;
    int last_lap = 0;
};

// Puts one car's samples on the frames' clock and fills in where it stops.
// Tasks for different cars touch different cars and outcomes only.
CarTrack prepare_car(DriverTelemetry& driver, const race_progress::CarSamples& samples,
                     std::size_t n_frames, double origin, double lap_length,
                     race_progress::CarOutcome& outcome) {
    DriverChannels& data = driver.data;
    for (auto& t : data.t)
        t -= origin;  // already sorted by t
    CarTrack car;
    car.data = &data;
    car.sample_progress = race_progress::sample_progress(samples, lap_length, !outcome.retired);
    const std::vector<double>& progress = car.sample_progress;
    outcome.final_progress = static_cast<float>(progress.back());
    // A retired car stops where its progress last grew by more than a metre.
    const auto stopped = std::lower_bound(progress.begin(), progress.end(), progress.back() - 1.0);
    outcome.stop_time = data.t[static_cast<std::size_t>(stopped - progress.begin())];
    car.first_lap =
        clamp_to<int>(std::nearbyint(*std::min_element(data.lap.begin(), data.lap.end())));
    car.last_lap = driver.max_lap;
    car.code = DriverCode(driver.code);
    FrameSampler at(data.t);
    for (std::size_t first = 0; first < n_frames; first += kFramesPerBlock) {
        at.seek(clock_time(first));
        car.block_start.push_back(at.sample_index());
    }
    return car;
}

// Longest tyre life seen per compound value (exactly as resampled), of one car.
using LongestStints = std::unordered_map<double, double>;

// Resamples every car onto the frames of one block (`frames`, the block's
// own, from its first frame on), into slot d of each frame for car d, and
// the unrounded progress into exact_progress (the block's frames one after
// the other, n_drivers values each). Returns each car's longest tyre life
// per compound value within the block.
std::vector<LongestStints> resample_block(std::size_t block, const std::vector<CarTrack>& cars,
                                          std::size_t n_frames, double lap_length,
                                          std::vector<Frame>& frames,
                                          std::span<double> exact_progress) {
    const std::size_t n_drivers = cars.size();
    const std::size_t first = block * kFramesPerBlock;
    const std::size_t end = std::min(n_frames, first + kFramesPerBlock);
    std::vector<LongestStints> longest(n_drivers);
    for (std::size_t d = 0; d < n_drivers; ++d) {
        const CarTrack& car = cars[d];
        const DriverChannels& data = *car.data;
        // Consecutive frames mostly share the compound value, so a run is
        // folded in before it meets the map.
        std::optional<std::pair<double, double>> run;  // compound value, longest life in the run
        const auto fold_run = [&] {
            if (!run)
                return;
            auto [it, inserted] = longest[d].try_emplace(run->first, run->second);
            if (!inserted)
                it->second = std::max(it->second, run->second);
        };

        FrameSampler at(data.t, car.block_start[block]);
        for (std::size_t i = first; i < end; ++i) {
            at.seek(clock_time(i));
            const double progress = at(car.sample_progress);
            const double tyre = at(data.tyre);
            const double tyre_life = at(data.tyre_life);
            if (!std::isnan(tyre) && !std::isnan(tyre_life)) {
                if (run && run->first == tyre) {
                    run->second = std::max(run->second, tyre_life);
                } else {
                    fold_run();
                    run.emplace(tyre, tyre_life);
                }
            }

            DriverEntry& e = frames[i - first].drivers[d];
            e.code = car.code;
            e.x = static_cast<float>(at(data.x));
            e.y = static_cast<float>(at(data.y));
            const auto position =
                race_progress::lap_position(progress, lap_length, car.first_lap, car.last_lap);
            e.progress = static_cast<float>(progress);
            exact_progress[(i - first) * n_drivers + d] = progress;
            e.dist = static_cast<float>(position.dist);
            e.rel_dist = static_cast<float>(round_to(at(data.rel_dist), 1e4));
            e.tyre = static_cast<float>(tyre);
            e.tyre_life = static_cast<float>(tyre_life);
            e.speed = static_cast<float>(at(data.speed));
            e.throttle = static_cast<float>(at(data.throttle));
            e.brake = static_cast<float>(at(data.brake));
            e.lap = clamp_to<std::int16_t>(position.lap);
            e.gear = clamp_to<std::uint8_t>(std::trunc(at(data.gear)));
            e.drs = clamp_to<std::uint8_t>(std::trunc(at(data.drs)));
        }
        fold_run();
    }
    return longest;
}

// Longest stint per compound over all cars, in whole laps, at least 1 lap:
// per car the longest life of each compound value, then whole laps by
// compound code.
std::map<int, int> max_tyre_life(const std::vector<std::vector<LongestStints>>& blocks,
                                 std::size_t n_drivers) {
    std::map<int, int> result;
    for (std::size_t d = 0; d < n_drivers; ++d) {
        LongestStints longest;
        for (const auto& block : blocks) {
            for (const auto& [v, life] : block[d]) {
                auto [it, inserted] = longest.try_emplace(v, life);
                if (!inserted)
                    it->second = std::max(it->second, life);
            }
        }
        std::map<int, int> whole_lives;
        for (const auto& [v, life] : longest) {
            const int compound = clamp_to<int>(std::trunc(v));
            const int whole_life = clamp_to<int>(std::trunc(life));
            const auto [it, inserted] = whole_lives.try_emplace(compound, whole_life);
            if (!inserted)
                it->second = std::max(it->second, whole_life);
        }
        for (const auto& [compound, whole_life] : whole_lives) {
            const auto existing = result.find(compound);
            const int floor = existing != result.end() ? existing->second : 1;
            result[compound] = std::max(floor, whole_life);
        }
    }
    return result;
}

// Race control on the frames' clock, in session order until put in time
// order by `MessageLaps::finish`.
std::vector<RaceControlRecord> race_control_on_frames_clock(const timing::Session& session,
                                                            double origin) {
    std::vector<RaceControlRecord> messages;
    messages.reserve(session.race_control_messages.size());
    for (const timing::RaceControlMessage& m : session.race_control_messages)
        messages.push_back({m.Time - origin, m.Lap, m.Category, m.Message, m.Flag});
    return messages;
}

// Gives each message without a lap the leader's lap of the frame it falls in
// (the last frame at or before its time, when it lies within the frames), as
// the frames go by in order: no column of every frame's time and lap is kept.
class MessageLaps {
  public:
    explicit MessageLaps(std::vector<RaceControlRecord>& messages) : messages_(messages) {
        for (std::size_t k = 0; k < messages.size(); ++k) {
            if (!messages[k].lap && std::isfinite(messages[k].time))
                waiting_.push_back(k);
        }
        std::stable_sort(waiting_.begin(), waiting_.end(), [&](std::size_t a, std::size_t b) {
            return messages[a].time < messages[b].time;
        });
    }

    // The next frame in order.
    void add(const Frame& frame) {
        for (; next_ < waiting_.size() && messages_[waiting_[next_]].time < frame.t; ++next_) {
            if (last_)
                messages_[waiting_[next_]].lap = last_->lap;
        }
        last_ = Seen{frame.t, frame.lap};
    }

    // After the last frame: the messages in time order.
    void finish() {
        for (; last_ && next_ < waiting_.size() && messages_[waiting_[next_]].time <= last_->t;
             ++next_)
            messages_[waiting_[next_]].lap = last_->lap;
        std::stable_sort(
            messages_.begin(), messages_.end(),
            [](const RaceControlRecord& a, const RaceControlRecord& b) { return a.time < b.time; });
    }

  private:
    struct Seen {
        double t = 0;
        int lap = 0;
    };
    std::vector<RaceControlRecord>& messages_;
    std::vector<std::size_t> waiting_;  // without a lap, by time
    std::size_t next_ = 0;
    std::optional<Seen> last_;  // the frame before
};

// The session's weather rows on the frames' clock, sorted by time; empty
// when the session has none or they cannot be used (said to `report`).
WeatherTrack weather_track(const timing::Session& session, double origin, const Reporter& report) {
    if (!session.weather || session.weather->empty())
        return {};
    try {
        const timing::WeatherTable& w = *session.weather;
        const std::size_t n = w.Time.size();
        auto check = [&](const auto& column, const char* name) {
            if (column && column->size() != n) {
                throw std::runtime_error(std::string(name) + " has " +
                                         std::to_string(column->size()) + " values for " +
                                         std::to_string(n) + " times");
            }
        };
        check(w.TrackTemp, "TrackTemp");
        check(w.AirTemp, "AirTemp");
        check(w.Humidity, "Humidity");
        check(w.WindSpeed, "WindSpeed");
        check(w.WindDirection, "WindDirection");
        check(w.Rainfall, "Rainfall");

        // A row without a time has no place on the clock.
        std::vector<std::size_t> order;
        order.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            if (std::isfinite(w.Time[k] - origin))
                order.push_back(k);
        }
        if (order.size() < n) {
            report_line(report, "Weather: " + std::to_string(n - order.size()) +
                                    " rows without a time were left out.");
        }
        if (order.empty())
            return {};
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return w.Time[a] < w.Time[b]; });
        WeatherTrack track;
        track.t.resize(order.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            track.t[k] = w.Time[order[k]] - origin;
        auto channel = [&](const auto& column) -> std::optional<std::vector<double>> {
            if (!column)
                return std::nullopt;
            std::vector<double> values(order.size());
            for (std::size_t k = 0; k < order.size(); ++k)
                values[k] = static_cast<double>((*column)[order[k]]);  // Rainfall on/off -> 1/0
            return values;
        };
        track.track_temp = channel(w.TrackTemp);
        track.air_temp = channel(w.AirTemp);
        track.humidity = channel(w.Humidity);
        track.wind_speed = channel(w.WindSpeed);
        track.wind_direction = channel(w.WindDirection);
        track.rainfall = channel(w.Rainfall);
        return track;
    } catch (const std::exception& e) {
        report_line(report, std::string("Weather data could not be processed: ") + e.what());
        return {};
    }
}

// What became of each car: classification place and status from the session's
// results, and the end of its data. The chequered flag falls when the winner's
// data ends (the classified winner, else the car with most laps that ended
// first); a car whose data ends before that had no further laps: it retired.
std::vector<race_progress::CarOutcome> car_outcomes(const timing::Session& session,
                                                    const std::vector<DriverTelemetry>& drivers,
                                                    double origin) {
    std::vector<const timing::ResultRow*> results;
    for (const auto& row : session.results)
        results.push_back(&row);
    std::stable_sort(results.begin(), results.end(), [](const auto* a, const auto* b) {
        return a->Position.value_or(std::numeric_limits<int>::max()) <
               b->Position.value_or(std::numeric_limits<int>::max());
    });

    std::vector<race_progress::CarOutcome> outcomes(drivers.size());
    std::optional<std::size_t> winner;
    for (std::size_t d = 0; d < drivers.size(); ++d) {
        race_progress::CarOutcome& car = outcomes[d];
        car.end_time = drivers[d].t_max - origin;
        for (std::size_t place = 0; place < results.size(); ++place) {
            if (results[place]->Abbreviation != drivers[d].code)
                continue;
            car.classified = static_cast<int>(place);
            car.retired = race_progress::is_retirement_status(results[place]->Status);
            break;
        }
        if (car.classified == 0)
            winner = d;
    }
    if (!winner) {
        // Without results: among the cars with most laps, those that got
        // round their last lap (within 10 % of the furthest), the first to end.
        const auto last_lap_reach = [](const DriverTelemetry& car) {
            double reach = 0;
            for (std::size_t i = 0; i < car.data.size(); ++i) {
                if (std::nearbyint(car.data.lap[i]) == car.max_lap &&
                    std::isfinite(car.data.dist[i]))
                    reach = std::max(reach, car.data.dist[i]);
            }
            return reach;
        };
        int most_laps = 0;
        for (const auto& car : drivers)
            most_laps = std::max(most_laps, car.max_lap);
        std::vector<double> reach(drivers.size(), 0.0);
        double furthest = 0;
        for (std::size_t d = 0; d < drivers.size(); ++d) {
            if (drivers[d].max_lap == most_laps)
                furthest = std::max(furthest, reach[d] = last_lap_reach(drivers[d]));
        }
        for (std::size_t d = 0; d < drivers.size(); ++d) {
            if (drivers[d].max_lap != most_laps || reach[d] < 0.9 * furthest)
                continue;
            if (!winner || drivers[d].t_max < drivers[*winner].t_max)
                winner = d;
        }
    }
    const double chequered_flag = outcomes[*winner].end_time;
    for (auto& car : outcomes) {
        if (car.end_time < chequered_flag - DT)
            car.retired = true;
    }
    return outcomes;
}

// A car without samples, shown standing at `grid`'s first position for the
// whole race (one sample at the frames' origin).
DriverTelemetry standing_car(const std::string& code, const DriverTelemetry& grid, double origin) {
    DriverTelemetry car;
    car.code = code;
    car.t_min = car.t_max = origin;
    DriverChannels& d = car.data;
    d.t = {origin};
    d.x = {grid.data.x.front()};
    d.y = {grid.data.y.front()};
    d.lap = {1.0};
    d.tyre = {-1.0};
    for (auto* channel :
         {&d.dist, &d.rel_dist, &d.tyre_life, &d.speed, &d.gear, &d.drs, &d.throttle, &d.brake})
        *channel = {0.0};
    return car;
}

// Lets the tasks of consecutive blocks take turns in block order, whichever
// worker runs them: a frame's running order depends on the frame before it.
// Tasks are handed out in block order (thread_pool::map_in_order), so the
// task whose turn it is is always running and no wait lasts for ever.
class Turns {
  public:
    // Waits until every turn before `turn` has ended. False when a task gave
    // up its turn (it failed): no later turn can be taken then.
    bool wait_for(std::size_t turn) {
        for (std::size_t ended = ended_.load(std::memory_order_acquire); ended < turn;
             ended = ended_.load(std::memory_order_acquire)) {
            ended_.wait(ended, std::memory_order_acquire);
        }
        return ended_.load(std::memory_order_acquire) != kGivenUp;
    }
    void end(std::size_t turn) {
        ended_.store(turn + 1, std::memory_order_release);
        ended_.notify_all();
    }
    void give_up() {
        ended_.store(kGivenUp, std::memory_order_release);
        ended_.notify_all();
    }

  private:
    static constexpr std::size_t kGivenUp = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> ended_{0};
};

// Buffers of doubles handed from task to task: freeing and allocating one for
// every block would hand fresh pages to each (the heap gives memory back from
// its top), and first touching them costs more than the work on them.
class BufferPool {
  public:
    std::vector<double> take(std::size_t size) {
        std::vector<double> buffer;
        {
            const std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                buffer = std::move(free_.back());
                free_.pop_back();
            }
        }
        buffer.resize(size);
        return buffer;
    }
    void give_back(std::vector<double> buffer) {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<double>> free_;
};

// What the block tasks of one build read, and the frames they fill.
struct FrameBlocks {
    const std::vector<CarTrack>& cars;
    const std::vector<race_progress::CarOutcome>& outcomes;
    std::size_t n_frames = 0;
    const WeatherTrack& weather;  // empty: frames without weather
    double lap_length = 0;
    const Reporter& report;
    bool classified = false;  // the session has results that place the cars
    // Told each block's frames once they are in running order, in block
    // order, during the block's turn.
    const std::function<void(std::vector<Frame>&)>& ordered;
};

// What the block tasks of one build hand on. Only the turn holder touches
// `order` and `states`.
struct BlockOrdering {
    Turns turns;
    BufferPool progress_buffers;
    std::vector<std::size_t> order;  // running order of the last frame ordered
    std::vector<CarState> states;
    race_progress::PassMemory passes;
};

// Puts the cars of each frame of a block, resampled in driver order, into
// running order; `exact_progress` as resample_block fills it. Runs in the
// block's turn.
void order_block(std::size_t block, const FrameBlocks& job, BlockOrdering& ordering,
                 std::vector<Frame>& frames, std::span<const double> exact_progress) {
    const std::size_t n_drivers = job.cars.size();
    const std::size_t first = block * kFramesPerBlock;
    const std::size_t end = std::min(job.n_frames, first + kFramesPerBlock);
    std::vector<DriverEntry> unsorted(n_drivers);
    for (std::size_t i = first; i < end; ++i) {
        Frame& frame = frames[i - first];
        std::copy(frame.drivers.begin(), frame.drivers.end(), unsorted.begin());
        // With a classification, the last frame shows it: every car that did
        // not retire has finished, even one whose data ends in that frame.
        const double t = i + 1 == job.n_frames && job.classified
                             ? std::numeric_limits<double>::infinity()
                             : clock_time(i);
        race_progress::order_frame(t, exact_progress.subspan((i - first) * n_drivers, n_drivers),
                                   job.outcomes, ordering.order, ordering.states, &ordering.passes);
        for (std::size_t p = 0; p < n_drivers; ++p) {
            const std::size_t d = ordering.order[p];
            DriverEntry& e = frame.drivers[p];
            e = unsorted[d];
            e.state = ordering.states[d];
            if (e.state == CarState::Finished) {
                e.progress = job.outcomes[d].final_progress;
                const auto at = race_progress::lap_position(e.progress, job.lap_length, e.lap,
                                                            job.cars[d].last_lap);
                e.lap = clamp_to<std::int16_t>(at.lap);
                e.dist = static_cast<float>(at.dist);
            }
            e.position = clamp_to<std::uint8_t>(static_cast<double>(p + 1));
        }
        frame.lap = frame.drivers.front().lap;
    }
}

// One pool task: a block of frames resampled, given its time and weather, and
// (in its turn) put in running order. Returns what resample_block returns.
std::vector<LongestStints> build_block(std::size_t block, const FrameBlocks& job,
                                       BlockOrdering& ordering) {
    try {
        const std::size_t n_drivers = job.cars.size();
        const std::size_t first = block * kFramesPerBlock;
        const std::size_t end = std::min(job.n_frames, first + kFramesPerBlock);
        std::vector<double> exact_progress =
            ordering.progress_buffers.take((end - first) * n_drivers);
        // The block's own frames: the race's are never all held at once.
        std::vector<Frame> frames(end - first);
        for (Frame& frame : frames)
            frame.drivers.resize(n_drivers);
        auto longest =
            resample_block(block, job.cars, job.n_frames, job.lap_length, frames, exact_progress);
        for (std::size_t i = first; i < end; ++i) {
            Frame& frame = frames[i - first];
            frame.t = round_to(clock_time(i), 1e3);
            if (!job.weather.empty()) {
                try {
                    frame.weather = job.weather.at(clock_time(i));
                } catch (const std::exception& e) {
                    report_line(job.report, "Failed to attach weather data to frame " +
                                                std::to_string(i) + ": " + e.what());
                }
            }
        }
        if (!ordering.turns.wait_for(block))
            return {};
        order_block(block, job, ordering, frames, exact_progress);
        job.ordered(frames);
        ordering.turns.end(block);
        ordering.progress_buffers.give_back(std::move(exact_progress));
        return longest;
    } catch (...) {
        ordering.turns.give_up();
        throw;
    }
}

// Tells a BuildStepTimer how long each step took since the previous one.
class StepClock {
  public:
    explicit StepClock(const BuildStepTimer& timer) : timer_(timer) {}
    void step_done(std::string_view step) {
        if (!timer_)
            return;
        const auto now = std::chrono::steady_clock::now();
        timer_(step, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }

  private:
    const BuildStepTimer& timer_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

namespace {

// The reason for the "no valid telemetry" error: which of the car streams
// the session lacks, as far as the session can tell.
std::string why_no_telemetry(const timing::Session& session) {
    if (session.laps.empty())
        return ": the session has no laps.";
    bool samples = false, positions = false;
    for (std::size_t i = 0; i < session.laps.size() && i < session.lap_telemetry.size(); ++i) {
        const timing::Telemetry& tel = session.lap_telemetry[i];
        samples = samples || !tel.empty();
        positions = positions || !tel.X.empty();
    }
    if (!samples)
        return ": the timing source has no car data and no car positions for this session "
               "(the archive's CarData.z and Position.z streams, OpenF1's car_data and "
               "location).";
    if (!positions)
        return ": the timing source has no car positions for this session (the archive's "
               "Position.z stream, OpenF1's location).";
    return ".";
}

}  // namespace

RaceRecord build_race_record(const timing::Session& session, std::size_t max_workers,
                             const Reporter& report, const BuildStepTimer& step_timer) {
    std::vector<Frame> frames;
    RaceRecord record = build_race_record_streamed(
        session,
        [&](std::vector<Frame>& stretch) {
            frames.insert(frames.end(), std::make_move_iterator(stretch.begin()),
                          std::make_move_iterator(stretch.end()));
        },
        max_workers, report, step_timer);
    record.frames = std::move(frames);
    return record;
}

RaceRecord build_race_record_streamed(const timing::Session& session, const RaceFrameSink& sink,
                                      std::size_t max_workers, const Reporter& report,
                                      const BuildStepTimer& step_timer,
                                      const RaceFramePlan& planned) {
    StepClock clock(step_timer);
    // Step: one task per driver number, in the service's order.
    std::vector<DriverTask> tasks;
    tasks.reserve(session.driver_numbers.size());
    for (const auto& number : session.driver_numbers) {
        const auto it =
            std::find_if(session.drivers.begin(), session.drivers.end(),
                         [&](const timing::DriverRecord& d) { return d.DriverNumber == number; });
        tasks.push_back(
            {number, &session, it != session.drivers.end() ? it->Abbreviation : number, report});
    }
    report_line(report, "Processing " + std::to_string(session.driver_numbers.size()) +
                            " drivers in parallel...");
    auto results = thread_pool::map_in_order(tasks, _process_single_driver, max_workers);

    std::vector<DriverTelemetry> drivers;
    RaceRecord record;
    double origin = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
    std::vector<std::string> without_telemetry;
    for (std::size_t k = 0; k < results.size(); ++k) {
        auto& result = results[k];
        if (!result) {
            without_telemetry.push_back(tasks[k].driver_code);
            continue;
        }
        record.total_laps = std::max(record.total_laps, result->max_lap);
        origin = std::min(origin, result->t_min);
        end = std::max(end, result->t_max);
        drivers.push_back(std::move(*result));
    }
    results.clear();
    if (drivers.empty())
        throw std::runtime_error("No valid telemetry data found for any driver" +
                                 why_no_telemetry(session));
    // A car of the driver list that never moved (it did not start) is still
    // shown: standing where the first car's data begins, out from the start.
    for (const std::string& code : without_telemetry)
        drivers.push_back(standing_car(code, drivers.front(), origin));
    clock.step_done("join_laps");

    // The common clock: frame i is i * DT seconds after the earliest sample.
    // A session that is a single instant still gets one frame.
    const auto n_frames =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil((end - origin) / DT)));

    const std::size_t n_drivers = drivers.size();

    // Race progress: one lap length for everybody, and what became of each car.
    std::vector<race_progress::CarSamples> samples;
    for (const auto& driver : drivers)
        samples.push_back({&driver.data.t, &driver.data.lap, &driver.data.dist});
    record.lap_length = race_progress::common_lap_length(samples);
    std::vector<race_progress::CarOutcome> outcomes = car_outcomes(session, drivers, origin);
    clock.step_done("lap_length_and_outcomes");

    // Track statuses on the frames' clock.
    for (const auto& row : session.track_status) {
        TrackStatusRecord status;
        status.status = row.Status;
        status.start_time = row.Time - origin;
        if (!record.track_statuses.empty())
            record.track_statuses.back().end_time = status.start_time;
        record.track_statuses.push_back(std::move(status));
    }

    record.weather = weather_track(session, origin, report);
    clock.step_done("weather");
    if (planned)
        planned(n_frames, record.weather);

    // Each car made ready on the pool, then one pool task per block of frames
    // resamples every car into those frames and puts them in running order
    // (by the cars' progress, finishing and retirement states).
    std::vector<std::size_t> driver_indices(n_drivers);
    std::iota(driver_indices.begin(), driver_indices.end(), std::size_t{0});
    std::vector<CarTrack> cars = thread_pool::map_in_order(
        driver_indices,
        [&](std::size_t d) {
            return prepare_car(drivers[d], samples[d], n_frames, origin, record.lap_length,
                               outcomes[d]);
        },
        max_workers);
    clock.step_done("prepare_cars");

    // The tables that need the frames grow as each block is put in order;
    // then the block goes to the sink.
    refresh_tower_laps(record.tower, session, origin);
    TowerMarksCarry tower_carry;
    LeaderCrossingScan crossing_scan;
    record.race_control_messages = race_control_on_frames_clock(session, origin);
    MessageLaps message_laps(record.race_control_messages);
    record.history.leader_progress.reserve(n_frames);
    const std::function<void(std::vector<Frame>&)> ordered = [&](std::vector<Frame>& frames) {
        for (const Frame& frame : frames) {
            record.history.extend(frame, record.lap_length);
            crossing_scan.add(frame, record.lap_summary.crossings);
            extend_tower_marks(record.tower, frame, tower_carry);
            message_laps.add(frame);
        }
        sink(frames);
    };
    const FrameBlocks job{.cars = cars,
                          .outcomes = outcomes,
                          .n_frames = n_frames,
                          .weather = record.weather,
                          .lap_length = record.lap_length,
                          .report = report,
                          .classified = std::any_of(outcomes.begin(), outcomes.end(),
                                                    [](const race_progress::CarOutcome& car) {
                                                        return car.classified.has_value();
                                                    }),
                          .ordered = ordered};
    BlockOrdering ordering;
    std::vector<std::size_t> blocks((n_frames + kFramesPerBlock - 1) / kFramesPerBlock);
    std::iota(blocks.begin(), blocks.end(), std::size_t{0});
    const auto longest_stints = thread_pool::map_in_order(
        blocks, [&](std::size_t block) { return build_block(block, job, ordering); }, max_workers);
    record.max_tyre_life = max_tyre_life(longest_stints, n_drivers);
    clock.step_done("resample_and_order");

    // The joined samples (~45 MB for a full race) lie below the frames in the
    // heap, where freeing them does not hand them back to the system.
    cars.clear();
    drivers.clear();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    clock.step_done("release_samples");

    record.driver_colors = get_driver_colors(session, report);
    message_laps.finish();
    record.lap_summary.session_time_origin = origin;
    clock.step_done("colours_and_messages");
    return record;
}

// ---------------------------------------------------------------- file

fs::path computed_data_file_path(const timing::Session& session, const std::string& cache_suffix,
                                 const fs::path& folder) {
    std::string event_name = session.text_form();
    // Path separators would put the file into another folder.
    std::replace_if(
        event_name.begin(), event_name.end(),
        [](char c) { return c == ' ' || c == '/' || c == '\\'; }, '_');
    return folder / (event_name + "_" + cache_suffix + "_telemetry" + RACE_RECORD_EXTENSION);
}

std::string race_cache_suffix(SessionKind kind) {
    return kind == SessionKind::Sprint ? "sprint" : "race";
}

fs::path race_record_file_path(const timing::Session& session, SessionKind kind,
                               const fs::path& folder) {
    return computed_data_file_path(session, race_cache_suffix(kind), folder);
}

namespace {

// The stored record taken by `read` (whole, or opened as a store) when the
// options allow it and the file is valid; absent otherwise, having said why
// the file could not be used.
template <class Result, class Read>
std::optional<Result> stored_race_record(const fs::path& path, SessionKind kind,
                                         const PreparationOptions& options, Read read) {
    if (options.refresh_data)
        return std::nullopt;
    try {
        Result stored = read(path);
        report_line(options.report,
                    "Loaded precomputed " + race_cache_suffix(kind) + " telemetry data.");
        if (options.window_follows)
            report_line(options.report, "The replay should begin in a new window shortly!");
        return stored;
    } catch (const RaceRecordFileError& e) {
        if (const auto line = unusable_computed_data_file_line(path, e))
            report_line(options.report, *line);
    }
    return std::nullopt;
}

void say_unsaved(const PreparationOptions& options, std::string_view reason) {
    report_line(options.report, "Could not save the computed-data file (" + std::string(reason) +
                                    "); the replay goes on without it.");
}

void say_window_follows(const PreparationOptions& options) {
    if (options.window_follows)
        report_line(options.report, "The replay should begin in a new window shortly");
}

RaceRecordFrames held_in_memory(RaceRecord record) {
    RaceRecordFrames held;
    held.frames = std::make_unique<MemoryFrameStore>(std::move(record.frames));
    record.frames.clear();
    held.record = std::move(record);
    return held;
}

// A failure to write the record file while the frames are built into it.
class FileWriteFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace

RaceRecord get_race_telemetry(const timing::Session& session, SessionKind kind,
                              const PreparationOptions& options) {
    const fs::path path = race_record_file_path(session, kind, options.computed_data_folder);
    if (auto stored = stored_race_record<RaceRecord>(
            path, kind, options, [](const fs::path& p) { return read_race_record_file(p); }))
        return std::move(*stored);

    RaceRecord record = build_race_record(session, options.max_workers, options.report);
    report_line(options.report, "completed telemetry extraction...");
    report_line(options.report, "Saving to cache file...");
    try {
        fs::create_directories(path.parent_path());
        write_race_record_file(path, record);
        report_line(options.report, "Saved Successfully!");
    } catch (const std::exception& e) {
        say_unsaved(options, e.what());
    }
    say_window_follows(options);
    return record;
}

RaceRecordFrames get_race_telemetry_frames(const timing::Session& session, SessionKind kind,
                                           const PreparationOptions& options) {
    const fs::path path = race_record_file_path(session, kind, options.computed_data_folder);
    if (auto stored = stored_race_record<RaceRecordFrames>(
            path, kind, options,
            [&](const fs::path& p) { return open_race_record_frames(p, options.frame_cache); }))
        return std::move(*stored);

    // The frames go into the file a segment at a time as they are built, so
    // the race is never held whole; the replay then reads the file like any
    // other. When the file cannot be written, the frames are built again
    // (quietly: the lines were said) and held in memory.
    std::string unsaved;
    std::optional<RaceRecordFileWriter> writer;
    try {
        fs::create_directories(path.parent_path());
        writer.emplace(path);
    } catch (const std::exception& e) {
        unsaved = e.what();
    }
    std::optional<RaceRecord> tables;
    if (writer) {
        try {
            tables = build_race_record_streamed(
                session,
                [&](std::vector<Frame>& frames) {
                    try {
                        for (Frame& frame : frames)
                            writer->add(std::move(frame));
                    } catch (const std::exception& e) {
                        throw FileWriteFailed(e.what());
                    }
                },
                options.max_workers, options.report, {},
                [&](std::size_t frames, const WeatherTrack& weather) {
                    writer->plan(frames, weather);
                });
        } catch (const FileWriteFailed& e) {
            unsaved = e.what();
        }
    }
    const Reporter quiet = [](std::string_view) {};
    if (!tables) {
        RaceRecord record =
            build_race_record(session, options.max_workers, writer ? quiet : options.report);
        writer.reset();
        report_line(options.report, "completed telemetry extraction...");
        report_line(options.report, "Saving to cache file...");
        say_unsaved(options, unsaved);
        say_window_follows(options);
        return held_in_memory(std::move(record));
    }
    report_line(options.report, "completed telemetry extraction...");
    report_line(options.report, "Saving to cache file...");
    try {
        writer->finish(*tables);
    } catch (const std::exception& e) {
        writer.reset();
        say_unsaved(options, e.what());
        say_window_follows(options);
        return held_in_memory(build_race_record(session, options.max_workers, quiet));
    }
    writer.reset();
    report_line(options.report, "Saved Successfully!");
    say_window_follows(options);
    try {
        return open_race_record_frames(path, options.frame_cache);
    } catch (const RaceRecordFileError&) {
        // Changed or gone since it was written: the frames are held instead.
    }
    return held_in_memory(build_race_record(session, options.max_workers, quiet));
}

}  // namespace tarvella
