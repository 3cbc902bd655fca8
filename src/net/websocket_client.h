#pragma once
// One client connection to a WebSocket server, plus the single HTTP POST that
// usually comes before it (a negotiate step), over plain TCP ("http://",
// "ws://") or TLS ("https://", "wss://"). Knows no particular service.
//
// TLS checks the peer: the system's certificate authorities, the host name
// against the certificate, SNI sent. Header values (a bearer token, cookies)
// go only onto the wire: no message of this module names a header value or a
// URL's query (a connection id may be secret too).
//
// Blocking, one thread per object; timeouts on every step. Built on
// Boost.Beast (header-only, with OpenSSL for TLS).

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvella::net {

// The connection failed or broke: refused, unreachable, timed out, closed
// mid-message, a failed TLS check. The message says which, without secrets.
class ConnectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The HTTP status of a refused WebSocket upgrade, when the error was that.
class UpgradeRefused : public ConnectionError {
  public:
    UpgradeRefused(int status, const std::string& what) : ConnectionError(what), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ParsedUrl {
    bool secure = false;  // https or wss
    std::string host;
    std::string port;    // "80"/"443" when the URL names none
    std::string target;  // path and query, at least "/"
};
// Absent for a scheme other than http, https, ws, wss or for a missing host.
std::optional<ParsedUrl> parse_url(const std::string& url);

struct HttpAnswer {
    int status = 0;
    std::string body;
    std::vector<std::string> set_cookies;  // each Set-Cookie header as sent
};

// The "name=value" part of a Set-Cookie header (attributes dropped); empty
// when there is none.
std::string cookie_pair(const std::string& set_cookie);

// POSTs an empty body. Throws ConnectionError (not for an HTTP error status).
HttpAnswer http_post(const std::string& url, const Headers& headers,
                     std::chrono::milliseconds timeout);

class WebSocketClient {
  public:
    // Connects and upgrades. Throws ConnectionError, or UpgradeRefused with
    // the HTTP status when the server answered the upgrade with one.
    WebSocketClient(const std::string& url, const Headers& headers,
                    std::chrono::milliseconds timeout);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Sends one text frame. Throws ConnectionError.
    void send_text(const std::string& text, std::chrono::milliseconds timeout);
    // The next text frame, or absent when none came within `timeout` (a read
    // that timed out stays pending and completes in a later call). Throws
    // ConnectionError when the connection closed or broke.
    std::optional<std::string> read_text(std::chrono::milliseconds timeout);
    // Closes politely, waiting at most `timeout` for the server; never throws.
    void close(std::chrono::milliseconds timeout) noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvella::net
