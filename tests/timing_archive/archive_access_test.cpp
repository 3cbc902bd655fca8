// Access to the archive on a loopback server: the token, the error messages,
// the download cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "archive_fixtures.h"
#include "timing/archive/access_token.h"
#include "timing/archive/archive_source.h"

namespace tarvella::timing::archive {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kExpiry = 1792000000;  // the test token's `exp`

class ArchiveAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(testing::archive_static_dir()))
            GTEST_SKIP() << "recorded archive data not found under "
                         << testing::archive_static_dir();
        testing::add_missing_season_indexes(server);
        cache = fs::path(::testing::TempDir()) / ("archive-access-" + std::to_string(::getpid()));
        fs::remove_all(cache);
    }
    void TearDown() override { fs::remove_all(cache); }

    ArchiveOptions options(std::int64_t now = kExpiry - 3600) {
        ArchiveOptions o;
        o.base_url = server.base_url();
        o.cache_dir = cache;
        o.token = token;
        o.client.retries = 1;
        o.client.first_backoff = 5ms;
        o.print = [this](const std::string& line) { printed.push_back(line); };
        o.now = [now] { return now; };
        return o;
    }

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
            all += entry.path().string();
            if (entry.is_regular_file())
                all += testing::read_file(entry.path()).value_or("");
        }
        return all;
    }

    const std::string token = testing::jwt(R"({"exp":1792000000,"SubscriptionStatus":"active"})");
    testing::ArchiveServer server;
    fs::path cache;
    std::vector<std::string> printed;
};

TEST_F(ArchiveAccess, TokenGoesInEveryRequestAndNowhereElse) {
    ArchiveSource source(options());
    const auto session = source.load_session(2018, 4, "R");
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
    ArchiveSource source(options(kExpiry + 60));
    source.event_schedule(2023);
    ASSERT_FALSE(printed.empty());
    EXPECT_NE(printed.front().find("expired on " + utc_date_text(kExpiry)), std::string::npos);
    EXPECT_EQ(output().find(token), std::string::npos);
}

TEST_F(ArchiveAccess, FailuresSayWhatToDo) {
    const auto cut = [](httplib::Response& res) {
        res.set_content_provider(50'000, "application/octet-stream",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;
                                     sink.write("{\"Year\":20", 10);
                                     return true;
                                 });
    };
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
             r.set_content("<html><body>Request blocked.</body></html>", "text/html");
         },
         {"refused this network", "403", "VPN"}},
        {"403 for a file that does not exist", nullptr, {"has no", "2030/Index.json"}},
        {"a stalled answer",
         [](httplib::Response& r) {
             std::this_thread::sleep_for(700ms);
             r.set_content("{}", "application/json");
         },
         {"timed out after 2 attempts", "2023/Index.json"}},
        {"a body cut short", cut, {"connection broke", "2 attempts", "2023/Index.json"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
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
            EXPECT_EQ(message.find(token), std::string::npos);
        }
        EXPECT_EQ(output().find(token), std::string::npos);
    }
}

TEST_F(ArchiveAccess, MissingOptionalTopicsAreSkippedRequiredOnesAreNot) {
    server.answer(testing::kBaku + "LapCount.jsonStream",
                  [](httplib::Response& r) { r.status = 404; });
    {
        ArchiveSource source(options());
        const auto session = source.load_session(2018, 4, "R");
        EXPECT_FALSE(session->TotalLaps);
        EXPECT_NE(output().find("no LapCount.jsonStream for this session; going on without it"),
                  std::string::npos);
        // The recording has no weather: the storage's 403 "AccessDenied" means a missing file.
        EXPECT_NE(output().find("no WeatherData.jsonStream"), std::string::npos);
        EXPECT_FALSE(session->weather);
    }
    server.answer(testing::kSpain + "TimingData.jsonStream",
                  [](httplib::Response& r) { r.status = 404; });
    ArchiveSource source(options());
    EXPECT_THROW(source.load_session(2024, 10, "Q"), TimingError);
}

TEST_F(ArchiveAccess, SecondLoadIsServedFromTheCacheWithoutARequest) {
    std::shared_ptr<const Session> first;
    {
        ArchiveSource source(options());
        first = source.load_session(2025, 6, "S");
    }
    server.clear_requests();
    ArchiveOptions offline = options();
    offline.token.reset();
    ArchiveSource source(offline);
    const auto second = source.load_session(2025, 6, "S");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(*second, *first);
}

TEST_F(ArchiveAccess, DownloadCutShortIsNeverCachedAndIsFetchedAgain) {
    const std::string path = testing::kMiami + "TimingData.jsonStream";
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
        EXPECT_THROW(source.load_session(2025, 6, "S"), TimingError);
    }
    EXPECT_FALSE(fs::exists(cache / path));
    server.clear_answers();
    server.clear_requests();
    ArchiveSource source(options());
    const auto session = source.load_session(2025, 6, "S");
    EXPECT_FALSE(session->laps.empty());
    const auto requests = server.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [&](const auto& r) { return r.path == path; }));
    EXPECT_TRUE(fs::exists(cache / path));
}

TEST_F(ArchiveAccess, CircuitRotationFromTheServiceElseFromTheFastestLap) {
    const auto monza =
        testing::read_file(testing::testdata_dir() / "timing-archive/circuit-info-monza-2020.json");
    ASSERT_TRUE(monza);
    std::vector<std::string> asked;  // Authorization headers of circuit requests
    server.server().Get("/circuits/144/2018",
                        [&](const httplib::Request& req, httplib::Response& res) {
                            asked.push_back(req.get_header_value("Authorization"));
                            res.set_content(*monza, "application/json");  // rotation 95
                        });
    ArchiveOptions o = options();
    o.circuit_info_url = server.root_url() + "/circuits/{circuit}/{year}";
    {
        ArchiveSource source(o);
        EXPECT_DOUBLE_EQ(source.load_session(2018, 4, "R")->circuit_info.rotation, 95.0);
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), "");  // the archive's token is not for other hosts
    {
        ArchiveSource source(o);  // the answer is cached
        EXPECT_DOUBLE_EQ(source.load_session(2018, 4, "R")->circuit_info.rotation, 95.0);
    }
    EXPECT_EQ(asked.size(), 1u);

    printed.clear();
    o.circuit_info_url = server.root_url() + "/nowhere/{circuit}/{year}";
    ArchiveSource source(o);
    EXPECT_EQ(source.load_session(2024, 10, "Q")->circuit_info.rotation,
              0.0);  // no telemetry to fall back on
    EXPECT_NE(output().find("Circuit information not available (HTTP 404)"), std::string::npos);
}

TEST_F(ArchiveAccess, LocalFolderNeedsNoServer) {
    ArchiveOptions o = options();
    o.base_url = "file://" + testing::archive_static_dir().string();
    ArchiveSource source(o);
    const auto events = source.event_schedule(2023);
    EXPECT_EQ(events.size(), 23u);  // testing included
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tarvella::timing::archive
