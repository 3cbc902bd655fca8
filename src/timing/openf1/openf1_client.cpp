/*
 * Fetches OpenF1 list endpoints over HTTP, with a disk cache, a rate limiter that every attempt
 * goes through, retries with doubling waits, and progress printed through settings_.print. get
 * first tries the cached copy, then the network, then checks that the answer is a whole JSON list
 * before caching it. A failed refresh falls back to the earlier cached copy. Counters for calls,
 * network requests and bytes are shared across get calls, and finish reports them once loading is
 * over.
 */
#include "timing/openf1/openf1_client.h"

#include <cstdio>
#include <thread>

#include <simdjson.h>

#include "lib/reporter.h"
#include "net/download_cache.h"
#include "timing/source.h"

namespace tarvella::timing::openf1 {

namespace {

// Decimal megabytes with one decimal: 2,345,678 bytes prints "2.3 MB".
std::string megabytes(double bytes) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f MB", bytes / 1e6);
    return buffer;
}

// A cached answer read in one go (a race is ~100 MB of them; reading through
// a stream iterator costs a large share of a cached load).
std::optional<std::string> read_cached(const net::DownloadCache& cache, const std::string& path) {
    // A missing cache file gives nullopt, so get falls through to the network.
    std::FILE* file = std::fopen(cache.file_for(path).c_str(), "rb");
    if (file == nullptr)
        return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    bool ok = true;
    // The size is used only to reserve space; if seeking fails, the file is still read from its
    // current position.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        if (const long size = std::ftell(file); size > 0)
            bytes.reserve(static_cast<std::size_t>(size));
        ok = std::fseek(file, 0, SEEK_SET) == 0;
    }
    while (ok) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        bytes.append(buffer, n);
        // A short read means end of file or an error; ferror tells them apart, and an error
        // discards the whole copy.
        if (n < sizeof buffer) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    if (!ok)
        return std::nullopt;
    return bytes;
}

// A list's first and last characters: enough to turn away an error object
// or a page served with status 200, cheap on a cached race's ~100 MB.
bool looks_like_list(std::string_view body) {
    // Checks only the first and last non-blank characters: an empty or all-blank body is not a
    // list.
    const auto first = body.find_first_not_of(" \t\r\n");
    const auto last = body.find_last_not_of(" \t\r\n");
    return first != std::string_view::npos && body[first] == '[' && body[last] == ']';
}

// A whole, well-formed JSON list: what every endpoint answers.
bool is_json_list(const std::string& body) {
    if (!looks_like_list(body))
        return false;
    // A full parse, run only on network answers, since a cached copy is accepted on
    // looks_like_list alone.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    return parser.parse(body).get(root) == simdjson::SUCCESS && root.is_array();
}

// What a body that is not a list looks like, for the message.
std::string describe(std::string_view body) {
    const auto first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return "an empty answer";
    if (body[first] == '<')
        return "an HTML page";
    if (body[first] == '{')
        return "a JSON object";
    return "not a JSON list";
}

bool worth_retry(const net::Response& r) {
    // 429 is retried in addition to whatever net::is_retryable accepts.
    return r.status == 429 || net::is_retryable(r);
}

}  // namespace

Openf1Client::Openf1Client(ClientSettings settings)
    : settings_(std::move(settings)),
      http_([&] {
          net::ClientOptions options;
          options.bearer_token = settings_.token;
          // Retries and pacing live in get, so the HTTP client makes a single attempt per call,
          // one at a time.
          options.retries = 0;  // retried here, where the rate limiter sees every attempt
          options.max_parallel = 1;
          return options;
      }()),
      limiter_(settings_.shared_limiter
                   ? settings_.shared_limiter
                   : std::make_shared<RateLimiter>(settings_.rate_windows, settings_.now,
                                                   settings_.sleep)) {
    if (!settings_.print)
        settings_.print = [](const std::string& line) { print_line(line); };
    if (!settings_.sleep)
        settings_.sleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };
    // Adds a trailing slash so get can append the endpoint name directly.
    if (!settings_.base_url.empty() && settings_.base_url.back() != '/')
        settings_.base_url += '/';
}

std::string Openf1Client::failure_message(const net::Response& r, const std::string& what) const {
    const std::string attempts =
        " after " + std::to_string(r.attempts) + " attempt(s) (" + r.error + ")";
    // Transport failures are checked before HTTP status, so a response with a failure kind never
    // reaches the status messages.
    if (r.failure == net::Failure::unreachable)
        return "Cannot connect to OpenF1 for " + what + attempts +
               ". Check the network connection and the openf1_url setting, and try again.";
    if (r.failure == net::Failure::timed_out)
        return "OpenF1 did not answer in time for " + what + attempts +
               ". Check the network connection and try again.";
    if (r.failure == net::Failure::broken)
        return "The connection to OpenF1 broke while asking for " + what + attempts +
               ". Check the network connection and try again.";
    if (r.failure == net::Failure::other)
        return "Cannot ask OpenF1 for " + what + ": " + r.error;
    if (r.status == 401) {
        if (settings_.token)
            return "OpenF1 refused the token (401 Unauthorized) for " + what +
                   ". It may have expired (tokens last an hour); set a fresh one in "
                   "TARVELLA_OPENF1_TOKEN or the openf1_token setting, or remove it.";
        // Without a token, 401 gives kLiveSessionMessage instead of the token advice.
        return kLiveSessionMessage;
    }
    if (r.status == 429)
        return "OpenF1 kept answering \"too many requests\" (429) for " + what +
               "; wait a minute and try again.";
    if (r.status >= 500)
        return "OpenF1 failed (HTTP " + std::to_string(r.status) + ") for " + what +
               "; try again later.";
    return "OpenF1 answered HTTP " + std::to_string(r.status) + " for " + what;
}

std::optional<std::chrono::seconds> Openf1Client::cache_age(const std::string& endpoint,
                                                            const Query& query) const {
    return net::DownloadCache(settings_.cache_dir).age(cache_path_for(endpoint, query));
}

std::string Openf1Client::get(const std::string& endpoint, const Query& query, bool fresh) {
    const net::DownloadCache cache(settings_.cache_dir);
    const std::string cache_path = cache_path_for(endpoint, query);
    // done_ counts every call, cached ones included, for the "N of M" progress line.
    ++done_;
    last_cached_ = false;
    std::optional<std::string> earlier;  // a cached copy being refreshed
    // A cached body is used only if its ends look like a list. With fresh or the refresh setting
    // it is kept only as a fallback.
    if (auto cached = read_cached(cache, cache_path); cached && looks_like_list(*cached)) {
        if (!fresh && !settings_.refresh) {
            last_cached_ = true;
            return std::move(*cached);
        }
        earlier = std::move(cached);
    }

    const std::string encoded = encode_query(query);
    const std::string url = settings_.base_url + endpoint + (encoded.empty() ? "" : "?" + encoded);
    const std::string what = endpoint + (encoded.empty() ? "" : "?" + encoded);
    // Waits double after each failed attempt: a first backoff of 1 s with 3 retries gives waits of
    // 1, 2 and 4 s over 4 attempts.
    auto wait = std::chrono::duration_cast<Clock::duration>(settings_.first_backoff);
    net::Response response;
    for (int attempt = 0;; ++attempt) {
        limiter_->acquire();
        response = http_.get(url);
        ++network_requests_;
        response.attempts = attempt + 1;
        // The loop stops on success, on an answer not worth retrying, or once attempt reaches
        // settings_.retries.
        if (response.ok() || !worth_retry(response) || attempt >= settings_.retries)
            break;
        settings_.sleep(wait);
        wait *= 2;
    }
    // A 200 answer that is not a whole JSON list counts as a failure, so it is never cached.
    const bool list = response.ok() && is_json_list(response.body);
    if (!list) {
        const std::string problem =
            !response.ok() ? failure_message(response, what)
                           : "OpenF1 answered " + what + " with " + describe(response.body) +
                                 " instead of a JSON list; it was not kept.";
        if (earlier) {
            // A refresh that fails keeps the answer downloaded before.
            settings_.print("Warning: " + problem + " Using the answer downloaded before.");
            last_cached_ = true;
            return std::move(*earlier);
        }
        // Only an HTTP or transport failure throws; a 200 non-list body is returned once with a
        // warning.
        if (!response.ok())
            throw TimingError(problem);
        // Used once, never cached: the session mapping says what it makes of it.
        settings_.print("Warning: " + problem);
        return std::move(response.body);
    }
    // bytes_ counts only accepted network answers, not cached reads.
    bytes_ += response.body.size();
    settings_.print("OpenF1: " + std::to_string(done_) + " of " +
                    std::to_string(std::max(planned_, done_)) + " requests, " +
                    megabytes(static_cast<double>(bytes_)) + " (" + endpoint + ")");
    try {
        // A cache write failure only warns; the fresh answer is still returned.
        cache.store(cache_path, response.body);
    } catch (const std::exception& e) {
        settings_.print(std::string("Warning: the download cache is not writable: ") + e.what());
    }
    return std::move(response.body);
}

void Openf1Client::finish() {
    // Prints nothing when every answer came from the cache.
    if (network_requests_ > 0)
        settings_.print("OpenF1: done, " + std::to_string(network_requests_) + " request(s), " +
                        megabytes(static_cast<double>(bytes_)) + " downloaded");
}

}  // namespace tarvella::timing::openf1
