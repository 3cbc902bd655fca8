// Pictures of the race window's chart view, for reviews and the README: every
// chart at mid-race with the two leaders selected, the cursor following the
// replay, a click seeking it, and the spoiler-safe view; drawn through the
// offscreen host at 1920 x 1080 (the README's picture at 1280 x 720).
//   tarvella_chart_shots <out folder> demo [year round]
//   tarvella_chart_shots <out folder> baku <testdata folder>
// "baku" reads the recorded 2018 Baku race streams and adds the car data and
// positions that the real-session tests generate.

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "records/race_telemetry.h"
#include "timing/archive/session_builder.h"
#include "timing/source.h"
#include "timing_archive/synthetic_telemetry.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

namespace fs = std::filesystem;
using namespace tarvella;

namespace {

std::shared_ptr<const timing::Session> baku_session(const fs::path& testdata) {
    const fs::path race =
        testdata / "timing-archive/static/2018/2018-04-29_Azerbaijan_Grand_Prix/2018-04-29_Race";
    if (!fs::is_directory(race))
        return nullptr;
    timing::archive::TopicTexts topics;
    for (const auto& entry : fs::directory_iterator(race)) {
        std::string name = entry.path().filename().string();
        name = name.substr(0, name.size() - std::string(".jsonStream").size());
        std::ifstream in(entry.path(), std::ios::binary);
        topics[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    timing::archive::BuildContext context;
    context.year = 2018;
    context.kind = SessionKind::Race;
    context.event.EventName = "Azerbaijan Grand Prix";
    context.event.RoundNumber = 4;
    timing::archive::BuildReport report;
    const auto plain = timing::archive::build_session(topics, context, report);
    const auto generated = testing::synthesize_telemetry(*plain);
    topics["CarData.z"] = generated.car_data;
    topics["Position.z"] = generated.position;
    return timing::archive::build_session(topics, context, report);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <out folder> demo [year round] | baku <testdata>\n",
                     argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const fs::path out = argv[1];
    const std::string which = argv[2];
    std::shared_ptr<const timing::Session> session;
    if (which == "baku") {
        session = baku_session(argc > 3 ? argv[3] : "../shared/testdata");
    } else {
        const int year = argc > 4 ? std::atoi(argv[3]) : 2018;
        const int round = argc > 4 ? std::atoi(argv[4]) : 17;
        session = timing::make_source("demo")->load_session(year, round, SessionKind::Race);
    }
    if (!session) {
        std::fprintf(stderr, "no session\n");
        return 1;
    }
    fs::create_directories(out);
    const auto quiet = [](std::string_view) {};
    RaceRecord record = build_race_record(*session, 2, quiet);
    const timing::Telemetry reference = session->telemetry(*session->fastest_lap());
    const auto laps_only = std::make_shared<timing::Session>(session->without_lap_telemetry());
    const auto window_for = [&](bool spoiler_safe) {
        RaceWindowOptions options;
        options.title = "Charts";
        options.spoiler_safe = spoiler_safe;
        return std::make_unique<TarvellaWindow>(
            std::make_unique<RaceReplay>(RaceRecord(record), reference, 0.0, laps_only, quiet),
            std::move(options));
    };

    auto window = window_for(false);
    toolkit::OffscreenHost host(*window);
    const auto& order = window->replay().finishing_order();
    host.key_press(toolkit::Key::Space);  // paused
    host.key_press(toolkit::Key::C);
    window->apply(command::ClickDriver{order.at(0), false});
    window->apply(command::ClickDriver{order.at(1), true});
    const int middle = window->replay().frame_count() / 2;
    window->apply(command::Seek{static_cast<double>(middle)});
    const auto save = [&](toolkit::OffscreenHost& h, const std::string& name) {
        h.render();
        h.save_png(out / (which + "_" + name + ".png"));
        std::printf("%s\n", (out / (which + "_" + name + ".png")).c_str());
    };
    for (charts::ChartKind kind : charts::all_charts()) {
        window->set_chart(kind);
        save(host, std::string(charts::chart_name(kind)));
    }
    // The cursor follows the replay: the race trace a quarter and three
    // quarters in, nobody selected.
    window->apply(command::ClearSelection{});
    window->set_chart(charts::ChartKind::RaceTrace);
    window->apply(command::Seek{middle / 2.0});
    save(host, "cursor_quarter");
    window->apply(command::Seek{middle * 1.5});
    save(host, "cursor_three_quarters");
    // A click on lap 10 of the positions chart seeks there.
    window->set_chart(charts::ChartKind::Positions);
    const ChartView& view = window->chart_view();
    const double x = view.x_of_lap(9.5, window->chart_input());
    const toolkit::Rect plot = view.plot_rect();
    host.mouse_press(x, (plot.top + plot.bottom) / 2);
    host.mouse_release(x, (plot.top + plot.bottom) / 2);
    save(host, "after_click_on_lap_10");

    // Spoiler-safe, a third of the way in.
    auto safe = window_for(true);
    toolkit::OffscreenHost safe_host(*safe);
    safe_host.key_press(toolkit::Key::Space);
    safe_host.key_press(toolkit::Key::C);
    safe->apply(command::Seek{window->replay().frame_count() / 3.0});
    for (charts::ChartKind kind : {charts::ChartKind::RaceTrace, charts::ChartKind::Positions,
                                   charts::ChartKind::Strategy}) {
        safe->set_chart(kind);
        save(safe_host, "spoiler_safe_" + std::string(charts::chart_name(kind)));
    }

    // Small, for the README.
    toolkit::OffscreenHost small(*window, {1280, 720, true});
    window->set_chart(charts::ChartKind::RaceTrace);
    window->apply(command::ClickDriver{order.at(0), false});
    window->apply(command::ClickDriver{order.at(1), true});
    window->apply(command::Seek{window->replay().frame_count() * 0.8});
    save(small, "readme_1280x720");
    return 0;
}
