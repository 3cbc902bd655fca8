/*
 * Tests WeatherTrack and same_weather_bits. at() must match, bit for bit, numeric::interp over a
 * dense clock for air temperature and rainfall, with rainfall of 0.5 or more reading as "RAINING".
 * consistent() accepts only non-decreasing, non-NaN times with a full-length value for every
 * channel. same_weather_bits compares float bits, so zero signs and NaNs count.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "lib/numeric.h"
#include "records/race_record.h"
#include "records/weather_track.h"

namespace tarvella {
namespace {

// A frame's weather used to come from resampling every channel onto the
// whole race's clock with numeric::interp; the track must give the same bits
// at every frame time, or a rebuilt record's frames (and pictures) change.
TEST(WeatherTrack, SameBitsAsResamplingTheWholeClock) {
    // The rows cover one sample, negative times, two samples at the same time and uneven gaps.
    struct Row {
        const char* name;
        std::vector<double> t;
        std::vector<double> temp;
        std::vector<double> rain;
    };
    const std::vector<Row> rows = {
        {"one sample", {5.0}, {21.3}, {1.0}},
        {"a minute apart, uneven values",
         {-30.0, 30.0, 90.0, 150.0},
         {20.1, 20.7, 19.3, 25.9},
         {0, 0, 1, 1}},
        {"two samples at one time",
         {0.0, 60.0, 60.0, 120.0},
         {30.0, 31.0, 35.0, 36.0},
         {0, 1, 0, 1}},
        {"irregular times",
         {0.013, 0.5, 61.77, 61.78, 3000.4},
         {1e-3, 47.25, -3.5, 8.0, 0.1},
         {1, 0, 0, 1, 0}},
    };
    for (const Row& row : rows) {
        WeatherTrack track;
        track.t = row.t;
        track.air_temp = row.temp;
        track.rainfall = row.rain;
        ASSERT_TRUE(track.consistent()) << row.name;
        // The frames' clock, unrounded, before the first sample to after the last.
        std::vector<double> clock;
        // The clock starts 100 steps of DT before zero and ends 5 s past the last sample, so
        // values are checked before, between and after the samples.
        for (int i = -100; static_cast<double>(i) * DT <= row.t.back() + 5; ++i)
            clock.push_back(static_cast<double>(i) * DT);
        for (const double t : row.t)
            clock.push_back(t);  // exactly on a sample
        // The sample times are appended after the grid, so sorting puts the clock back in
        // ascending order, as frame times are.
        std::sort(clock.begin(), clock.end());
        const auto temp = numeric::interp(clock, row.t, row.temp);
        const auto rain = numeric::interp(clock, row.t, row.rain);
        for (std::size_t i = 0; i < clock.size(); ++i) {
            const WeatherSnapshot s = track.at(clock[i]);
            ASSERT_TRUE(s.air_temp) << row.name;
            // The interpolated double is narrowed to float and compared by bit pattern, so even a
            // last-bit rounding difference or a sign of zero fails.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(*s.air_temp),
                      std::bit_cast<std::uint32_t>(static_cast<float>(temp[i])))
                << row.name << " at " << clock[i];
            EXPECT_EQ(s.rain_state, rain[i] >= 0.5 ? "RAINING" : "DRY")
                << row.name << " at " << clock[i];
            // Only air temperature and rainfall are set, so every other channel must stay absent.
            EXPECT_FALSE(s.track_temp || s.humidity || s.wind_speed || s.wind_direction)
                << row.name;
        }
    }
}

TEST(WeatherTrack, RainHalfWayIsRainingAndNoRainfallIsDry) {
    WeatherTrack track;
    track.t = {0.0, 1.0};
    // With times but no channels, the snapshot equals a default one.
    EXPECT_EQ(track.at(0.5), WeatherSnapshot{});  // no channels: nothing but "DRY"
    track.rainfall = std::vector<double>{0.0, 1.0};
    EXPECT_EQ(track.at(0.5).rain_state, "RAINING");
    // At 0.49 rainfall interpolates to 0.49, just below the 0.5 threshold.
    EXPECT_EQ(track.at(0.49).rain_state, "DRY");
}

TEST(WeatherTrack, ConsistentOnlyInTimeOrderWithAValuePerTime) {
    WeatherTrack ordered;
    // The repeated 1.0 is allowed: times need only be non-decreasing.
    ordered.t = {0.0, 1.0, 1.0, 2.0};
    ordered.humidity = std::vector<double>{1, 2, 3, 4};
    WeatherTrack backwards = ordered;
    backwards.t = {0.0, 2.0, 1.0, 3.0};
    WeatherTrack short_channel = ordered;
    short_channel.humidity->pop_back();
    WeatherTrack timeless = ordered;
    // A NaN time makes the track inconsistent even though its neighbours are in order.
    timeless.t[1] = std::nan("");
    EXPECT_TRUE(ordered.consistent());
    // An empty track, with no times and no channels, counts as consistent.
    EXPECT_TRUE(WeatherTrack{}.consistent());
    EXPECT_FALSE(backwards.consistent());
    EXPECT_FALSE(short_channel.consistent());
    EXPECT_FALSE(timeless.consistent());
}

TEST(WeatherTrack, SameBitsTellsZeroSignsAndNaNsApart) {
    WeatherSnapshot zero;
    zero.air_temp = 0.0f;
    WeatherSnapshot negative_zero;
    negative_zero.air_temp = -0.0f;
    WeatherSnapshot nan;
    nan.air_temp = std::nanf("");
    WeatherSnapshot absent;
    WeatherSnapshot raining = zero;
    raining.rain_state = "RAINING";
    EXPECT_TRUE(same_weather_bits(zero, zero));
    EXPECT_TRUE(same_weather_bits(nan, nan));
    // 0.0f and -0.0f compare equal as floats but have different bits, so they differ here, while a
    // NaN matches itself.
    EXPECT_FALSE(same_weather_bits(zero, negative_zero));
    EXPECT_FALSE(same_weather_bits(zero, absent));
    // rain_state is compared as well as the numbers.
    EXPECT_FALSE(same_weather_bits(zero, raining));
}

}  // namespace
}  // namespace tarvella
