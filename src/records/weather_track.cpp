#include "records/weather_track.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace tarvella {

namespace {

// numeric::interp's value at one time, the same operations in the same
// order, so a frame's weather is bit for bit the one a whole-race resample
// gave: held before the first and after the last sample, else between the
// last sample at or before `t` and the next.
double interpolated(const std::vector<double>& times, const std::vector<double>& values, double t) {
    if (t <= times.front())
        return values.front();
    if (t >= times.back())
        return values.back();
    const auto j =
        static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) -
        1;
    const double x0 = times[j], x1 = times[j + 1];
    const double w = x1 > x0 ? (t - x0) / (x1 - x0) : 0.0;
    return values[j] + w * (values[j + 1] - values[j]);
}

}  // namespace

WeatherSnapshot WeatherTrack::at(double time) const {
    const auto value = [&](const std::optional<std::vector<double>>& channel) {
        return channel ? std::optional<float>(static_cast<float>(interpolated(t, *channel, time)))
                       : std::nullopt;
    };
    WeatherSnapshot s;
    s.track_temp = value(track_temp);
    s.air_temp = value(air_temp);
    s.humidity = value(humidity);
    s.wind_speed = value(wind_speed);
    s.wind_direction = value(wind_direction);
    const double rain = rainfall ? interpolated(t, *rainfall, time) : 0.0;
    s.rain_state = (rain != 0.0 && rain >= 0.5) ? "RAINING" : "DRY";
    return s;
}

bool WeatherTrack::consistent() const {
    for (const auto* channel :
         {&track_temp, &air_temp, &humidity, &wind_speed, &wind_direction, &rainfall}) {
        if (*channel && (*channel)->size() != t.size())
            return false;
    }
    return std::all_of(t.begin(), t.end(), [](double v) { return std::isfinite(v); }) &&
           std::is_sorted(t.begin(), t.end());
}

bool same_weather_bits(const WeatherSnapshot& a, const WeatherSnapshot& b) {
    const auto same = [](const std::optional<float>& x, const std::optional<float>& y) {
        return x.has_value() == y.has_value() &&
               (!x || std::bit_cast<std::uint32_t>(*x) == std::bit_cast<std::uint32_t>(*y));
    };
    return same(a.track_temp, b.track_temp) && same(a.air_temp, b.air_temp) &&
           same(a.humidity, b.humidity) && same(a.wind_speed, b.wind_speed) &&
           same(a.wind_direction, b.wind_direction) && a.rain_state == b.rain_state;
}

}  // namespace tarvella
