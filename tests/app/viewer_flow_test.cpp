// The viewer flow end to end in one process, on a timing source that logs
// its calls into the same output as the viewer's own lines.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "timing/source.h"

namespace fs = std::filesystem;

namespace {

using tarvella::SessionKind;
using tarvella::timing::Session;

// The demo source, saying on standard output when it is asked for something.
class LoggingSource : public tarvella::timing::Source {
  public:
    // With without_lap_times set, load_session hands back a copy of the demo session in which
    // every lap time is cleared.
    explicit LoggingSource(bool without_lap_times) : without_lap_times_(without_lap_times) {}
    std::string name() const override { return "logging"; }
    std::vector<tarvella::timing::ScheduleEvent> event_schedule(int year) override {
        return demo_->event_schedule(year);
    }
    std::shared_ptr<const Session> load_session(int year, int round_number,
                                                SessionKind kind) override {
        // The line goes to standard output and is flushed by endl, so it lands in the same
        // captured text as the viewer's lines, in call order. The milestones expect the identifier
        // to begin with R for a race and Q for qualifying.
        std::cout << "[source] load " << tarvella::identifier(kind) << std::endl;
        auto session = demo_->load_session(year, round_number, kind);
        if (!without_lap_times_)
            return session;
        // Laps with telemetry but no time: replayable, yet no lap is fastest.
        auto untimed = std::make_shared<Session>(*session);
        for (auto& lap : untimed->laps)
            lap.LapTime.reset();
        return untimed;
    }
    // Only logs, so the flow test can check that the cache is set after the first load.
    void set_cache_dir(const fs::path&) override { std::cout << "[source] cache" << std::endl; }

  private:
    std::unique_ptr<tarvella::timing::Source> demo_ = tarvella::timing::make_source("demo");
    bool without_lap_times_;
};

// Splits on newlines. Text after the last newline is dropped, and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Lines that start with one of `prefixes`, in the order printed.
std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        for (const auto& prefix : prefixes) {
            // rfind with position 0 is a starts-with test. The prefix rather than the line is
            // kept, so results compare against fixed lists, and the break gives each line one
            // entry at most.
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(prefix);
                break;
            }
        }
    }
    return kept;
}

class ViewerFlow : public ::testing::Test {
  protected:
    // Each test works in an empty folder named by the test's source line, with HOME pointed there
    // as well. Files the viewer writes relative to either place then land in a throwaway folder.
    // TearDown returns to the old directory before removing the folder.
    void SetUp() override {
        previous_dir_ = fs::current_path();
        work_dir_ =
            fs::temp_directory_path() /
            ("tarvella_viewer_flow_" +
             std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        fs::remove_all(work_dir_);
        fs::create_directories(work_dir_);
        fs::current_path(work_dir_);
        ::setenv("HOME", work_dir_.c_str(), 1);
    }
    void TearDown() override {
        fs::current_path(previous_dir_);
        fs::remove_all(work_dir_);
    }

    // Runs the viewer and returns its status, capturing standard output.
    int run(const tarvella::ViewerOptions& options, bool without_laps, std::string& printed,
            tarvella::Reporter report = {}) {
        LoggingSource source(without_laps);
        tarvella::SessionServiceOptions service_options;
        service_options.cache_folder = work_dir_ / "cache";
        service_options.preparation.computed_data_folder = work_dir_ / "computed_data";
        service_options.preparation.report = std::move(report);
        // A fresh source and service per run keep loads and caches from one test out of the next.
        tarvella::SessionService service(source, service_options);
        // The window closes itself shortly after it is up.
        QTimer::singleShot(300, [] {
            for (QWindow* window : QGuiApplication::topLevelWindows())
                window->close();
        });
        ::testing::internal::CaptureStdout();
        const int status = tarvella::run_viewer(options, service);
        printed = ::testing::internal::GetCapturedStdout();
        return status;
    }

    fs::path previous_dir_;
    fs::path work_dir_;
};

// The prefixes are listed in the order a normal race start prints them. The last one appears only
// when no lap is usable.
const std::vector<std::string> kMilestones = {
    "Loading F1 ",
    "[source] load R",
    "Loaded session: ",
    "[source] cache",
    "Attempting to load qualifying session for track layout...",
    "[source] load Q",
    "Using ",
    "Error: No valid laps found in session",
};

TEST_F(ViewerFlow, RaceLinesInOrderCacheAfterFirstLoadThenWindowAndReadyFile) {
    tarvella::ViewerOptions options;
    options.year = 2024;
    options.round_number = 3;
    options.ready_file = work_dir_ / "ready";
    std::string printed;
    // The cache line must follow the first load and precede the qualifying load, and the last
    // milestone is "Using ".
    EXPECT_EQ(run(options, false, printed), 0);
    EXPECT_EQ(lines_starting(lines_of(printed), kMilestones),
              (std::vector<std::string>{"Loading F1 ", "[source] load R",
                                        "Loaded session: ", "[source] cache",
                                        "Attempting to load qualifying session for track layout...",
                                        "[source] load Q", "Using "}))
        << printed;
    EXPECT_TRUE(fs::exists(*options.ready_file));
}

TEST_F(ViewerFlow, EveryStartUpLineGoesThroughTheServiceReporter) {
    tarvella::ViewerOptions options;
    options.year = 2024;
    options.round_number = 3;
    std::mutex mutex;  // pool workers report too
    std::vector<std::string> reported;
    std::string printed;
    EXPECT_EQ(run(options, false, printed,
                  [&](std::string_view line) {
                      const std::lock_guard lock(mutex);
                      reported.emplace_back(line);
                  }),
              0);
    // Each start-up line went to the reporter, and none to standard output.
    const std::vector<std::string> prefixes = {"Loading F1 ",
                                               "Loaded session: ",
                                               "Processing ",
                                               "Getting telemetry for driver: ",
                                               "Saved Successfully!",
                                               "Attempting to load qualifying session",
                                               "Using ",
                                               "Initializing tyre degradation model...",
                                               "BayesianModel: "};
    // None of the start-up lines may reach standard output. Each prefix must appear at least once
    // among the reported lines, whichever thread reported it.
    EXPECT_EQ(lines_starting(lines_of(printed), prefixes), std::vector<std::string>{}) << printed;
    for (const auto& prefix : prefixes) {
        EXPECT_TRUE(std::any_of(reported.begin(), reported.end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0;
        })) << prefix;
    }
}

// With every lap time cleared, the viewer ends on the error line yet still returns 0. It writes no
// ready file and leaves no window open.
TEST_F(ViewerFlow, NoReferenceLapEndsWithStatusZeroWithoutWindowOrReadyFile) {
    tarvella::ViewerOptions options;
    options.year = 2024;
    options.round_number = 3;
    options.ready_file = work_dir_ / "ready";
    std::string printed;
    EXPECT_EQ(run(options, true, printed), 0);
    const auto milestones = lines_starting(lines_of(printed), kMilestones);
    ASSERT_FALSE(milestones.empty()) << printed;
    EXPECT_EQ(milestones.back(), "Error: No valid laps found in session") << printed;
    EXPECT_FALSE(fs::exists(*options.ready_file));
    EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
}

}  // namespace
