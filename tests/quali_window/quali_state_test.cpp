// The qualifying window's state, tick by tick: Empty -> Loading -> Playing ->
// Complete, requests during a load, and the loader thread's hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "windows/quali_state.h"

namespace tarvella {
namespace {

using Phase = QualifyingState::Phase;

SegmentRecord lap_of(int frames, double speed0 = 100.0) {
    SegmentRecord lap;
    for (int i = 0; i < frames; ++i) {
        LapFrame f;
        f.t = i * 0.04;
        f.telemetry.speed = speed0 + i;
        f.telemetry.rel_dist = i / double(frames);
        lap.frames.push_back(f);
    }
    return lap;
}

std::shared_ptr<const QualifyingRecord> record_with_laps() {
    auto record = std::make_shared<QualifyingRecord>();
    record->telemetry["AAA"].Q1 = lap_of(50);
    record->telemetry["AAA"].Q2 = lap_of(60);
    record->telemetry["BBB"].Q1 = lap_of(40);  // BBB has no stored Q2
    return record;
}

// A lap source that blocks until released, as a slow timing service would.
class BlockingSource {
  public:
    QualiLapLoader::LapSource source() {
        return [this](const std::string&, const std::string& segment) {
            std::unique_lock lock(mutex_);
            ++calls_;
            cv_.notify_all();
            cv_.wait(lock, [&] { return released_; });
            if (fail_)
                throw std::runtime_error("service unavailable");
            (void)segment;
            return lap_of(30, 200.0);
        };
    }
    void release(bool fail = false) {
        const std::lock_guard lock(mutex_);
        released_ = true;
        fail_ = fail;
        cv_.notify_all();
    }
    void wait_called() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return calls_ > 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    bool fail_ = false;
    int calls_ = 0;
};

// Ticks until the loader's hand-over has been taken (bounded).
void tick_until_not_loading(QualifyingState& state) {
    for (int i = 0; i < 2000 && (state.phase() == Phase::Loading || state.loading_telemetry());
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.update(0.0);
}

TEST(QualifyingState, StoredLapPlaysAtOnceAndEndsComplete) {
    QualifyingState state(record_with_laps(), {});
    EXPECT_EQ(state.phase(), Phase::Empty);
    EXPECT_FALSE(state.update(1.0).has_value());  // no lap: nothing moves

    ASSERT_TRUE(state.request_lap("AAA", "Q1"));
    EXPECT_FALSE(state.loading_telemetry());  // no thread for a stored lap
    ASSERT_NE(state.loaded(), nullptr);
    EXPECT_EQ(state.phase(), Phase::Playing);
    EXPECT_EQ(state.loaded()->min_speed, 100.0);
    EXPECT_EQ(state.loaded()->max_speed, 149.0);
    // The record is shared, not copied.
    EXPECT_EQ(state.loaded()->record.get(), &state.data().telemetry.at("AAA").Q1);

    state.update(1.0);
    EXPECT_EQ(state.clock().frame_index(), 25);
    state.update(1.0);
    EXPECT_EQ(state.phase(), Phase::Complete);
    EXPECT_EQ(state.clock().frame_index(), 49);

    state.clock().restart();  // R after the end
    EXPECT_EQ(state.phase(), Phase::Paused);
    EXPECT_EQ(state.clock().frame_index(), 0);

    ASSERT_TRUE(state.request_lap("AAA", "Q2"));  // replaces the lap, playing
    EXPECT_EQ(state.phase(), Phase::Playing);
    EXPECT_EQ(state.clock().n_frames(), 60);
}

TEST(QualifyingState, MissingLapLoadsInTheBackgroundWhileTheUiKeepsTicking) {
    BlockingSource blocking;
    QualifyingState state(record_with_laps(), blocking.source());
    ASSERT_TRUE(state.request_lap("AAA", "Q1"));
    ASSERT_TRUE(state.request_lap("BBB", "Q2"));  // not stored: loader thread
    EXPECT_EQ(state.phase(), Phase::Loading);
    EXPECT_EQ(state.loaded(), nullptr);  // the previous lap is gone
    blocking.wait_called();

    // The UI thread keeps ticking while the service blocks; nothing half-installed.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(state.update(0.04).has_value());
        EXPECT_EQ(state.phase(), Phase::Loading);
        EXPECT_EQ(state.loaded(), nullptr);
    }
    // A choice during Loading is ignored.
    EXPECT_FALSE(state.request_lap("AAA", "Q2"));
    EXPECT_EQ(state.loaded(), nullptr);

    blocking.release();
    tick_until_not_loading(state);
    ASSERT_NE(state.loaded(), nullptr);
    // Whole: record, names, clock and speed range arrive together.
    EXPECT_EQ(state.loaded()->driver_code, "BBB");
    EXPECT_EQ(state.loaded()->segment, "Q2");
    EXPECT_EQ(state.loaded()->record->frames.size(), 30u);
    EXPECT_EQ(state.clock().n_frames(), 30);
    EXPECT_EQ(state.loaded()->max_speed, 229.0);
    EXPECT_EQ(state.phase(), Phase::Playing);
    EXPECT_EQ(state.clock().playback_speed(), 1.0);
}

TEST(QualifyingState, LoaderErrorLeavesEmptyWithTheMessage) {
    BlockingSource blocking;
    QualifyingState state(record_with_laps(), blocking.source());
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(state.request_lap("BBB", "Q3"));
    blocking.release(/*fail=*/true);
    tick_until_not_loading(state);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Telemetry load failed: service unavailable\n");
    EXPECT_EQ(state.phase(), Phase::Empty);
    EXPECT_EQ(state.load_error(), "service unavailable");
    // Another segment can be chosen at once.
    ASSERT_TRUE(state.request_lap("AAA", "Q1"));
    EXPECT_EQ(state.phase(), Phase::Playing);
}

TEST(QualifyingState, LoadFinishedBeforeANewRequestIsReplacedByIt) {
    BlockingSource blocking;
    QualifyingState state(record_with_laps(), blocking.source());
    ASSERT_TRUE(state.request_lap("BBB", "Q2"));
    blocking.release();
    while (state.loading_telemetry())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // No update in between: the click comes first and must win.
    ASSERT_TRUE(state.request_lap("AAA", "Q1"));
    state.update(0.0);
    ASSERT_NE(state.loaded(), nullptr);
    EXPECT_EQ(state.loaded()->driver_code, "AAA");
}

TEST(QualifyingState, SelectionKeepsOrderAndTheLastIsTheChooser) {
    QualifyingState state(record_with_laps(), {});
    state.set_selection({"AAA", "BBB"});
    EXPECT_EQ(state.selected_driver(), "BBB");
    state.clear_selection();
    EXPECT_FALSE(state.selected_driver().has_value());
    EXPECT_TRUE(state.selected_drivers().empty());
}

}  // namespace
}  // namespace tarvella
