#pragma once
// CarData.z and Position.z streams made up for a session whose recording
// lacks them: every car drives an oval (1000 m by 500 m) once per lap of the
// laps table, at the constant speed that lap's duration gives, so that it
// crosses the line when its timing says. A car the feed saw stop (`stops`)
// drives its last lap at its usual pace until that moment; every car stands
// still before its first lap and after its last. Samples are
// written in the archive's shape: batches of car samples every `car_step`
// seconds and of positions every `position_step` seconds, each batch on a
// line whose offset is `lateness` seconds after its last sample (the first
// line only 0.01 s), with UTC stamps = t0_utc + session time.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "archive_encoding.h"
#include "timing/session.h"

namespace tarvella::testing {

struct SyntheticTelemetry {
    std::string car_data;  // CarData.z.jsonStream text
    std::string position;  // Position.z.jsonStream text
};

struct SyntheticOptions {
    double t0_utc = 1746288000.0;  // 2025-05-03T16:00:00Z
    double car_step = 0.25;
    double position_step = 0.22;
    int per_line = 4;
    double lateness = 0.3;
    // Only samples in [from, to) of session time (default: the whole laps table).
    double from = -1e300, to = 1e300;
    // Driver number -> session time at which the feed says the car stopped.
    std::map<std::string, double> stops;
};

inline constexpr double kOvalA = 5000.0, kOvalB = 2500.0;  // decimetres
inline double oval_length_m() {                            // Ramanujan's approximation
    const double a = kOvalA / 10.0, b = kOvalB / 10.0;
    return 3.14159265358979 * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));
}

struct CarPlan {
    std::string number;
    std::vector<std::pair<double, double>> laps;  // [start, end) session times
    double pace = 100.0;                          // seconds of a usual lap, for a lap cut short
    bool stops_short = false;                     // the last lap ends where the car stopped
};

inline std::vector<CarPlan> plan_cars(const timing::Session& session,
                                      const std::map<std::string, double>& stops = {}) {
    std::vector<CarPlan> cars;
    for (const auto& number : session.driver_numbers) {
        CarPlan car{number, {}};
        std::vector<double> durations;
        for (std::size_t i : session.laps_of_driver_number(number)) {
            const auto& lap = session.laps[i];
            if (!lap.LapStartTime)
                continue;
            double end = lap.LapTime ? *lap.LapStartTime + *lap.LapTime : *lap.LapStartTime + 100.0;
            if (lap.LapTime)
                durations.push_back(*lap.LapTime);
            car.laps.emplace_back(*lap.LapStartTime, end);
        }
        for (std::size_t k = 0; k + 1 < car.laps.size(); ++k)  // laps follow one another
            car.laps[k].second = std::max(car.laps[k].first + 1.0,
                                          std::min(car.laps[k].second, car.laps[k + 1].first));
        if (!durations.empty()) {
            std::nth_element(durations.begin(), durations.begin() + durations.size() / 2,
                             durations.end());
            car.pace = durations[durations.size() / 2];
        }
        if (const auto stop = stops.find(number);
            stop != stops.end() && !car.laps.empty() && stop->second > car.laps.back().first) {
            car.laps.back().second = stop->second;
            car.stops_short = true;
        }
        if (!car.laps.empty())
            cars.push_back(std::move(car));
    }
    return cars;
}

// Where the car is at session time t: lap fraction and speed (km/h).
inline void car_state(const CarPlan& car, double t, double& fraction, double& speed) {
    fraction = 0.0;
    speed = 0.0;
    for (std::size_t k = 0; k < car.laps.size(); ++k) {
        const auto [start, end] = car.laps[k];
        const bool short_lap = car.stops_short && k + 1 == car.laps.size();
        // A lap cut short goes at the usual pace, slower when the car took
        // longer to get to where it stopped: it moves until it stops.
        const double duration = short_lap ? std::max(car.pace, (end - start) / 0.98) : end - start;
        if (t >= start && t < end) {
            fraction = std::min((t - start) / duration, short_lap ? 0.98 : 1.0);
            speed = oval_length_m() / duration * 3.6;
            return;
        }
        if (short_lap && t >= end)  // stands where it stopped
            fraction = std::min((end - start) / duration, 0.98);
    }
}

inline SyntheticTelemetry synthesize_telemetry(const timing::Session& session,
                                               const SyntheticOptions& o = {}) {
    const auto cars = plan_cars(session, o.stops);
    double first = 1e300, last = -1e300;
    for (const auto& car : cars) {
        first = std::min(first, car.laps.front().first);
        last = std::max(last, car.laps.back().second);
    }
    first = std::max(first - 5.0, o.from);
    last = std::min(last + 5.0, o.to);
    SyntheticTelemetry out{kBom, kBom};
    bool first_line = true;
    for (double t = first; t < last; t += o.car_step * o.per_line) {
        std::string json = R"({"Entries":[)";
        double last_sample = t;
        for (int k = 0; k < o.per_line; ++k) {
            const double ts = t + k * o.car_step;
            last_sample = ts;
            json += (k ? "," : "") + std::string(R"({"Utc":")") + utc_text(o.t0_utc + ts) +
                    R"(","Cars":{)";
            for (std::size_t c = 0; c < cars.size(); ++c) {
                double f = 0, v = 0;
                car_state(cars[c], ts, f, v);
                const int gear = v > 0 ? std::min(8, 1 + static_cast<int>(v / 40)) : 0;
                char buffer[160];
                std::snprintf(buffer, sizeof buffer,
                              R"(%s"%s":{"Channels":{"0":%d,"2":%d,"3":%d,"4":%d,"5":%d,"45":%d}})",
                              c ? "," : "", cars[c].number.c_str(), static_cast<int>(4000 + v * 40),
                              static_cast<int>(std::lround(v)), gear, v > 0 ? 80 : 0, 0,
                              f > 0.2 && f < 0.4 ? 12 : 1);
                json += buffer;
            }
            json += "}}";
        }
        json += "]}";
        out.car_data += compressed_line(last_sample + (first_line ? 0.01 : o.lateness), json);
        first_line = false;
    }
    first_line = true;
    for (double t = first; t < last; t += o.position_step * o.per_line) {
        std::string json = R"({"Position":[)";
        double last_sample = t;
        for (int k = 0; k < o.per_line; ++k) {
            const double ts = t + k * o.position_step;
            last_sample = ts;
            json += (k ? "," : "") + std::string(R"({"Timestamp":")") + utc_text(o.t0_utc + ts) +
                    R"(","Entries":{)";
            for (std::size_t c = 0; c < cars.size(); ++c) {
                double f = 0, v = 0;
                car_state(cars[c], ts, f, v);
                const double angle = 2 * 3.14159265358979 * f;
                char buffer[128];
                std::snprintf(buffer, sizeof buffer,
                              R"(%s"%s":{"Status":"OnTrack","X":%d,"Y":%d,"Z":0})", c ? "," : "",
                              cars[c].number.c_str(),
                              static_cast<int>(std::lround(kOvalA * std::cos(angle))),
                              static_cast<int>(std::lround(kOvalB * std::sin(angle))));
                json += buffer;
            }
            json += "}}";
        }
        json += "]}";
        out.position += compressed_line(last_sample + (first_line ? 0.01 : o.lateness), json);
        first_line = false;
    }
    return out;
}

}  // namespace tarvella::testing
