/*
 * Turns OpenF1 answers into the program's schedule and sessions. Each public call builds its own
 * Openf1Client from a copy of settings_. Every copy holds the same RateLimiter, so one load after
 * another stays paced together. read_season turns the season's meetings and sessions lists into
 * numbered ScheduleEvents, and both event_schedule and load_session use it. load_session finds the
 * session's row and fetches every per-session answer, then the car-data and location windows that
 * telemetry_queries derives from the laps. It hands all the bodies to build_session and prints
 * that step's warnings.
 */
#include "timing/openf1/openf1_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

#include "lib/reporter.h"
#include "timing/civil_date.h"
#include "timing/openf1/session_mapping.h"
#include "timing/session_kind.h"

namespace tarvella::timing::openf1 {

namespace {

using nlohmann::json;

// Missing or non-string values give an empty string, which sorts before every date in the string
// comparisons below.
std::string text(const json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Rounds to the nearest integer, so 44.0 and 43.6 both give 44; a missing or non-numeric value
// gives nullopt.
std::optional<int> integer(const json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number())
        return std::nullopt;
    return static_cast<int>(std::lround(it->get<double>()));
}

// Unlike the mapping step, which only warns, a body that fails to parse or is not an array stops
// the load here with a TimingError naming `what`.
json rows_of(const std::string& body, const std::string& what) {
    json rows = json::parse(body, nullptr, false);
    if (rows.is_discarded() || !rows.is_array())
        throw TimingError("OpenF1's answer for " + what + " is not a JSON list");
    return rows;
}

// "02:00:00" or "-04:00:00" to seconds.
double gmt_offset_seconds(const std::string& offset) {
    // Only the sign is read by hand; sscanf then reads hours and minutes as unsigned parts. For
    // example, "-04:30:00" gives -(4 * 3600 + 30 * 60) = -16200. Text with no leading number gives
    // 0, which is treated as UTC.
    int h = 0, m = 0;
    const bool negative = !offset.empty() && offset.front() == '-';
    if (std::sscanf(offset.c_str() + (negative ? 1 : 0), "%d:%d", &h, &m) < 1)
        return 0.0;
    return (negative ? -1.0 : 1.0) * (h * 3600.0 + m * 60.0);
}

// Civil date and time of a count of seconds since 1970.
DateTime civil_from_seconds(long long seconds, int* second = nullptr) {
    // Floor division, so times before 1970 land on the previous day. For example, -1 gives days =
    // (-1 - 86399) / 86400 = -1 and in_day = 86399, which is 23:59:59.
    const long long days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const long long in_day = seconds - days * 86400;
    DateTime d = civil_from_days(days);
    d.hour = static_cast<int>(in_day / 3600);
    d.minute = static_cast<int>(in_day % 3600 / 60);
    if (second != nullptr)
        *second = static_cast<int>(in_day % 60);
    return d;
}

// The session's local start (the schedule's dates are local, like the archive's).
std::optional<DateTime> local_date(const json& session) {
    // A readable date_start is shifted by the session's own gmt_offset. For example, 13:00 UTC
    // with "02:00:00" gives 15:00 local. An unreadable or missing start gives nullopt rather than
    // a guessed date.
    const auto utc = parse_openf1_date(text(session, "date_start"));
    if (!utc)
        return std::nullopt;
    return civil_from_seconds(
        static_cast<long long>(std::floor(*utc + gmt_offset_seconds(text(session, "gmt_offset")))));
}

// Both names map to SessionKind::SprintQualifying, so seasons using either name find the same
// kind.
bool is_sprint_qualifying(const std::string& name) {
    return name == "Sprint Qualifying" || name == "Sprint Shootout";
}

// Every kind except sprint qualifying must match session_label(kind) exactly, including case.
bool matches(SessionKind kind, const std::string& session_name) {
    if (kind == SessionKind::SprintQualifying)
        return is_sprint_qualifying(session_name);
    return session_name == session_label(kind);
}

// One season as read from the service; events[i] and meeting_keys[i] describe the same meeting,
// and sessions keeps the raw list so load_session can find a session's row afterwards.
struct Season {
    std::vector<ScheduleEvent> events;
    std::vector<int> meeting_keys;  // parallel to events
    json sessions;
    bool cached = false;  // read from the cache (a season's list grows as it is run)
};

// The calendar year now, in UTC.
int current_utc_year() {
    // Compared with the requested year to decide whether a season is still running; a year later
    // than this also counts as running.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

Season read_season(Openf1Client& client, int year, bool fresh = false) {
    const Query by_year = {{"year", "=", std::to_string(year)}};
    // The running season grows as it is run: its lists are kept a while only.
    if (!fresh && year >= current_utc_year()) {
        // Either list older than kSeasonListMaxAge forces both to be asked again. An uncached list
        // has no age, so it forces nothing here; the get below fetches it anyway.
        for (const char* endpoint : {"meetings", "sessions"}) {
            const auto age = client.cache_age(endpoint, by_year);
            fresh = fresh || (age && *age > kSeasonListMaxAge);
        }
    }
    const json meetings = rows_of(client.get("meetings", by_year, fresh), "meetings");
    Season season;
    season.sessions = rows_of(client.get("sessions", by_year, fresh), "sessions");
    // Taken after the sessions request, so this reflects only whether the sessions list came from
    // the cache.
    season.cached = client.last_was_cached();
    std::vector<const json*> ordered;
    // Keeps only objects that have a meeting key and are not cancelled. The pointers stay valid
    // because `meetings` lives until the function returns.
    for (const json& m : meetings)
        if (m.is_object() && integer(m, "meeting_key") && !m.value("is_cancelled", false))
            ordered.push_back(&m);
    // ISO date strings compare in time order when they share a format. stable_sort keeps the
    // service's order for equal or missing dates, and missing dates sort first.
    std::stable_sort(ordered.begin(), ordered.end(), [](const json* a, const json* b) {
        return text(*a, "date_start") < text(*b, "date_start");
    });
    int round = 0;
    for (const json* m : ordered) {
        ScheduleEvent e;
        e.EventName = text(*m, "meeting_name");
        e.Country = text(*m, "country_name");
        e.Location = text(*m, "location");
        // Any meeting whose name contains "Test" is treated as testing.
        e.is_testing = e.EventName.find("Test") != std::string::npos;
        // Testing takes round 0 and uses up no number. For example, a test followed by two Grands
        // Prix gives rounds 0, 1 and 2.
        e.RoundNumber = e.is_testing ? 0 : ++round;
        // Safe to dereference because the filter above kept only meetings whose key is readable.
        const int key = *integer(*m, "meeting_key");
        bool sprint = false;
        std::string last_start;
        // Scans the whole sessions list once per meeting, collecting both the sprint flag and the
        // latest session.
        for (const json& s : season.sessions) {
            if (integer(s, "meeting_key") != key)
                continue;
            sprint = sprint || text(s, "session_name") == "Sprint" ||
                     is_sprint_qualifying(text(s, "session_name"));
            // ">=" lets the first session pass against the empty start, and on equal starts the
            // later row wins. EventDate ends as the local date of the meeting's last session, or a
            // default DateTime when that date is unreadable.
            if (text(s, "date_start") >= last_start) {
                last_start = text(s, "date_start");
                e.EventDate = local_date(s).value_or(DateTime{});
            }
        }
        // The sprint format name depends on the year through sprint_format. Meetings with neither
        // "Sprint" nor a sprint-qualifying session are conventional.
        e.EventFormat = e.is_testing ? "testing" : sprint ? sprint_format(year) : "conventional";
        season.events.push_back(std::move(e));
        season.meeting_keys.push_back(key);
    }
    // An empty result, such as a year before the service's coverage or one whose meetings are all
    // cancelled or testing-only, is an error rather than an empty schedule.
    if (season.events.empty())
        throw TimingError("OpenF1 has no meetings for " + std::to_string(year) +
                          " (it covers 2023 onwards)");
    return season;
}

// "2024-05-05T20:00:00+00:00" for a query's date filter.
std::string iso_utc(double utc) {
    // Fractions of a second are dropped by the floor. For example, 1714939200.7 gives day 19848
    // and in-day 72000, which is 2024-05-05 20:00:00.
    int second = 0;
    const DateTime d = civil_from_seconds(static_cast<long long>(std::floor(utc)), &second);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", d.year, d.month,
                  d.day, d.hour, d.minute, second);
    return buffer;
}

}  // namespace

// Only laps with a readable date_start widen the span. The end of each lap is its start plus
// lap_duration, or plus 180 seconds when there is no numeric duration.
std::vector<std::pair<std::string, Query>> telemetry_queries(
    const std::string& session_key, const std::vector<std::string>& driver_numbers,
    const std::string& laps_json) {
    // Windows over the span the laps cover, with a minute of margin.
    double first = std::numeric_limits<double>::infinity(), last = -first;
    // rows_of throws if the laps body is not a JSON list, so a broken laps answer stops the load
    // before any telemetry is asked for.
    for (const json& lap : rows_of(laps_json, "laps")) {
        const auto start = parse_openf1_date(text(lap, "date_start"));
        if (!start)
            continue;
        first = std::min(first, *start);
        const auto it = lap.find("lap_duration");
        last = std::max(last,
                        *start + (it != lap.end() && it->is_number() ? it->get<double>() : 180.0));
    }
    std::vector<std::pair<std::string, Query>> queries;
    // With no readable lap start, first stays infinite and last stays at minus infinity, so no
    // telemetry query is made.
    if (!(first < last))
        return queries;
    const double window = std::chrono::duration<double>(kTelemetryWindow).count();
    for (const std::string& number : driver_numbers) {
        // Windows start one minute before the floor of the first lap start and run until they pass
        // the last end plus a minute. For example, a 5400 s span with 1800 s windows starts
        // windows at -60, 1740, 3540 and 5340: four windows, eight queries per driver.
        for (double from = std::floor(first) - 60.0; from < last + 60.0; from += window) {
            // The ">=" and "<" bounds make windows meet without overlapping, so no sample is
            // fetched twice. The driver number must stay the second parameter, because
            // load_session reads it by index.
            const Query q = {{"session_key", "=", session_key},
                             {"driver_number", "=", number},
                             {"date", ">=", iso_utc(from)},
                             {"date", "<", iso_utc(from + window)}};
            queries.emplace_back("car_data", q);
            queries.emplace_back("location", q);
        }
    }
    return queries;
}

// Making the limiter here, once, means every client built from settings_ shares it. Without this,
// each client would pace only itself, and a schedule read followed by a load could exceed the
// service's limits together.
Openf1Source::Openf1Source(ClientSettings settings) : settings_(std::move(settings)) {
    if (!settings_.shared_limiter) {
        settings_.shared_limiter =
            std::make_shared<RateLimiter>(settings_.rate_windows, settings_.now, settings_.sleep);
    }
    // Progress and warnings go to print_line unless a printer was given.
    if (!settings_.print)
        settings_.print = [](const std::string& line) { print_line(line); };
}

// Only clients created after this call use the new folder, since each load copies settings_ when
// it starts.
void Openf1Source::set_cache_dir(const std::filesystem::path& folder) {
    settings_.cache_dir = folder;
}

std::vector<ScheduleEvent> Openf1Source::event_schedule(int year) {
    // A new client per call keeps progress counters and last_was_cached per load, while the shared
    // limiter carries pacing across loads.
    Openf1Client client(settings_);
    // Plans the two season lists, meetings and sessions.
    client.plan(2);
    auto season = read_season(client, year);
    client.finish();
    return std::move(season.events);
}

std::shared_ptr<const Session> Openf1Source::load_session(int year, int round_number,
                                                          SessionKind kind) {
    Openf1Client client(settings_);
    // Plans the two season lists plus seven per-session answers; telemetry is planned once its
    // count is known.
    client.plan(2 + 7);
    Season season = read_season(client, year);
    std::size_t meeting = 0;
    const json* row = nullptr;
    // Sets `meeting` to the index of the round, or events.size() when there is none, and `row` to
    // the session row, or null.
    const auto find = [&] {
        meeting = season.events.size();
        row = nullptr;
        // Testing events are skipped so that round 0 never selects a test. If two events shared a
        // number, the later one would be kept.
        for (std::size_t i = 0; i < season.events.size(); ++i)
            if (!season.events[i].is_testing && season.events[i].RoundNumber == round_number)
                meeting = i;
        if (meeting == season.events.size())
            return;
        // The row must belong to the meeting, match the kind, not be cancelled and carry a
        // session_key. The last row that does so is kept.
        for (const json& s : season.sessions)
            if (integer(s, "meeting_key") == season.meeting_keys[meeting] &&
                matches(kind, text(s, "session_name")) && !s.value("is_cancelled", false) &&
                integer(s, "session_key"))
                row = &s;
    };
    find();
    // Only a cached season list is asked again: a freshly downloaded list that lacks the session
    // is final. A round that is missing entirely is retried too, because then row is also null.
    if (row == nullptr && season.cached) {
        // The cached season list may predate this session: ask again once.
        client.plan(2);
        season = read_season(client, year, true);
        find();
    }
    if (meeting == season.events.size())
        throw TimingError("OpenF1 has no round " + std::to_string(round_number) + " in " +
                          std::to_string(year));
    if (row == nullptr)
        throw TimingError("The " + std::to_string(year) + " round " + std::to_string(round_number) +
                          " (" + season.events[meeting].EventName + ") has no " +
                          std::string(session_words(kind)) + " on OpenF1");
    const auto start_utc = parse_openf1_date(text(*row, "date_start"));
    if (!start_utc)
        throw TimingError("OpenF1's session has no readable start time");
    // Dereferencing is safe because find accepted only rows with a readable session_key.
    const std::string session_key = std::to_string(*integer(*row, "session_key"));
    const Query by_session = {{"session_key", "=", session_key}};

    SessionAnswers answers;
    answers.drivers = client.get("drivers", by_session);
    answers.laps = client.get("laps", by_session);
    answers.stints = client.get("stints", by_session);
    answers.pit = client.get("pit", by_session);
    answers.race_control = client.get("race_control", by_session);
    answers.weather = client.get("weather", by_session);
    answers.session_result = client.get("session_result", by_session);
    // Qualifying sessions never ask for intervals, so that answer stays empty and build_session
    // skips it.
    if (!is_qualifying(kind))
        answers.intervals = client.get("intervals", by_session);

    // Rows without a numeric driver_number get no telemetry queries. Numbers are rounded to
    // integers before being turned into text.
    std::vector<std::string> numbers;
    for (const json& d : rows_of(answers.drivers, "drivers"))
        if (const auto n = integer(d, "driver_number"))
            numbers.push_back(std::to_string(*n));
    const auto telemetry = telemetry_queries(session_key, numbers, answers.laps);
    client.plan(telemetry.size());
    for (const auto& [endpoint, query] : telemetry) {
        // telemetry_queries puts driver_number second in every query, so query[1].value is the car
        // number the bodies are filed under. Bodies are kept in window order.
        const std::string& number = query[1].value;
        (endpoint == "car_data" ? answers.car_data : answers.location)[number].push_back(
            client.get(endpoint, query));
    }
    client.finish();
    // Counts only requests that reached the network in this load; cached answers do not count.
    last_requests_ = client.network_requests();

    MappingContext context;
    context.year = year;
    context.kind = kind;
    context.name = text(*row, "session_name");
    // Older seasons' "Sprint Shootout" is shown under the newer name.
    if (context.name == "Sprint Shootout")
        context.name = "Sprint Qualifying";
    const ScheduleEvent& e = season.events[meeting];
    context.event.EventName = e.EventName;
    context.event.RoundNumber = e.RoundNumber;
    context.event.Location = e.Location;
    context.event.Country = e.Country;
    context.event.EventDate = e.EventDate;
    context.event.EventFormat = e.EventFormat;
    context.event.is_testing = e.is_testing;
    context.start_utc = *start_utc;
    MappingReport report;
    // build_session throws TimingError when drivers, laps or all telemetry are missing. Lesser
    // gaps come back as warnings, which are printed before returning.
    auto session = build_session(answers, context, report);
    for (const auto& warning : report.warnings)
        settings_.print("Warning: " + warning);
    return session;
}

std::unique_ptr<Openf1Source> make_openf1_source(const SourceOptions& source) {
    ClientSettings settings;
    // An empty URL keeps the default base. The token and cache folder are copied as given.
    if (!source.openf1_url.empty())
        settings.base_url = source.openf1_url;
    settings.token = source.openf1_token;
    settings.cache_dir = source.cache_folder;
    if (source.report)
        settings.print = [report = source.report](const std::string& line) { report(line); };
    return std::make_unique<Openf1Source>(std::move(settings));
}

}  // namespace tarvella::timing::openf1
