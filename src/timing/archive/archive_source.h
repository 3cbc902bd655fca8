#pragma once
// The timing source that reads the official live-timing archive: a season's
// Index.json for the schedule, and per session the topic streams under the
// session's folder, rebuilt into a timing::Session.
//
// Where files come from: the download cache under `cache_dir` first, else
// `base_url` over HTTP(S) with the user's token, or a local folder when
// `base_url` is "file://..." or a plain path.
//
// Cache policy (a second load of a session is offline):
// - A session's topic streams, once whole and valid, are kept for good: a
//   finished session's files do not change.
// - A season's index is asked again when the running season's cached copy is
//   older than kSeasonIndexMaxAge, and whenever the round or session asked
//   for is not in the cached copy (at most once per load).
// - "This topic is missing" is remembered for kAbsenceMaxAge only, and for
//   good beside a live recording (kLiveRecordingMarker).
// - Every download is checked before it is stored: a stream must start with
//   a time offset, an index must parse. An error or login page served with
//   status 200 is never cached (nor a cached file that fails the check read).
// - With `refresh` (--refresh-data), every file a load needs is downloaded
//   again, once per source object; a failed refresh keeps the earlier copy.
//
// Errors: everything the user can act on is a TimingError with a message that
// says what to do (401 token, 403 refused network, time-outs, broken
// connections). A topic the session does not have (404, or 403 with the
// storage's "AccessDenied" body) is skipped when optional. The token never
// appears in a message, a printed line or a cached file.
//
// Threads: one load at a time per source object; downloads of one session run
// on up to `client.max_parallel` threads; progress lines go through `print`
// from those threads, one whole line per call (serialised). The source reads
// neither the settings store nor the environment: main configures it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "timing/archive/season_index.h"
#include "timing/archive/session_builder.h"
#include "timing/source.h"

namespace tarvella::timing::archive {

inline constexpr const char* kDefaultArchiveUrl = "https://livetiming.formula1.com/static/";
// How long a cached index of the running season is trusted.
inline constexpr std::chrono::hours kSeasonIndexMaxAge{12};
// A file in a session's cache folder saying the session was recorded live
// there (timing/live/live_recording.h): a topic missing beside it is absent
// for good, until a refresh downloads the archive's copies.
inline constexpr const char* kLiveRecordingMarker = "live-recording";
// How long "the archive has no such topic for this session" is remembered.
inline constexpr std::chrono::hours kAbsenceMaxAge{24};

struct ArchiveOptions {
    std::string base_url = kDefaultArchiveUrl;
    std::optional<std::string> token;  // the bare token (see access_token.h)
    std::filesystem::path cache_dir = ".tarvella_cache";
    net::ClientOptions client;  // bearer_token is set from `token`
    // One line of progress or warning (default: standard output, print_line).
    std::function<void(const std::string&)> print;
    // Address of a circuit-information service answering JSON with a
    // "rotation" in degrees; "{circuit}" and "{year}" are replaced by the
    // circuit's key and the season. Empty: not asked, the rotation comes from
    // the fastest lap. Asked without the token, once per circuit and season
    // (the answer is cached); any failure falls back quietly.
    std::string circuit_info_url;
    // Seconds since the epoch, for the token's expiry and the running season
    // (default: the system clock).
    std::function<std::int64_t()> now;
    // Download every file again instead of reading the cache (--refresh-data).
    bool refresh = false;
};

class ArchiveSource : public Source {
  public:
    explicit ArchiveSource(ArchiveOptions options);

    std::string name() const override { return "archive"; }
    std::vector<ScheduleEvent> event_schedule(int year) override;
    std::shared_ptr<const Session> load_session(int year, int round_number,
                                                SessionKind kind) override;
    void set_cache_dir(const std::filesystem::path& folder) override;
    void set_refresh_downloads(bool refresh) override;

    // A session's topic streams as the archive holds them now, by the
    // session's folder (SessionInfo's Path): downloaded afresh and kept out
    // of the download cache, since a running session's files still grow and
    // its cache folder belongs to the live recording. Topics the archive
    // lacks are left out. Throws TimingError with the archive's messages,
    // and when the session's timing is not published yet.
    TopicTexts session_streams_now(const std::string& session_path);

    // Topic streams read for every session; the first two are required.
    static const std::vector<std::string>& topics();

  private:
    struct Fetched {
        std::optional<std::string> bytes;  // absent: the archive has no such file
        bool cached = false;               // read from the download cache
    };
    // Files under the archive's static folder, in order; `fresh` downloads
    // them again. Throws TimingError.
    std::vector<Fetched> fetch(const std::vector<std::string>& paths,
                               const std::vector<bool>& required, bool fresh = false);
    Fetched fetch_one(const std::string& path, bool fresh);
    // The season's index, asked again when stale (see the policy above).
    std::vector<IndexMeeting> season_index(int year, bool fresh, bool* from_cache = nullptr);
    bool absence_known(const std::string& path) const;
    void say(const std::string& line);
    void warn_about_token_once();
    // The circuit's rotation from the circuit-information service, if it answers.
    std::optional<double> circuit_rotation(int circuit_key, int year);
    bool local_base() const;

    ArchiveOptions options_;
    net::HttpClient client_;
    std::mutex print_mutex_;
    bool token_checked_ = false;
    std::set<std::string> refreshed_;  // paths downloaded by this object
};

// The source for the program's options: `archive_url` (empty: the official
// base), the token, the cache folder, the circuit-information address, and
// progress lines through `report`.
std::unique_ptr<ArchiveSource> make_archive_source(const SourceOptions& options);

// The bare token from what the user gave; absent when nothing or only blanks
// were given, or, with a warning through `report` naming where it came from,
// when the text is not a token (see access_token.h).
std::optional<std::string> given_token(const std::optional<GivenToken>& given,
                                       const Reporter& report = {});

}  // namespace tarvella::timing::archive
