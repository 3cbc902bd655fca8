#pragma once
// A small HTTP(S) client over libcurl for the timing sources: HTTP/2 where
// the server offers it, compressed transfer, a user agent naming Tarvella, an
// optional bearer token, retries with back-off, a progress callback and a
// bounded number of parallel downloads. Not tied to any one service.
//
// Threads: one HttpClient may be used from several threads at once; each call
// uses its own curl handle. Progress callbacks run on the thread doing the
// transfer (for get_all: one of its workers) and must be thread-safe.
//
// Secrets: the bearer token goes only into the Authorization header. It never
// appears in a response's `error` text or in anything this module prints.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvella::net {

struct ClientOptions {
    std::string user_agent = "Tarvella/0.1 (Formula 1 session replay viewer)";
    // Sent as "Authorization: Bearer <token>" on every request when present.
    std::optional<std::string> bearer_token;
    // Downloads running at once in get_all (at least 1).
    int max_parallel = 4;
    // Further attempts after a time-out, a failed or broken connection or a 5xx answer.
    int retries = 3;
    // Wait before the first retry; doubled for each further one.
    std::chrono::milliseconds first_backoff{500};
    std::chrono::milliseconds connect_timeout{10'000};
    // A transfer that moves less than 1 byte/s for this long counts as timed out.
    std::chrono::milliseconds stall_timeout{30'000};
    // Whole-transfer limit; 0 = none (big files on slow lines take minutes).
    std::chrono::milliseconds total_timeout{0};
    // A stop requested here ends every transfer under way at once (even one
    // that is stalled or still connecting) and starts no other: they answer
    // Failure::cancelled, without a retry.
    std::stop_token cancel;
};

// Bytes received so far for one URL, with the average rate since its start.
struct Progress {
    std::string url;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> total;  // when the server announced a length
    double bytes_per_second = 0.0;
    bool done = false;  // the last call for this transfer
};
using ProgressCallback = std::function<void(const Progress&)>;

enum class Failure {
    none,         // a complete HTTP answer arrived (look at `status`)
    timed_out,    // connect or stall time-out
    unreachable,  // no connection was made: refused, or the host name unknown
    broken,       // the connection was reset, or the body ended early
    other,        // bad URL, unsupported protocol, local write error, ...
    cancelled,    // ClientOptions::cancel was stopped
};

struct Response {
    std::string url;
    long status = 0;  // HTTP status; 0 when no complete answer arrived
    std::string body;
    Failure failure = Failure::none;
    std::string error;  // curl's reason when failure != none (no secrets)
    int attempts = 0;
    double seconds = 0.0;  // duration of the last attempt

    bool ok() const { return failure == Failure::none && status >= 200 && status < 300; }
};

class HttpClient {
  public:
    explicit HttpClient(ClientOptions options = {});

    // GET with retries. Never throws for network or HTTP problems: they are in
    // the Response. A body is only returned whole (a transfer cut short is a
    // `broken` failure, never a short 200).
    Response get(const std::string& url, const ProgressCallback& progress = {}) const;

    // GETs every URL with at most options.max_parallel transfers at once;
    // responses in the order of `urls`.
    std::vector<Response> get_all(const std::vector<std::string>& urls,
                                  const ProgressCallback& progress = {}) const;

    // POST `body` with extra header lines ("Name: value"), once: a POST may
    // change something on the server, so it is never repeated here. Header
    // values may be secrets; like the token, they appear in no error text.
    Response post(const std::string& url, const std::string& body,
                  const std::vector<std::string>& headers) const;

    const ClientOptions& options() const { return options_; }

  private:
    struct Request {
        std::string url;
        std::optional<std::string> post_body;  // absent: GET
        std::vector<std::string> headers;
    };
    Response perform(const Request& request, const ProgressCallback& progress) const;
    // Waits before a retry; false when a cancel came meanwhile.
    bool sleep_unless_cancelled(std::chrono::milliseconds wait) const;

    ClientOptions options_;
};

// True for the outcomes worth another attempt: time-outs, failed or broken
// connections and 5xx answers.
bool is_retryable(const Response& response);

}  // namespace tarvella::net
