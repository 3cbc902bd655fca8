#pragma once
// A race's weather as the session's samples on the frames' clock: the weather
// is sampled about once a minute, so a record keeps these rows once and each
// frame's snapshot is worked out at its time, not kept frame by frame. No Qt.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvella {

// The weather of one frame.
struct WeatherSnapshot {
    std::optional<float> track_temp;      // deg C
    std::optional<float> air_temp;        // deg C
    std::optional<float> humidity;        // percent
    std::optional<float> wind_speed;      // as the service gives it
    std::optional<float> wind_direction;  // degrees
    std::string rain_state = "DRY";       // "RAINING" or "DRY"

    friend bool operator==(const WeatherSnapshot&, const WeatherSnapshot&) = default;
};

struct WeatherTrack {
    // Seconds on the frames' clock, ascending and finite; empty: the session
    // has no weather, and frames carry none.
    std::vector<double> t;
    // One value per time; a channel the session lacks is absent.
    std::optional<std::vector<double>> track_temp, air_temp, humidity, wind_speed, wind_direction;
    std::optional<std::vector<double>> rainfall;  // 1 raining, 0 dry

    bool empty() const { return t.empty(); }
    std::size_t size() const { return t.size(); }

    // The snapshot at time `t` (seconds on the frames' clock): each channel
    // linearly interpolated between the samples either side (numeric::interp:
    // the end values held outside them), in double and then made a float;
    // "RAINING" where the interpolated rainfall is at least 0.5. Requires a
    // track that is not empty.
    WeatherSnapshot at(double t) const;

    // Every channel has a value per time and the times ascend and are finite.
    bool consistent() const;

    friend bool operator==(const WeatherTrack&, const WeatherTrack&) = default;
};

// Whether two snapshots hold the same bits: what a file may store as "the
// track's" and read back unchanged (unlike ==, NaN and -0 count as values).
bool same_weather_bits(const WeatherSnapshot& a, const WeatherSnapshot& b);

}  // namespace tarvella
