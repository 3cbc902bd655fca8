/*
 * Plays recorded lines over the hub protocol on a loopback port. The constructor binds the port
 * and starts an accept thread, and each accepted socket gets a thread of its own. That thread
 * either answers a negotiate with a connection token and a cookie, or plays the session when an
 * upgrade carries a token that was issued. All connection threads share Impl's clock, published
 * state and fault flags under one mutex. The clock moves only while listeners is above zero, and
 * publish() takes lines into the state only as they are sent. The destructor wakes the accept with
 * a connection of its own, shuts every open socket and joins all threads.
 */
#include "timing/live/loopback_hub.h"

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "timing/archive/stream_format.h"
#include "timing/live/hub_protocol.h"

namespace tarvella::timing::live {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kPath = "/signalrcore";
// At most this many lines go into one WebSocket frame, so a backlog (after start_at, or after a
// slow sending thread) goes out in bounded pieces.
constexpr std::size_t kLinesPerFrame = 64;

// A topic counts as compressed when its name ends in ".z" and has something before that; its
// payloads are kept whole rather than merged as patches.
bool is_compressed(const std::string& topic) {
    return topic.size() > 2 && topic.compare(topic.size() - 2, 2, ".z") == 0;
}

std::string random_token() {
    // Produces 32 hex digits from a generator seeded once per thread; it serves for connection
    // tokens, connection ids and the cookie value.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i)
        token.push_back(digits[generator() % 16]);
    return token;
}

// Returns the raw, undecoded value of the first pair that is exactly the name followed by '='. For
// "/signalrcore?x=1&id=ab" and "id" it gives "ab", and a pair such as "idx=1" never matches "id".
std::optional<std::string> query_value(std::string_view target, std::string_view name) {
    const auto query = target.find('?');
    if (query == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = target.substr(query + 1);
    while (!rest.empty()) {
        const auto end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace

std::vector<HubLine> hub_lines(const archive::TopicTexts& topics) {
    std::vector<HubLine> lines;
    for (const auto& [topic, text] : topics) {
        for (const archive::StreamLine& line : archive::split_stream(text).lines)
            lines.push_back({line.offset, topic, std::string(line.payload)});
    }
    // Equal offsets keep the order in which they were gathered, topic by topic, so a topic's own
    // lines never swap. due() and publish() rely on this ascending order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const HubLine& a, const HubLine& b) { return a.offset < b.offset; });
    return lines;
}

// The hub state that the accept thread and every connection thread share.
struct LoopbackHub::Impl {
    std::vector<HubLine> lines;
    HubOptions options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    unsigned short port = 0;
    // Read without the mutex by the accept loop and by every play loop.
    std::atomic<bool> stopping{false};
    std::thread accept_thread;

    mutable std::mutex mutex;  // guards everything below
    std::vector<std::thread> connections;
    // Native handles of the live connections, so that the destructor can shut them down and
    // unblock their reads.
    std::set<int> open_sockets;
    double clock = 0.0;  // session seconds played
    // Empty until the first advance(); after that, each advance measures from it.
    std::optional<Clock::time_point> last_tick;
    int listeners = 0;
    // The index of the first line that is not yet in state or batches; it only grows.
    std::size_t published = 0;
    std::map<std::string, json> state;
    // The last payload of each compressed topic, kept as its JSON text.
    std::map<std::string, std::string> batches;
    std::set<std::string> connection_tokens;
    std::vector<std::string> authorizations;
    int subscriptions = 0;
    // One flag per fault offset, shared by all connections, so that each fault fires once for the
    // whole hub.
    std::vector<bool> drop_done, silent_done;
    bool finished = false;

    // Moves the session clock on while someone listens. Locked.
    void advance() {
        const auto now = Clock::now();
        if (listeners > 0 && last_tick)
            clock += std::chrono::duration<double>(now - *last_tick).count() * options.speed;
        last_tick = now;
    }

    // Lines whose time has come, counted from the start. Lines strictly
    // before the clock: at the first subscription nothing is due, so a client
    // that joins at the start gets every line as a feed message. Locked.
    std::size_t due() const {
        // Relies on the lines being sorted by offset. With offsets 0, 0 and 1.5, a clock of 0
        // makes none of them due and a clock of 1.5 makes two due.
        return static_cast<std::size_t>(
            std::partition_point(lines.begin(), lines.end(),
                                 [&](const HubLine& line) { return line.offset < clock; }) -
            lines.begin());
    }

    // Takes lines up to `end` into the hub's state (what a snapshot holds).
    // A line is published when it is sent, not when its time comes, so the
    // state never runs ahead of what the listener was given: however late a
    // loaded machine runs the sending thread, a snapshot holds only what a
    // client that lost its connection missed. Locked.
    void publish(std::size_t end) {
        // Calling this with an end at or below published does nothing, so callers can pass any
        // bound.
        while (published < end) {
            const HubLine& line = lines[published++];
            if (is_compressed(line.topic)) {
                batches[line.topic] = line.payload;
            } else {
                // Parsed without exceptions: a payload that is not an object leaves the state
                // untouched, though it is still sent as a feed message.
                const json patch = json::parse(line.payload, nullptr, false);
                if (patch.is_object())
                    archive::apply_patch(state[line.topic], patch);
            }
        }
    }

    // After a fault at line `at`: `skip_after_fault_s` of session time passes
    // with no one listening, exactly, whatever the wall clock did. Locked.
    void skip_after_fault(std::size_t at) {
        // Sets the clock instead of adding to it, so the skip is measured from the faulting line.
        // A fault at offset 100 with a skip of 20 puts the clock at 120, and every line before 120
        // enters the state for the next snapshot.
        clock = lines[at].offset + options.skip_after_fault_s;
        publish(std::max(published, due()));
    }

    ordered_json snapshot(bool authorized) const {
        ordered_json result = ordered_json::object();
        for (const auto& [topic, value] : state) {
            if (!authorized && needs_token(topic))
                continue;
            // The copy through text turns the stored json into ordered_json. Each object entry of
            // the snapshot gets "_kf" set, while the stored state keeps none.
            ordered_json copy = ordered_json::parse(value.dump());
            if (copy.is_object())
                copy["_kf"] = true;
            result[topic] = std::move(copy);
        }
        for (const auto& [topic, payload] : batches) {
            if (authorized || !needs_token(topic))
                result[topic] = ordered_json::parse(payload);
        }
        return result;
    }

    void accept_loop() {
        while (!stopping) {
            beast::error_code ec;
            tcp::socket socket(io);
            acceptor.accept(socket, ec);
            // The destructor sets stopping and then connects, which makes this accept return, so
            // its own wake connection is never served. Failed accepts are simply retried.
            if (stopping)
                break;
            if (ec)
                continue;
            const std::lock_guard lock(mutex);
            const int fd = socket.native_handle();
            // The handle is recorded under the lock before the thread starts, so the destructor
            // cannot miss this connection; it is erased once serve() returns.
            open_sockets.insert(fd);
            connections.emplace_back([this, s = std::move(socket), fd]() mutable {
                try {
                    // Beast throws when the peer closes the connection or breaks the protocol, and
                    // also after the destructor's shutdown; any of these just ends the thread.
                    serve(std::move(s));
                } catch (const std::exception&) {
                    // The client went away or broke the protocol: drop it.
                }
                const std::lock_guard done(mutex);
                open_sockets.erase(fd);
            });
        }
    }

    void serve(tcp::socket socket) {
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(socket, buffer, request);
        const std::string authorization(request[http::field::authorization]);
        {
            const std::lock_guard lock(mutex);
            // Every Authorization header is recorded before routing, so requests that are later
            // refused or answered 404 are counted too.
            if (!authorization.empty())
                authorizations.push_back(authorization);
        }
        const std::string_view target(request.target().data(), request.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        if (websocket::is_upgrade(request)) {
            const auto id = query_value(target, "id");
            bool known = false;
            {
                const std::lock_guard lock(mutex);
                // Issued tokens are never erased, so a negotiate's token stays valid for later
                // upgrades as well.
                known = id && connection_tokens.count(*id) > 0;
            }
            if (path != kPath || !known) {
                answer(socket, request, http::status::not_found, "");
                return;
            }
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.accept(request);
            // Whether any Authorization header was present decides what this client receives; its
            // value is not checked.
            play(ws, !authorization.empty());
            return;
        }
        if (path == std::string(kPath) + "/negotiate") {
            if (request.method() != http::verb::post) {
                answer(socket, request, http::status::method_not_allowed, "");
                return;
            }
            // A refusing hub turns away only a negotiate that carries a header; one without a
            // header still gets a token.
            if (options.refuse_tokens && !authorization.empty()) {
                answer(socket, request, http::status::unauthorized, "");
                return;
            }
            const std::string token = random_token();
            {
                const std::lock_guard lock(mutex);
                connection_tokens.insert(token);
            }
            const json body{{"negotiateVersion", 1},
                            {"connectionId", random_token()},
                            {"connectionToken", token},
                            {"availableTransports",
                             json::array({{{"transport", "WebSockets"},
                                           {"transferFormats", json::array({"Text"})}}})}};
            // The cookie is random, and the upgrade path never reads it.
            answer(socket, request, http::status::ok, body.dump(), "AWSALBCORS=" + random_token());
            return;
        }
        answer(socket, request, http::status::not_found, "");
    }

    static void answer(tcp::socket& socket, const http::request<http::string_body>& request,
                       http::status status, const std::string& body,
                       const std::string& cookie = {}) {
        http::response<http::string_body> response{status, request.version()};
        response.set(http::field::content_type, "application/json");
        if (!cookie.empty())
            response.set(http::field::set_cookie, cookie + "; Path=/; Secure");
        response.body() = body;
        response.prepare_payload();
        http::write(socket, response);
        beast::error_code ignored;
        // Each HTTP answer closes the sending side, so one connection carries exactly one request.
        socket.shutdown(tcp::socket::shutdown_send, ignored);
    }

    // Counts this connection as a listener until end() runs or the object is destroyed, whichever
    // comes first, so an exception cannot leave listeners too high. The clock is advanced before
    // the count drops, so the listening time up to that moment still counts.
    struct Listening {
        Impl& hub;
        bool active = true;
        void end() {
            if (!active)
                return;
            active = false;
            const std::lock_guard lock(hub.mutex);
            hub.advance();
            --hub.listeners;
        }
        ~Listening() { end(); }
    };

    void play(websocket::stream<tcp::socket>& ws, bool authorized) {
        ws.text(true);
        beast::flat_buffer buffer;
        ws.read(buffer);  // the handshake
        const std::string hello = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        const auto handshake = parse_record(split_records(hello).empty() ? std::string_view{}
                                                                         : split_records(hello)[0]);
        // An unreadable first record gets an error record, and the connection ends.
        if (!handshake) {
            ws.write(asio::buffer(record(ordered_json{{"error", "Handshake was canceled."}})));
            return;
        }
        ws.write(asio::buffer(record(ordered_json::object())));
        std::optional<HubMessage> subscribe;
        // Records before the Subscribe invocation are read and ignored.
        while (!subscribe) {
            ws.read(buffer);
            const std::string text = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            for (const std::string_view part : split_records(text)) {
                auto message = parse_record(part);
                if (message && message->type == MessageType::invocation &&
                    message->target == "Subscribe")
                    subscribe = std::move(message);
            }
        }
        std::size_t next = 0;
        std::string completion;
        {
            const std::lock_guard lock(mutex);
            // The clock is advanced before this listener is counted, so time from before the join
            // is never played.
            advance();
            ++listeners;
            ++subscriptions;
            // Taken under the same lock as the snapshot, so the feed starts right after what the
            // snapshot holds and no line falls between them.
            next = published;
            completion = completion_record(subscribe->invocation_id, snapshot(authorized));
        }
        Listening listening{*this};
        // A ping before the completion, as the real hub may send.
        ws.write(asio::buffer(ping_record() + completion));
        auto last_ping = Clock::now();
        while (!stopping) {
            std::size_t end = next;
            enum class Fault { none, drop, silent } fault = Fault::none;
            {
                const std::lock_guard lock(mutex);
                advance();
                // Sends at most kLinesPerFrame lines per pass, and only those already due.
                end = std::min(due(), next + kLinesPerFrame);
                // Every drop offset that a line reaches is spent at once, but silence is taken
                // only when no drop fired. end is then cut to the faulting line, so that line and
                // the ones after it are neither published nor sent on this connection.
                for (std::size_t i = next; i < end && fault == Fault::none; ++i) {
                    for (std::size_t k = 0; k < options.drop_at.size(); ++k) {
                        if (!drop_done[k] && lines[i].offset >= options.drop_at[k]) {
                            drop_done[k] = true;
                            fault = Fault::drop;
                        }
                    }
                    for (std::size_t k = 0; k < options.fall_silent_at.size(); ++k) {
                        if (fault == Fault::none && !silent_done[k] &&
                            lines[i].offset >= options.fall_silent_at[k]) {
                            silent_done[k] = true;
                            fault = Fault::silent;
                        }
                    }
                    if (fault != Fault::none)
                        end = i;
                }
                // The max keeps published from going back when another connection has already
                // published further.
                publish(std::max(published, end));
            }
            std::string frame;
            for (std::size_t i = next; i < end; ++i) {
                const HubLine& line = lines[i];
                if (!authorized && needs_token(line.topic))
                    continue;
                frame += feed_record(line.topic, ordered_json::parse(line.payload),
                                     format_utc(options.start_utc + line.offset, i % 2 ? 7 : 3));
            }
            next = end;
            const auto now = Clock::now();
            if (now - last_ping >= options.ping_interval) {
                frame += ping_record();
                last_ping = now;
            }
            if (!frame.empty())
                ws.write(asio::buffer(frame));
            if (fault != Fault::none) {
                // The listener leaves before the skip, so the skipped session time passes with the
                // listener count dropped, and later ticks add nothing for it.
                listening.end();
                {
                    const std::lock_guard lock(mutex);
                    skip_after_fault(next);
                }
                if (fault == Fault::drop) {
                    beast::error_code ignored;
                    ws.next_layer().close(ignored);
                    return;
                }
                // Silent: say nothing more, read until the client gives up.
                for (;;) {
                    // Reads until the client closes or the destructor shuts the socket; the read
                    // then throws and the thread ends through the catch.
                    ws.read(buffer);
                    buffer.consume(buffer.size());
                }
            }
            if (next == lines.size()) {
                {
                    const std::lock_guard lock(mutex);
                    finished = true;
                }
                ws.write(asio::buffer(close_record(std::nullopt, false)));
                beast::error_code ignored;
                ws.close(websocket::close_code::normal, ignored);
                return;
            }
            if (end == next && frame.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

LoopbackHub::LoopbackHub(std::vector<HubLine> lines, HubOptions options)
    : impl_(std::make_unique<Impl>()) {
    impl_->lines = std::move(lines);
    impl_->options = std::move(options);
    impl_->drop_done.assign(impl_->options.drop_at.size(), false);
    impl_->silent_done.assign(impl_->options.fall_silent_at.size(), false);
    if (impl_->options.start_at > 0.0) {
        // Lines strictly before start_at enter the state with no one listening, so the first
        // client finds them in its snapshot and its feed starts after them.
        impl_->clock = impl_->options.start_at;
        impl_->publish(impl_->due());
    }
    // Port 0 lets the system choose a port, and the port actually bound is read back.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

LoopbackHub::~LoopbackHub() {
    impl_->stopping = true;
    {
        // Wake the accept with a connection of our own.
        asio::io_context io;
        tcp::socket wake(io);
        beast::error_code ignored;
        // The connect result is ignored: its only purpose is to make the blocking accept return.
        wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), impl_->port), ignored);
    }
    impl_->accept_thread.join();
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(impl_->mutex);
        for (const int fd : impl_->open_sockets)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(impl_->connections);
    }
    for (auto& thread : threads)
        thread.join();
}

std::string LoopbackHub::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(kPath);
}

std::vector<std::string> LoopbackHub::authorizations() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->authorizations;
}

int LoopbackHub::subscriptions() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->subscriptions;
}

bool LoopbackHub::finished() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->finished;
}

}  // namespace tarvella::timing::live
