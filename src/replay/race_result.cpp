#include "replay/race_result.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvella {

std::optional<FastestLap> find_fastest_lap(const RaceRecord& record) {
    const double length = record.lap_length;
    if (length <= 0 || record.frames.size() < 2)
        return std::nullopt;
    struct Last {
        DriverCode code;
        int lap = 0;
        float progress = 0;
        float speed = 0;  // km/h
        double t = 0;
        CarState state = CarState::Running;
        std::optional<double> crossed;  // time of the last line crossing seen
    };
    std::vector<Last> cars;
    std::optional<FastestLap> best;
    const auto last_of = [&](const DriverCode& code) -> Last* {
        for (Last& c : cars) {
            if (c.code == code)
                return &c;
        }
        return nullptr;
    };
    for (const Frame& frame : record.frames) {
        for (const DriverEntry& e : frame.drivers) {
            Last* last = last_of(e.code);
            if (!last) {
                cars.push_back(
                    {e.code, e.lap, e.progress, e.speed, frame.t, e.state, std::nullopt});
                continue;
            }
            const bool took_flag =
                e.state == CarState::Finished && last->state == CarState::Running;
            if (last->lap >= 1 && last->state == CarState::Running &&
                ((e.state == CarState::Running && e.lap == last->lap + 1) || took_flag)) {
                double crossed = frame.t;
                if (took_flag) {
                    // A finished car's progress stops at the line: reach it
                    // at the last speed seen.
                    const double mps = double(last->speed) / 3.6;
                    if (mps > 1)
                        crossed = std::clamp(last->t + (e.progress - last->progress) / mps, last->t,
                                             frame.t);
                } else {
                    // The line lies at (lap - 1) lap lengths of progress.
                    const double line = (e.lap - 1) * length;
                    const double span = double(e.progress) - double(last->progress);
                    const double share =
                        span > 0 ? std::clamp((line - last->progress) / span, 0.0, 1.0) : 1.0;
                    crossed = last->t + share * (frame.t - last->t);
                }
                if (last->crossed) {
                    const double seconds = crossed - *last->crossed;
                    if (seconds > 0 && (!best || seconds < best->seconds))
                        best = FastestLap{e.code.str(), last->lap, seconds};
                }
                last->crossed = crossed;
            } else if (e.lap != last->lap) {
                last->crossed.reset();  // a jump in the data: no lap to time
            }
            last->lap = e.lap;
            last->progress = e.progress;
            last->speed = e.speed;
            last->t = frame.t;
            last->state = e.state;
        }
    }
    return best;
}

std::optional<FastestLap> timed_fastest_lap(const timing::Session& session) {
    const std::optional<std::size_t> index = session.fastest_lap();
    if (!index || *index >= session.laps.size() || !session.laps[*index].LapTime)
        return std::nullopt;
    const timing::Lap& lap = session.laps[*index];
    return FastestLap{lap.Driver, lap.LapNumber, *lap.LapTime};
}

std::string laps_down_text(int laps) {
    if (laps <= 0)
        return "";
    return "+" + std::to_string(laps) + (laps == 1 ? " LAP" : " LAPS");
}

std::string format_race_duration(double seconds) {
    const long long ms = std::llround(std::max(0.0, seconds) * 1000);
    const long long h = ms / 3'600'000, m = ms / 60'000 % 60, s = ms / 1000 % 60, rest = ms % 1000;
    char buf[48];
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%03lld", h, m, s, rest);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", m, s, rest);
    return buf;
}

std::optional<std::string> leader_gap_text(const CarView& car) {
    if (car.laps_down > 0)
        return laps_down_text(car.laps_down);
    if (!car.to_leader)
        return std::nullopt;
    char buf[48];
    std::snprintf(buf, sizeof buf, "+%.1fs", car.to_leader->seconds);
    return std::string(buf);
}

std::vector<ClassifiedCar> classify(
    const FrameView& view, std::optional<double> winner_time,
    const std::optional<FastestLap>& fastest,
    const std::map<std::string, std::string, std::less<>>& reasons) {
    std::vector<ClassifiedCar> rows;
    rows.reserve(view.cars.size());
    for (const CarView& car : view.cars) {
        ClassifiedCar row;
        row.position = car.position;
        row.code = car.code;
        row.color = car.color;
        row.fastest_lap = fastest && fastest->code == car.code;
        const int lap = car.entry->lap;
        if (car.out()) {
            row.laps = std::max(0, lap - 1);
            row.retired_on_lap = lap;
            row.result = "DNF";
            if (const auto it = reasons.find(car.code); it != reasons.end())
                row.reason = it->second;
        } else if (car.state == CarState::Running) {
            row.laps = std::max(0, lap - 1);
            row.result = "RUNNING";
        } else {
            row.laps = lap;  // a finished car's lap is the number it completed
            if (car.position == 1)
                row.result = winner_time ? format_race_duration(*winner_time) : "WINNER";
            else if (car.laps_down > 0)
                row.result = laps_down_text(car.laps_down);
            else if (car.to_leader) {
                char buf[48];
                std::snprintf(buf, sizeof buf, "+%.3fs", car.to_leader->seconds);
                row.result = buf;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tarvella
