// Access to the archive on a loopback server: the token, the error messages,
// the download cache and its policy. Runs on a made-up season in the
// archive's format (synthetic_archive.h): none of it needs recorded data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "archive_fixtures.h"
#include "synthetic_archive.h"
#include "timing/archive/access_token.h"
#include "timing/archive/archive_source.h"

namespace tarvella::timing::archive {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The token's exp claim must hold this same value; options() sets the clock to an hour before it
// by default, and the expiry test sets it 60 seconds after.
constexpr std::int64_t kExpiry = 1792000000;  // the test token's `exp` (October 2026)
// The cache-policy test treats this season's index as one that can still gain rounds, and 2024 as
// a past season kept for good, so this must stay the season the default clock falls in.
constexpr int kRunningSeason = 2026;          // the season of the tests' clock

// load_session asks for these by round number: round 1 is loaded as SessionKind::Race and round 2
// as SessionKind::Sprint.
const testing::SyntheticRound kRace{1, "Harbour Grand Prix", "Race"};
const testing::SyntheticRound kSprint{2, "Cliff Grand Prix", "Sprint"};

// Serves a season index naming `rounds` and each round's session files.
void add_season(testing::ArchiveServer& server, int year,
                const std::vector<testing::SyntheticRound>& rounds) {
    // add() stores by path and overwrites, so calling add_season again for a year replaces its
    // index and session files; the cache-policy test uses this to make a season gain a round.
    server.add(std::to_string(year) + "/Index.json", testing::synthetic_season_index(year, rounds));
    for (const auto& round : rounds) {
        // Each file name is appended to the session path, giving the same paths that topic_path
        // builds and that the cache mirrors.
        for (auto& [name, text] : testing::synthetic_session_files(round))
            server.add(testing::synthetic_session_path(year, round) + name, std::move(text));
    }
}

// The tests find a topic's cached copy at cache / topic_path(...) and its absence marker at the
// same path with ".absent" appended.
std::string topic_path(int year, const testing::SyntheticRound& round, const std::string& topic) {
    return testing::synthetic_session_path(year, round) + topic + ".jsonStream";
}

// Makes a cached file look `age` old.
void age_file(const fs::path& file, std::chrono::hours age) {
    // The cache-policy tests use 13h to age a season index and 25h to age an absence marker, in
    // each case far enough that the source asks for the file again.
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// Each test gets a new server holding 2023 (one race) and 2024 (race and sprint), plus an empty
// cache directory; options() points an ArchiveSource at both, with the token, a fixed clock and a
// printer that collects lines into printed.
class ArchiveAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        add_season(server, 2023, {kRace});
        add_season(server, 2024, {kRace, kSprint});
        // The process id keeps separate test processes from sharing a cache, and remove_all clears
        // anything a crashed earlier run left, so every test starts with nothing cached.
        cache = fs::path(::testing::TempDir()) / ("archive-access-" + std::to_string(::getpid()));
        fs::remove_all(cache);
    }
    void TearDown() override { fs::remove_all(cache); }

    // Any test that does not pass a time gets a clock one hour before kExpiry, which makes the
    // token count as unexpired.
    ArchiveOptions options(std::int64_t now = kExpiry - 3600) {
        ArchiveOptions o;
        o.base_url = server.base_url();
        o.cache_dir = cache;
        o.token = token;
        // One retry with a 5 ms first backoff keeps the failure tests quick; the failure messages
        // then report 2 attempts (the first try plus one retry).
        o.client.retries = 1;
        o.client.first_backoff = 5ms;
        o.print = [this](const std::string& line) { printed.push_back(line); };
        // The clock returns the same value on every call, so expiry and cache-age decisions in a
        // test do not depend on when it runs.
        o.now = [now] { return now; };
        return o;
    }

    // Counts every request for the path, repeats included, because the cache tests expect exactly
    // 0 or exactly 1 request for a file.
    int requests_for(const std::string& path) const {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    // Joins the printed lines with newlines so the tests can search the whole output for a
    // substring.
    std::string output() const {
        std::string all;
        for (const auto& line : printed)
            all += line + "\n";
        return all;
    }

    // Every byte the download cache holds.
    std::string cached_bytes() const {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(cache)) {
            // The path is included with the contents, so a token leaking into a file or directory
            // name is caught as well; an unreadable file adds nothing.
            all += entry.path().string();
            if (entry.is_regular_file())
                all += testing::read_file(entry.path()).value_or("");
        }
        return all;
    }

    // jwt() does no signing, so only these claims matter: the exp here must equal kExpiry.
    const std::string token = testing::jwt(R"({"exp":1792000000,"SubscriptionStatus":"active"})");
    testing::ArchiveServer server;
    fs::path cache;
    std::vector<std::string> printed;
};

// Loading one session needs the season index and several topic files, so at least 5 requests are
// expected; each must send the bearer token, while no printed line and no cached path or byte may
// contain it.
TEST_F(ArchiveAccess, TokenGoesInEveryRequestAndNowhereElse) {
    ArchiveSource source(options());
    const auto session = source.load_session(2024, 1, SessionKind::Race);
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 5u);
    for (const auto& r : requests)
        EXPECT_EQ(r.authorization, "Bearer " + token) << r.path;
    EXPECT_NE(output().find("Downloaded TimingData.jsonStream"),
              std::string::npos);  // a progress line
    EXPECT_EQ(output().find(token), std::string::npos);
    EXPECT_EQ(cached_bytes().find(token), std::string::npos);
}

TEST_F(ArchiveAccess, ExpiredTokenIsWarnedWithItsDateBeforeDownloading) {
    // A clock 60 seconds past exp must make the first printed line, ahead of any download output,
    // name the expiry date as utc_date_text renders it; the token itself must still stay out of
    // the output.
    ArchiveSource source(options(kExpiry + 60));
    source.event_schedule(2023);
    ASSERT_FALSE(printed.empty());
    EXPECT_NE(printed.front().find("expired on " + utc_date_text(kExpiry)), std::string::npos);
    EXPECT_EQ(output().find(token), std::string::npos);
}

TEST_F(ArchiveAccess, FailuresSayWhatToDo) {
    // Declares a 50,000-byte body but writes only 10 bytes, then returns false at the next offset,
    // so the connection closes while the body is still short.
    const auto cut = [](httplib::Response& res) {
        res.set_content_provider(50'000, "application/octet-stream",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;
                                     sink.write("{\"Year\":20", 10);
                                     return true;
                                 });
    };
    // Each row pairs a server answer with substrings the error message must contain. A null
    // respond adds no override, so the load asks for 2030, which falls through to the server's
    // default 403 AccessDenied for a missing file.
    struct Row {
        const char* name;
        std::function<void(httplib::Response&)> respond;
        std::vector<std::string> says;
    } rows[] = {
        {"401 without a valid token",
         [](httplib::Response& r) { r.status = 401; },
         {"401", "F1 TV subscription", "archive_token", "TARVELLA_ARCHIVE_TOKEN"}},
        {"403 from a refused network",
         [](httplib::Response& r) {
             r.status = 403;
             // An HTML body with a 403, unlike the default XML AccessDenied, is what the message
             // must report as the network being refused rather than as a missing file.
             r.set_content("<html><body>Request blocked.</body></html>", "text/html");
         },
         {"refused this network", "403", "VPN"}},
        {"403 for a file that does not exist", nullptr, {"has no", "2030/Index.json"}},
        {"a stalled answer",
         [](httplib::Response& r) {
             // 700 ms is longer than the 250 ms total_timeout set below, so both attempts time
             // out.
             std::this_thread::sleep_for(700ms);
             r.set_content("{}", "application/json");
         },
         {"timed out after 2 attempts", "2023/Index.json"}},
        {"a body cut short", cut, {"connection broke", "2 attempts", "2023/Index.json"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing answers first means each row sees only its own override, not the one left by
        // the row before it.
        server.clear_answers();
        const int year = row.respond ? 2023 : 2030;
        if (row.respond)
            server.answer("2023/Index.json", row.respond);
        ArchiveOptions o = options();
        o.client.total_timeout = 250ms;
        ArchiveSource source(o);
        try {
            source.event_schedule(year);
            ADD_FAILURE() << "no error";
        } catch (const TimingError& e) {
            const std::string message = e.what();
            for (const auto& part : row.says)
                EXPECT_NE(message.find(part), std::string::npos) << message;
            // The token must not show up in an error message any more than in printed output.
            EXPECT_EQ(message.find(token), std::string::npos);
        }
        EXPECT_EQ(output().find(token), std::string::npos);
    }
}

// A 404 for LapCount must leave TotalLaps unset and print a notice. WeatherData is not among the
// synthetic files, so it gets the default 403 AccessDenied and is also read as absent. A 404 for
// the sprint's TimingData must instead fail the load.
TEST_F(ArchiveAccess, MissingOptionalTopicsAreSkippedRequiredOnesAreNot) {
    server.answer(topic_path(2024, kRace, "LapCount"),
                  [](httplib::Response& r) { r.status = 404; });
    {
        ArchiveSource source(options());
        const auto session = source.load_session(2024, 1, SessionKind::Race);
        EXPECT_FALSE(session->TotalLaps);
        EXPECT_NE(output().find("no LapCount.jsonStream for this session; going on without it"),
                  std::string::npos);
        // The session has no weather: the storage's 403 "AccessDenied" means a missing file.
        EXPECT_NE(output().find("no WeatherData.jsonStream"), std::string::npos);
        EXPECT_FALSE(session->weather);
    }
    server.answer(topic_path(2024, kSprint, "TimingData"),
                  [](httplib::Response& r) { r.status = 404; });
    ArchiveSource source(options());
    EXPECT_THROW(source.load_session(2024, 2, SessionKind::Sprint), TimingError);
}

// The first source goes out of scope before the second is built. The second has no token and
// starts with an empty request log, so an equal session loaded with no requests at all shows that
// every file came from the cache.
TEST_F(ArchiveAccess, SecondLoadIsServedFromTheCacheWithoutARequest) {
    std::shared_ptr<const Session> first;
    {
        ArchiveSource source(options());
        first = source.load_session(2024, 2, SessionKind::Sprint);
    }
    server.clear_requests();
    ArchiveOptions offline = options();
    offline.token.reset();
    ArchiveSource source(offline);
    const auto second = source.load_session(2024, 2, SessionKind::Sprint);
    EXPECT_TRUE(server.requests().empty());
    // Compares the two sessions by value, so the cached copy must rebuild the same session that
    // the download produced.
    EXPECT_EQ(*second, *first);
}

// The server declares 2,000,000 bytes but sends 4096 and stops, so the first load must throw and
// must leave no file at the cached path. Once the override is cleared, the same path must be
// requested again and then cached.
TEST_F(ArchiveAccess, DownloadCutShortIsNeverCachedAndIsFetchedAgain) {
    const std::string path = topic_path(2024, kSprint, "TimingData");
    server.answer(path, [](httplib::Response& res) {
        res.set_content_provider(2'000'000, "application/octet-stream",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;
                                     const std::string part(4096, 'x');
                                     sink.write(part.data(), part.size());
                                     return true;
                                 });
    });
    {
        ArchiveSource source(options());
        EXPECT_THROW(source.load_session(2024, 2, SessionKind::Sprint), TimingError);
    }
    EXPECT_FALSE(fs::exists(cache / path));
    server.clear_answers();
    server.clear_requests();
    ArchiveSource source(options());
    const auto session = source.load_session(2024, 2, SessionKind::Sprint);
    EXPECT_FALSE(session->laps.empty());
    const auto requests = server.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [&](const auto& r) { return r.path == path; }));
    EXPECT_TRUE(fs::exists(cache / path));
}

TEST_F(ArchiveAccess, CircuitRotationFromTheServiceElseFromTheFastestLap) {
    // A second route on the same loopback server plays the circuit service. The test expects the
    // {circuit} and {year} placeholders in circuit_info_url to be filled in to reach
    // /circuits/144/2024 for the 2024 race.
    std::vector<std::string> asked;  // Authorization headers of circuit requests
    server.server().Get(
        "/circuits/144/2024", [&](const httplib::Request& req, httplib::Response& res) {
            asked.push_back(req.get_header_value("Authorization"));
            res.set_content(R"({"circuitKey":144,"rotation":95})", "application/json");
        });
    ArchiveOptions o = options();
    o.circuit_info_url = server.root_url() + "/circuits/{circuit}/{year}";
    {
        ArchiveSource source(o);
        EXPECT_DOUBLE_EQ(source.load_session(2024, 1, SessionKind::Race)->circuit_info.rotation,
                         95.0);
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), "");  // the archive's token is not for other hosts
    {
        ArchiveSource source(o);  // the answer is cached
        EXPECT_DOUBLE_EQ(source.load_session(2024, 1, SessionKind::Race)->circuit_info.rotation,
                         95.0);
    }
    EXPECT_EQ(asked.size(), 1u);

    printed.clear();
    // Nothing is registered under /nowhere, so the server answers 404; the source must print that
    // status and still load the session.
    o.circuit_info_url = server.root_url() + "/nowhere/{circuit}/{year}";
    ArchiveSource source(o);
    EXPECT_EQ(source.load_session(2024, 2, SessionKind::Sprint)->circuit_info.rotation,
              0.0);  // no telemetry to fall back on
    EXPECT_NE(output().find("Circuit information not available (HTTP 404)"), std::string::npos);
}

TEST_F(ArchiveAccess, LocalFolderNeedsNoServer) {
    const fs::path folder = cache / "local-archive";
    fs::create_directories(folder / "2023");
    std::ofstream(folder / "2023/Index.json", std::ios::binary)
        << testing::synthetic_season_index(2023, {kRace, kSprint});
    ArchiveOptions o = options();
    o.base_url = "file://" + folder.string();
    o.cache_dir = cache / "unused";
    ArchiveSource source(o);
    const auto events = source.event_schedule(2023);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(server.requests().empty());
}

// The LoopbackServer is destroyed at the end of this block, so nothing listens at its address any
// more. The error must report that no connection was made, and must not describe a broken
// connection as the cut-body row does.
TEST_F(ArchiveAccess, ClosedPortSaysNoConnectionWasMade) {
    std::string closed_url;
    {
        testing::LoopbackServer gone;
        closed_url = gone.base_url() + "/static/";
    }
    ArchiveOptions o = options();
    o.base_url = closed_url;
    ArchiveSource source(o);
    try {
        source.event_schedule(2024);
        ADD_FAILURE() << "no error";
    } catch (const TimingError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Cannot connect to the live-timing archive"), std::string::npos)
            << message;
        EXPECT_EQ(message.find("broke"), std::string::npos) << message;
    }
}

TEST_F(ArchiveAccess, StalledDownloadRepeatsNoProgressLine) {
    const std::string path = topic_path(2024, kSprint, "TimingData");
    const std::string body = testing::synthetic_session_files(kSprint).at("TimingData.jsonStream");
    // Sends the first 10 bytes, stalls for 3.5 s, then sends the rest from the requested offset,
    // so the download finishes after a long pause.
    server.answer(path, [body](httplib::Response& res) {
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body.data(), 10);
                                         std::this_thread::sleep_for(3500ms);  // stalls
                                         return true;
                                     }
                                     sink.write(body.data() + offset, body.size() - offset);
                                     return true;
                                 });
    });
    ArchiveSource source(options());
    EXPECT_FALSE(source.load_session(2024, 2, SessionKind::Sprint)->laps.empty());
    std::vector<std::string> lines;
    for (const auto& line : printed)
        if (line.rfind("Downloading TimingData", 0) == 0)
            lines.push_back(line.substr(0, line.find(" (")));  // without the rate
    // Once the rate is cut off at " (", no two progress lines in a row may be equal; a stall must
    // not print the same progress again.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]) << output();
}

// ---------------------------------------------------------------- cache policy

TEST_F(ArchiveAccess, RunningSeasonIndexIsAskedAgainWhenOldOrWhenARoundIsMissing) {
    // Each season starts with one round, and both indexes are downloaded and cached by the first
    // source.
    add_season(server, kRunningSeason, {kRace});
    add_season(server, 2024, {kRace});
    {
        ArchiveSource source(options());
        EXPECT_EQ(source.event_schedule(kRunningSeason).size(), 1u);
        EXPECT_EQ(source.event_schedule(2024).size(), 1u);
    }
    // Both seasons gain a round.
    add_season(server, kRunningSeason, {kRace, kSprint});
    add_season(server, 2024, {kRace, kSprint});
    server.clear_requests();
    {
        ArchiveSource source(options());  // a recent copy is trusted
        EXPECT_EQ(source.event_schedule(kRunningSeason).size(), 1u);
        EXPECT_TRUE(server.requests().empty());
    }
    // Aging both cached indexes by 13h makes only the running season's index get asked for again;
    // the 2024 copy still gives 1 round even though the server now has 2.
    age_file(cache / (std::to_string(kRunningSeason) + "/Index.json"), 13h);
    age_file(cache / "2024/Index.json", 13h);
    {
        ArchiveSource source(options());
        EXPECT_EQ(source.event_schedule(kRunningSeason).size(), 2u);  // an old copy is not
        EXPECT_EQ(source.event_schedule(2024).size(), 1u);  // a past season's is kept for good
    }
    // A round missing from the cached copy asks once more, whatever its age.
    add_season(server, 2024, {kRace, kSprint});
    server.clear_requests();
    ArchiveSource source(options());
    // Round 2 is missing from the cached 2024 index, which must cost exactly one index request.
    // Round 7 is in neither the cached index nor the server's, so its load throws.
    EXPECT_EQ(source.load_session(2024, 2, SessionKind::Sprint)->name, "Sprint");
    EXPECT_EQ(requests_for("2024/Index.json"), 1);
    EXPECT_THROW(source.load_session(2024, 7, SessionKind::Race), TimingError);
}

// A 403 AccessDenied for LapCount leaves an ".absent" marker in the cache. While the marker is
// fresh, loads skip the request. Once it is aged 25h, the file is asked for again, the marker is
// removed and the file is cached.
TEST_F(ArchiveAccess, MissingTopicIsAskedAgainOnceItsMarkerExpires) {
    const std::string lap_count = topic_path(2024, kRace, "LapCount");
    server.answer(lap_count, [](httplib::Response& r) {
        r.status = 403;
        r.set_content("<Error><Code>AccessDenied</Code></Error>", "application/xml");
    });
    {
        ArchiveSource source(options());
        EXPECT_FALSE(source.load_session(2024, 1, SessionKind::Race)->TotalLaps);
    }
    server.clear_answers();  // the archive has it now
    server.clear_requests();
    {
        ArchiveSource source(options());
        EXPECT_FALSE(
            source.load_session(2024, 1, SessionKind::Race)->TotalLaps);  // remembered a while
        EXPECT_EQ(requests_for(lap_count), 0);
    }
    age_file(cache / (lap_count + ".absent"), 25h);
    ArchiveSource source(options());
    EXPECT_EQ(source.load_session(2024, 1, SessionKind::Race)->TotalLaps, 3);
    EXPECT_EQ(requests_for(lap_count), 1);
    EXPECT_FALSE(fs::exists(cache / (lap_count + ".absent")));
    EXPECT_TRUE(fs::exists(cache / lap_count));
}

// A login page sent as text/html in place of archive data must be rejected. For a required file
// the load fails with a message naming HTML. For an optional one the load goes on and prints a
// notice naming HTML. Neither case may cache the page or an ".absent" marker.
TEST_F(ArchiveAccess, AnswerThatIsNotArchiveDataIsNeverCached) {
    const auto login_page = [](httplib::Response& r) {
        r.set_content("<!DOCTYPE html><html><body>Sign in to this network</body></html>",
                      "text/html");
    };
    struct Row {
        const char* name;
        std::string path;
        std::function<void(ArchiveSource&)> load;
        bool fails;  // a required file; else the load goes on without it
    } rows[] = {
        {"season index", "2024/Index.json", [](ArchiveSource& s) { s.event_schedule(2024); }, true},
        {"required topic", topic_path(2024, kRace, "TimingData"),
         [](ArchiveSource& s) { s.load_session(2024, 1, SessionKind::Race); }, true},
        {"optional topic", topic_path(2024, kRace, "LapCount"),
         [](ArchiveSource& s) {
             EXPECT_FALSE(s.load_session(2024, 1, SessionKind::Race)->TotalLaps);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from an empty cache and empty output, so files cached by earlier rows
        // cannot serve this one.
        fs::remove_all(cache);
        printed.clear();
        server.clear_answers();
        server.answer(row.path, login_page);
        {
            ArchiveSource source(options());
            if (row.fails) {
                try {
                    row.load(source);
                    ADD_FAILURE() << "no error";
                } catch (const TimingError& e) {
                    EXPECT_NE(std::string(e.what()).find("HTML"), std::string::npos) << e.what();
                }
            } else {
                row.load(source);
                EXPECT_NE(output().find("HTML"), std::string::npos) << output();
            }
        }
        EXPECT_FALSE(fs::exists(cache / row.path));
        EXPECT_FALSE(fs::exists(cache / (row.path + ".absent")));
        server.clear_answers();
        server.clear_requests();
        // With the override cleared, the race loads with its 3 laps and this row's path is fetched
        // exactly once; the index row is covered too, because load_session needs the index.
        ArchiveSource source(options());
        EXPECT_EQ(source.load_session(2024, 1, SessionKind::Race)->TotalLaps, 3);
        EXPECT_EQ(requests_for(row.path), 1);
    }
    // A page a version without this check cached is fetched again.
    const std::string timing = topic_path(2024, kRace, "TimingData");
    // Puts an HTML page directly where the cached TimingData would be; the load must reject it and
    // request the file once more.
    std::ofstream(cache / timing, std::ios::binary) << "<html>old</html>";
    server.clear_requests();
    ArchiveSource source(options());
    EXPECT_FALSE(source.load_session(2024, 1, SessionKind::Race)->laps.empty());
    EXPECT_EQ(requests_for(timing), 1);
}

// After a normal load fills the cache, set_refresh_downloads(true) makes the source request the
// index and topics again. This includes WeatherData, whose absence was recorded. When LapCount
// answers 500, the cached copy is kept and used with a notice.
TEST_F(ArchiveAccess, RefreshDownloadsTheSessionAgainAndKeepsTheCopyWhenThatFails) {
    {
        ArchiveSource source(options());
        source.load_session(2024, 1, SessionKind::Race);
    }
    const std::string timing = topic_path(2024, kRace, "TimingData");
    const std::string lap_count = topic_path(2024, kRace, "LapCount");
    server.answer(lap_count, [](httplib::Response& r) { r.status = 500; });
    server.clear_requests();
    ArchiveSource source(options());
    source.set_refresh_downloads(true);
    const auto session = source.load_session(2024, 1, SessionKind::Race);
    EXPECT_EQ(requests_for("2024/Index.json"), 1);
    EXPECT_EQ(requests_for(timing), 1);
    EXPECT_EQ(requests_for(topic_path(2024, kRace, "WeatherData")), 1);  // absence not trusted
    EXPECT_EQ(session->TotalLaps, 3);                                    // the earlier copy
    EXPECT_NE(output().find("Using the copy downloaded before"), std::string::npos) << output();
    // Once per source: a second load in the same run reads the fresh copies.
    server.clear_requests();
    source.load_session(2024, 1, SessionKind::Race);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tarvella::timing::archive
