// Car telemetry merged with positions on the session clock, for a recorded
// session whose compressed topics the test writes itself (the recordings do
// not include them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "archive_fixtures.h"
#include "records/race_telemetry.h"
#include "synthetic_telemetry.h"
#include "timing/archive/archive_source.h"
#include "timing/archive/session_builder.h"
#include "timing/lap_geometry.h"

namespace tarvella::timing::archive {
namespace {

namespace fs = std::filesystem;

// Each test gets a local archive server and a per-process cache directory. SetUp skips the tests
// when the recorded static files are absent, rather than failing them.
class ArchiveTelemetry : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(testing::archive_static_dir()))
            GTEST_SKIP() << "recorded archive data not found under "
                         << testing::archive_static_dir();
        testing::add_missing_season_indexes(server);
        // The process id keeps concurrent test processes from sharing one cache, and removing the
        // directory first drops whatever an earlier run left behind.
        cache =
            fs::path(::testing::TempDir()) / ("archive-telemetry-" + std::to_string(::getpid()));
        fs::remove_all(cache);
    }
    void TearDown() override { fs::remove_all(cache); }

    // Loads the 2025 round 6 sprint from the local server and discards printed progress. Callers
    // pass a different cache directory for each load.
    std::shared_ptr<const Session> load(const fs::path& cache_dir) {
        ArchiveOptions o;
        o.base_url = server.base_url();
        o.cache_dir = cache_dir;
        o.print = [](const std::string&) {};
        return ArchiveSource(o).load_session(2025, 6, SessionKind::Sprint);
    }

    testing::ArchiveServer server;
    fs::path cache;
};

TEST_F(ArchiveTelemetry, GeneratedCarDataAndPositionsLandOnTheLapsOnTheSessionClock) {
    // Before the car topics exist, every lap loads with empty telemetry, so laps with samples in
    // the second load come from the generated streams.
    const auto plain = load(cache / "plain");
    ASSERT_TRUE(std::all_of(plain->lap_telemetry.begin(), plain->lap_telemetry.end(),
                            [](const Telemetry& t) { return t.empty(); }));
    // Requiring more than six laps guarantees that leader indices 2 and 5 exist.
    const auto leader = plain->laps_of_driver(plain->results.front().Abbreviation);
    ASSERT_GT(leader.size(), 6u);
    testing::SyntheticOptions options;
    // Only laps near this window get samples. Laps outside it keep empty telemetry and are skipped
    // below.
    options.from = *plain->laps[leader[2]].LapStartTime - 20.0;  // a few laps are enough
    options.to = *plain->laps[leader[5]].LapStartTime + 20.0;
    const auto generated = testing::synthesize_telemetry(*plain, options);
    server.add(testing::kMiami + "CarData.z.jsonStream", generated.car_data);
    server.add(testing::kMiami + "Position.z.jsonStream", generated.position);

    const auto session = load(cache / "with-telemetry");
    const auto cars = testing::plan_cars(*session);
    std::size_t checked_laps = 0;
    for (std::size_t i = 0; i < session->laps.size(); ++i) {
        const Lap& lap = session->laps[i];
        const Telemetry& tel = session->lap_telemetry[i];
        if (tel.empty())
            continue;
        SCOPED_TRACE(lap.Driver + " lap " + std::to_string(lap.LapNumber));
        ASSERT_TRUE(lap.LapStartTime);
        ASSERT_TRUE(tel.Time && tel.DRS);
        // Checks that sample times ascend from no earlier than the lap start, that Time is session
        // time minus lap start, that Distance starts at zero and never decreases, and that
        // RelativeDistance ends at exactly 1.
        EXPECT_TRUE(std::is_sorted(tel.SessionTime.begin(), tel.SessionTime.end()));
        EXPECT_GE(tel.SessionTime.front(), *lap.LapStartTime);
        EXPECT_NEAR(tel.Time->front(), tel.SessionTime.front() - *lap.LapStartTime, 1e-9);
        EXPECT_DOUBLE_EQ(tel.Distance.front(), 0.0);
        EXPECT_TRUE(std::is_sorted(tel.Distance.begin(), tel.Distance.end()));
        EXPECT_DOUBLE_EQ(tel.RelativeDistance.back(), 1.0);
        // Positions agree with where the car was at that session time.
        const auto car = std::find_if(cars.begin(), cars.end(),
                                      [&](const auto& c) { return c.number == lap.DriverNumber; });
        ASSERT_NE(car, cars.end());
        // Every seventh sample is compared with the generator's car state. f is the fraction of a
        // lap round the oval, giving the point (kOvalA·cos 2πf, kOvalB·sin 2πf) within 25 m, and
        // the speed must be within 1 of the rounded v.
        for (std::size_t k = 0; k < tel.size(); k += 7) {
            double f = 0, v = 0;
            testing::car_state(*car, tel.SessionTime[k] - 0.01, f, v);  // t0 is 0.01 s early
            EXPECT_NEAR(tel.X[k], testing::kOvalA * std::cos(2 * M_PI * f), 25.0);
            EXPECT_NEAR(tel.Y[k], testing::kOvalB * std::sin(2 * M_PI * f), 25.0);
            EXPECT_NEAR(tel.Speed[k], std::round(v), 1.0);
        }
        // A lap covered whole integrates to the oval's length.
        const bool whole = tel.SessionTime.front() - *lap.LapStartTime < 0.3 && lap.LapTime &&
                           *lap.LapStartTime + *lap.LapTime - tel.SessionTime.back() < 0.3;
        if (whole) {
            EXPECT_NEAR(tel.Distance.back(), testing::oval_length_m(),
                        0.02 * testing::oval_length_m());
            ++checked_laps;
        }
    }
    // Across all cars, at least twenty whole laps must pass the 2% length check.
    EXPECT_GE(checked_laps, 20u);

    // The race record builds from it: every car that has telemetry is in the frames.
    const RaceRecord record = build_race_record(*session, 2);
    ASSERT_FALSE(record.frames.empty());
    EXPECT_EQ(record.frames.front().drivers.size(), cars.size());
}

// Needs no recorded data: a made-up lap.
TEST(ArchiveRotation, FollowsTheFastestLapsLongAxis) {
    Telemetry lap;
    for (int i = 0; i < 100; ++i) {  // an oval stretched along y = x (45 degrees)
        const double a = 2 * M_PI * i / 100.0;
        const double x = 5000 * std::cos(a), y = 1000 * std::sin(a);
        lap.X.push_back((x - y) / std::sqrt(2.0));
        lap.Y.push_back((x + y) / std::sqrt(2.0));
    }
    // The expected angle is minus the 45 degree stretch, within half a degree, and telemetry with
    // no points yields exactly zero.
    EXPECT_NEAR(principal_axis_rotation(lap), -45.0, 0.5);
    EXPECT_EQ(principal_axis_rotation(Telemetry{}), 0.0);
}

}  // namespace
}  // namespace tarvella::timing::archive
