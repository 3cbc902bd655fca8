/*
 * Runs one live-timing connection on a worker thread and records what arrives. start launches run,
 * which calls connect_once repeatedly with doubling back-off until the hub closes cleanly or stop
 * is called. Each connection negotiates over HTTP, opens the socket, sends the handshake and
 * subscription, then passes the snapshot and each feed message to journal_, which writes into
 * recording_. When joining late with a token, a second thread downloads the past from the archive
 * while live messages are held. mutex_ guards status_, journal_ and recording_; changed_ wakes
 * waiters on state changes and on stop.
 */
#include "timing/live/live_feed.h"

#include <algorithm>
#include <cctype>

#include "net/websocket_client.h"
#include "timing/archive/archive_source.h"
#include "timing/live/hub_protocol.h"

namespace tarvella::timing::live {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// run appends this to the message it shows when the hub refuses the token.
constexpr const char* kTokenHelp =
    "Open Settings and use \"Sign in…\" with an F1 TV subscription (or \"Paste token…\" with "
    "the loginSession cookie's value), or give the token in the TARVELLA_ARCHIVE_TOKEN "
    "environment variable (the archive_token setting is read too).";

// Raised when the hub refuses the token; the feed then goes on without it.
struct TokenRefused {
    // The HTTP status of the refusal, or 401 when the handshake error text mentions authorisation.
    int status;
};

std::string websocket_url(const std::string& url) {
    // rfind(prefix, 0) == 0 is a starts-with test. A URL with neither prefix is returned
    // unchanged.
    if (url.rfind("https://", 0) == 0)
        return "wss://" + url.substr(8);
    if (url.rfind("http://", 0) == 0)
        return "ws://" + url.substr(7);
    return url;
}

bool mentions_auth(const std::string& text) {
    // The text is lowercased once so that each word below matches in any case.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"401", "403", "unauthorized", "forbidden", "auth"}) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// "256 MB", "64 KB", "900 bytes".
std::string size_text(std::size_t bytes) {
    // Whole units are truncated, not rounded, so 1536 bytes reads "1 KB".
    if (bytes >= (std::size_t{1} << 20))
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

LiveOptions live_options(const SourceOptions& source) {
    LiveOptions options;
    if (!source.live_url.empty())
        options.url = source.live_url;
    options.token = archive::given_token(source.archive_token, source.report);
    options.cache_dir = source.cache_folder;
    options.report = source.report;
    // The lambda captures the archive URL and report by value, so it stays usable after `source`
    // is gone, including on the download thread.
    options.fetch_past = [base_url = source.archive_url, report = source.report](
                             const std::string& session_path, const std::string& token,
                             std::stop_token cancel) {
        archive::ArchiveOptions archive;
        if (!base_url.empty())
            archive.base_url = base_url;
        archive.token = token;
        archive.client.cancel = std::move(cancel);
        // Live messages wait while the past downloads: fail soon rather than
        // retry for long.
        archive.client.retries = 1;
        if (report)
            archive.print = [report](const std::string& line) { report(line); };
        return archive::ArchiveSource(std::move(archive)).session_streams_now(session_path);
    };
    return options;
}

// token_ is initialised from options_.token after options_ has been moved in, which works because
// options_ is declared before it in the class.
LiveFeed::LiveFeed(LiveOptions options)
    : options_(std::move(options)),
      token_(options_.token),
      recording_(options_.cache_dir),
      journal_(recording_) {
    // The copy in options_ is cleared so the token lives only in token_, which run resets when the
    // hub refuses it.
    options_.token.reset();  // kept once, in token_
}

LiveFeed::~LiveFeed() {
    stop();
}

void LiveFeed::start() {
    // A second start while the worker still runs does nothing.
    if (thread_.joinable())
        return;
    stop_ = false;
    // A previous stop left the old source stop-requested, and a download started from it would be
    // cancelled at once.
    if (!past_thread_.joinable())
        past_cancel_ = std::stop_source();  // a feed started again may fetch again
    thread_ = std::thread([this] { run(); });
}

void LiveFeed::stop() {
    // stop_ is set before notifying, so sleep_for's predicate sees it and connect_once's read loop
    // exits within one read slice.
    stop_ = true;
    past_cancel_.request_stop();  // a download under way would hold the join below
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (past_thread_.joinable())
        past_thread_.join();
}

// Must be called with mutex_ held and with past_thread_ not joinable, because assigning to a
// joinable std::thread terminates the program. connect_once checks both before calling this.
void LiveFeed::fetch_past(const nlohmann::ordered_json& snapshot) {
    std::optional<std::string> path;
    if (const auto info = snapshot.find("SessionInfo");
        info != snapshot.end() && info->is_object()) {
        if (const auto it = info->find("Path"); it != info->end() && it->is_string())
            path = it->get<std::string>();
    }
    // With no usable SessionInfo path there is nothing to fetch, so the journal is told at once
    // and stops holding live messages.
    if (!path || !safe_archive_path(*path)) {
        journal_.on_no_past();  // locked by the caller
        return;
    }
    const std::stop_token cancel = past_cancel_.get_token();
    // The token is copied into the thread at launch, so resetting token_ later does not affect a
    // download already running. The caller reaches this only when token_ is set.
    past_thread_ = std::thread([this, path = *path, token = *token_, cancel] {
        std::optional<archive::TopicTexts> past;
        std::optional<double> origin;
        std::string why;
        try {
            past = options_.fetch_past(path, token, cancel);
            origin = archive::stream_origin_utc(*past);
            if (!origin)
                why = "its streams carry no clock to join them to";
        } catch (const std::exception& e) {
            why = e.what();
        }
        // A cancelled download leaves the journal alone, because stop or give_up_past_if_full has
        // already dealt with it.
        if (cancel.stop_requested())
            return;  // stopped, or given up and said so: nothing to join
        bool joined = false;
        {
            const std::lock_guard lock(mutex_);
            if (journal_.held_too_much())
                return;  // given up meanwhile, and said so
            if (past && origin)
                journal_.on_past(std::move(*past), *origin);
            else
                journal_.on_no_past();
            // Read under the lock, so the message below reflects the journal's state at the moment
            // the past was joined.
            joined = journal_.awaiting_past() || journal_.joined_with_past();
            status_.last_offset = journal_.last_offset();
            status_.messages = journal_.messages();
        }
        // The report and tell_news run after the lock is released, so callbacks that read status()
        // do not deadlock.
        if (!why.empty())
            say("Live timing: what came before joining is not available from the archive (" + why +
                "); the replay starts at the join.");
        else if (joined)
            say("Live timing: joined late; what came before is taken from the live-timing "
                "archive.");
        tell_news();
    });
}

void LiveFeed::give_up_past_if_full() {
    bool given_up = false;
    {
        const std::lock_guard lock(mutex_);
        // Checking stop_requested means the give-up is announced at most once per stop source,
        // even though this runs after every feed message.
        given_up = journal_.held_too_much() && !past_cancel_.stop_requested();
    }
    if (!given_up)
        return;
    past_cancel_.request_stop();
    say("Live timing: what came before joining is not available from the archive (the live "
        "messages held while it downloads passed " +
        size_text(options_.most_held_bytes) + "); the replay starts at the join.");
}

// Returns true once the state is ended; returns false if the timeout passes first.
bool LiveFeed::wait_until_ended(milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return status_.state == LiveState::ended; });
}

LiveStatus LiveFeed::status() const {
    const std::lock_guard lock(mutex_);
    return status_;
}

archive::TopicTexts LiveFeed::texts() const {
    const std::lock_guard lock(mutex_);
    return recording_.texts();
}

// `read` holds, per topic, how far the caller has already read. Only complete lines are returned:
// for "a\nb" from 0 it returns "a\n" and moves the offset to 2, and a later "a\nb\n" then gives
// "b\n". Topics with nothing new are left out.
archive::TopicTexts LiveFeed::texts_after(std::map<std::string, std::size_t>& read) const {
    archive::TopicTexts more;
    const std::lock_guard lock(mutex_);
    for (const auto& [topic, text] : recording_.texts()) {
        std::size_t& from = read[topic];
        const std::size_t line_end = text.rfind('\n');
        if (line_end == std::string::npos || line_end + 1 <= from)
            continue;
        more.emplace(topic, text.substr(from, line_end + 1 - from));
        from = line_end + 1;
    }
    return more;
}

std::optional<std::filesystem::path> LiveFeed::recording_folder() const {
    const std::lock_guard lock(mutex_);
    return recording_.folder();
}

void LiveFeed::say(const std::string& line) {
    report_line(options_.report, line);
}

// An empty note keeps the previous status_.note. Waiters are notified after the lock is released.
void LiveFeed::set_state(LiveState state, const std::string& note) {
    {
        const std::lock_guard lock(mutex_);
        status_.state = state;
        if (!note.empty())
            status_.note = note;
    }
    changed_.notify_all();
    tell_news();
    if (!note.empty())
        say(note);
}

void LiveFeed::tell_news() const {
    if (options_.on_news)
        options_.on_news();
}

bool LiveFeed::sleep_for(milliseconds duration) {
    std::unique_lock lock(mutex_);
    // Wakes early when stop sets stop_ and notifies. It returns false if stopping, so callers can
    // end their loop.
    changed_.wait_for(lock, duration, [&] { return stop_.load(); });
    return !stop_;
}

// Flushes at most once per flush_interval unless forced. A flush error goes into status_.note and
// the report instead of ending the feed.
void LiveFeed::flush_if_due(bool force) {
    const auto now = Clock::now();
    const std::lock_guard lock(mutex_);
    if (!force && now - last_flush_ < options_.flush_interval)
        return;
    last_flush_ = now;
    try {
        recording_.flush();
    } catch (const std::exception& e) {
        status_.note = e.what();
        report_error_line(options_.report, e.what());
    }
}

void LiveFeed::run() {
    milliseconds backoff = options_.first_backoff;
    while (!stop_) {
        Outcome outcome = Outcome::lost;
        std::string why;
        // Comparing connection counts before and after shows whether this attempt got as far as a
        // subscription.
        const int connections_before = status().connections;
        try {
            outcome = connect_once();
        } catch (const TokenRefused& refused) {
            say("The live-timing hub refused the token (" + std::to_string(refused.status) +
                "); following the session without it: no car positions or telemetry. It may "
                "have expired or lack a subscription. " +
                kTokenHelp);
            // The next attempt starts at once without the token; the continue skips the back-off
            // sleep.
            token_.reset();
            continue;
        } catch (const net::ConnectionError& e) {
            why = e.what();
        }
        if (outcome == Outcome::ended || stop_)
            break;
        const int connections = status().connections;
        if (connections > connections_before)
            backoff = options_.first_backoff;  // it was up: start the back-off again
        set_state(connections > 0 ? LiveState::reconnecting : LiveState::connecting,
                  "Live timing: " + why + "; trying again in " +
                      std::to_string(backoff.count() / 1000.0).substr(0, 4) + " s");
        flush_if_due(true);
        if (!sleep_for(backoff))
            break;
        // The back-off doubles after each failed attempt and is capped at max_backoff.
        backoff = std::min(backoff * 2, options_.max_backoff);
    }
    if (past_thread_.joinable())
        past_thread_.join();  // the past goes first into the recording
    {
        const std::lock_guard lock(mutex_);
        journal_.on_end();
        status_.last_offset = journal_.last_offset();
        status_.messages = journal_.messages();
        if (!recording_.folder() && journal_.origin_utc()) {
            // No SessionInfo came: keep the recording under the time it began.
            const std::string when = format_utc(*journal_.origin_utc(), 0);
            // format_utc with 0 digits gives "YYYY-MM-DDTHH:MM:SSZ". The slices take the date,
            // hour and minute, giving "live/YYYY-MM-DD_HH-MM/".
            std::string name = "live/" + when.substr(0, 10) + "_" + when.substr(11, 2) + "-" +
                               when.substr(14, 2) + "/";
            recording_.set_session_path(name);
        }
    }
    flush_if_due(true);
    set_state(LiveState::ended);
}

LiveFeed::Outcome LiveFeed::connect_once() {
    net::Headers headers;
    if (token_)
        headers.emplace_back("Authorization", "Bearer " + *token_);
    const auto negotiate = net::http_post(options_.url + "/negotiate?negotiateVersion=1", headers,
                                          options_.connect_timeout);
    // A refusal while a token is held is blamed on the token, so run retries without it. Without a
    // token, a 403 is taken as a refusal of the network.
    if ((negotiate.status == 401 || negotiate.status == 403) && token_)
        throw TokenRefused{negotiate.status};
    if (negotiate.status == 403)
        throw net::ConnectionError(
            "the live-timing hub refused this network (403 Forbidden); it blocks VPNs and "
            "cloud hosts");
    if (negotiate.status != 200)
        throw net::ConnectionError("the live-timing hub answered HTTP " +
                                   std::to_string(negotiate.status));
    const auto connection_token = negotiated_connection_token(negotiate.body);
    if (!connection_token)
        throw net::ConnectionError("the live-timing hub's answer was not understood");
    std::string cookies;
    // The cookie pairs from the negotiate answer are joined as "a=1; b=2" and sent with the socket
    // upgrade.
    for (const auto& set_cookie : negotiate.set_cookies) {
        const std::string pair = net::cookie_pair(set_cookie);
        if (!pair.empty())
            cookies += (cookies.empty() ? "" : "; ") + pair;
    }
    if (!cookies.empty())
        headers.emplace_back("Cookie", cookies);

    std::unique_ptr<net::WebSocketClient> socket;
    try {
        socket = std::make_unique<net::WebSocketClient>(
            websocket_url(options_.url) + "?id=" + url_encode(*connection_token), headers,
            options_.connect_timeout);
    } catch (const net::UpgradeRefused& refused) {
        if ((refused.status() == 401 || refused.status() == 403) && token_)
            throw TokenRefused{refused.status()};
        throw;
    }
    // Closes the socket on every way out of this method, including throws, waiting at most 200 ms.
    struct Closer {
        net::WebSocketClient& socket;
        ~Closer() { socket.close(std::chrono::milliseconds(200)); }
    } closer{*socket};

    const std::string subscribe_id = "0";
    std::vector<std::string> topics = public_topics();
    if (token_)
        topics.insert(topics.end(), token_topics().begin(), token_topics().end());
    socket->send_text(handshake_record(), options_.connect_timeout);

    bool handshake_done = false;
    bool subscribed = false;
    auto last_heard = Clock::now();
    auto last_sent = Clock::now();
    // The reads are at most 200 ms long, so stop_, the silence limit and the ping timer are
    // checked often even when the hub is quiet.
    const auto slice = std::min<milliseconds>(milliseconds(200), options_.silence_timeout);
    while (!stop_) {
        const auto frame = socket->read_text(slice);
        const auto now = Clock::now();
        if (!frame) {
            if (now - last_heard > options_.silence_timeout)
                throw net::ConnectionError("no word from the live-timing hub for " +
                                           std::to_string(options_.silence_timeout.count() / 1000) +
                                           " s");
        } else {
            last_heard = now;
            for (const std::string_view text : split_records(*frame)) {
                const auto message = parse_record(text);
                if (!message)
                    continue;
                // The first record that parses is taken as the handshake answer, whatever its
                // type, and the subscription is sent only after it arrives.
                if (!handshake_done) {
                    handshake_done = true;
                    if (message->error) {
                        if (token_ && mentions_auth(*message->error))
                            throw TokenRefused{401};
                        throw net::ConnectionError("the live-timing hub refused the handshake");
                    }
                    socket->send_text(subscribe_record(topics, subscribe_id),
                                      options_.connect_timeout);
                    last_sent = Clock::now();
                    continue;
                }
                switch (message->type) {
                    case MessageType::completion:
                        // Completions for any other invocation id are ignored.
                        if (message->invocation_id != subscribe_id)
                            break;
                        if (message->error)
                            throw net::ConnectionError("the live-timing hub refused the topics");
                        {
                            const std::lock_guard lock(mutex_);
                            // The past is fetched only on the first successful subscription, only
                            // with a token and a fetcher, and only if no download thread exists
                            // yet.
                            const bool join = status_.connections == 0 && token_ &&
                                              options_.fetch_past && !past_thread_.joinable();
                            if (join)
                                journal_.expect_past(options_.most_held_bytes);
                            journal_.on_snapshot(message->result);
                            if (join && journal_.awaiting_past())
                                fetch_past(message->result);
                            ++status_.connections;
                        }
                        // Called outside the lock, because give_up_past_if_full takes mutex_
                        // itself.
                        give_up_past_if_full();
                        subscribed = true;
                        set_state(LiveState::live,
                                  token_ ? "Live timing: connected"
                                         : "Live timing: connected without a token (car "
                                           "positions need the user's F1 TV token)");
                        break;
                    case MessageType::invocation:
                        // Feed messages that arrive before the subscription completes are dropped.
                        if (const auto feed = feed_message(*message); feed && subscribed) {
                            {
                                const std::lock_guard lock(mutex_);
                                journal_.on_feed(*feed);
                                status_.last_offset = journal_.last_offset();
                                status_.last_received = Clock::now();
                                status_.messages = journal_.messages();
                            }
                            give_up_past_if_full();
                            tell_news();
                        }
                        break;
                    case MessageType::close:
                        // A close that allows reconnecting or carries an error is turned into a
                        // ConnectionError so that run retries. Only a plain close ends the feed.
                        if (message->allow_reconnect || message->error)
                            throw net::ConnectionError("the live-timing hub closed the connection");
                        return Outcome::ended;
                    case MessageType::ping:
                    case MessageType::other:
                        break;
                }
            }
        }
        // Any send, including the subscription, resets the ping timer, so a ping goes out after
        // ping_interval without a send.
        if (now - last_sent >= options_.ping_interval) {
            socket->send_text(ping_record(), options_.connect_timeout);
            last_sent = now;
        }
        flush_if_due(false);
    }
    return Outcome::ended;
}

}  // namespace tarvella::timing::live
