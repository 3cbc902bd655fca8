#include "timing/archive/archive_source.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>

#include <nlohmann/json.hpp>

#include "lib/reporter.h"
#include "net/download_cache.h"
#include "timing/archive/access_token.h"
#include "timing/archive/season_index.h"
#include "timing/archive/session_builder.h"
#include "timing/archive/stream_format.h"
#include "timing/session_kind.h"

namespace tarvella::timing::archive {

namespace fs = std::filesystem;

namespace {

// Appended to both 401 messages, so the user learns every way to supply a token.
constexpr const char* kTokenHelp =
    "Open Settings and use \"Sign in…\" with an F1 TV subscription (or \"Paste token…\" with "
    "the loginSession cookie's value), or give the token in the TARVELLA_ARCHIVE_TOKEN "
    "environment variable (the archive_token setting is read too).";

// Decimal megabytes with one decimal: 2500000 bytes gives "2.5 MB".
std::string megabytes(double bytes) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f MB", bytes / 1e6);
    return buffer;
}

// The part after the last '/', or the whole text when there is none; used on both paths and URLs.
std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The storage behind the archive answers 403 with an XML "AccessDenied" body
// for a file that does not exist; a refused network gets a different page.
bool is_missing_file_403(const net::Response& r) {
    // Both the status and the body marker are needed: a 403 without the marker is reported by
    // failure_message as a refused network.
    return r.status == 403 && r.body.find("<Code>AccessDenied</Code>") != std::string::npos;
}

// A transport failure (r.failure other than none) decides the message before any HTTP status is
// looked at; only Failure::none falls through to the status checks. has_token switches the 401
// wording between a refused token and a missing one.
std::string failure_message(const net::Response& r, bool has_token) {
    const std::string attempts =
        std::to_string(r.attempts) + (r.attempts == 1 ? " attempt" : " attempts");
    switch (r.failure) {
        case net::Failure::timed_out:
            return "Downloading " + r.url + " timed out after " + attempts + " (" + r.error +
                   "). Check the network connection and try again.";
        case net::Failure::unreachable:
            return "Cannot connect to the live-timing archive for " + r.url + " after " + attempts +
                   " (" + r.error +
                   "). Check the network connection and the archive_url setting, and try again.";
        case net::Failure::broken:
            return "The connection broke while downloading " + r.url + " after " + attempts + " (" +
                   r.error + "). Check the network connection and try again.";
        case net::Failure::other:
            return "Cannot download " + r.url + ": " + r.error;
        case net::Failure::cancelled:
            return "Downloading " + r.url + " was cancelled.";
        case net::Failure::none:
            break;
    }
    if (r.status == 401) {
        return std::string(has_token
                               ? "The live-timing archive refused the token (401 Unauthorized) "
                                 "for "
                               : "The live-timing archive needs an F1 TV subscription token "
                                 "(401 Unauthorized) for ") +
               r.url + ". " + (has_token ? "It may have expired or lack a subscription. " : "") +
               kTokenHelp;
    }
    if (r.status == 403) {
        return "The live-timing archive refused this network (403 Forbidden) for " + r.url +
               ". It blocks VPNs and cloud hosts even with a valid token; try from a home "
               "connection.";
    }
    // Any 5xx status is treated as a server fault worth retrying later; statuses not caught above
    // get the bare HTTP line.
    if (r.status >= 500)
        return "The live-timing archive failed (HTTP " + std::to_string(r.status) + ") for " +
               r.url + " after " + attempts + "; try again later.";
    return "The live-timing archive answered HTTP " + std::to_string(r.status) + " for " + r.url;
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Why bytes that arrived for `path` are not what the archive serves there
// (a login or error page served with status 200, a damaged index), or
// absent when they are usable. Cheap enough to run on every cached read.
std::optional<std::string> unusable_reason(const std::string& path, std::string_view bytes) {
    // A BOM is stripped first, and "page" means the first non-whitespace character is '<'.
    const std::string_view text = strip_bom(bytes);
    const auto first = text.find_first_not_of(" \t\r\n");
    const bool page = first != std::string_view::npos && text[first] == '<';
    // An empty stream is usable. Otherwise the text before the first '{', '"' or line break must
    // be accepted by parse_offset, which a timing stream's leading offset passes and an error page
    // does not.
    if (ends_with(path, ".jsonStream")) {
        if (text.empty())
            return std::nullopt;  // a topic that never changed
        const auto payload = text.find_first_of("{\"\r\n");
        if (payload != std::string_view::npos && parse_offset(text.substr(0, payload)))
            return std::nullopt;
        return page ? "an HTML or XML page instead of a timing stream" : "not a timing stream";
    }
    // Index files must parse as a whole season index; the TimingError only picks which reason is
    // returned.
    if (ends_with(path, "Index.json")) {
        try {
            parse_season_index(bytes);
            return std::nullopt;
        } catch (const TimingError&) {
            return page ? "an HTML or XML page instead of a season index"
                        : "no readable season index";
        }
    }
    // Any other kind of file is never rejected.
    return std::nullopt;
}

// The calendar year of a time in seconds since the epoch (UTC).
int utc_year(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    return parts.tm_year + 1900;
}

// The search resumes after the inserted text, so a replacement that contains `what` is not
// rescanned. Example: replacing "{year}" in "a/{year}/{year}" with "2024" gives "a/2024/2024".
std::string replace_all(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Absent unless the body is a JSON object whose "rotation" is a finite number; parsing with
// exceptions off keeps bad JSON from throwing.
std::optional<double> rotation_of(const std::string& body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains("rotation") || !json["rotation"].is_number())
        return std::nullopt;
    const double rotation = json["rotation"].get<double>();
    return std::isfinite(rotation) ? std::optional(rotation) : std::nullopt;
}

// Reads the whole file in binary mode; absent only when it cannot be opened.
std::optional<std::string> read_local_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

EventRecord event_record(const ScheduleEvent& e) {
    EventRecord record;
    record.EventName = e.EventName;
    record.RoundNumber = e.RoundNumber;
    record.Location = e.Location;
    record.Country = e.Country;
    record.EventDate = e.EventDate;
    record.EventFormat = e.EventFormat;
    record.is_testing = e.is_testing;
    return record;
}

}  // namespace

// The lambda reads options_ after it was initialised from the moved argument, so options_ must be
// declared before client_. The archive token becomes the client's bearer token; print and now get
// defaults only when left empty.
ArchiveSource::ArchiveSource(ArchiveOptions options)
    : options_(std::move(options)), client_([&] {
          net::ClientOptions client = options_.client;
          client.bearer_token = options_.token;
          return client;
      }()) {
    if (!options_.print)
        options_.print = [](const std::string& line) { print_line(line); };
    if (!options_.now) {
        options_.now = [] {
            return static_cast<std::int64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
        };
    }
    // A trailing '/' lets every path be appended directly; an empty base_url is left empty.
    if (!options_.base_url.empty() && options_.base_url.back() != '/')
        options_.base_url += '/';
}

// Order matters: the first two topics are the required ones in load_session and
// session_streams_now, and fetch results line up with these indexes.
const std::vector<std::string>& ArchiveSource::topics() {
    static const std::vector<std::string> names = {
        "DriverList",    "TimingData",          "SessionInfo", "SessionStatus",
        "TimingAppData", "TrackStatus",         "LapCount",    "WeatherData",
        "SessionData",   "RaceControlMessages", "CarData.z",   "Position.z"};
    return names;
}

void ArchiveSource::set_cache_dir(const fs::path& folder) {
    options_.cache_dir = folder;
}

void ArchiveSource::set_refresh_downloads(bool refresh) {
    options_.refresh = refresh;
    // Clearing refreshed_ makes every path eligible for one new download under the new setting.
    refreshed_.clear();
}

// Lines from the download progress callback and from this object go through one mutex, so calls to
// print do not overlap.
void ArchiveSource::say(const std::string& line) {
    const std::lock_guard lock(print_mutex_);
    options_.print(line);
}

bool ArchiveSource::local_base() const {
    const std::string& base = options_.base_url;
    return base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0;
}

// token_checked_ is set before the token is examined, so the check happens at most once per
// source, with or without a token; callers reach it only when a network read is about to start.
void ArchiveSource::warn_about_token_once() {
    if (token_checked_)
        return;
    token_checked_ = true;
    if (!options_.token)
        return;
    if (auto warning = expired_token_warning(*options_.token, options_.now()))
        say(*warning);
}

// Two signs of absence: a live-recording marker in the file's folder, or an ".absent" entry no
// older than kAbsenceMaxAge. Example: for "2024/x/TimingData.jsonStream" the marker is looked up
// as "2024/x/" plus kLiveRecordingMarker.
bool ArchiveSource::absence_known(const std::string& path) const {
    const net::DownloadCache cache(options_.cache_dir);
    // A session recorded live holds every topic the feed sent: what is not
    // in its folder did not exist, and it opens with no network.
    const auto slash = path.rfind('/');
    if (slash != std::string::npos &&
        cache.contains(path.substr(0, slash + 1) + kLiveRecordingMarker))
        return true;
    const auto age = cache.age(path + ".absent");
    return age && *age <= kAbsenceMaxAge;
}

// Results line up with paths; bytes stay absent for an optional file that is missing. A required
// file either arrives with bytes or makes this throw, which fetch_one and season_index depend on.
std::vector<ArchiveSource::Fetched> ArchiveSource::fetch(const std::vector<std::string>& paths,
                                                         const std::vector<bool>& required,
                                                         bool fresh) {
    std::vector<Fetched> results(paths.size());
    const net::DownloadCache cache(options_.cache_dir);
    std::vector<std::size_t> to_download;
    // Cached copies being refreshed: kept when the new download fails.
    std::vector<std::optional<std::string>> earlier(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // A path the relative-path check rejects stops the whole call before any file is read.
        if (!net::is_safe_relative_path(paths[i]))
            throw TimingError("The archive's index names an unusable path: '" + paths[i] + "'");
        if (local_base()) {
            std::string base = options_.base_url;
            if (base.rfind("file://", 0) == 0)
                base.erase(0, 7);
            results[i].bytes = read_local_file(fs::path(base) / paths[i]);
            if (!results[i].bytes && required[i])
                throw TimingError("The archive folder has no " + paths[i] + " (looked in " + base +
                                  ")");
            continue;
        }
        // A download is forced either by the caller (fresh) or by the refresh setting for a path
        // not yet downloaded by this source.
        const bool refresh = fresh || (options_.refresh && !refreshed_.contains(paths[i]));
        auto cached = cache.read(paths[i]);
        if (cached && unusable_reason(paths[i], *cached))
            cached.reset();  // stored by an older version that did not check: fetch it again
        if (cached && !refresh) {
            results[i].bytes = std::move(cached);
            results[i].cached = true;
        } else if (!refresh && !required[i] && absence_known(paths[i])) {
            continue;  // known missing from a recent load
        } else {
            // The earlier copy may be empty when the cache had none or it was unusable;
            // keep_earlier then has nothing to fall back on.
            earlier[i] = std::move(cached);
            to_download.push_back(i);
        }
    }
    // Everything came from the cache or local files: no token warning and no network.
    if (to_download.empty())
        return results;

    warn_about_token_once();
    std::vector<std::string> urls;
    for (std::size_t i : to_download)
        urls.push_back(options_.base_url + paths[i]);
    // Per URL: when its last progress line was printed and what it said.
    struct LastLine {
        std::chrono::steady_clock::time_point when{};
        std::string amount;  // "Downloading <file>: <size>" as last printed
    };
    std::map<std::string, LastLine> last_line;
    std::mutex last_line_mutex;
    // At most a line per second while what it says changes; none while a
    // file stalls (the stall time-out ends it), and none in the first second:
    // small files need no line.
    const auto progress = [&](const net::Progress& p) {
        if (p.done)
            return;
        const std::string amount =
            "Downloading " + file_name_of(p.url) + ": " + megabytes(static_cast<double>(p.bytes)) +
            (p.total ? " of " + megabytes(static_cast<double>(*p.total)) : "");
        {
            const std::lock_guard lock(last_line_mutex);
            auto& last = last_line[p.url];
            const auto now = std::chrono::steady_clock::now();
            // The first callback for a URL only records the time, so nothing is printed during a
            // file's first second.
            if (last.when == std::chrono::steady_clock::time_point{}) {
                last.when = now;
                return;
            }
            // Example: a file stuck at 3.0 MB produces one line at most, since a repeated text is
            // suppressed; a growing file prints at most once a second.
            if (now - last.when < std::chrono::seconds(1) || last.amount == amount)
                return;
            last.when = now;
            last.amount = amount;
        }
        say(amount + " (" + megabytes(p.bytes_per_second) + "/s)");
    };
    // responses[k] answers urls[k], which is paths[to_download[k]].
    const auto responses = client_.get_all(urls, progress);
    for (std::size_t k = 0; k < to_download.size(); ++k) {
        const std::size_t i = to_download[k];
        const net::Response& r = responses[k];
        // Marked even when the download fails, so the refresh setting does not retry it until
        // set_refresh_downloads clears the set.
        refreshed_.insert(paths[i]);
        // A refresh that fails keeps the copy downloaded before.
        const auto keep_earlier = [&](const std::string& problem) {
            if (!earlier[i])
                return false;
            say("Warning: " + problem + " Using the copy downloaded before.");
            results[i].bytes = std::move(earlier[i]);
            results[i].cached = true;
            return true;
        };
        if (r.ok()) {
            // A 200 answer with unusable bytes is never cached; it falls back to the earlier copy,
            // throws for a required file, or is skipped with a warning.
            if (const auto why = unusable_reason(paths[i], r.body)) {
                const std::string problem = "The live-timing archive answered " + r.url + " with " +
                                            *why +
                                            "; it was not kept. A network login page or proxy "
                                            "can cause this; try again later.";
                if (keep_earlier(problem))
                    continue;
                if (required[i])
                    throw TimingError(problem);
                say("Warning: " + problem + " Going on without " + file_name_of(paths[i]) + ".");
                continue;
            }
            const double size = static_cast<double>(r.body.size());
            say("Downloaded " + file_name_of(paths[i]) + ": " + megabytes(size) + " (" +
                megabytes(r.seconds > 0 ? size / r.seconds : 0.0) + "/s)");
            // A cache that cannot be written only costs a warning; the downloaded bytes are still
            // returned. Removing ".absent" keeps a file that now exists from being skipped later.
            try {
                cache.store(paths[i], r.body);
                cache.remove(paths[i] + ".absent");
            } catch (const std::exception& e) {
                say(std::string("Warning: the download cache is not writable: ") + e.what());
            }
            results[i].bytes = r.body;
            continue;
        }
        // Only a completed request answering 404 or the storage's AccessDenied 403 counts as a
        // missing file.
        const bool missing =
            r.failure == net::Failure::none && (r.status == 404 || is_missing_file_403(r));
        // Other failures throw even for optional files, unless an earlier copy can stand in.
        if (!missing) {
            const std::string problem = failure_message(r, options_.token.has_value());
            if (keep_earlier(problem))
                continue;
            throw TimingError(problem);
        }
        const std::string problem =
            "The live-timing archive has no " + r.url + " (HTTP " + std::to_string(r.status) + ").";
        if (keep_earlier(problem))
            continue;
        if (required[i])
            throw TimingError(problem);
        say("The archive has no " + file_name_of(paths[i]) +
            " for this session; going on without it.");
        // The empty ".absent" entry's age is what absence_known checks against kAbsenceMaxAge.
        try {
            cache.store(paths[i] + ".absent", "");
        } catch (const std::exception&) {
            // Only costs a request next time.
        }
    }
    return results;
}

// Required is true, so the returned bytes are always present; a failure throws instead.
ArchiveSource::Fetched ArchiveSource::fetch_one(const std::string& path, bool fresh) {
    return std::move(fetch({path}, {true}, fresh).front());
}

// The current or a later season (by UTC year) is downloaded again when its cached index is older
// than kSeasonIndexMaxAge, at most once per source because of refreshed_; earlier seasons keep
// their cached index. from_cache reports whether the answer came from the cache.
std::vector<IndexMeeting> ArchiveSource::season_index(int year, bool fresh, bool* from_cache) {
    const std::string path = std::to_string(year) + "/Index.json";
    // The running season gains rounds as it goes: its index is kept a while only.
    if (!fresh && year >= utc_year(options_.now()) && !refreshed_.contains(path)) {
        const auto age = net::DownloadCache(options_.cache_dir).age(path);
        fresh = age && *age > kSeasonIndexMaxAge;
    }
    Fetched index = fetch_one(path, fresh);
    if (from_cache != nullptr)
        *from_cache = index.cached;
    return parse_season_index(*index.bytes);
}

// A cached answer counts only when its rotation is readable. Otherwise the template's {circuit}
// and {year} are filled in and fetched from the other host; only an answer with a rotation is
// cached, and any failure prints its reason and returns absent.
std::optional<double> ArchiveSource::circuit_rotation(int circuit_key, int year) {
    const std::string cached_path =
        "circuit-info/" + std::to_string(circuit_key) + "-" + std::to_string(year) + ".json";
    const net::DownloadCache cache(options_.cache_dir);
    if (auto cached = cache.read(cached_path)) {
        if (auto rotation = rotation_of(*cached))
            return rotation;
    }
    // Another host: the archive's token stays home, and a slow service must
    // not hold up the replay.
    net::ClientOptions client = options_.client;
    client.bearer_token.reset();
    client.retries = 0;
    client.connect_timeout = std::chrono::milliseconds(3000);
    client.total_timeout = std::chrono::milliseconds(8000);
    // The inner replacement runs first; each placeholder may occur more than once.
    const std::string url = replace_all(
        replace_all(options_.circuit_info_url, "{circuit}", std::to_string(circuit_key)), "{year}",
        std::to_string(year));
    const net::Response response = net::HttpClient(client).get(url);
    const auto rotation = response.ok() ? rotation_of(response.body) : std::nullopt;
    if (!rotation) {
        say("Circuit information not available (" +
            (response.ok()                            ? std::string("no rotation in the answer")
             : response.failure != net::Failure::none ? response.error
                                                      : "HTTP " + std::to_string(response.status)) +
            "); the map follows the fastest lap's direction.");
        return std::nullopt;
    }
    try {
        cache.store(cached_path, response.body);
    } catch (const std::exception&) {
        // Only costs a request next time.
    }
    return rotation;
}

// Uses the cached index under the same age rules as season_index.
std::vector<ScheduleEvent> ArchiveSource::event_schedule(int year) {
    std::vector<ScheduleEvent> events;
    for (auto& meeting : season_index(year, false))
        events.push_back(std::move(meeting.event));
    return events;
}

// Finds the round among non-testing events; when the session is not there and the index came from
// the cache, the index is downloaded again once. meeting points into meetings, so after meetings
// is reassigned, find must run again before meeting is used.
std::shared_ptr<const Session> ArchiveSource::load_session(int year, int round_number,
                                                           SessionKind kind) {
    bool from_cache = false;
    auto meetings = season_index(year, false, &from_cache);
    const IndexMeeting* meeting = nullptr;
    std::optional<IndexSession> session_entry;
    const auto find = [&] {
        meeting = nullptr;
        session_entry.reset();
        for (const auto& m : meetings) {
            if (!m.event.is_testing && m.event.RoundNumber == round_number) {
                meeting = &m;
                session_entry = find_session(m, kind);
                return;
            }
        }
    };
    find();
    if (!session_entry && from_cache) {
        // The cached index may predate this round or session: ask again once.
        meetings = season_index(year, true);
        find();
    }
    if (meeting == nullptr)
        throw TimingError("The " + std::to_string(year) + " season has no round " +
                          std::to_string(round_number) + " in the live-timing archive");
    if (!session_entry)
        throw TimingError("The " + std::to_string(year) + " round " + std::to_string(round_number) +
                          " (" + meeting->event.EventName + ") has no " +
                          std::string(session_words(kind)) + " in the live-timing archive");
    std::string folder = session_entry->Path;
    // An empty Path becomes "/", so the topic paths still get a separator.
    if (folder.empty() || folder.back() != '/')
        folder += '/';

    std::vector<std::string> paths;
    std::vector<bool> required;
    for (std::size_t i = 0; i < topics().size(); ++i) {
        paths.push_back(folder + topics()[i] + ".jsonStream");
        // Only the first two topics are required; the others may be missing and are left out of
        // texts.
        required.push_back(i < 2);
    }
    const auto fetched = fetch(paths, required);
    TopicTexts texts;
    for (std::size_t i = 0; i < topics().size(); ++i) {
        if (fetched[i].bytes)
            texts.emplace(topics()[i], std::move(*fetched[i].bytes));
    }
    BuildContext context;
    context.year = year;
    context.kind = kind;
    context.event = event_record(meeting->event);
    BuildReport report;
    auto session = build_session(texts, context, report);
    for (const auto& warning : report.warnings)
        say("Warning: " + warning);
    // Asked only when a circuit info URL is set and the build found a circuit key; a found
    // rotation replaces the one the build set.
    if (!options_.circuit_info_url.empty() && report.circuit_key) {
        if (auto rotation = circuit_rotation(*report.circuit_key, year))
            session->circuit_info.rotation = *rotation;
    }
    return session;
}

// Always reads fresh: no cache, no refreshed_ tracking, no absence markers. Missing topics (404 or
// the AccessDenied 403) are skipped, other failures and unusable bodies throw, and the session
// counts as unpublished until the first two topics exist. An empty session_path gets no trailing
// '/'.
TopicTexts ArchiveSource::session_streams_now(const std::string& session_path) {
    std::string folder = session_path;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::vector<std::string> urls;
    for (const std::string& topic : topics()) {
        const std::string path = folder + topic + ".jsonStream";
        if (!net::is_safe_relative_path(path))
            throw TimingError("The live feed names an unusable session folder: '" + session_path +
                              "'");
        urls.push_back(options_.base_url + path);
    }
    const auto not_published = [&] {
        return TimingError("The live-timing archive has not published " + folder + " yet");
    };
    TopicTexts texts;
    if (local_base()) {
        std::string base = options_.base_url;
        if (base.rfind("file://", 0) == 0)
            base.erase(0, 7);
        for (const std::string& topic : topics()) {
            if (auto bytes = read_local_file(fs::path(base) / (folder + topic + ".jsonStream")))
                texts.emplace(topic, std::move(*bytes));
        }
    } else {
        warn_about_token_once();
        const auto responses = client_.get_all(urls);
        for (std::size_t i = 0; i < responses.size(); ++i) {
            const net::Response& r = responses[i];
            if (r.ok()) {
                // The URL ends with the path, so unusable_reason's suffix checks work on it as on
                // a path.
                if (const auto why = unusable_reason(urls[i], r.body))
                    throw TimingError("The live-timing archive answered " + r.url + " with " +
                                      *why + ".");
                texts.emplace(topics()[i], r.body);
            } else if (r.failure != net::Failure::none ||
                       (r.status != 404 && !is_missing_file_403(r))) {
                throw TimingError(failure_message(r, options_.token.has_value()));
            }
        }
    }
    if (!texts.contains(topics()[0]) || !texts.contains(topics()[1]))
        throw not_published();
    return texts;
}

// Absent or blank input gives absent silently; unrecognised text gives absent with a warning
// naming only the origin, never the text.
std::optional<std::string> given_token(const std::optional<GivenToken>& given,
                                       const Reporter& report) {
    if (!given || given->text.find_first_not_of(" \t\r\n") == std::string::npos)
        return std::nullopt;
    auto token = extract_token(given->text);
    if (!token)
        report_line(report, "Warning: the token in " + given->origin +
                                " is not recognised (expected a JWT, \"Bearer <token>\" or the "
                                "loginSession cookie's value); downloading without it.");
    return token;
}

std::unique_ptr<ArchiveSource> make_archive_source(const SourceOptions& source) {
    ArchiveOptions options;
    // An empty archive_url keeps ArchiveOptions' own base_url.
    if (!source.archive_url.empty())
        options.base_url = source.archive_url;
    options.token = given_token(source.archive_token, source.report);
    options.circuit_info_url = source.circuit_info_url;
    options.cache_dir = source.cache_folder;
    // Without a reporter the constructor's default print_line is used.
    if (source.report)
        options.print = [report = source.report](const std::string& line) { report(line); };
    return std::make_unique<ArchiveSource>(std::move(options));
}

}  // namespace tarvella::timing::archive
