#pragma once
// A live-timing hub on 127.0.0.1 that plays recorded topic lines as a
// running session, speaking the same protocol as the real hub (negotiate,
// WebSocket, handshake, Subscribe, snapshot, feed messages, pings, close).
// The tests follow whole recorded sessions through it, and the demo's live
// mode plays its session through it in-process.
//
// The session clock runs at `speed` times real time from the first
// subscription, and only while a client is subscribed. The clock only says
// which lines are due: a line enters the hub's state (what a snapshot holds)
// when it is sent, so however late a loaded machine runs the sending thread,
// a client that stays connected gets every line as a feed message, and one
// that reconnects gets in its snapshot exactly what it missed. Runs are
// therefore the same on any machine, at any speed. Feed timestamps are `start_utc` + the
// line's offset, with 7 and 3 fraction digits in turn, as the real feed
// sends both. Without an Authorization header the topics that need a token
// are left out, as the real hub does.
//
// A hub that refuses tokens answers any negotiate carrying one with 401.
//
// Faults for tests, each once, at the first line at or after a session
// offset: `drop_at` cuts the TCP connection, `fall_silent_at` stops sending
// anything (pings included) on that connection; exactly `skip_after_fault_s`
// of session time from that line then passes with no one listening (what a
// client misses while it reconnects), whatever the wall clock did.
//
// Threads: one to accept, one per connection; the destructor stops them all.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "timing/archive/session_builder.h"

namespace tarvella::timing::live {

struct HubLine {
    double offset = 0.0;  // seconds since the stream start
    std::string topic;
    std::string payload;  // JSON text (an object, or a quoted string for .z topics)
};

// Every line of every topic, ordered by offset (a topic's own order kept).
std::vector<HubLine> hub_lines(const archive::TopicTexts& topics);

struct HubOptions {
    double speed = 1.0;
    double start_utc = 0.0;  // seconds since 1970 of offset 0
    // Session time at which the hub's clock starts: what came before is the
    // state a first client finds in its snapshot, as when joining late.
    double start_at = 0.0;
    std::chrono::milliseconds ping_interval{15'000};
    std::vector<double> drop_at;
    std::vector<double> fall_silent_at;
    double skip_after_fault_s = 0.0;
    // Answer a negotiate that carries a token with 401, as for an expired one.
    bool refuse_tokens = false;
};

class LoopbackHub {
  public:
    LoopbackHub(std::vector<HubLine> lines, HubOptions options);
    ~LoopbackHub();
    LoopbackHub(const LoopbackHub&) = delete;
    LoopbackHub& operator=(const LoopbackHub&) = delete;

    // "http://127.0.0.1:<port>/signalrcore", the address for `live_url`.
    std::string url() const;
    // Every Authorization header value received (negotiate and upgrade).
    std::vector<std::string> authorizations() const;
    int subscriptions() const;
    // Every line was sent to a client.
    bool finished() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvella::timing::live
