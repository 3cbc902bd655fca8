// Building a full race from cached OpenF1 answers: 20 cars, 57 laps of about
// 92 s, car data and locations at 3.7 Hz, written into a scratch cache in the
// query-keyed files the source asks for. The source's address is a closed
// port, so any request it made would fail the run. Also prints how many
// requests the same race needs cold. Prints "name: value unit" lines.

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "net/download_cache.h"
#include "timing/openf1/openf1_source.h"
#include "timing/openf1/session_mapping.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvella::timing::openf1;

// Samples per second for both car data and locations; the telemetry loop steps by 1/kHz, about
// 0.27 s.
constexpr double kStart = 1714939200.0;  // 2024-05-05T20:00:00Z
constexpr int kCars = 20;
constexpr int kLaps = 57;
constexpr double kLap = 92.0;
constexpr double kHz = 3.7;

// Linux reports ru_maxrss in kilobytes, so dividing by 1024 gives MB; it is the highest resident
// size over the whole run, not the current one.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Formats epoch seconds as OpenF1-style ISO text with microseconds, truncated toward zero; times
// past midnight roll the day to 6 while the month stays May.
std::string iso(double utc) {
    const auto whole = static_cast<long long>(std::floor(utc));
    const int micros = static_cast<int>((utc - static_cast<double>(whole)) * 1e6);
    const long long s = whole - 1714867200;  // seconds into 2024-05-05
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "2024-05-%02lldT%02lld:%02lld:%02lld.%06d+00:00",
                  5 + s / 86400, s % 86400 / 3600, s % 3600 / 60, s % 60, micros);
    return buffer;
}

// Car indices 0..19 become driver numbers 2..21; main inverts this with stoi(...) - 2.
int number_of(int car) {
    return car + 2;
}
// Seconds after kStart at which a car starts a lap: each car index adds 0.05 s to every lap and
// 0.3 s to its start, e.g. car 2, lap 3: 300 + 2 × 92.1 + 0.6 = 484.8.
double lap_start(int car, int lap) {
    return 300.0 + (lap - 1) * (kLap + car * 0.05) + car * 0.3;
}

// A JSON array of all cars; c / 2 puts two cars in each team, and the first row gets no leading
// comma.
std::string drivers() {
    std::string out = "[";
    for (int c = 0; c < kCars; ++c) {
        char row[256];
        std::snprintf(row, sizeof row,
                      "%s{\"driver_number\":%d,\"name_acronym\":\"D%02d\",\"full_name\":\"Driver "
                      "%d\",\"team_name\":\"Team %d\",\"team_colour\":\"3671C6\",\"session_key\":"
                      "12}",
                      c ? "," : "", number_of(c), c, c, c / 2);
        out += row;
    }
    return out + "]";
}

// Every lap of a car has the same duration, split evenly over three sectors, and lap 21 is marked
// as a pit-out lap for every car; out.size() > 1 tells whether a row was already written and so
// needs a comma.
std::string laps() {
    std::string out = "[";
    for (int c = 0; c < kCars; ++c) {
        for (int k = 1; k <= kLaps; ++k) {
            const double d = kLap + c * 0.05;
            char row[400];
            std::snprintf(
                row, sizeof row,
                "%s{\"date_start\":\"%s\",\"driver_number\":%d,\"duration_sector_1\":%.3f,"
                "\"duration_sector_2\":%.3f,\"duration_sector_3\":%.3f,\"i1_speed\":300,"
                "\"i2_speed\":280,\"is_pit_out_lap\":%s,\"lap_duration\":%.3f,"
                "\"lap_number\":%d,\"session_key\":12,\"st_speed\":310}",
                out.size() > 1 ? "," : "", iso(kStart + lap_start(c, k)).c_str(), number_of(c),
                d / 3, d / 3, d / 3, k == 21 ? "true" : "false", d, k);
            out += row;
        }
    }
    return out + "]";
}

// Rows run from 60 s before lap 1 to 30 s after the last lap ends, but only those with from <= utc
// < to are kept, so each query window gets just its own rows; locations trace one turn of an
// ellipse per lap, and car speed is a sawtooth from 200 to 299.
std::string telemetry(int car, bool locations, double from, double to) {
    std::string out = "[";
    const double first = lap_start(car, 1) - 60.0, last = lap_start(car, kLaps + 1) + 30.0;
    char row[300];
    for (double t = first; t < last; t += 1.0 / kHz) {
        const double utc = kStart + t;
        if (utc < from || utc >= to)
            continue;
        if (locations) {
            const double a = 2 * M_PI * (t - lap_start(car, 1)) / (kLap + car * 0.05);
            std::snprintf(row, sizeof row,
                          "%s{\"date\":\"%s\",\"driver_number\":%d,\"meeting_key\":1,"
                          "\"session_key\":12,\"x\":%d,\"y\":%d,\"z\":187}",
                          out.size() > 1 ? "," : "", iso(utc).c_str(), number_of(car),
                          static_cast<int>(8000 * std::cos(a)),
                          static_cast<int>(3000 * std::sin(a)));
        } else {
            std::snprintf(row, sizeof row,
                          "%s{\"brake\":0,\"date\":\"%s\",\"driver_number\":%d,\"drs\":12,"
                          "\"meeting_key\":1,\"n_gear\":7,\"rpm\":11141,\"session_key\":12,"
                          "\"speed\":%d,\"throttle\":99}",
                          out.size() > 1 ? "," : "", iso(utc).c_str(), number_of(car),
                          200 + static_cast<int>(t) % 100);
        }
        out += row;
    }
    return out + "]";
}

}  // namespace

int main() {
    // mkdtemp fills in the XXXXXX in place; on failure the run exits 1 before anything is written.
    char pattern[] = "/tmp/tarvella-openf1-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path folder = pattern;
    const tarvella::net::DownloadCache cache(folder);
    const Query year = {{"year", "=", "2024"}};
    const Query session = {{"session_key", "=", "12"}};
    // Meetings and sessions are stored under the year query, the other answers under the session
    // query.
    cache.store(cache_path_for("meetings", year),
                R"([{"meeting_key":1,"meeting_name":"Harbour Grand Prix","country_name":"Harbouria",
                    "location":"Port City","date_start":"2024-05-03T11:30:00+00:00",
                    "is_cancelled":false,"year":2024}])");
    cache.store(cache_path_for("sessions", year),
                R"([{"meeting_key":1,"session_key":12,"session_name":"Race","session_type":"Race",
                    "date_start":"2024-05-05T20:00:00+00:00","date_end":"2024-05-05T22:00:00+00:00",
                    "gmt_offset":"-04:00:00","is_cancelled":false,"year":2024}])");
    const std::string lap_rows = laps();
    cache.store(cache_path_for("drivers", session), drivers());
    cache.store(cache_path_for("laps", session), lap_rows);
    // Empty arrays give the build no stints, stops, messages, weather or results while keeping
    // these answers cached.
    for (const char* endpoint : {"stints", "pit", "race_control", "weather", "session_result"})
        cache.store(cache_path_for(endpoint, session), "[]");
    std::vector<std::string> numbers;
    for (int c = 0; c < kCars; ++c)
        numbers.push_back(std::to_string(number_of(c)));
    // The telemetry windows are derived from the lap rows; the loop below reads each query's
    // second, third and fourth terms as driver number, window start and window end.
    const auto queries = telemetry_queries("12", numbers, lap_rows);
    std::size_t bytes = 0;
    for (const auto& [endpoint, query] : queries) {
        const int car = std::stoi(query[1].value) - 2;
        const double from = *parse_openf1_date(query[2].value);
        const double to = *parse_openf1_date(query[3].value);
        const std::string body = telemetry(car, endpoint == "location", from, to);
        bytes += body.size();
        cache.store(cache_path_for(endpoint, query), body);
    }

    ClientSettings settings;
    settings.base_url = "http://127.0.0.1:9/v1/";  // discard port: nothing may be asked
    settings.cache_dir = folder;
    settings.print = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    Openf1Source source(settings);
    const auto start = std::chrono::steady_clock::now();
    // Round 1 is the only meeting stored.
    const auto race = source.load_session(2024, 1, tarvella::SessionKind::Race);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t samples = 0;
    for (const auto& t : race->lap_telemetry)
        samples += t.size();

    std::printf("openf1_race_build_time: %.3f s\n", seconds);
    std::printf("openf1_race_peak_rss: %.1f MB\n", peak_rss_mb());
    std::printf("openf1_race_cached_bytes: %.1f MB\n", static_cast<double>(bytes) / 1e6);
    std::printf("openf1_race_samples: %zu samples\n", samples);
    std::printf("openf1_race_network_requests_warm: %zu requests\n",
                source.last_network_requests());
    // Cold: the season's meetings and sessions, seven session answers, the telemetry windows.
    std::printf("openf1_race_requests_cold: %zu requests\n", 2 + 7 + queries.size());
    // Assumes three requests a second: for example, 99 requests would take 33 s.
    std::printf("openf1_race_cold_time_at_rate_limit: %.0f s\n",
                static_cast<double>(2 + 7 + queries.size()) / 3.0);
    fs::remove_all(folder);
    // Exit code 0 only when all 20 × 57 = 1140 laps came back.
    return race->laps.size() == static_cast<std::size_t>(kCars * kLaps) ? 0 : 1;
}
