#pragma once
// Follows a running session on the live-timing hub and records it (see
// feed_journal.h and live_recording.h) on a thread of its own.
//
// One connection: POST <url>/negotiate?negotiateVersion=1, the WebSocket
// <url>?id=<connection token> (ws/wss for http/https) with the negotiate's
// cookies, the JSON handshake, Subscribe with the topics, then the snapshot,
// feed messages and pings. The client pings every `ping_interval`; when the
// hub has said nothing for `silence_timeout`, or the connection drops, it
// connects again from scratch after a back-off that doubles from
// `first_backoff` up to `max_backoff`. A close without "allowReconnect" ends
// the session.
//
// The token goes into the Authorization header of the negotiate and the
// upgrade only: never into a message, the recording or the session. Without
// one, the topics that need it are not asked for. A token the hub refuses
// (401/403) is dropped with the archive's message and the feed goes on
// without it.
//
// Joining a running session with a token: the first snapshot is the
// starting state, and what came before it is fetched from the archive
// (`fetch_past`, on a thread of its own while the connection goes on) and
// recorded first, on the archive's clock (feed_journal.h). When the archive
// refuses or has nothing yet, the recording starts at the join, as without a
// token, and one line says so. The live messages held meanwhile are bounded
// (`most_held_bytes`): past that, the past is given up the same way and its
// download cancelled. stop() cancels a download under way too, so closing
// never waits for a slow or stalled archive.
//
// Threads: start() runs the connection on a new thread; status() and
// texts() may be called from any thread. The destructor stops and joins.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "lib/reporter.h"
#include "timing/archive/session_builder.h"
#include "timing/live/feed_journal.h"
#include "timing/live/live_recording.h"
#include "timing/source.h"

namespace tarvella::timing::live {

inline constexpr const char* kDefaultLiveUrl = "https://livetiming.formula1.com/signalrcore";

struct LiveOptions {
    std::string url = kDefaultLiveUrl;
    std::optional<std::string> token;  // the bare subscription token
    std::filesystem::path cache_dir = ".tarvella_cache";
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds silence_timeout{30'000};
    std::chrono::milliseconds ping_interval{10'000};
    std::chrono::milliseconds first_backoff{1'000};
    std::chrono::milliseconds max_backoff{30'000};
    std::chrono::milliseconds flush_interval{1'000};
    Reporter report;  // connection news and warnings; empty: standard output
    // Called on the feed's thread, without its lock, whenever a message was
    // recorded or the state changed, so a reader can take the news at once
    // instead of asking on a timer. Must be quick and must not call back
    // into the feed's waiting calls.
    std::function<void()> on_news;
    // The archive's streams of a running session so far, by its folder
    // (SessionInfo's Path), fetched with the token; throws with a message
    // for the user when the archive refuses or has none, or when `cancel`
    // was stopped (which must end the download at once). Empty: no past.
    std::function<archive::TopicTexts(const std::string& session_path, const std::string& token,
                                      std::stop_token cancel)>
        fetch_past;
    // The most the live messages held while the past downloads may come to
    // (their text, in bytes); beyond it the past is given up.
    std::size_t most_held_bytes = std::size_t{256} << 20;
};

// The options for the program's configuration: `live_url` (empty: the
// official hub), the archive's token in any form the archive takes, the
// download cache, and the source's reporter.
LiveOptions live_options(const SourceOptions& source);

enum class LiveState { connecting, live, reconnecting, ended };

struct LiveStatus {
    LiveState state = LiveState::connecting;
    int connections = 0;  // successful subscriptions so far
    std::size_t messages = 0;
    std::optional<double> last_offset;  // the live edge, seconds since the stream start
    std::chrono::steady_clock::time_point last_received{};  // when that message came
    std::string note;  // the last thing said about the connection
};

class LiveFeed {
  public:
    explicit LiveFeed(LiveOptions options);
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    void start();
    void stop();
    // Waits until the hub ended the session (true) or `timeout` passed.
    bool wait_until_ended(std::chrono::milliseconds timeout);

    LiveStatus status() const;
    // The recording so far, topic by topic, as stream texts.
    archive::TopicTexts texts() const;
    // What the recording gained since `read` (per topic, the bytes already
    // taken; moved on): whole lines only, so each part continues the last.
    archive::TopicTexts texts_after(std::map<std::string, std::size_t>& read) const;
    std::optional<std::filesystem::path> recording_folder() const;

  private:
    enum class Outcome { ended, lost };
    void run();
    Outcome connect_once();
    void say(const std::string& line);
    void set_state(LiveState state, const std::string& note = {});
    void tell_news() const;
    void flush_if_due(bool force);
    bool sleep_for(std::chrono::milliseconds duration);  // false when stopped
    // After the first snapshot: the past from the archive, on past_thread_.
    void fetch_past(const nlohmann::ordered_json& snapshot);
    // After a held message: the past given up when the held ones passed
    // their limit (said once, its download cancelled).
    void give_up_past_if_full();

    LiveOptions options_;
    std::optional<std::string> token_;

    mutable std::mutex mutex_;  // guards everything below, and the recording
    std::condition_variable changed_;
    LiveRecording recording_;
    FeedJournal journal_;
    LiveStatus status_;
    std::chrono::steady_clock::time_point last_flush_;

    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::thread past_thread_;
    std::stop_source past_cancel_;  // ends the past's download: stop(), or given up
};

}  // namespace tarvella::timing::live
