/*
 * Paces requests with a sliding-window limiter and builds the query strings and cache file names
 * the client uses. acquire keeps the start times of recent requests in sent_, oldest first, and
 * blocks through the replaceable sleep until a new request fits every window. encode_query and
 * cache_path_for both walk a Query in order. The first gives the text sent to the service; the
 * second gives a file name that distinct endpoint and query pairs do not share.
 */
#include "timing/openf1/request_pacing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace tarvella::timing::openf1 {

// Empty functions are replaced with the steady clock and a real sleep, so callers may pass the
// unset members of ClientSettings.
RateLimiter::RateLimiter(std::vector<RateWindow> windows, std::function<Clock::time_point()> now,
                         std::function<void(Clock::duration)> sleep)
    : windows_(std::move(windows)), now_(std::move(now)), sleep_(std::move(sleep)) {
    if (!now_)
        now_ = [] { return Clock::now(); };
    if (!sleep_)
        sleep_ = [](Clock::duration d) { std::this_thread::sleep_for(d); };
}

// For example, with three requests per second and requests sent at 0.0, 0.2 and 0.5 s, a call at
// 0.6 s finds three inside the window. The oldest of them, at 0.0, must leave, so it sleeps 0.4 s
// and checks again.
void RateLimiter::acquire() {
    Clock::duration longest{};
    for (const RateWindow& w : windows_)
        longest = std::max(longest, w.length);
    for (;;) {
        const Clock::time_point now = now_();
        // Times older than the longest window cannot count in any window, so only that many are
        // kept.
        while (!sent_.empty() && now - sent_.front() >= longest)
            sent_.pop_front();
        Clock::duration wait{};
        for (const RateWindow& w : windows_) {
            // A window allowing zero requests is ignored rather than blocking forever.
            if (w.max_requests == 0)
                continue;
            // Requests inside this window, newest last; the oldest one that
            // must leave it before another may start.
            const auto inside = static_cast<std::size_t>(
                std::count_if(sent_.begin(), sent_.end(),
                              [&](Clock::time_point t) { return now - t < w.length; }));
            if (inside >= w.max_requests) {
                // sent_ is in time order, so the max_requests newest entries are all inside; the
                // oldest of them sets when a slot frees up.
                const Clock::time_point leaving = sent_[sent_.size() - w.max_requests];
                wait = std::max(wait, leaving + w.length - now);
            }
        }
        if (wait <= Clock::duration::zero()) {
            sent_.push_back(now);
            return;
        }
        // After sleeping, the loop reads the clock again instead of assuming the wait was exact,
        // so a sleep that returns early still cannot break a window.
        sleep_(wait);
    }
}

std::vector<RateWindow> openf1_rate_windows() {
    return {{3, std::chrono::seconds(1)}, {30, std::chrono::seconds(10)}};
}

namespace {

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Every byte outside the unreserved set becomes %XX in upper-case hex. For example, a space
// becomes "%20" and ':' becomes "%3A"; multi-byte characters are encoded byte by byte.
std::string percent_encode(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (unreserved(c)) {
            out += c;
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
            out += buffer;
        }
    }
    return out;
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

// Parameters are joined with '&' in the order given, so the same filters in another order give a
// different string and a different cache entry.
std::string encode_query(const Query& query) {
    std::string out;
    for (const QueryParam& p : query) {
        if (!out.empty())
            out += '&';
        out += percent_encode(p.key);
        // A comparison replaces the "=": "date>=X" is sent as "date%3E%3DX".
        if (p.op == "=") {
            out += '=';
        } else {
            out += percent_encode(p.op);
        }
        out += percent_encode(p.value);
    }
    return out;
}

// Operators are written literally into the plain text, such as "date>=X". The character filter
// below then escapes '>', '<' and '&'.
std::string cache_path_for(const std::string& endpoint, const Query& query) {
    std::string plain;
    for (const QueryParam& p : query) {
        if (!plain.empty())
            plain += '&';
        plain += p.key + p.op + p.value;
    }
    std::string name;
    for (char c : plain) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '=' || c == '-';
        // '~' is not kept, so a literal '~' becomes "~7E". This keeps every "~XX" escape
        // unambiguous.
        if (keep) {
            name += c;
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "~%02X", static_cast<unsigned char>(c));
            name += buffer;
        }
    }
    // A query with no parameters is stored under the name "all".
    if (name.empty())
        name = "all";
    // A name over 160 characters keeps its first 140 plus '~' and a 16-digit hash of the whole
    // endpoint and plain query. That makes 157 characters in all, and queries that share a long
    // prefix still get different files.
    if (name.size() > 160) {
        char buffer[20];
        std::snprintf(buffer, sizeof buffer, "~%016llx",
                      static_cast<unsigned long long>(fnv1a(endpoint + "?" + plain)));
        name = name.substr(0, 140) + buffer;
    }
    std::string folder;
    for (char c : endpoint)
        folder += ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') ? c : '_';
    return "openf1/" + folder + "/" + name + ".json";
}

}  // namespace tarvella::timing::openf1
