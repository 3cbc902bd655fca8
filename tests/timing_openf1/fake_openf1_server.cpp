// A loopback OpenF1 serving the made-up three-car session, for the
// end-to-end test: prints "port N" once listening, serves until killed.
#include <httplib.h>

#include <cstdio>
#include <map>
#include <string>

#include "three_car_session.h"

int main() {
    tarvella::testing::ThreeCarSession race, qualifying;
    qualifying.qualifying = true;
    httplib::Server server;
    server.Get(R"(/v1/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
        const std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
        const bool q = req.get_param_value("session_key") == "11";
        // Not announced as JSON, so the server does not spend time compressing it.
        res.set_content((q ? qualifying : race).answer(req.matches[1], params),
                        "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::printf("port %d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
