// RaceReplay: what it derives from the record when built, and the tyre
// model's start-up lines through the reporter.

#include "replay/race_replay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tyre_model/fixtures.h"  // the tyre-model tests' laps tables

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

// A live replay starts with no laps to fit the tyre model on; it is fitted
// once the growing session has laps enough, and a session that shrinks back
// to nothing fittable (a feed's odd moment) keeps the model it had.
TEST(RaceReplay, GrowingSessionFitsTheTyreModelOnceItHasLaps) {
    RaceRecord record;
    record.frames = {frame_at(0, false)};
    RaceReplay replay(record, {}, 0.0, std::unique_ptr<TyreHealthProvider>{});
    ASSERT_FALSE(replay.has_tyre_model());

    auto early = std::make_shared<timing::Session>();
    tyre_test::add_stint(early->laps, {.driver = "AAA", .first_lap = 2, .laps = 3});
    replay.append({frame_at(DT, false)}, record, early);
    EXPECT_FALSE(replay.has_tyre_model()) << "three laps are no basis for a fit";

    auto later = std::make_shared<timing::Session>(*early);
    later->laps.clear();
    for (const char* driver : {"AAA", "BBB"}) {
        tyre_test::add_stint(later->laps, {.driver = driver, .first_lap = 2, .laps = 15});
        tyre_test::add_stint(later->laps, {.driver = driver,
                                           .stint = 2,
                                           .compound = "HARD",
                                           .first_lap = 17,
                                           .laps = 10,
                                           .slope = 0.03});
    }
    replay.append({frame_at(2 * DT, false)}, record, later);
    EXPECT_TRUE(replay.has_tyre_model());

    auto odd = std::make_shared<timing::Session>();
    odd->laps.resize(later->laps.size() + 40);  // laps without times: nothing to fit
    replay.append({frame_at(3 * DT, false)}, record, odd);
    EXPECT_TRUE(replay.has_tyre_model());
}

}  // namespace
}  // namespace tarvella
