// The OpenF1 source against a loopback server: pacing, back-off, the live-
// session refusal, the cache, the token, and query-keyed cache names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "net/download_cache.h"
#include "support/loopback_server.h"
#include "three_car_session.h"
#include "timing/openf1/openf1_source.h"
#include "timing/openf1/request_pacing.h"

namespace tarvella::timing::openf1 {
namespace {

namespace fs = std::filesystem;
using testing::ThreeCarSession;

// Creates a fresh, uniquely named folder under the system temp directory. mkdtemp rewrites the
// trailing X characters in place, which is why the pattern is held in a mutable string. It throws
// instead of returning an empty path, so a test never points its cache at an existing folder.
fs::path scratch_folder() {
    std::string pattern = (fs::temp_directory_path() / "tarvella-openf1-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no scratch folder");
    return pattern;
}

// A loopback OpenF1 answering from a ThreeCarSession; `refuse` may answer a
// request first (return a status, or 0 to answer normally).
class FakeService {
  public:
    // One handler serves every /v1/<word> path. Under the lock it counts the request and records
    // its Authorization header before `page` or `refuse` can answer, so refused requests are
    // counted and inspected too. `page` is tried first, then `refuse`; the session data is served
    // only when neither answers.
    FakeService() {
        qualifying_.qualifying = true;
        server_.server().Get(R"(/v1/(\w+))", [this](const httplib::Request& req,
                                                    httplib::Response& res) {
            // The word captured after /v1/, e.g. "laps" for /v1/laps?session_key=12; it is handed
            // to `page`, `refuse` and the session's answer.
            const std::string endpoint = req.matches[1];
            {
                const std::lock_guard lock(mutex_);
                ++requests_;
                authorizations_.push_back(req.get_header_value("Authorization"));
                // A non-empty body from `page` is sent with the default status 200, so the client
                // gets a success status with a body that is not data.
                if (page) {
                    if (std::string body = page(endpoint); !body.empty()) {
                        res.set_content(body, "text/html");  // a login or error page, status 200
                        return;
                    }
                }
                if (refuse) {
                    // Zero lets the request through. Any other value becomes the HTTP status: 401
                    // carries the live-session detail text, and every other status carries the
                    // rate-limit body.
                    if (const int status = refuse(endpoint)) {
                        res.status = status;
                        res.set_content(
                            status == 401
                                ? R"({"detail":"Session in progress, access is restricted to authenticated users."})"
                                : R"({"error":"Rate exceeded"})",
                            "application/json");
                        return;
                    }
                }
            }
            // A multimap keeps repeated keys, such as two date filters on one query. The answer is
            // built after the lock is released, so only the bookkeeping above is serialised.
            std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
            // Session key 11 selects the qualifying session and any other key the race; the race
            // tests below see key 12 in their cache names.
            const bool qualifying = req.get_param_value("session_key") == "11";
            // Not announced as JSON: the test server would compress it
            // (slowly) for the client's Accept-Encoding; the bytes are the same.
            res.set_content((qualifying ? qualifying_ : race_).answer(endpoint, params),
                            "application/octet-stream");
        });
    }
    // Ends in /v1 so that the client's endpoint paths match the handler's pattern.
    std::string url() const { return server_.base_url() + "/v1"; }
    // Read under the lock because the handler updates the count on the server's own thread.
    int requests() {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> authorizations() {
        const std::lock_guard lock(mutex_);
        return authorizations_;
    }

    std::function<int(const std::string&)> refuse;
    // A page answered with status 200 instead of the data (empty: the data).
    std::function<std::string(const std::string&)> page;

  private:
    // Declared before `server_`, so both sessions are built before the server starts and are
    // destroyed after it.
    ThreeCarSession race_, qualifying_;
    testing::LoopbackServer server_;
    std::mutex mutex_;
    int requests_ = 0;
    std::vector<std::string> authorizations_;
};

// Each test gets its own scratch cache folder from the member initializer, and TearDown deletes
// it, so no cached answer leaks between tests.
class Openf1Access : public ::testing::Test {
  protected:
    // Empty rate windows remove pacing delays. `sleep` records each requested wait instead of
    // sleeping, so back-off is checked in no real time, and `print` collects the progress lines
    // for `output`.
    ClientSettings settings(const FakeService& service) {
        ClientSettings s;
        s.base_url = service.url();
        s.cache_dir = cache_;
        s.rate_windows = {};  // pacing has its own test
        s.sleep = [this](Clock::duration d) { waits_.push_back(d); };
        s.print = [this](const std::string& line) { lines_.push_back(line); };
        return s;
    }
    std::string output() const {
        std::string all;
        for (const auto& l : lines_)
            all += l + "\n";
        return all;
    }
    void TearDown() override { fs::remove_all(cache_); }

    fs::path cache_ = scratch_folder();
    std::vector<Clock::duration> waits_;
    std::vector<std::string> lines_;
};

TEST_F(Openf1Access, LoadsTheScheduleAndARace) {
    FakeService service;
    Openf1Source source(settings(service));
    const auto events = source.event_schedule(2024);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].is_testing);
    EXPECT_EQ(events[0].RoundNumber, 0);
    EXPECT_EQ(events[1].RoundNumber, 1);
    EXPECT_EQ(events[1].EventName, "Harbour Grand Prix");
    EXPECT_EQ(events[1].EventFormat, "conventional");
    // Local date of the last session (UTC 20:00 at GMT+2).
    EXPECT_EQ(events[1].EventDate, (DateTime{2024, 5, 5, 22, 0}));

    const auto session = source.load_session(2024, 1, SessionKind::Race);
    EXPECT_EQ(session->name, "Race");
    EXPECT_EQ(session->event.EventName, "Harbour Grand Prix");
    EXPECT_EQ(session->laps.size(), 14u);
    EXPECT_FALSE(session->lap_telemetry[0].empty());
    // 2 season + 8 session queries (intervals for a race) + 3 cars x 1
    // window x 2 kinds, the season's two already cached by the schedule.
    EXPECT_EQ(source.last_network_requests(), 14u);
    // The progress line counts all 16 queries, including the two season lists served from cache,
    // while last_network_requests counts only the 14 that went out.
    EXPECT_NE(output().find("OpenF1: 16 of 16 requests"), std::string::npos) << output();

    // The fake weekend has no sprint, and round 7 does not exist; both must raise TimingError
    // rather than return an empty session.
    EXPECT_THROW(source.load_session(2024, 1, SessionKind::Sprint), TimingError);
    EXPECT_THROW(source.load_session(2024, 7, SessionKind::Race), TimingError);
}

TEST_F(Openf1Access, ASecondLoadIsServedFromTheCache) {
    FakeService service;
    {
        Openf1Source source(settings(service));
        source.load_session(2024, 1, SessionKind::Qualifying);
    }
    // Snapshot of the request count after the first, uncached load; the second load must not raise
    // it.
    const int before = service.requests();
    // Even while the service refuses everyone, a cached session loads.
    service.refuse = [](const std::string&) { return 401; };
    Openf1Source source(settings(service));
    const auto session = source.load_session(2024, 1, SessionKind::Qualifying);
    EXPECT_EQ(service.requests(), before);
    EXPECT_EQ(source.last_network_requests(), 0u);
    EXPECT_EQ(session->segment_starts.size(), 2u);
    // Cached byte for byte under a name made from the query.
    const net::DownloadCache cache(cache_);
    // Key 11 is the qualifying session, so the drivers list is stored under its query-derived name
    // with exactly the bytes the fake served.
    EXPECT_EQ(cache.read("openf1/drivers/session_key=11.json"), ThreeCarSession{}.drivers().dump());
}

TEST_F(Openf1Access, ACachedSeasonWithoutTheSessionIsAskedAgain) {
    FakeService service;
    const net::DownloadCache cache(cache_);
    // An empty season list stands for one fetched before the session was published. The load must
    // not trust it, and must fetch again and overwrite it with the full list.
    cache.store("openf1/sessions/year=2024.json", "[]");  // cached before the weekend
    Openf1Source source(settings(service));
    EXPECT_EQ(source.load_session(2024, 1, SessionKind::Race)->laps.size(), 14u);
    EXPECT_EQ(cache.read("openf1/sessions/year=2024.json"), ThreeCarSession{}.sessions().dump());
}

TEST_F(Openf1Access, AnAnswerThatIsNotAListIsNeverCached) {
    FakeService service;
    // Only the weather endpoint returns an HTML page with status 200; every other endpoint gets
    // data.
    service.page = [](const std::string& endpoint) {
        return endpoint == "weather" ? "<html><body>Sign in to this network</body></html>" : "";
    };
    const net::DownloadCache cache(cache_);
    {
        Openf1Source source(settings(service));
        // The page leaves the session without weather instead of failing the whole load, and the
        // output names the query that got HTML.
        EXPECT_FALSE(source.load_session(2024, 1, SessionKind::Race)->weather);
        EXPECT_NE(output().find("weather?session_key=12 with an HTML page"), std::string::npos)
            << output();
    }
    EXPECT_FALSE(cache.contains("openf1/weather/session_key=12.json"));
    service.page = nullptr;
    Openf1Source source(settings(service));
    source.load_session(2024, 1, SessionKind::Race);
    EXPECT_TRUE(cache.contains("openf1/weather/session_key=12.json"));
    // After the page is removed, the same session loads from cache except for the weather answer,
    // which is fetched once and then stored.
    EXPECT_EQ(source.last_network_requests(), 1u);  // only the answer that was not kept
}

TEST_F(Openf1Access, TheRunningSeasonsListsAreAskedAgainWhenOld) {
    FakeService service;
    // The running season is taken from the current UTC year; tm_year counts from 1900.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    const int running = parts.tm_year + 1900;
    {
        Openf1Source source(settings(service));
        source.event_schedule(running);
        source.event_schedule(2024);
    }
    const int before = service.requests();
    Openf1Source source(settings(service));
    source.event_schedule(running);
    EXPECT_EQ(service.requests(), before);  // a recent copy is trusted
    // Back-dates the cached meetings and sessions lists of both seasons by 13 hours.
    for (const std::string& year : {std::to_string(running), std::string("2024")}) {
        for (const char* endpoint : {"meetings", "sessions"}) {
            fs::last_write_time(cache_ / "openf1" / endpoint / ("year=" + year + ".json"),
                                fs::file_time_type::clock::now() - std::chrono::hours(13));
        }
    }
    // The 2024 lists stay in use despite their age, so the count is unchanged.
    source.event_schedule(2024);  // a past season's lists are kept for good
    EXPECT_EQ(service.requests(), before);
    source.event_schedule(running);
    // The running season's two old lists, meetings and sessions, are fetched again: two new
    // requests.
    EXPECT_EQ(service.requests(), before + 2);
}

TEST_F(Openf1Access, AClosedPortSaysNoConnectionWasMade) {
    ClientSettings s;
    {
        FakeService gone;
        // `gone` is destroyed at the end of this block, closing its port, while `s` keeps its URL,
        // so the source below points at a port with no listener.
        s = settings(gone);
    }
    Openf1Source source(s);
    try {
        source.event_schedule(2024);
        FAIL() << "no error";
    } catch (const TimingError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot connect to OpenF1"), std::string::npos)
            << e.what();
    }
}

TEST_F(Openf1Access, ALiveSessionClosesTheServiceToAnonymousUsers) {
    FakeService service;
    // Only the laps query is refused with 401, which is enough to fail the whole load with the
    // live-session message.
    service.refuse = [](const std::string& endpoint) { return endpoint == "laps" ? 401 : 0; };
    Openf1Source source(settings(service));
    try {
        source.load_session(2024, 1, SessionKind::Race);
        FAIL() << "loaded while the service refused";
    } catch (const TimingError& e) {
        EXPECT_STREQ(e.what(),
                     "OpenF1 is closed to anonymous users while a session is live; try again "
                     "after it");
    }
    // The refused answer must not be cached, or a later load would keep failing after the session
    // ends.
    EXPECT_FALSE(net::DownloadCache(cache_).contains("openf1/laps/session_key=12.json"));
}

TEST_F(Openf1Access, TooManyRequestsBacksOffThenSucceeds) {
    FakeService service;
    int refused = 0;
    // The first two stints requests get 429 and the third succeeds. The recorded waits are 1 s and
    // then 2 s, doubling from first_backoff.
    service.refuse = [&](const std::string& endpoint) {
        return endpoint == "stints" && refused++ < 2 ? 429 : 0;
    };
    auto s = settings(service);
    s.first_backoff = std::chrono::milliseconds(1000);
    Openf1Source source(s);
    EXPECT_EQ(source.load_session(2024, 1, SessionKind::Race)->laps.size(), 14u);
    EXPECT_EQ(waits_,
              (std::vector<Clock::duration>{std::chrono::seconds(1), std::chrono::seconds(2)}));

    // A service that never stops refusing gives up with a clear message.
    fs::remove_all(cache_);
    service.refuse = [](const std::string&) { return 503; };
    s.retries = 2;
    Openf1Source failing(s);
    try {
        failing.load_session(2024, 1, SessionKind::Race);
        FAIL();
    } catch (const TimingError& e) {
        EXPECT_NE(std::string(e.what()).find("HTTP 503"), std::string::npos) << e.what();
    }
}

TEST_F(Openf1Access, TheTokenIsSentButNeverShownOrCached) {
    const std::string token = "of1-secret-7b2c9e";
    FakeService service;
    // With a token set, a 401 is reported as a refused token instead of the anonymous live-session
    // message.
    service.refuse = [](const std::string& endpoint) { return endpoint == "weather" ? 401 : 0; };
    auto s = settings(service);
    s.token = token;
    Openf1Source source(s);
    std::string message;
    try {
        source.load_session(2024, 1, SessionKind::Race);
    } catch (const TimingError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("refused the token"), std::string::npos) << message;
    EXPECT_EQ(message.find(token), std::string::npos);
    EXPECT_EQ(output().find(token), std::string::npos);
    // Every request, refused or not, must carry the token as a Bearer header.
    for (const auto& header : service.authorizations())
        EXPECT_EQ(header, "Bearer " + token);
    // No cached file name or file content may contain the token.
    for (const auto& entry : fs::recursive_directory_iterator(cache_)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.find(token), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().string().find(token), std::string::npos);
    }
}

TEST(Openf1Pacing, NeverMoreThanThreeASecondOrThirtyInTenSeconds) {
    Clock::time_point now{};
    std::vector<Clock::time_point> starts;
    // A fake clock: the limiter reads `now`, and its sleep advances `now`, so the test runs
    // instantly and measures only the waits the limiter asks for.
    RateLimiter limiter(
        openf1_rate_windows(), [&] { return now; }, [&](Clock::duration d) { now += d; });
    for (int i = 0; i < 65; ++i) {
        limiter.acquire();
        starts.push_back(now);
        now += std::chrono::milliseconds(50);  // the request itself
    }
    // Checks the one-second and ten-second windows that open at each request start; `bool`
    // comparisons add as 0 or 1.
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::size_t in_second = 0, in_ten = 0;
        for (std::size_t j = i; j < starts.size(); ++j) {
            in_second += starts[j] - starts[i] < std::chrono::seconds(1);
            in_ten += starts[j] - starts[i] < std::chrono::seconds(10);
        }
        ASSERT_LE(in_second, 3u) << "from request " << i;
        ASSERT_LE(in_ten, 30u) << "from request " << i;
    }
    // And no slower than the limits require: 65 requests fit in about 21 s.
    EXPECT_LT(starts.back() - starts.front(), std::chrono::seconds(22));
}

TEST(Openf1CacheNames, DistinctQueriesGetDistinctSafeNames) {
    // The two queries differ only in the operator, >= against <=, and must still get different
    // cache names.
    const Query ge = {{"session_key", "=", "9161"}, {"date", ">=", "2023-09-16T13:03:35+00:00"}};
    const Query le = {{"session_key", "=", "9161"}, {"date", "<=", "2023-09-16T13:03:35+00:00"}};
    const std::string a = cache_path_for("car_data", ge), b = cache_path_for("car_data", le);
    EXPECT_NE(a, b);
    EXPECT_EQ(cache_path_for("laps", {{"session_key", "=", "9161"}}),
              "openf1/laps/session_key=9161.json");
    // A value with parent-directory steps and 300 extra characters: its name must still be a safe
    // relative path, with a file name under 200 characters.
    Query evil = {{"x", "=", "../../etc/passwd/" + std::string(300, 'a')}};
    const std::string long_name = cache_path_for("../car_data", evil);
    for (const auto& name : {a, b, long_name}) {
        EXPECT_TRUE(net::is_safe_relative_path(name)) << name;
        EXPECT_LT(fs::path(name).filename().string().size(), 200u) << name;
    }
    // Changing only the last character must still change the name, so shortened names stay
    // distinct.
    evil[0].value += "b";
    EXPECT_NE(cache_path_for("../car_data", evil), long_name);
    // Operators are percent-encoded and joined to the key, except for a plain "=": ">=" becomes
    // %3E%3D, ":" becomes %3A and "+" becomes %2B.
    EXPECT_EQ(encode_query(ge), "session_key=9161&date%3E%3D2023-09-16T13%3A03%3A35%2B00%3A00");
}

}  // namespace
}  // namespace tarvella::timing::openf1
