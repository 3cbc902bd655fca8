#pragma once
// The timing source that reads the official live-timing archive: a season's
// Index.json for the schedule, and per session the topic streams under the
// session's folder, rebuilt into a timing::Session.
//
// Where files come from: the download cache under `cache_dir` first (a
// complete cached file is never downloaded again, so a second load is
// offline), else `base_url` over HTTP(S) with the user's token, or a local
// folder when `base_url` is "file://..." or a plain path.
//
// Errors: everything the user can act on is a TimingError with a message that
// says what to do (401 token, 403 refused network, time-outs, broken
// connections). A topic the session does not have (404, or 403 with the
// storage's "AccessDenied" body) is skipped when optional. The token never
// appears in a message, a printed line or a cached file.
//
// Threads: one load at a time per source object; downloads of one session run
// on up to `client.max_parallel` threads; progress lines go through `print`
// from those threads, one whole line per call (serialised).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "timing/source.h"

namespace tarvella::timing::archive {

inline constexpr const char* kDefaultArchiveUrl = "https://livetiming.formula1.com/static/";

struct ArchiveOptions {
    std::string base_url = kDefaultArchiveUrl;
    std::optional<std::string> token;  // the bare token (see access_token.h)
    std::filesystem::path cache_dir = ".tarvella_cache";
    net::ClientOptions client;  // bearer_token is set from `token`
    // One line of progress or warning (default: standard output).
    std::function<void(const std::string&)> print;
    // Address of a circuit-information service answering JSON with a
    // "rotation" in degrees; "{circuit}" and "{year}" are replaced by the
    // circuit's key and the season. Empty: not asked, the rotation comes from
    // the fastest lap. Asked without the token, once per circuit and season
    // (the answer is cached); any failure falls back quietly.
    std::string circuit_info_url;
    // Seconds since the epoch, for the token's expiry (default: the system clock).
    std::function<std::int64_t()> now;
};

class ArchiveSource : public Source {
  public:
    explicit ArchiveSource(ArchiveOptions options);

    std::string name() const override { return "archive"; }
    std::vector<ScheduleEvent> event_schedule(int year) override;
    std::shared_ptr<const Session> load_session(int year, int round_number,
                                                const std::string& identifier) override;
    void set_cache_dir(const std::filesystem::path& folder) override;

    // Topic streams read for every session; the first two are required.
    static const std::vector<std::string>& topics();

  private:
    struct Fetched {
        std::optional<std::string> bytes;  // absent: the archive has no such file
    };
    // Files under the archive's static folder, in order. Throws TimingError.
    std::vector<Fetched> fetch(const std::vector<std::string>& paths,
                               const std::vector<bool>& required);
    std::string fetch_one(const std::string& path);
    void say(const std::string& line);
    void warn_about_token_once();
    // The circuit's rotation from the circuit-information service, if it answers.
    std::optional<double> circuit_rotation(int circuit_key, int year);
    bool local_base() const;

    ArchiveOptions options_;
    net::HttpClient client_;
    std::mutex print_mutex_;
    bool token_checked_ = false;
};

// The source as the settings describe it: `archive_url` (default the official
// base), the token from the token store (timing/token_store.h) and `cache_location`.
std::unique_ptr<ArchiveSource> make_archive_source_from_settings();

// The bare token from the token store (TARVELLA_ARCHIVE_TOKEN, the system
// keyring, the `archive_token` setting); absent when none holds one. Warns on
// standard output when the text found is not a token.
std::optional<std::string> configured_token();

}  // namespace tarvella::timing::archive
