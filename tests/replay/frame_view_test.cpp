// FrameView: the running order, gaps, retirements and tyre share of a frame,
// derived from the race record alone.

#include "replay/frame_view.h"

#include <gtest/gtest.h>

#include <set>

#include "records/frame_store.h"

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

// Laps down on a 1000 m lap: before the flag by progress (a lap length or
// more behind), after the winner's flag by the laps each car ends on.
TEST(FrameView, LappedCarsCountWholeLapsBehindTheLeader) {
    struct Row {
        const char* name;
        std::vector<DriverEntry> cars;
        std::vector<int> laps_down;
    };
    const auto at_lap = [](const char* code, float progress, int lap, CarState state) {
        DriverEntry e = car(code, progress, state);
        e.lap = static_cast<std::int16_t>(lap);
        return e;
    };
    using enum CarState;
    const std::vector<Row> rows = {
        {"same lap, a long way back", {car("AAA", 5900), car("BBB", 5000)}, {0, 0}},
        {"just under a lap", {car("AAA", 5999), car("BBB", 5000)}, {0, 0}},
        {"exactly a lap", {car("AAA", 6000), car("BBB", 5000)}, {0, 1}},
        {"two laps and a bit", {car("AAA", 8100), car("BBB", 6000)}, {0, 2}},
        {"out cars count none", {car("AAA", 9000), car("BBB", 1000, Out)}, {0, 0}},
        {"after the flag: finishing on the same lap",
         {at_lap("AAA", 52000, 52, Finished), at_lap("BBB", 51500, 52, Running)},
         {0, 0}},
        {"after the flag: finishing a lap down",
         {at_lap("AAA", 52000, 52, Finished), at_lap("BBB", 50990, 51, Running)},
         {0, 1}},
        {"after the flag: finished a lap down",
         {at_lap("AAA", 52000, 52, Finished), at_lap("BBB", 52000, 52, Finished),
          at_lap("CCC", 51000, 51, Finished)},
         {0, 0, 1}},
    };
    for (const Row& row : rows) {
        RaceRecord data;
        data.lap_length = 1000;
        data.frames = {frame(0, row.cars)};
        const FrameView view = FrameViewBuilder(data).build(0);
        std::vector<int> laps;
        for (const CarView& c : view.cars)
            laps.push_back(c.laps_down);
        EXPECT_EQ(laps, row.laps_down) << row.name;
    }
}

TEST(FrameView, RetiredCarsCountTheTimeSinceTheyStopped) {
    RaceRecord data;
    for (int i = 0; i < 100; ++i)
        data.frames.push_back(frame(
            i * DT,
            {car("AAA", 100.0f + i), car("BBB", 50, i < 40 ? CarState::Running : CarState::Out)}));
    const FrameViewBuilder builder(data);
    EXPECT_EQ(builder.out_frame("BBB"), 40);
    EXPECT_FALSE(builder.out_frame("AAA"));
    EXPECT_FALSE(builder.build(39).car("BBB")->out_for);
    EXPECT_NEAR(*builder.build(40).car("BBB")->out_for, 0.0, 1e-9);
    EXPECT_NEAR(*builder.build(90).car("BBB")->out_for, 50 * DT, 1e-9);
    EXPECT_FALSE(builder.build(90).car("AAA")->out_for);
    EXPECT_FALSE(builder.build(98).at_end);
    EXPECT_TRUE(builder.build(99).at_end);
}

// Frames in memory that note which were read.
class CountingStore final : public FrameStore {
  public:
    explicit CountingStore(const std::vector<Frame>& frames) : frames_(frames) {}
    std::size_t size() const override { return frames_.size(); }
    const Frame& frame(std::size_t i) const override {
        read.insert(i);
        return frames_[i];
    }
    double time(std::size_t i) const override { return frames_[i].t; }
    mutable std::set<std::size_t> read;

  private:
    const std::vector<Frame>& frames_;
};

// With the history scanned over every frame, the first frame of each car's
// final state comes from it, the same as the bisection over the frames finds,
// and the last frame (a segment on disk) is not read for it.
TEST(FrameView, FinalStatesComeFromTheScannedHistoryWithoutReadingTheLastFrame) {
    using enum CarState;
    RaceRecord data;
    for (int i = 0; i < 60; ++i) {
        std::vector<DriverEntry> cars = {car("WIN", 100.0f + i, i < 30 ? Running : Finished),
                                         car("RUN", 90.0f + i),
                                         car("OUT", 50, i < 12 ? Running : Out)};
        if (i < 45)  // leaves the frames before the end
            cars.push_back(car("GON", 40, i < 20 ? Running : Out));
        data.frames.push_back(frame(i * DT, std::move(cars)));
    }
    const CountingStore bisected_store(data.frames);
    const FrameViewBuilder bisected(data, bisected_store);
    data.history = scan_race_history(data.frames.size(), 0.0,
                                     [&](std::size_t i) -> const Frame& { return data.frames[i]; });
    const CountingStore store(data.frames);
    const FrameViewBuilder builder(data, store);
    for (const char* code : {"WIN", "RUN", "OUT", "GON"}) {
        EXPECT_EQ(builder.finish_frame(code), bisected.finish_frame(code)) << code;
        EXPECT_EQ(builder.out_frame(code), bisected.out_frame(code)) << code;
    }
    EXPECT_EQ(builder.finish_frame("WIN"), 30);
    EXPECT_EQ(builder.out_frame("OUT"), 12);
    EXPECT_FALSE(builder.out_frame("GON"));  // not in the last frame
    EXPECT_FALSE(builder.finish_frame("RUN"));
    EXPECT_TRUE(store.read.empty());
    EXPECT_TRUE(bisected_store.read.contains(data.frames.size() - 1));
}

}  // namespace
}  // namespace tarvella
