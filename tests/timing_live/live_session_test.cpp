// Whole recorded sessions followed live: a loopback hub plays the 2025 Miami
// sprint's recorded streams (with car streams made up by the test, as the
// recording lacks them) at high speed, the live client records what it
// receives, and the session rebuilt from that recording must be the session
// the archive's own reading of the same files gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/testdata.h"
#include "timing/archive/archive_source.h"
#include "timing/archive/session_builder.h"
#include "timing/archive/stream_format.h"
#include "timing/live/live_feed.h"
#include "timing/live/loopback_hub.h"
#include "timing_archive/archive_fixtures.h"
#include "timing_archive/recorded_topics.h"

namespace tarvella::timing::live {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kMiami = "2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint/";
constexpr double kStartUtc = 1746288000.0;  // the hub's offset 0
// Fast enough for the whole 2 h 13 min recording to play in a few seconds.
constexpr double kSpeed = 3000.0;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

archive::BuildContext sprint_context() {
    archive::BuildContext context;
    context.year = 2025;
    context.kind = SessionKind::Sprint;
    return context;
}

std::shared_ptr<Session> build(const archive::TopicTexts& topics) {
    archive::BuildReport report;
    return archive::build_session(topics, sprint_context(), report);
}

// The recorded topics with made-up car streams, and the archive's session of them.
struct Recorded {
    archive::TopicTexts topics;
    std::shared_ptr<Session> session;
};

const Recorded& miami() {
    static const Recorded recorded = [] {
        Recorded r;
        r.topics = testing::read_recorded_topics(testing::testdata_dir() / "timing-archive" /
                                                 "static" / kMiami);
        const auto timing_only = build(r.topics);
        testing::SyntheticOptions options;
        options.t0_utc = kStartUtc;
        options.car_step = 0.5;
        options.position_step = 0.5;
        options.per_line = 8;
        const auto streams = testing::synthesize_telemetry(*timing_only, options);
        r.topics["CarData.z"] = streams.car_data;
        r.topics["Position.z"] = streams.position;
        r.session = build(r.topics);
        return r;
    }();
    return recorded;
}

class LiveSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::has_testdata())
            GTEST_SKIP() << "the recorded timing data is not here: " << testing::testdata_dir();
        cache_ = fs::temp_directory_path() /
                 ("tarvella_live_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(cache_);
        fs::create_directories(cache_);
    }
    void TearDown() override { fs::remove_all(cache_); }

    struct Run {
        archive::TopicTexts texts;
        std::optional<fs::path> folder;
        LiveStatus status;
        int subscriptions = 0;
        std::vector<std::string> authorizations;
        std::vector<std::string> said;
    };

    Run follow(HubOptions hub_options, std::optional<std::string> token = "hub-token",
               const archive::TopicTexts* topics = nullptr,
               decltype(LiveOptions::fetch_past) fetch_past = {},
               std::size_t most_held_bytes = LiveOptions{}.most_held_bytes) {
        hub_options.speed = kSpeed;
        hub_options.start_utc = kStartUtc;
        hub_options.ping_interval = 20ms;
        LoopbackHub hub(hub_lines(topics ? *topics : miami().topics), hub_options);
        Run run;
        std::mutex said_mutex;
        LiveOptions options;
        options.url = hub.url();
        options.token = token;
        options.cache_dir = cache_;
        options.connect_timeout = 5s;
        // Long enough that a loaded or sanitized run never gives up on a
        // hub that is still talking; the hub's faults, not timing, decide
        // how often the client connects.
        options.silence_timeout = 1500ms;
        options.ping_interval = 50ms;
        options.first_backoff = 20ms;
        options.max_backoff = 200ms;
        options.fetch_past = std::move(fetch_past);
        options.most_held_bytes = most_held_bytes;
        options.report = [&](std::string_view line) {
            const std::lock_guard lock(said_mutex);
            run.said.emplace_back(line);
        };
        {
            LiveFeed feed(options);
            feed.start();
            EXPECT_TRUE(feed.wait_until_ended(120s)) << "the session did not end";
            feed.stop();
            run.texts = feed.texts();
            run.folder = feed.recording_folder();
            run.status = feed.status();
        }
        run.subscriptions = hub.subscriptions();
        run.authorizations = hub.authorizations();
        EXPECT_TRUE(hub.finished());
        return run;
    }

    fs::path cache_;
};

TEST_F(LiveSession, EndsWithTheArchivesSessionOfTheSameFiles) {
    const Run run = follow({});
    EXPECT_EQ(run.subscriptions, 1);
    const auto live = build(run.texts);
    const Session& archived = *miami().session;
    EXPECT_EQ(live->laps, archived.laps);
    EXPECT_EQ(live->results, archived.results);
    EXPECT_EQ(live->track_status, archived.track_status);
    EXPECT_EQ(live->race_control_messages, archived.race_control_messages);
    EXPECT_EQ(live->drivers, archived.drivers);
    EXPECT_EQ(*live, archived);  // telemetry and everything else too
    ASSERT_TRUE(run.folder);
    EXPECT_EQ(*run.folder, cache_ / kMiami);
}

// What a reconnect must keep: every lap once with its time, every pit stop,
// every message and status change once, the final order.
void expect_nothing_lost_or_doubled(const Session& live, const Session& archived) {
    ASSERT_EQ(live.laps.size(), archived.laps.size());
    for (std::size_t i = 0; i < live.laps.size(); ++i) {
        const Lap& a = live.laps[i];
        const Lap& b = archived.laps[i];
        EXPECT_EQ(a.Driver, b.Driver);
        EXPECT_EQ(a.LapNumber, b.LapNumber) << a.Driver;
        EXPECT_EQ(a.LapTime, b.LapTime) << a.Driver << " lap " << a.LapNumber;
        EXPECT_EQ(a.PitInTime.has_value(), b.PitInTime.has_value())
            << a.Driver << " lap " << a.LapNumber;
        EXPECT_EQ(a.PitOutTime.has_value(), b.PitOutTime.has_value())
            << a.Driver << " lap " << a.LapNumber;
        EXPECT_EQ(a.Compound, b.Compound) << a.Driver << " lap " << a.LapNumber;
    }
    EXPECT_EQ(live.results, archived.results);
    ASSERT_EQ(live.track_status.size(), archived.track_status.size());
    for (std::size_t i = 0; i < live.track_status.size(); ++i)
        EXPECT_EQ(live.track_status[i].Status, archived.track_status[i].Status);
    ASSERT_EQ(live.race_control_messages.size(), archived.race_control_messages.size());
    for (std::size_t i = 0; i < live.race_control_messages.size(); ++i) {
        RaceControlMessage a = live.race_control_messages[i];
        a.Time =
            archived.race_control_messages[i].Time;  // a missed one is stamped at the reconnect
        EXPECT_EQ(a, archived.race_control_messages[i]);
    }
}

TEST_F(LiveSession, DroppedConnectionLosesAndDoublesNothing) {
    HubOptions options;
    options.drop_at = {1500.0, 4000.0};  // during the race and under the red flag
    options.skip_after_fault_s = 2.0;
    const Run run = follow(options);
    EXPECT_EQ(run.subscriptions, 3);
    expect_nothing_lost_or_doubled(*build(run.texts), *miami().session);
}

TEST_F(LiveSession, HubThatStopsPingingIsLeftAndFollowedAgain) {
    HubOptions options;
    options.fall_silent_at = {2500.0};
    options.skip_after_fault_s = 2.0;
    const Run run = follow(options);
    EXPECT_EQ(run.subscriptions, 2);
    bool said_why = false;
    for (const auto& line : run.said)
        said_why = said_why || line.find("no word from the live-timing hub") != std::string::npos;
    EXPECT_TRUE(said_why);
    expect_nothing_lost_or_doubled(*build(run.texts), *miami().session);
}

std::vector<fs::path> files_below(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    return files;
}

TEST_F(LiveSession, TokenGoesOnlyIntoRequestHeaders) {
    const std::string token = "eyJtoken.secret-part.signature";
    const Run run = follow({}, token);
    ASSERT_FALSE(run.authorizations.empty());
    for (const auto& header : run.authorizations)
        EXPECT_EQ(header, "Bearer " + token);
    for (const auto& line : run.said)
        EXPECT_EQ(line.find("secret-part"), std::string::npos) << line;
    for (const auto& [topic, text] : run.texts)
        EXPECT_EQ(text.find("secret-part"), std::string::npos) << topic;
    for (const auto& file : files_below(cache_))
        EXPECT_EQ(read_file(file).find("secret-part"), std::string::npos) << file;
    // The gated topics came with the token.
    EXPECT_TRUE(run.texts.contains("Position.z"));
}

TEST_F(LiveSession, WithoutTokenTimingPlaysAndTheUserIsTold) {
    const Run run = follow({}, std::nullopt);
    EXPECT_TRUE(run.authorizations.empty());
    EXPECT_FALSE(run.texts.contains("CarData.z"));
    EXPECT_FALSE(run.texts.contains("Position.z"));
    const auto live = build(run.texts);
    EXPECT_EQ(live->laps.size(), miami().session->laps.size());
    EXPECT_EQ(live->results, miami().session->results);
    bool told = false;
    for (const auto& line : run.said)
        told = told || line.find("car positions need the user's F1 TV token") != std::string::npos;
    EXPECT_TRUE(told);
}

TEST_F(LiveSession, RefusedTokenIsDroppedWithAdviceAndTimingGoesOn) {
    HubOptions options;
    options.refuse_tokens = true;
    const Run run = follow(options, "eyJexpired.secret-part.signature");
    EXPECT_FALSE(run.texts.contains("Position.z"));
    EXPECT_EQ(build(run.texts)->laps.size(), miami().session->laps.size());
    bool advised = false;
    for (const auto& line : run.said) {
        EXPECT_EQ(line.find("secret-part"), std::string::npos) << line;
        advised = advised || (line.find("refused the token") != std::string::npos &&
                              line.find("TARVELLA_ARCHIVE_TOKEN") != std::string::npos);
    }
    EXPECT_TRUE(advised);
}

// The recording in `cache`, opened by the archive source with no network.
std::shared_ptr<const Session> reopen_offline(const fs::path& cache) {
    // The season's index as the archive serves it, naming the recorded session.
    std::ofstream(cache / "2025" / "Index.json", std::ios::binary)
        << R"({"Year":2025,"Meetings":[{"Key":1259,"Number":6,"Name":"Miami Grand Prix",)"
           R"("Location":"Miami","Country":{"Name":"United States"},"Circuit":{"Key":151},)"
           R"("Sessions":[{"Key":10033,"Type":"Race","Name":"Sprint",)"
           R"("StartDate":"2025-05-03T12:00:00","GmtOffset":"-04:00:00","Path":")" +
               kMiami + R"("}]}]})";
    archive::ArchiveOptions options;
    options.base_url = "http://127.0.0.1:9/static/";  // a closed port: no network
    options.cache_dir = cache;
    options.print = [](const std::string&) {};
    archive::ArchiveSource source(options);
    return source.load_session(2025, 6, SessionKind::Sprint);
}

TEST_F(LiveSession, RecordingReopensOfflineAsAnArchiveSession) {
    const Run run = follow({});
    ASSERT_TRUE(run.folder);
    // Flushed as it played: the files hold everything received.
    for (const auto& [topic, text] : run.texts)
        EXPECT_EQ(read_file(*run.folder / (topic + ".jsonStream")), text) << topic;
    const auto reopened = reopen_offline(cache_);
    const auto live = build(run.texts);
    EXPECT_EQ(reopened->laps, live->laps);
    EXPECT_EQ(reopened->results, live->results);
    EXPECT_EQ(reopened->track_status, live->track_status);
    EXPECT_EQ(reopened->race_control_messages, live->race_control_messages);
    EXPECT_EQ(reopened->lap_telemetry, live->lap_telemetry);
}

// Joining late: the hub's snapshot holds the session up to kJoin (lap 6 of
// the sprint). The archive, asked a moment later, holds a little more.
constexpr double kJoin = 5000.0;
constexpr double kArchiveLag = 30.0;

archive::TopicTexts lines_before(const archive::TopicTexts& topics, double join) {
    archive::TopicTexts cut;
    for (const auto& [topic, text] : topics) {
        std::string& out = cut[topic] = "\xEF\xBB\xBF";
        for (const archive::StreamLine& line : archive::split_stream(text).lines) {
            if (line.offset < join)
                out += format_offset(line.offset) + std::string(line.payload) + "\r\n";
        }
    }
    return cut;
}

// The program's own fetch of the past (live_options), from `archive_url`.
decltype(LiveOptions::fetch_past) past_from(const std::string& archive_url) {
    SourceOptions source;
    source.archive_url = archive_url;
    source.report = [](std::string_view) {};
    return live_options(source).fetch_past;
}

std::size_t count_lines_with(const std::vector<std::string>& said, std::string_view what) {
    return static_cast<std::size_t>(std::count_if(said.begin(), said.end(), [&](const auto& line) {
        return line.find(what) != std::string::npos;
    }));
}

TEST_F(LiveSession, JoinedLateWithATokenTheArchiveGivesWhatCameBefore) {
    testing::ArchiveServer archive;
    for (const auto& [topic, text] : lines_before(miami().topics, kJoin + kArchiveLag))
        archive.add(kMiami + topic + ".jsonStream", text);
    HubOptions options;
    options.start_at = kJoin;
    const std::string token = "eyJtoken.secret-part.signature";
    const Run run = follow(options, token, nullptr, past_from(archive.base_url()));
    EXPECT_EQ(run.subscriptions, 1);
    EXPECT_EQ(count_lines_with(run.said, "taken from the live-timing archive"), 1u);

    // The whole session, nothing doubled or lost: what the archive builds
    // from the same files.
    const auto live = build(run.texts);
    const Session& archived = *miami().session;
    EXPECT_EQ(live->laps, archived.laps);
    EXPECT_EQ(live->results, archived.results);
    EXPECT_EQ(live->track_status, archived.track_status);
    EXPECT_EQ(live->race_control_messages, archived.race_control_messages);
    EXPECT_EQ(*live, archived);  // telemetry and everything else too

    // It reopens offline as the whole session.
    const auto reopened = reopen_offline(cache_);
    EXPECT_EQ(reopened->laps, archived.laps);
    EXPECT_EQ(reopened->lap_telemetry, archived.lap_telemetry);

    // The token went into request headers only.
    const auto requests = archive.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_EQ(request.authorization, "Bearer " + token) << request.path;
    for (const auto& header : run.authorizations)
        EXPECT_EQ(header, "Bearer " + token);
    for (const auto& line : run.said)
        EXPECT_EQ(line.find("secret-part"), std::string::npos) << line;
    for (const auto& [topic, text] : run.texts)
        EXPECT_EQ(text.find("secret-part"), std::string::npos) << topic;
    for (const auto& file : files_below(cache_))
        EXPECT_EQ(read_file(file).find("secret-part"), std::string::npos) << file;
}

TEST_F(LiveSession, JoinedLateWhenTheArchiveHoldsNoMoreThanTheJoin) {
    // No batch of car samples came both ways: the live lines go on the clock
    // the archive's sample stamps give, which the made-up streams put 10 ms
    // off the hub's. Every lap, stop, status and message is there once.
    testing::ArchiveServer archive;
    for (const auto& [topic, text] : lines_before(miami().topics, kJoin))
        archive.add(kMiami + topic + ".jsonStream", text);
    HubOptions options;
    options.start_at = kJoin;
    const Run run = follow(options, "hub-token", nullptr, past_from(archive.base_url()));
    EXPECT_EQ(count_lines_with(run.said, "taken from the live-timing archive"), 1u);
    expect_nothing_lost_or_doubled(*build(run.texts), *miami().session);
}

TEST_F(LiveSession, JoinedLateWithoutTheArchivesPastStartsAtTheJoin) {
    const std::string denied =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code>"
        "<Message>Access Denied</Message></Error>";
    struct Case {
        const char* what;
        std::optional<std::string> token;
        bool reachable;
        std::function<void(httplib::Response&)> answer;  // for every topic; empty: served
        std::size_t told;                                // lines saying the past is missing
    };
    const std::vector<Case> cases = {
        {"no token: the archive is not asked", std::nullopt, true, {}, 0},
        {"a refused network", "eyJtoken.secret-part.signature", true,
         [](httplib::Response& r) {
             r.status = 403;
             r.set_content("<html>Request blocked</html>", "text/html");
         },
         1},
        {"an expired token", "eyJtoken.secret-part.signature", true,
         [](httplib::Response& r) { r.status = 401; }, 1},
        {"not published yet", "eyJtoken.secret-part.signature", true,
         [&](httplib::Response& r) {
             r.status = 403;
             r.set_content(denied, "application/xml");
         },
         1},
        {"unreachable", "eyJtoken.secret-part.signature", false, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cache_);
        fs::create_directories(cache_);
        testing::ArchiveServer archive;
        for (const auto& topic : archive::ArchiveSource::topics()) {
            if (c.answer)
                archive.answer(kMiami + topic + ".jsonStream", c.answer);
        }
        HubOptions options;
        options.start_at = kJoin;
        const Run run =
            follow(options, c.token, nullptr,
                   past_from(c.reachable ? archive.base_url() : "http://127.0.0.1:9/static/"));
        EXPECT_EQ(count_lines_with(run.said, "not available from the archive"), c.told);
        if (!c.token) {
            EXPECT_TRUE(archive.requests().empty());
        }
        for (const auto& line : run.said)
            EXPECT_EQ(line.find("secret-part"), std::string::npos) << line;
        // The session from the join on: the classification whole, what
        // changed before the join only as the snapshot had it.
        const auto live = build(run.texts);
        EXPECT_EQ(live->results, miami().session->results);
        EXPECT_LT(live->track_status.size(), miami().session->track_status.size());
    }
}

// An archive that takes every request and answers none of them, until the
// test ends (the client's stall timeout is 30 s).
struct StallingArchive {
    testing::ArchiveServer server;
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);

    StallingArchive() {
        for (const auto& topic : archive::ArchiveSource::topics()) {
            server.answer(kMiami + topic + ".jsonStream",
                          [released = released](httplib::Response& r) {
                              for (int i = 0; i < 6000 && !*released; ++i)
                                  std::this_thread::sleep_for(10ms);
                              r.set_content("{}", "application/json");
                          });
        }
    }
    ~StallingArchive() { *released = true; }  // before the server stops
};

// Closing while the past downloads from a stalled archive: stop() cancels the
// download instead of waiting for the client's stall timeout, and the run
// ends quietly, the live messages recorded from the join.
TEST_F(LiveSession, StoppedWhileThePastDownloadsItEndsAtOnce) {
    StallingArchive archive;
    HubOptions hub_options;
    hub_options.speed = 20.0;  // still running when the test stops
    hub_options.start_utc = kStartUtc;
    hub_options.ping_interval = 20ms;
    hub_options.start_at = kJoin;
    LoopbackHub hub(hub_lines(miami().topics), hub_options);
    std::vector<std::string> said;
    std::mutex said_mutex;
    LiveOptions options;
    options.url = hub.url();
    options.token = "hub-token";
    options.cache_dir = cache_;
    options.fetch_past = past_from(archive.server.base_url());
    options.report = [&](std::string_view line) {
        const std::lock_guard lock(said_mutex);
        said.emplace_back(line);
    };
    LiveFeed feed(options);
    feed.start();
    for (int i = 0; i < 3000 && archive.server.requests().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(archive.server.requests().empty()) << "the past was never asked for";
    std::this_thread::sleep_for(200ms);  // the download well under way, and stalled

    const auto before = std::chrono::steady_clock::now();
    feed.stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    ::testing::Test::RecordProperty("stop_seconds", std::to_string(seconds));
    // Far inside the stall timeout (30 s, and a retry after it).
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(feed.status().state, LiveState::ended);
    EXPECT_GT(feed.status().messages, 0u);  // what was held is recorded
    const std::lock_guard lock(said_mutex);
    EXPECT_EQ(count_lines_with(said, "not available from the archive"), 0u);
}

// The live messages held while the past downloads are bounded: past the
// limit the past is given up with one line saying why, its download is
// cancelled, and the session is recorded from the join as when the archive
// refuses.
TEST_F(LiveSession, HeldMessagesPastTheirLimitGiveUpThePast) {
    StallingArchive archive;
    HubOptions options;
    options.start_at = kJoin;
    const Run run = follow(options, "hub-token", nullptr, past_from(archive.server.base_url()),
                           std::size_t{2} << 20);
    EXPECT_FALSE(archive.server.requests().empty()) << "the past was never asked for";
    EXPECT_EQ(count_lines_with(run.said, "not available from the archive"), 1u);
    EXPECT_EQ(count_lines_with(run.said, "held while it downloads passed 2 MB"), 1u);
    EXPECT_EQ(count_lines_with(run.said, "taken from the live-timing archive"), 0u);
    const auto live = build(run.texts);
    EXPECT_EQ(live->results, miami().session->results);
    EXPECT_LT(live->track_status.size(), miami().session->track_status.size());
}

}  // namespace
}  // namespace tarvella::timing::live
