#pragma once
// An HTTP server on 127.0.0.1 and a free port for tests, running on its own
// thread from construction to destruction. Register handlers on server()
// before the first request; base_url() is "http://127.0.0.1:<port>".
// Link with PkgConfig::HTTPLIB (see tests/CMakeLists.txt).

#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace tarvella::testing {

class LoopbackServer {
  public:
    LoopbackServer() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return server_; }
    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace tarvella::testing
