// The race window's charts on a whole demo race: the data of every chart as
// on first opening (series from the session's laps and the record's per-lap
// table, the lap comparison's two laps read from the frames), then the chart
// view drawn at 1920 x 1080 for every chart, medians over many draws, with
// the replay half way and the two leaders selected.
//   chart_bench [year round]

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/race_telemetry.h"
#include "replay/charts/chart_data.h"
#include "replay/charts/lap_comparison.h"
#include "timing/source.h"
#include "toolkit/offscreen_host.h"
#include "toolkit/painter_canvas.h"
#include "windows/tarvella_window.h"

namespace {

using namespace tarvella;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int year = argc > 2 ? std::atoi(argv[1]) : 2018;
    const int round = argc > 2 ? std::atoi(argv[2]) : 17;

    std::shared_ptr<const timing::Session> session =
        timing::make_source("demo")->load_session(year, round, SessionKind::Race);
    RaceRecord record = build_race_record(*session, 2, [](std::string_view) {});
    const timing::Telemetry reference = session->telemetry(*session->fastest_lap());
    auto replay = std::make_unique<RaceReplay>(
        std::move(record), reference, 0.0,
        std::make_shared<timing::Session>(session->without_lap_telemetry()),
        [](std::string_view) {});
    const RaceRecord& r = replay->record();
    charts::ChartSource source{&replay->laps(), &r.lap_summary, &r.track_statuses,
                               replay->finishing_order()};
    const std::vector<std::string> pair(source.finishing_order.begin(),
                                        source.finishing_order.begin() + 2);

    // Every chart's data, as the view works it out on first opening.
    const auto data_start = Clock::now();
    std::size_t points = 0;
    for (const auto& s : charts::race_trace(source))
        points += s.points.size();
    for (const auto& s : charts::positions_by_lap(source))
        points += s.points.size();
    const auto times = charts::lap_times(source);
    for (const auto& s : times)
        points += s.laps.size();
    points += charts::lap_time_range(times) ? 1 : 0;
    points += charts::tyre_strategy(source).size();
    points += charts::gap_between(source, pair[0], pair[1]).points.size();
    points += charts::neutralised_laps(source).size();
    const auto lap_a = charts::comparison_lap(source, pair[0]);
    const auto lap_b = charts::comparison_lap(source, pair[1]);
    if (lap_a && lap_b) {
        const auto a = charts::lap_span(source, pair[0], *lap_a);
        const auto b = charts::lap_span(source, pair[1], *lap_b);
        const auto c =
            charts::compare_laps(charts::lap_trace(*replay, pair[0], *lap_a, a->first, a->second),
                                 charts::lap_trace(*replay, pair[1], *lap_b, b->first, b->second));
        points += c.delta.size();
    }
    const double data_ms = ms_since(data_start);
    std::printf("chart_data_all_charts: %.2f ms\n", data_ms);
    std::printf("chart_data_points: %zu points\n", points);
    std::printf("race_frames: %d frames\n", replay->frame_count());

    // Each chart drawn at 1920 x 1080: the whole view from scratch (the
    // first frame, or a change of what it shows) and a frame of the window
    // while the replay plays (the chart kept as the window's layer, the
    // cursor and every panel drawn).
    RaceWindowOptions options;
    options.title = "Charts";
    TarvellaWindow window(std::move(replay), std::move(options));
    toolkit::OffscreenHost host(window);  // maximised: 1920 x 1080
    host.key_press(toolkit::Key::C);
    window.apply(command::Seek{window.replay().frame_count() / 2.0});
    window.apply(command::ClickDriver{pair[0], false});
    window.apply(command::ClickDriver{pair[1], true});
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> all_static, all_frames;
    for (charts::ChartKind kind : charts::all_charts()) {
        window.set_chart(kind);
        const ChartViewInput input = window.chart_input();
        std::vector<double> statics;
        for (int i = 0; i < 25; ++i) {
            QPainter painter(&image);
            toolkit::PainterCanvas canvas(painter, 1920, 1080);
            const auto start = Clock::now();
            window.chart_view().draw(canvas, input);
            statics.push_back(ms_since(start));
        }
        std::vector<double> frames;
        for (int i = 0; i < 120; ++i) {
            host.update(1.0 / 60);  // playing: the cursor moves
            const auto start = Clock::now();
            host.render();
            frames.push_back(ms_since(start));
        }
        frames.erase(frames.begin(), frames.begin() + 5);  // the layer is made first
        all_static.insert(all_static.end(), statics.begin(), statics.end());
        all_frames.insert(all_frames.end(), frames.begin(), frames.end());
        const std::string name(charts::chart_name(kind));
        std::printf("chart_view_full_draw_%s_median_1920x1080: %.3f ms\n", name.c_str(),
                    median(statics));
        std::printf("chart_window_frame_%s_median_1920x1080: %.3f ms\n", name.c_str(),
                    median(frames));
    }
    std::printf("chart_view_full_draw_median_1920x1080: %.3f ms\n", median(all_static));
    std::printf("chart_window_frame_median_1920x1080: %.3f ms\n", median(all_frames));
    return 0;
}
