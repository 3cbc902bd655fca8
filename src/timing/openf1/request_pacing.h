#pragma once
// Pacing of requests to a rate-limited web service: a sliding-window limiter
// (at most N requests in any window of each length) with a clock and a sleep
// that tests can replace. Not thread-safe: one limiter belongs to one
// sequence of requests (the service wants one request at a time anyway).

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvella::timing::openf1 {

using Clock = std::chrono::steady_clock;

struct RateWindow {
    std::size_t max_requests = 0;
    Clock::duration length{};
};

class RateLimiter {
  public:
    // now/sleep default to the steady clock and std::this_thread::sleep_for.
    explicit RateLimiter(std::vector<RateWindow> windows,
                         std::function<Clock::time_point()> now = {},
                         std::function<void(Clock::duration)> sleep = {});

    // Waits until one more request keeps within every window, then counts it.
    void acquire();

  private:
    std::vector<RateWindow> windows_;
    std::function<Clock::time_point()> now_;
    std::function<void(Clock::duration)> sleep_;
    std::deque<Clock::time_point> sent_;  // start times still inside the longest window
};

// The service's published limits: 3 requests per second, 30 per 10 seconds.
std::vector<RateWindow> openf1_rate_windows();

// One query parameter: key, comparison ("=", ">", "<", ">=", "<=") and value.
struct QueryParam {
    std::string key;
    std::string op = "=";
    std::string value;
};
using Query = std::vector<QueryParam>;

// "session_key=9161&date%3E%3D2023-09-16T13%3A03%3A35" : keys and values
// percent-encoded (everything but unreserved characters), operators encoded.
std::string encode_query(const Query& query);

// A file name for a cached answer, unique per endpoint and query and safe on
// any file system: "laps/session_key=9161.json". Characters outside
// [A-Za-z0-9._=-] become "~XX" (hex), so distinct queries never share a file;
// a very long query is shortened and keeps a hash of the whole.
std::string cache_path_for(const std::string& endpoint, const Query& query);

}  // namespace tarvella::timing::openf1
