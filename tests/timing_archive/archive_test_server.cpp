// A stand-in for the live-timing archive for end-to-end runs: serves the
// recorded files under /static/ on 127.0.0.1 and a free port, adds a season
// index for the Miami 2025 sprint and car data and positions generated for
// its laps (the recordings lack them). Writes the port to PORT_FILE once it
// listens; runs until killed.
//
//   archive_test_server STATIC_DIR PORT_FILE

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "archive_fixtures.h"
#include "synthetic_telemetry.h"
#include "timing/archive/session_builder.h"

using namespace tarvella;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: archive_test_server STATIC_DIR PORT_FILE\n";
        return 2;
    }
    const std::filesystem::path static_dir = argv[1];
    const std::filesystem::path session_dir = static_dir / testing::kMiami;
    timing::archive::TopicTexts topics;
    for (const char* topic :
         {"DriverList", "TimingData", "TimingAppData", "SessionStatus", "SessionInfo"}) {
        if (auto text = testing::read_file(session_dir / (std::string(topic) + ".jsonStream")))
            topics[topic] = *text;
    }
    timing::archive::BuildContext context;
    context.year = 2025;
    context.kind = SessionKind::Sprint;
    timing::archive::BuildReport report;
    const auto session = timing::archive::build_session(topics, context, report);
    const auto generated = testing::synthesize_telemetry(*session);

    httplib::Server server;
    std::map<std::string, std::string> extra = {
        {"2025/Index.json", testing::one_meeting_index(2025, 6, "Miami Grand Prix", "United States",
                                                       "Sprint", "Race", testing::kMiami)},
        {testing::kMiami + "CarData.z.jsonStream", generated.car_data},
        {testing::kMiami + "Position.z.jsonStream", generated.position},
    };
    server.Get("/static/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.matches[1];
        std::optional<std::string> body;
        if (auto it = extra.find(path); it != extra.end())
            body = it->second;
        else if (path.find("..") == std::string::npos)
            body = testing::read_file(static_dir / path);
        if (!body) {
            res.status = 403;
            res.set_content("<Error><Code>AccessDenied</Code></Error>", "application/xml");
            return;
        }
        res.set_content(*body, "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    {
        std::ofstream out(std::string(argv[2]) + ".tmp");
        out << port << "\n";
    }
    std::filesystem::rename(std::string(argv[2]) + ".tmp", argv[2]);
    server.listen_after_bind();
    return 0;
}
