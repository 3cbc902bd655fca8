// A demo qualifying session followed live through the loopback hub into the
// race window: the timing tower lists the cars in the feed's order by best
// lap, the order the archive's builder gives for the recording up to that
// moment and the order of the demo's own best laps, from the first part to
// the end; and nothing of a race shows (no laps to go, no classification, no
// car retired).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "live_replay/live_race_follower.h"
#include "timing/archive/stream_format.h"
#include "timing/live/live_recording.h"
#include "timing/live/loopback_hub.h"
#include "timing/live/session_streams.h"
#include "timing/source.h"
#include "toolkit/offscreen_host.h"
#include "toolkit/recording_canvas.h"
#include "windows/tarvella_window.h"

namespace tarvella {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRound = 5;

// The recording the follower wrote, JSON topics only (the car samples have
// no say in the order), on its own clock: seconds since the first feed
// message.
std::vector<timing::live::HubLine> recorded_lines(const fs::path& folder) {
    std::vector<timing::live::HubLine> lines;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string topic = entry.path().stem().string();
        if (entry.path().extension() != ".jsonStream" || topic.ends_with(".z"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        for (const auto& line : timing::archive::split_stream(text).lines)
            lines.push_back({line.offset, topic, std::string(line.payload)});
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return lines;
}

// The order the archive's builder gives for the lines recorded up to
// `until` (the recording's clock): the results by the feed's Position.
std::vector<std::string> archive_order(const std::vector<timing::live::HubLine>& lines,
                                       double until) {
    timing::archive::TopicTexts texts;
    for (const timing::live::HubLine& line : lines) {
        if (line.offset <= until)
            texts[line.topic] += timing::live::format_offset(line.offset) + line.payload + "\r\n";
    }
    timing::archive::BuildContext context;
    context.year = 2025;
    context.kind = SessionKind::Qualifying;
    timing::archive::BuildReport report;
    const auto session = timing::archive::build_session(texts, context, report);
    std::vector<std::string> order;
    for (const timing::ResultRow& row : session->results)
        order.push_back(row.Abbreviation);
    return order;
}

std::vector<std::string> tower_order(const TarvellaWindow& window) {
    std::vector<std::string> order;
    for (const TowerRow& row : window.tower_rows())
        order.push_back(row.code);
    return order;
}

// The demo's own best laps of the part under way at `until`: the cars with
// a time, quickest first.
std::vector<std::string> best_lap_order(const timing::Session& demo, double until) {
    double part_start = -std::numeric_limits<double>::infinity();
    for (const double start : demo.segment_starts) {
        if (start <= until)
            part_start = start;
    }
    std::map<std::string, double> best;
    for (const timing::Lap& lap : demo.laps) {
        if (!lap.LapStartTime || !lap.LapTime || lap.Deleted || *lap.LapStartTime < part_start ||
            *lap.LapStartTime + *lap.LapTime > until)
            continue;
        auto [it, added] = best.emplace(lap.Driver, *lap.LapTime);
        if (!added)
            it->second = std::min(it->second, *lap.LapTime);
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [code, time] : best)
        sorted.emplace_back(time, code);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> order;
    for (const auto& [time, code] : sorted)
        order.push_back(code);
    return order;
}

TEST(LiveQualifying, TowerKeepsTheFeedsBestLapOrderAndShowsNothingOfARace) {
    const auto demo =
        timing::make_source("demo")->load_session(2025, kRound, SessionKind::Qualifying);
    ASSERT_EQ(demo->segment_starts.size(), 2u);
    double start = std::numeric_limits<double>::infinity();
    for (const timing::Lap& lap : demo->laps)
        start = std::min(start, lap.LapStartTime.value_or(start));
    timing::live::StreamOptions streams;
    streams.t0_utc = 1'760'000'000.0;
    streams.session_path = "demo-live/qualifying/";
    const std::vector<timing::live::HubLine> lines =
        timing::live::hub_lines(timing::live::session_streams(*demo, streams));
    timing::live::HubOptions hub_options;
    hub_options.speed = 500.0;
    hub_options.start_utc = streams.t0_utc;
    hub_options.start_at = start - 10.0;
    timing::live::LoopbackHub hub(lines, hub_options);

    const fs::path cache =
        fs::temp_directory_path() / ("tarvella_live_quali_" + std::to_string(::getpid()));
    fs::remove_all(cache);
    const timing::Telemetry reference = demo->telemetry(*demo->fastest_lap());
    LiveFollowerOptions options;
    options.feed.url = hub.url();
    options.feed.token = "demo";
    options.feed.cache_dir = cache;
    options.feed.report = [](std::string_view) {};
    options.context.year = 2025;
    options.context.kind = SessionKind::Qualifying;
    options.build_interval = 50ms;
    options.lap_length = reference.Distance.back();
    auto follower = std::make_shared<LiveRaceFollower>(options);
    follower->start();
    std::optional<LiveStart> first = follower->start_record(120s);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->record.frames.empty());

    RaceWindowOptions window_options;
    window_options.title = "Demo - Qualifying (live)";
    window_options.live = follower;
    window_options.leaderboard_mode = LeaderboardMode::Tower;
    TarvellaWindow window(std::make_unique<RaceReplay>(std::move(first->record), reference, 0.0,
                                                       std::unique_ptr<TyreHealthProvider>{}),
                          std::move(window_options));
    toolkit::OffscreenHost host(window);
    while (!follower->all_built())
        host.update(1.0 / 60);
    host.update(1.0 / 60);  // the last growth
    follower->stop();
    EXPECT_FALSE(follower->joined_lap());
    EXPECT_TRUE(window.cars_on_map());
    const std::vector<timing::live::HubLine> recorded =
        recorded_lines(cache / "demo-live/qualifying");
    // The recording's clock starts with its first feed message; the demo's
    // session time is the hub's. The session's start tells them apart.
    std::optional<double> started;
    for (const timing::live::HubLine& line : recorded) {
        if (!started && line.topic == "SessionStatus" &&
            line.payload.find("Started") != std::string::npos)
            started = line.offset;
    }
    ASSERT_TRUE(started);
    const double shift = start - *started;

    const RaceReplay& replay = window.replay();
    const int frames = replay.frame_count();
    ASSERT_GT(frames, 25 * 3000);  // the whole session, Q1 to Q3
    const double origin = replay.record().lap_summary.session_time_origin;
    window.apply(command::TogglePause{});
    // In each part, after its first times are in, and at the end.
    std::vector<int> moments;
    for (const double at : {demo->segment_starts[0] - 60.0, demo->segment_starts[1] - 30.0,
                            demo->segment_starts[1] + 500.0})
        moments.push_back(static_cast<int>((at - shift - origin) * FPS));
    moments.push_back(frames - 1);
    for (const int frame : moments) {
        ASSERT_GT(frame, 0);
        ASSERT_LT(frame, frames);
        window.apply(command::Seek{static_cast<double>(frame)});
        host.update(0.0);
        const double t = replay.frame(frame).t;
        const double session_time = origin + t;
        const std::vector<std::string> shown = tower_order(window);
        EXPECT_EQ(shown, archive_order(recorded, session_time)) << "at " << session_time;
        // The cars with a time in the part lead, quickest first.
        const std::vector<std::string> timed = best_lap_order(*demo, session_time + shift);
        ASSERT_GE(shown.size(), timed.size());
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + std::ssize(timed)), timed)
            << "at " << session_time;
        ASSERT_FALSE(window.tower_rows().empty());
        EXPECT_EQ(window.tower_rows().front().gaps.gap, "-");
        for (const TowerRow& row : window.tower_rows())
            EXPECT_FALSE(row.out) << row.code;

        // Nothing of a race: parts instead of laps, no classification, no
        // car out, the session's clock.
        const auto& drawn = host.record();
        EXPECT_FALSE(window.classification_due());
        EXPECT_TRUE(drawn.texts_containing("Lap:").empty());
        EXPECT_TRUE(drawn.texts_containing("Race Time").empty());
        EXPECT_TRUE(drawn.texts_containing("Joined at lap").empty());
        EXPECT_TRUE(drawn.texts_containing("OUT").empty());
        EXPECT_TRUE(drawn.texts_containing("CHEQUERED").empty());
        EXPECT_EQ(window.lap_text().text.front(), 'Q');
        for (const auto& car : replay.frame(frame).drivers)
            EXPECT_EQ(car.state, CarState::Running) << car.code.view();
    }
    EXPECT_EQ(window.lap_text().text, "Q3");
    fs::remove_all(cache);
}

}  // namespace
}  // namespace tarvella
