// Runs every f1_data test away from the user's files: HOME (read by the
// settings store) and the working directory point into a scratch folder.
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "fixtures.h"
#include "lib/process_args.h"
#include "lib/settings.h"
#include "records/race_telemetry.h"

namespace tarvella::testing {
namespace fs = std::filesystem;

namespace {

fs::path make_scratch_root() {
    std::string pattern = (fs::temp_directory_path() / "tarvella-f1data-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr)
        std::abort();
    const fs::path root(made);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("TARVELLA_TIMING_SOURCE");
    return root;
}

// Set before main(), so the settings store never sees the real HOME.
const fs::path g_root = make_scratch_root();

class CleanUp : public ::testing::Environment {
  public:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(g_root, ignored);
    }
};

[[maybe_unused]] auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new CleanUp);

int g_dir_counter = 0;

}  // namespace

fs::path scratch_root() {
    return g_root;
}

void InWorkDir::SetUp() {
    previous_dir_ = fs::current_path();
    work_dir_ = g_root / ("work-" + std::to_string(++g_dir_counter));
    fs::create_directories(work_dir_);
    fs::current_path(work_dir_);
    process_arguments().clear();
}

void InWorkDir::TearDown() {
    fs::current_path(previous_dir_);
    process_arguments().clear();
    std::error_code ignored;
    fs::remove_all(work_dir_, ignored);
}

timing::Telemetry lap_samples(const std::vector<double>& times, double dist0, double dist1) {
    timing::Telemetry tel;
    const std::size_t n = times.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double f = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        const double dist = dist0 + f * (dist1 - dist0);
        tel.SessionTime.push_back(times[i]);
        tel.X.push_back(dist * 10.0);
        tel.Y.push_back(0.0);
        tel.Distance.push_back(dist);
        tel.RelativeDistance.push_back(dist / 1000.0);
        tel.Speed.push_back(200.0);
        tel.nGear.push_back(5.0);
        tel.Throttle.push_back(100.0);
        tel.Brake.push_back(0.0);
    }
    tel.DRS = std::vector<double>(n, 0.0);
    return tel;
}

timing::Session make_session(SessionKind kind) {
    timing::Session s;
    s.year = 2024;
    s.kind = kind;
    s.name = kind == SessionKind::Sprint ? "Sprint" : "Race";
    s.event.EventName = "Test Grand Prix";
    s.event.RoundNumber = 3;
    s.event.Country = "Testland";
    s.event.Location = "Test City";
    s.event.EventFormat = "conventional";
    return s;
}

void add_driver(timing::Session& session, const std::string& number, const std::string& code,
                std::vector<PlannedLap> laps, std::optional<std::string> color) {
    session.driver_numbers.push_back(number);
    timing::DriverRecord driver;
    driver.DriverNumber = number;
    driver.Abbreviation = code;
    driver.FullName = code + " Driver";
    driver.TeamName = "Team " + code;
    driver.TeamColor = std::move(color);
    session.drivers.push_back(driver);
    for (auto& planned : laps) {
        timing::Lap lap;
        lap.Driver = code;
        lap.DriverNumber = number;
        lap.LapNumber = planned.lap_number;
        lap.Compound = planned.compound;
        lap.TyreLife = planned.tyre_life;
        session.laps.push_back(lap);
        session.lap_telemetry.push_back(std::move(planned.telemetry));
    }
}

RaceRecord build_quietly(const timing::Session& session) {
    ::testing::internal::CaptureStdout();
    RaceRecord record = build_race_record(session, 2);
    ::testing::internal::GetCapturedStdout();
    return record;
}

std::vector<std::string> codes_in_order(const Frame& frame) {
    std::vector<std::string> codes;
    for (const auto& e : frame.drivers)
        codes.push_back(e.code.str());
    return codes;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int count_lines_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& line : lines)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

std::vector<timing::ScheduleEvent> FakeSource::event_schedule(int year) {
    const auto it = schedules.find(year);
    if (it == schedules.end())
        throw timing::TimingError("no schedule for " + std::to_string(year));
    return it->second;
}

std::shared_ptr<const timing::Session> FakeSource::load_session(int, int, SessionKind) {
    throw timing::TimingError("the fake source has no sessions");
}

}  // namespace tarvella::testing
