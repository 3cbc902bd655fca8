// A session written as the archive's streams reads back, through the
// archive's own builder, as the same laps, pit stops, tyres, track status,
// messages and car positions: the demo's live mode depends on it.
#include "timing/live/session_streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "timing/source.h"

namespace tarvella::timing::live {
namespace {

TEST(SessionStreams, DemoRaceReadsBackAsItsLaps) {
    const auto demo = make_source("demo")->load_session(2025, 3, SessionKind::Race);
    StreamOptions options;
    options.t0_utc = 1'760'000'000.0;
    options.session_path = "demo-live/2025_round_3_R/";
    const archive::TopicTexts streams = session_streams(*demo, options);
    for (const char* topic :
         {"SessionInfo", "DriverList", "TimingData", "TimingAppData", "TrackStatus", "LapCount",
          "SessionStatus", "CarData.z", "Position.z"})
        EXPECT_TRUE(streams.contains(topic)) << topic;
    EXPECT_NE(streams.at("SessionInfo").find("demo-live/2025_round_3_R/"), std::string::npos);

    archive::BuildContext context;
    context.year = 2025;
    context.kind = SessionKind::Race;
    archive::BuildReport report;
    const auto back = archive::build_session(streams, context, report);
    // The message after the expectation is evaluated only when it fails, so front() is read only
    // when at least one warning exists.
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    ASSERT_EQ(back->drivers.size(), demo->drivers.size());
    // Drivers are compared by index, so the rebuilt list must keep the demo's driver order, not
    // just the same set.
    for (std::size_t d = 0; d < demo->drivers.size(); ++d) {
        EXPECT_EQ(back->drivers[d].Abbreviation, demo->drivers[d].Abbreviation);
        EXPECT_EQ(back->drivers[d].TeamColor, demo->drivers[d].TeamColor);
    }
    std::size_t timed = 0;
    for (const std::string& number : demo->driver_numbers) {
        const auto original = demo->laps_of_driver_number(number);
        const auto read = back->laps_of_driver_number(number);
        // Checking the lap counts first keeps read[k] and original[k] in range, and pairs each
        // driver's k-th lap with its k-th lap read back.
        ASSERT_EQ(read.size(), original.size()) << number;
        for (std::size_t k = 0; k < read.size(); ++k) {
            const Lap& a = demo->laps[original[k]];
            const Lap& b = back->laps[read[k]];
            EXPECT_EQ(b.LapNumber, a.LapNumber);
            // Only laps timed on both sides are compared, with a tolerance just over one
            // millisecond.
            if (a.LapTime && b.LapTime) {
                EXPECT_NEAR(*b.LapTime, *a.LapTime, 0.0011) << number << " lap " << a.LapNumber;
                ++timed;
            }
            // Pit times are checked only for presence, not value.
            EXPECT_EQ(b.PitInTime.has_value(), a.PitInTime.has_value()) << number;
            EXPECT_EQ(b.PitOutTime.has_value(), a.PitOutTime.has_value()) << number;
            EXPECT_EQ(b.Compound, a.Compound) << number << " lap " << a.LapNumber;
            // Each lap read back must carry X samples, so the position stream has to reach every
            // lap.
            EXPECT_FALSE(back->lap_telemetry[read[k]].X.empty()) << number;
        }
    }
    // Requiring more than half the laps to be timed stops the lap-time check from passing by
    // skipping most laps.
    EXPECT_GT(timed, demo->laps.size() / 2);
    ASSERT_EQ(back->track_status.size(), demo->track_status.size());
    ASSERT_EQ(back->race_control_messages.size(), demo->race_control_messages.size());
    for (std::size_t i = 0; i < demo->race_control_messages.size(); ++i)
        EXPECT_EQ(back->race_control_messages[i].Message, demo->race_control_messages[i].Message);
    // Only the presence of a lap total is checked here, not its value.
    EXPECT_TRUE(back->TotalLaps);
}

}  // namespace
}  // namespace tarvella::timing::live
