/*
 * Blocking HTTP POST and WebSocket client on Boost.Beast, over plain TCP or TLS, driven by a
 * private io_context that each call runs only until its own operation finishes. Each step starts
 * one async operation whose handler writes into locals captured by reference. run_until then pumps
 * the context until that flag is set or the deadline passes. open_tcp resolves and connects,
 * tls_handshake adds SNI and host-name checking, and then post_over or the WebSocket handshake
 * runs on the same stream. WebSocketClient keeps its context, its stream and any pending read in
 * Impl, so a read that timed out in one read_text call can finish in a later call.
 */
#include "net/websocket_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <cctype>

namespace tarvella::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

constexpr const char* kUserAgent = "Tarvella";

// Lowers the text byte by byte. The unsigned char cast keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Runs `io` until `done` or the deadline. On a timeout the socket is closed
// (which ends the pending operation) and ConnectionError names `step`.
void run_until(asio::io_context& io, const bool& done, std::chrono::milliseconds timeout,
               beast::tcp_stream& socket, const std::string& step) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done) {
        // restart is needed because run_one_until leaves the context stopped once it runs out of
        // work. Without it, every later call would return 0 at once.
        io.restart();
        // A 0 return while the deadline is still ahead only loops again. Failing is left to the
        // deadline.
        if (io.run_one_until(deadline) == 0 && !done) {
            if (std::chrono::steady_clock::now() < deadline)
                continue;
            // Closing the socket aborts the pending operation. Running the context until it is
            // empty lets that handler run now, while the caller's done and error locals it
            // captures still exist, and before the throw unwinds them.
            socket.close();
            io.restart();
            io.run();
            throw ConnectionError(step + " timed out");
        }
    }
}

// Step names hold only the host, so these messages never carry a URL target, a query or a header
// value.
std::string describe(const beast::error_code& ec, const std::string& step) {
    return step + " failed: " + ec.message();
}

// One client context: the system's default CA paths, with peer verification on. Host-name matching
// is added per stream in tls_handshake.
asio::ssl::context make_tls_context() {
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_default_verify_paths();
    context.set_verify_mode(asio::ssl::verify_peer);
    return context;
}

// Connects `socket` to the host (and, for TLS, shakes hands with a checked
// certificate). Throws ConnectionError.
void open_tcp(asio::io_context& io, beast::tcp_stream& socket, const ParsedUrl& url,
              std::chrono::milliseconds timeout) {
    tcp::resolver resolver(io);
    bool done = false;
    beast::error_code error;
    tcp::resolver::results_type endpoints;
    resolver.async_resolve(url.host, url.port,
                           [&](beast::error_code ec, tcp::resolver::results_type results) {
                               error = ec;
                               // The results are moved out because the handler's argument ends
                               // when the handler returns.
                               endpoints = std::move(results);
                               done = true;
                           });
    run_until(io, done, timeout, socket, "looking up " + url.host);
    if (error)
        throw ConnectionError(describe(error, "looking up " + url.host));
    // The same flag serves the connect step. Left true, run_until would return at once.
    done = false;
    // The range form of async_connect tries the resolved endpoints in order and stops at the first
    // one that accepts.
    socket.async_connect(endpoints, [&](beast::error_code ec, const tcp::endpoint&) {
        error = ec;
        done = true;
    });
    run_until(io, done, timeout, socket, "connecting to " + url.host);
    if (error)
        throw ConnectionError(describe(error, "connecting to " + url.host));
}

void tls_handshake(asio::io_context& io, TlsStream& stream, const ParsedUrl& url,
                   std::chrono::milliseconds timeout) {
    // SNI goes in the first handshake message, so it is set on the native OpenSSL handle before
    // the handshake. The verify callback that checks the certificate against url.host must also be
    // in place before then.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str()))
        throw ConnectionError("cannot name " + url.host + " for TLS");
    stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
    bool done = false;
    beast::error_code error;
    stream.async_handshake(asio::ssl::stream_base::client, [&](beast::error_code ec) {
        error = ec;
        done = true;
    });
    // The deadline acts on the TCP layer under the TLS stream. Closing that layer aborts the
    // handshake.
    run_until(io, done, timeout, beast::get_lowest_layer(stream), "TLS with " + url.host);
    if (error)
        throw ConnectionError(describe(error, "TLS with " + url.host));
}

template <class Stream>
HttpAnswer post_over(asio::io_context& io, Stream& stream, const ParsedUrl& url,
                     const Headers& headers, std::chrono::milliseconds timeout) {
    // HTTP/1.1 POST (version 11) with an empty body, hence Content-Length 0.
    http::request<http::empty_body> request{http::verb::post, url.target, 11};
    request.set(http::field::host, url.host);
    request.set(http::field::user_agent, kUserAgent);
    request.set(http::field::content_length, "0");
    // Caller headers are set after the defaults, and set() replaces a field of the same name. A
    // caller can therefore override Host or User-Agent.
    for (const auto& [name, value] : headers)
        request.set(name, value);
    bool done = false;
    beast::error_code error;
    http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    auto& socket = beast::get_lowest_layer(stream);
    run_until(io, done, timeout, socket, "sending to " + url.host);
    if (error)
        throw ConnectionError(describe(error, "sending to " + url.host));
    // The buffer and response are fresh for each call. Bytes arriving after the response are
    // dropped along with the buffer.
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    done = false;
    http::async_read(stream, buffer, response, [&](beast::error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    run_until(io, done, timeout, socket, "reading from " + url.host);
    if (error)
        throw ConnectionError(describe(error, "reading from " + url.host));
    HttpAnswer answer;
    // The status is returned as is. An error status such as 404 is not thrown.
    answer.status = static_cast<int>(response.result_int());
    answer.body = std::move(response.body());
    // A response may carry several Set-Cookie fields, so every one is collected, in the order
    // received.
    const auto [first, last] = response.equal_range(http::field::set_cookie);
    for (auto it = first; it != last; ++it)
        answer.set_cookies.emplace_back(it->value());
    return answer;
}

}  // namespace

std::optional<ParsedUrl> parse_url(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return std::nullopt;
    const std::string scheme = lower(url.substr(0, scheme_end));
    ParsedUrl parsed;
    if (scheme == "https" || scheme == "wss")
        parsed.secure = true;
    else if (scheme != "http" && scheme != "ws")
        return std::nullopt;
    const std::string rest = url.substr(scheme_end + 3);
    // The authority ends at the first '/' or '?'. With neither present, the target is "/".
    const auto path_start = rest.find_first_of("/?");
    std::string authority = rest.substr(0, path_start);
    parsed.target = path_start == std::string::npos ? "/" : rest.substr(path_start);
    if (!parsed.target.empty() && parsed.target.front() == '?')
        parsed.target.insert(parsed.target.begin(), '/');
    if (authority.find('@') != std::string::npos)
        return std::nullopt;  // credentials in a URL would end up in messages
    // The port is split at the last ':' only when no ']' appears. A bracketed literal such as
    // "[::1]" therefore keeps its colons and loses only its brackets in the next step, giving host
    // "::1".
    if (const auto colon = authority.rfind(':');
        colon != std::string::npos && authority.find(']') == std::string::npos) {
        parsed.port = authority.substr(colon + 1);
        authority.resize(colon);
    }
    if (authority.size() > 2 && authority.front() == '[' && authority.back() == ']')
        authority = authority.substr(1, authority.size() - 2);
    parsed.host = authority;
    if (parsed.host.empty())
        return std::nullopt;
    // "host:" leaves an empty port, which gets the scheme's default just like a URL with no colon.
    if (parsed.port.empty())
        parsed.port = parsed.secure ? "443" : "80";
    // A port with any non-digit, such as "h:http", makes the URL invalid.
    for (char c : parsed.port) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return parsed;
}

// Trace: "  sid=abc ; Path=/" becomes "sid=abc". A pair with no '=' ("secure") or with an empty
// name ("=x") gives an empty string.
std::string cookie_pair(const std::string& set_cookie) {
    std::string pair = set_cookie.substr(0, set_cookie.find(';'));
    while (!pair.empty() && std::isspace(static_cast<unsigned char>(pair.back())))
        pair.pop_back();
    while (!pair.empty() && std::isspace(static_cast<unsigned char>(pair.front())))
        pair.erase(pair.begin());
    const auto equals = pair.find('=');
    if (equals == std::string::npos || equals == 0)
        return {};
    return pair;
}

HttpAnswer http_post(const std::string& url_text, const Headers& headers,
                     std::chrono::milliseconds timeout) {
    const auto url = parse_url(url_text);
    if (!url)
        throw ConnectionError("not an http or https address");
    // Each call has its own io_context and stream, so the connection ends when this returns or
    // throws.
    asio::io_context io;
    if (!url->secure) {
        PlainStream stream(io);
        open_tcp(io, stream, *url, timeout);
        return post_over(io, stream, *url, headers, timeout);
    }
    // The context is declared before the stream because the TLS stream refers to it and must be
    // destroyed first.
    auto context = make_tls_context();
    TlsStream stream(io, context);
    open_tcp(io, beast::get_lowest_layer(stream), *url, timeout);
    tls_handshake(io, stream, *url, timeout);
    return post_over(io, stream, *url, headers, timeout);
}

// Members are destroyed in reverse order, so the streams go before tls_context and io, which they
// refer to. The constructor sets exactly one of plain and tls, and with_stream picks tls when it
// is set.
struct WebSocketClient::Impl {
    asio::io_context io;
    asio::ssl::context tls_context = make_tls_context();
    std::unique_ptr<websocket::stream<PlainStream>> plain;
    std::unique_ptr<websocket::stream<TlsStream>> tls;
    std::string host;

    // These fields carry one async_read across read_text calls. read_pending is set while the read
    // runs. read_done and read_error are set once its handler has run, and stay until read_text
    // uses the result.
    beast::flat_buffer read_buffer;
    bool read_pending = false;
    bool read_done = false;
    beast::error_code read_error;

    // decltype(auto) needs one deduced type from both returns. This works because f is generic and
    // its result type does not depend on which stream it gets.
    template <class F>
    decltype(auto) with_stream(F&& f) {
        if (tls)
            return f(*tls);
        return f(*plain);
    }
    // Returns the tcp_stream under either stream. Timeouts and shutdown act on it.
    beast::tcp_stream& socket() {
        return with_stream(
            [](auto& ws) -> beast::tcp_stream& { return beast::get_lowest_layer(ws); });
    }
};

WebSocketClient::WebSocketClient(const std::string& url_text, const Headers& headers,
                                 std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
    const auto url = parse_url(url_text);
    if (!url)
        throw ConnectionError("not a ws or wss address");
    impl_->host = url->host;
    if (url->secure) {
        impl_->tls = std::make_unique<websocket::stream<TlsStream>>(impl_->io, impl_->tls_context);
        open_tcp(impl_->io, beast::get_lowest_layer(*impl_->tls), *url, timeout);
        tls_handshake(impl_->io, impl_->tls->next_layer(), *url, timeout);
    } else {
        impl_->plain = std::make_unique<websocket::stream<PlainStream>>(impl_->io);
        open_tcp(impl_->io, beast::get_lowest_layer(*impl_->plain), *url, timeout);
    }
    impl_->with_stream([&](auto& ws) {
        // The decorator adds User-Agent and then the caller's headers to the upgrade request. The
        // later set wins when a name repeats.
        ws.set_option(websocket::stream_base::decorator([&headers](websocket::request_type& req) {
            req.set(http::field::user_agent, kUserAgent);
            for (const auto& [name, value] : headers)
                req.set(name, value);
        }));
        // Caps one incoming message at 64 MiB (67,108,864 bytes). A larger message fails the read.
        ws.read_message_max(64 * 1024 * 1024);
        // Makes the frames written by send_text text frames.
        ws.text(true);
        websocket::response_type response;
        bool done = false;
        beast::error_code error;
        // The Host field always carries the port, e.g. "example.com:443".
        const std::string host_field = url->host + ":" + url->port;
        ws.async_handshake(response, host_field, url->target, [&](beast::error_code ec) {
            error = ec;
            done = true;
        });
        run_until(impl_->io, done, timeout, impl_->socket(), "opening the WebSocket");
        // upgrade_declined means the server answered with an HTTP response other than the upgrade.
        // UpgradeRefused carries that response's status, say 401. Any other error becomes a plain
        // ConnectionError.
        if (error == websocket::error::upgrade_declined)
            throw UpgradeRefused(static_cast<int>(response.result_int()),
                                 "the server refused the WebSocket (HTTP " +
                                     std::to_string(response.result_int()) + ")");
        if (error)
            throw ConnectionError(describe(error, "opening the WebSocket"));
    });
}

WebSocketClient::~WebSocketClient() {
    beast::error_code ignored;
    // Closes only the TCP socket, with no closing handshake; close() sends one first. The error is
    // ignored so the destructor cannot throw.
    impl_->socket().socket().close(ignored);
}

void WebSocketClient::send_text(const std::string& text, std::chrono::milliseconds timeout) {
    bool done = false;
    beast::error_code error;
    impl_->with_stream([&](auto& ws) {
        // asio::buffer refers to text without copying it. run_until returns only after the write
        // handler has run, so the string outlives the write.
        ws.async_write(asio::buffer(text), [&](beast::error_code ec, std::size_t) {
            error = ec;
            done = true;
        });
    });
    // A read left pending by read_text can finish during this wait, because both use the same
    // context. read_done then keeps its result for the next read_text.
    run_until(impl_->io, done, timeout, impl_->socket(), "sending");
    if (error)
        throw ConnectionError(describe(error, "sending"));
}

std::optional<std::string> WebSocketClient::read_text(std::chrono::milliseconds timeout) {
    Impl& impl = *impl_;
    // Only one read may be outstanding. A read that timed out earlier is waited on again rather
    // than a second one started, and a finished one that was never used is returned at once.
    if (!impl.read_pending && !impl.read_done) {
        impl.read_pending = true;
        impl.with_stream([&](auto& ws) {
            ws.async_read(impl.read_buffer, [&impl](beast::error_code ec, std::size_t) {
                impl.read_error = ec;
                impl.read_done = true;
                impl.read_pending = false;
            });
        });
    }
    // Unlike run_until, a timeout here leaves the socket open and the read pending, and returns
    // nullopt.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!impl.read_done && std::chrono::steady_clock::now() < deadline) {
        impl.io.restart();
        impl.io.run_one_until(deadline);
    }
    if (!impl.read_done)
        return std::nullopt;
    // Cleared before the error checks, so the next call starts a fresh read whether this one
    // succeeded or failed.
    impl.read_done = false;
    // websocket::error::closed is the server's close frame. It is reported apart from other
    // errors.
    if (impl.read_error == websocket::error::closed)
        throw ConnectionError("the server closed the connection");
    if (impl.read_error)
        throw ConnectionError(describe(impl.read_error, "reading"));
    // The whole message is copied out, then the buffer is emptied so the next message starts at
    // its front.
    std::string text = beast::buffers_to_string(impl.read_buffer.data());
    impl.read_buffer.consume(impl.read_buffer.size());
    return text;
}

void WebSocketClient::close(std::chrono::milliseconds timeout) noexcept {
    // Outlives the poll below: a close that timed out completes there, after
    // the socket is shut, and its handler still sets this.
    bool done = false;
    // Anything thrown while starting or running the close is swallowed, which keeps the noexcept
    // promise.
    try {
        impl_->with_stream([&](auto& ws) {
            // Sends the normal close code. The handler drops the result because close reports
            // nothing.
            ws.async_close(websocket::close_code::normal, [&](beast::error_code) { done = true; });
        });
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            impl_->io.restart();
            impl_->io.run_one_until(deadline);
        }
    } catch (...) {
    }
    beast::error_code ignored;
    // The socket is closed whether the handshake finished, timed out or threw. poll then runs the
    // handlers this aborts, including a read left by read_text, while their captured state still
    // exists.
    impl_->socket().socket().close(ignored);
    try {
        impl_->io.restart();
        impl_->io.poll();
    } catch (...) {
    }
}

}  // namespace tarvella::net
