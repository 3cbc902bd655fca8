#pragma once
// Requests to the OpenF1 web service for one timing source: every answer is
// cached byte for byte under the cache folder, keyed by endpoint and query
// (historical data never changes, so a second load is offline); uncached
// queries go out one at a time within the service's rate limits, with
// back-off and retries on 429 and 5xx answers and failed connections.
//
// Only a whole JSON list is cached (every endpoint answers one): an error
// object or a page served with status 200 is handed on with a warning but
// never stored, and a cached file that does not look like a list is asked
// again. A refresh
// (`fresh`, or `refresh` for every query) that fails keeps the earlier answer.
//
// Errors are TimingError with a message the user can act on. During a live
// session the service refuses every anonymous request (401); that is said in
// exactly one sentence (kLiveSessionMessage).
//
// Secrets: the optional token goes only into the Authorization header; it is
// never printed, put in a message or written to the cache.
//
// Threads: one client per load; not shared between threads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "timing/openf1/request_pacing.h"

namespace tarvella::timing::openf1 {

inline constexpr const char* kDefaultOpenf1Url = "https://api.openf1.org/v1/";
inline constexpr const char* kLiveSessionMessage =
    "OpenF1 is closed to anonymous users while a session is live; try again after it";

struct ClientSettings {
    std::string base_url = kDefaultOpenf1Url;
    std::optional<std::string> token;
    std::filesystem::path cache_dir = ".tarvella_cache";
    // Attempts after a 429, a 5xx or a broken connection; the wait before the
    // first is first_backoff, doubled for each further one.
    int retries = 5;
    std::chrono::milliseconds first_backoff{1000};
    std::vector<RateWindow> rate_windows = openf1_rate_windows();
    // Shared by every client of one source, so that a schedule read followed
    // by a session load stays within the service's limits together. Absent:
    // the client paces its own requests only.
    std::shared_ptr<RateLimiter> shared_limiter;
    // Replaceable for tests; default the steady clock and a real sleep.
    std::function<Clock::time_point()> now;
    std::function<void(Clock::duration)> sleep;
    // One line of progress or warning.
    std::function<void(const std::string&)> print;
    // Ask the service again instead of reading the cache (--refresh-data).
    bool refresh = false;
};

class Openf1Client {
  public:
    explicit Openf1Client(ClientSettings settings);

    // The body of endpoint?query, from the cache or the service; `fresh` skips
    // the cached copy (and replaces it). Throws TimingError.
    std::string get(const std::string& endpoint, const Query& query, bool fresh = false);
    // Time since the answer to endpoint?query was cached; absent when it is not.
    std::optional<std::chrono::seconds> cache_age(const std::string& endpoint,
                                                  const Query& query) const;
    // True when the last get() was answered from the cache.
    bool last_was_cached() const { return last_cached_; }

    // Progress: queries planned for this load (cached ones included); each
    // get() counts one done, and every network request prints a line.
    void plan(std::size_t more_requests) { planned_ += more_requests; }
    // Prints the closing line when anything was downloaded.
    void finish();

    std::size_t network_requests() const { return network_requests_; }
    std::uint64_t bytes_downloaded() const { return bytes_; }

  private:
    std::string failure_message(const net::Response& r, const std::string& what) const;

    ClientSettings settings_;
    net::HttpClient http_;
    std::shared_ptr<RateLimiter> limiter_;
    std::size_t planned_ = 0;
    std::size_t done_ = 0;
    std::size_t network_requests_ = 0;
    std::uint64_t bytes_ = 0;
    bool last_cached_ = false;
};

}  // namespace tarvella::timing::openf1
