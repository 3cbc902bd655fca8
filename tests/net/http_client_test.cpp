/*
 * Drives HttpClient against a local loopback server whose route handlers script each reply. The
 * tests cover request headers, compressed transfer, retry rules, truncated bodies, time-outs,
 * cancellation, refused connections, the parallelism bound and progress reports. Handlers run on
 * the server's threads, so any state they share with the test body is atomic, locked, or held in a
 * shared_ptr that outlives the test. get_all is expected to return one Response per URL, in the
 * order the URLs were given.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "support/loopback_server.h"

namespace tarvella::net {
namespace {

using namespace std::chrono_literals;

// With retries = 2 a failing URL gets up to three attempts (the cut-body test counts 3 calls), and
// the 5 ms first backoff keeps those retries quick.
ClientOptions quick_options() {
    ClientOptions options;
    options.retries = 2;
    options.first_backoff = 5ms;
    options.connect_timeout = 2000ms;
    return options;
}

class HttpClientTest : public ::testing::Test {
  protected:
    testing::LoopbackServer loopback;
    std::string url(const std::string& path) const { return loopback.base_url() + path; }
};

TEST_F(HttpClientTest, SendsUserAgentAndBearerTokenOnEveryRequest) {
    // get_all may run requests at once, so the handler's pushes from several server threads are
    // serialised.
    std::mutex mutex;
    std::vector<std::string> auth, agents;
    loopback.server().Get("/.*", [&](const httplib::Request& req, httplib::Response& res) {
        const std::lock_guard lock(mutex);
        auth.push_back(req.get_header_value("Authorization"));
        agents.push_back(req.get_header_value("User-Agent"));
        res.set_content("hello", "text/plain");
    });
    ClientOptions options = quick_options();
    options.bearer_token = "tok.en.value";
    const HttpClient client(options);
    const auto responses = client.get_all({url("/a"), url("/b"), url("/c")});
    ASSERT_EQ(responses.size(), 3u);
    for (const auto& r : responses) {
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.body, "hello");
    }
    // Exactly three handler calls shows no request was retried or duplicated.
    ASSERT_EQ(auth.size(), 3u);
    for (std::size_t i = 0; i < auth.size(); ++i) {
        EXPECT_EQ(auth[i], "Bearer tok.en.value");
        EXPECT_NE(agents[i].find("Tarvella"), std::string::npos);
    }
}

TEST_F(HttpClientTest, AsksForCompressedTransferAndDecodesIt) {
    std::string accept_encoding;
    const std::string text(100'000, 'x');
    loopback.server().Get("/big", [&](const httplib::Request& req, httplib::Response& res) {
        accept_encoding = req.get_header_value("Accept-Encoding");
        res.set_content(text, "text/plain");  // the server compresses when asked
    });
    const HttpClient client(quick_options());
    const Response r = client.get(url("/big"));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, text);
    EXPECT_NE(accept_encoding.find("gzip"), std::string::npos);
}

TEST_F(HttpClientTest, RetriesServerErrorsWithBackOffThenSucceeds) {
    std::atomic<int> calls{0};
    loopback.server().Get("/flaky", [&](const httplib::Request&, httplib::Response& res) {
        // The first two calls answer 503 and the third succeeds, which uses up the first try and
        // both retries.
        if (++calls < 3) {
            res.status = 503;
            return;
        }
        res.set_content("finally", "text/plain");
    });
    const HttpClient client(quick_options());
    const Response r = client.get(url("/flaky"));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.body, "finally");
    EXPECT_EQ(r.attempts, 3);
}

TEST_F(HttpClientTest, ClientErrorsAreNotRetried) {
    std::atomic<int> calls{0};
    loopback.server().Get("/missing", [&](const httplib::Request&, httplib::Response& res) {
        ++calls;
        res.status = 404;
    });
    const HttpClient client(quick_options());
    const Response r = client.get(url("/missing"));
    EXPECT_EQ(r.status, 404);
    // A 404 is a completed exchange: the status is kept, no transport failure is set, and only one
    // call is made.
    EXPECT_EQ(r.failure, Failure::none);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(HttpClientTest, BodyCutShortIsBrokenNeverAShortSuccess) {
    std::atomic<int> calls{0};
    loopback.server().Get("/cut", [&](const httplib::Request&, httplib::Response& res) {
        ++calls;
        // The reply announces 1000 bytes but sends 11 and then drops the connection. The client
        // must report this as broken with an empty body, not as a short success, and it retries
        // until attempts run out.
        res.set_content_provider(1000, "text/plain",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;  // drop the connection
                                     sink.write("only a part", 11);
                                     return true;
                                 });
    });
    const HttpClient client(quick_options());
    const Response r = client.get(url("/cut"));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failure, Failure::broken);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(calls.load(), 3);  // first try and two retries
}

TEST_F(HttpClientTest, StalledTransferTimesOut) {
    loopback.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        // The 600 ms sleep far exceeds the 150 ms total time-out, and retries = 0 leaves a single
        // attempt.
        std::this_thread::sleep_for(600ms);
        res.set_content("late", "text/plain");
    });
    ClientOptions options = quick_options();
    options.retries = 0;
    options.total_timeout = 150ms;
    const HttpClient client(options);
    const Response r = client.get(url("/slow"));
    EXPECT_EQ(r.failure, Failure::timed_out);
    EXPECT_FALSE(r.error.empty());
}

// A transfer that can be cancelled works as any other until the stop; the
// stop then ends every transfer under way, stalled ones too, long before any
// time-out, and none is tried again or begun.
TEST_F(HttpClientTest, CancelEndsStalledTransfersAtOnceWithoutRetry) {
    // Shared with the server's threads, which outlive the test's body.
    struct Stall {
        // Lets stalled handlers return early, so server threads do not keep sleeping after the
        // test.
        std::atomic<bool> released{false};
        // Counts handler entries, which shows how many transfers actually reached the server.
        std::atomic<int> begun{0};
    };
    const auto stall = std::make_shared<Stall>();
    loopback.server().Get("/stall/.*", [stall](const httplib::Request&, httplib::Response& res) {
        ++stall->begun;
        // Each stalled handler waits at most 3000 × 10 ms = 30 s, or until it is released.
        for (int i = 0; i < 3000 && !stall->released; ++i)
            std::this_thread::sleep_for(10ms);
        res.set_content("late", "text/plain");
    });
    loopback.server().Get("/fast", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("quick", "text/plain");
    });
    struct Release {
        Stall& stall;
        ~Release() { stall.released = true; }  // before the server stops
    } release{*stall};
    std::stop_source stop;
    ClientOptions options = quick_options();
    // Two slots mean only two of the four stall URLs can start, and the other two wait in the
    // queue. The 30 s stall time-out makes sure it is the stop, not a time-out, that ends the
    // started ones.
    options.max_parallel = 2;
    options.stall_timeout = 30s;
    options.cancel = stop.get_token();
    const HttpClient client(options);
    // Before the stop, the cancellable client serves a normal request.
    const Response fast = client.get(url("/fast"));
    EXPECT_TRUE(fast.ok()) << fast.error;
    EXPECT_EQ(fast.body, "quick");

    std::thread canceller([&] {
        // Waits until both slots are occupied by stalled transfers before stopping.
        while (stall->begun < 2)
            std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    const auto responses =
        client.get_all({url("/stall/1"), url("/stall/2"), url("/stall/3"), url("/stall/4")});
    canceller.join();
    for (const Response& r : responses) {
        EXPECT_EQ(r.failure, Failure::cancelled) << r.url;
        // Queued transfers end with 0 attempts and running ones with 1, so no retry follows a
        // cancellation.
        EXPECT_LE(r.attempts, 1) << r.url;
        EXPECT_FALSE(is_retryable(r));
    }
    EXPECT_EQ(stall->begun.load(), 2);  // none begun after the stop
}

TEST_F(HttpClientTest, RefusedConnectionIsUnreachable) {
    const std::string dead_url = url("/x");
    ClientOptions options = quick_options();
    options.retries = 0;
    const HttpClient client(options);
    // The server is stopped after the URL is taken, so the connection is refused rather than cut
    // mid-transfer.
    loopback.server().stop();
    const Response r = client.get(dead_url);
    EXPECT_EQ(r.failure, Failure::unreachable);  // no connection was ever made
}

TEST_F(HttpClientTest, ParallelDownloadsStayWithinTheBound) {
    std::atomic<int> running{0}, peak{0};
    loopback.server().Get("/p/.*", [&](const httplib::Request& req, httplib::Response& res) {
        // The compare-exchange loop raises peak to the largest concurrent count seen; on failure
        // it reloads seen and retries only while now is still larger.
        const int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // The 40 ms hold keeps requests overlapping, so a breach of the bound would show up in
        // peak.
        std::this_thread::sleep_for(40ms);
        --running;
        res.set_content(req.path, "text/plain");
    });
    ClientOptions options = quick_options();
    options.max_parallel = 2;
    const HttpClient client(options);
    std::vector<std::string> urls;
    for (int i = 0; i < 6; ++i)
        urls.push_back(url("/p/" + std::to_string(i)));
    const auto responses = client.get_all(urls);
    for (std::size_t i = 0; i < urls.size(); ++i)
        EXPECT_EQ(responses[i].body, "/p/" + std::to_string(i));  // in request order
    EXPECT_LE(peak.load(), 2);
}

TEST_F(HttpClientTest, ProgressEndsWithTheWholeSizeAndARate) {
    const std::string text(300'000, 'y');
    loopback.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(text, "application/octet-stream");
    });
    std::vector<Progress> seen;
    const HttpClient client(quick_options());
    // The last progress report must be marked done, carry the full 300,000 bytes, and give a
    // positive rate.
    const Response r = client.get(url("/file"), [&](const Progress& p) { seen.push_back(p); });
    ASSERT_TRUE(r.ok());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().done);
    EXPECT_EQ(seen.back().bytes, text.size());
    EXPECT_GT(seen.back().bytes_per_second, 0.0);
}

}  // namespace
}  // namespace tarvella::net
