// FrameView: the running order, gaps, retirements and tyre share of a frame,
// derived from the race record alone.

#include "replay/frame_view.h"

#include <gtest/gtest.h>

namespace tarvella {
namespace {

DriverEntry car(const char* code, float progress, CarState state = CarState::Running, int drs = 0) {
    DriverEntry e;
    e.code = DriverCode(code);
    e.progress = progress;
    e.lap = static_cast<std::int16_t>(progress / 1000) + 1;
    e.state = state;
    e.drs = static_cast<std::uint8_t>(drs);
    e.tyre = 1;
    e.tyre_life = 10;
    return e;
}

Frame frame(double t, std::vector<DriverEntry> cars) {
    Frame f;
    f.t = t;
    for (std::size_t i = 0; i < cars.size(); ++i)
        cars[i].position = static_cast<std::uint8_t>(i + 1);
    f.lap = cars.front().lap;
    f.drivers = std::move(cars);
    return f;
}

TEST(FrameView, GapsFollowTheRunningOrderAndSkipRetiredCars) {
    RaceRecord data;
    data.frames = {
        frame(0, {car("AAA", 5000, CarState::Running, 12),
                  car("BBB", 4944.4f, CarState::Running, 11), car("CCC", 3000, CarState::Out)})};
    data.driver_colors = {{"AAA", {1, 2, 3}}};
    data.max_tyre_life = {{1, 20}};
    const FrameViewBuilder builder(data);
    const FrameView view = builder.build(0);
    ASSERT_EQ(view.cars.size(), 3u);
    EXPECT_EQ(view.leader_lap, 6);
    EXPECT_EQ(view.cars[0].color, (Rgb{1, 2, 3}));
    EXPECT_EQ(view.cars[1].color, (Rgb{255, 255, 255}));
    EXPECT_EQ(view.cars[0].drs, DrsState::Open);
    EXPECT_EQ(view.cars[1].drs, DrsState::Off);  // 11 is not an open code
    ASSERT_TRUE(view.cars[1].to_leader);
    EXPECT_NEAR(view.cars[1].to_leader->metres, 55.6, 0.01);
    EXPECT_NEAR(view.cars[1].to_leader->seconds, 1.0, 0.001);
    ASSERT_TRUE(view.cars[1].ahead);
    EXPECT_EQ(view.cars[1].ahead->code, "AAA");
    EXPECT_EQ(view.cars[0].behind->code, "BBB");
    EXPECT_FALSE(view.cars[1].behind);  // the car behind is out
    EXPECT_TRUE(view.cars[2].out());
    EXPECT_FALSE(view.cars[2].to_leader);
    EXPECT_DOUBLE_EQ(view.cars[0].tyre_share, 0.5);  // 10 of 20 laps
}

TEST(FrameView, FinishersKeepTheGapTheyCrossedTheLineWith) {
    RaceRecord data;
    data.frames = {
        frame(0, {car("WIN", 9990), car("TWO", 9900)}),
        frame(0.04, {car("WIN", 10000, CarState::Finished), car("TWO", 9904)}),
        frame(0.08, {car("WIN", 10000, CarState::Finished), car("TWO", 9908)}),
        frame(0.12, {car("WIN", 10000, CarState::Finished), car("TWO", 10000, CarState::Finished)}),
    };
    const FrameViewBuilder builder(data);
    const FrameView last = builder.build(3);
    ASSERT_TRUE(last.cars[1].to_leader);
    EXPECT_NEAR(last.cars[1].to_leader->seconds, 2 * DT, 1e-9);
    EXPECT_NEAR(builder.build(2).cars[1].to_leader->metres, 92, 1e-3);
    // Still running behind the winner, the gap is how long ago the winner was
    // there (at frame 0), not the winner's frozen distance over a fixed speed.
    EXPECT_NEAR(builder.build(2).cars[1].to_leader->seconds, 2 * DT, 1e-9);
    // Out of range frame numbers are clamped.
    EXPECT_EQ(builder.build(99).frame_number, 3);
}

}  // namespace
}  // namespace tarvella
