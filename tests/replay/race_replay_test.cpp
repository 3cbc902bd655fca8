// RaceReplay: what it derives from the record when built, and the tyre
// model's start-up lines through the reporter.

#include "replay/race_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvella {
namespace {

Frame frame_at(double t, bool weather) {
    Frame f;
    f.t = t;
    DriverEntry car;
    car.code = DriverCode("AAA");
    car.lap = 2;
    car.position = 1;
    f.drivers = {car};
    if (weather)
        f.weather = WeatherSnapshot{};
    return f;
}

TEST(RaceReplay, WithoutSessionTheTyreModelIsOffAndSaysSo) {
    std::vector<std::string> lines;
    RaceRecord record;
    record.frames = {frame_at(0, false), frame_at(DT, false)};
    const RaceReplay replay(std::move(record), {}, 12.5, std::shared_ptr<const timing::Session>{},
                            [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_FALSE(replay.has_tyre_model());
    EXPECT_FALSE(replay.has_weather());
    EXPECT_EQ(replay.circuit_rotation(), 12.5);
    EXPECT_EQ(lines,
              std::vector<std::string>{"Note: Session not provided, tyre degradation disabled"});
}

TEST(RaceReplay, ViewsMomentsAndWeatherComeFromItsRecord) {
    RaceRecord record;
    record.frames = {frame_at(0, false), frame_at(DT, true), frame_at(2 * DT, false)};
    record.track_statuses = {{"1", 0, DT}, {"4", DT, std::nullopt}};
    record.total_laps = 50;
    const RaceMoments expected(record.frames, record.track_statuses);
    RaceReplay replay(std::move(record), {}, 0.0, std::unique_ptr<TyreHealthProvider>{});
    EXPECT_TRUE(replay.has_weather());
    EXPECT_EQ(replay.frame_count(), 3);
    EXPECT_EQ(replay.moments().race_wide(), expected.race_wide());
    FrameView view;
    replay.build_view(7, view);  // clamped to the last frame
    EXPECT_EQ(view.frame_number, 2);
    EXPECT_EQ(view.total_laps, 50);
    EXPECT_EQ(view.track_status, TrackStatus::SafetyCar);
}

}  // namespace
}  // namespace tarvella
