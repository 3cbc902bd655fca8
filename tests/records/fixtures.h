#pragma once
// Small hand-made sessions and a timing source that serves them, for the
// f1_data tests; and a per-test scratch working directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/race_record.h"
#include "timing/session.h"
#include "timing/source.h"

namespace tarvella::testing {

// Scratch folder created by the test environment; HOME points at its "home".
std::filesystem::path scratch_root();

// A test that runs in its own empty working directory, with no process
// arguments and the default computed-data folder.
class InWorkDir : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path work_dir_;
    std::filesystem::path previous_dir_;
};

// One lap of samples at the given session times (seconds). Distance runs
// from dist0 to dist1 (metres) linearly; X follows Distance x 10, Y stays 0.
timing::Telemetry lap_samples(const std::vector<double>& times, double dist0, double dist1);

struct PlannedLap {
    int lap_number = 1;
    std::optional<std::string> compound = "MEDIUM";
    std::optional<double> tyre_life = 1.0;
    timing::Telemetry telemetry;
};

// 2024 round 3 race, "Test Grand Prix", no drivers yet.
timing::Session make_session(SessionKind kind = SessionKind::Race);

void add_driver(timing::Session& session, const std::string& number, const std::string& code,
                std::vector<PlannedLap> laps, std::optional<std::string> color = "#FF8000");

// Lines of captured standard output.
// The race record of `session` built on two workers, its progress lines
// swallowed.
RaceRecord build_quietly(const timing::Session& session);

// The driver codes of a frame, in running order.
std::vector<std::string> codes_in_order(const Frame& frame);

std::vector<std::string> lines_of(const std::string& text);
bool has_line(const std::vector<std::string>& lines, const std::string& line);
int count_lines_starting(const std::vector<std::string>& lines, const std::string& prefix);

class FakeSource : public timing::Source {
  public:
    std::string name() const override { return "fake"; }
    std::vector<timing::ScheduleEvent> event_schedule(int year) override;
    std::shared_ptr<const timing::Session> load_session(int year, int round_number,
                                                        SessionKind kind) override;
    void set_cache_dir(const std::filesystem::path& folder) override {
        cache_dirs.push_back(folder);
    }

    std::map<int, std::vector<timing::ScheduleEvent>> schedules;
    std::vector<std::filesystem::path> cache_dirs;
};

}  // namespace tarvella::testing
