// Qualifying viewer figures on the demo source (2024 round 5 qualifying by
// default): building the qualifying record with 2 workers, writing and
// reloading its computed-data file, the file's size, installing a stored lap
// on a click, and a full qualifying frame drawn at 1920 x 1080 with charts,
// map, comparison and panels. Prints `name: value unit` lines; medians of a
// few runs (the machine is shared, so figures are noisy).

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include "lib/huge_page_heap.h"
#include "records/quali_record_file.h"
#include "records/quali_telemetry.h"
#include "timing/demo/demo_source.h"
#include "toolkit/offscreen_host.h"
#include "toolkit/painter_canvas.h"
#include "windows/qualifying_replay.h"

namespace {

using namespace tarvella;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this thread: on a shared, loaded machine the wall time mostly
// measures the other processes.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Forwards every call to a painter canvas and adds up the wall time spent in
// each kind of call, so a frame's time splits into the drawing calls and the
// window's own work between them (the remainder).
class TimingCanvas : public toolkit::Canvas {
  public:
    enum Step { Clear, Lines, Fills, Circles, Texts, Layers, Other, kSteps };
    static constexpr const char* kNames[kSteps] = {"clear", "lines",  "fills", "circles",
                                                   "texts", "layers", "other"};

    explicit TimingCanvas(toolkit::Canvas& inner) : inner_(inner) {}
    std::array<double, kSteps> ms{};

    int width() const override { return inner_.width(); }
    int height() const override { return inner_.height(); }
    void clear(toolkit::Color c) override {
        timed(Clear, [&] { inner_.clear(c); });
    }
    void line(toolkit::Point a, toolkit::Point b, toolkit::Color c, double w) override {
        timed(Lines, [&] { inner_.line(a, b, c, w); });
    }
    void polyline(const std::vector<toolkit::Point>& p, toolkit::Color c, double w) override {
        timed(Lines, [&] { inner_.polyline(p, c, w); });
    }
    void filled_rect(const toolkit::Rect& r, toolkit::Color c) override {
        timed(Fills, [&] { inner_.filled_rect(r, c); });
    }
    void outlined_rect(const toolkit::Rect& r, toolkit::Color c, double w) override {
        timed(Lines, [&] { inner_.outlined_rect(r, c, w); });
    }
    void filled_circle(toolkit::Point p, double r, toolkit::Color c) override {
        timed(Circles, [&] { inner_.filled_circle(p, r, c); });
    }
    void outlined_circle(toolkit::Point p, double r, toolkit::Color c, double w) override {
        timed(Circles, [&] { inner_.outlined_circle(p, r, c, w); });
    }
    void texture(const toolkit::Texture& t, const toolkit::Rect& r, double o, double a) override {
        timed(Other, [&] { inner_.texture(t, r, o, a); });
    }
    void text(std::string_view t, toolkit::Point p, toolkit::Font f, toolkit::Color c,
              toolkit::AnchorX ax, toolkit::AnchorY ay) override {
        timed(Texts, [&] { inner_.text(t, p, f, c, ax, ay); });
    }
    double text_width(std::string_view t, toolkit::Font f) const override {
        return inner_.text_width(t, f);
    }
    void set_clip(const toolkit::Rect& r) override {
        timed(Other, [&] { inner_.set_clip(r); });
    }
    void reset_clip() override {
        timed(Other, [&] { inner_.reset_clip(); });
    }
    // The layer is timed whole (a miss draws it through the inner canvas).
    void opaque_layer(std::uint64_t key, const std::function<void(Canvas&)>& draw) override {
        timed(Layers, [&] { inner_.opaque_layer(key, draw); });
    }

  private:
    template <class F>
    void timed(Step step, F call) {
        const auto start = Clock::now();
        call();
        ms[step] += ms_since(start);
    }
    toolkit::Canvas& inner_;
};

}  // namespace

int main(int argc, char** argv) {
    use_huge_page_heap();  // measure the heap the viewer runs with
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int year = argc > 1 ? std::atoi(argv[1]) : 2024;
    const int round = argc > 2 ? std::atoi(argv[2]) : 5;

    timing::demo::DemoSource source;
    const auto session = source.load_session(year, round, SessionKind::Qualifying);

    // The build prints a line per driver; keep the figures readable.
    std::vector<double> build_ms;
    QualifyingRecord record;
    for (int i = 0; i < 5; ++i) {
        std::ostringstream sink;
        auto* old = std::cout.rdbuf(sink.rdbuf());
        const auto start = Clock::now();
        record = build_quali_record(*session, 2);
        build_ms.push_back(ms_since(start));
        std::cout.rdbuf(old);
    }
    std::printf("quali_record_build_2_workers_median: %.1f ms\n", median(build_ms));

    const auto path = std::filesystem::temp_directory_path() / "tarvella_quali_bench.trec";
    write_quali_record_file(path, record);
    std::printf("quali_record_file_size: %.2f MB\n",
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    std::vector<double> load_ms, load_cpu_ms;
    for (int i = 0; i < 9; ++i) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        const QualifyingRecord back = read_quali_record_file(path);
        load_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        load_ms.push_back(ms_since(start));
        if (back != record) {
            std::fprintf(stderr, "reloaded record differs\n");
            return 1;
        }
    }
    std::filesystem::remove(path);
    std::printf("quali_record_load_median: %.2f ms\n", median(load_ms));
    std::printf("quali_record_load_cpu_median: %.2f ms\n", median(load_cpu_ms));

    auto data = std::make_shared<const QualifyingRecord>(std::move(record));
    QualifyingReplay window(session, data);
    toolkit::OffscreenHost host(window);  // maximised: 1920 x 1080
    const std::string pole = data->results.front().code;
    const std::string second = data->results.at(1).code;

    {
        std::vector<double> empty_ms;
        for (int i = 0; i < 60; ++i) {
            const auto start = Clock::now();
            host.render();
            empty_ms.push_back(ms_since(start));
        }
        std::printf("quali_draw_without_lap_median: %.3f ms\n", median(empty_ms));
    }
    std::vector<double> install_us;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        window.load_driver_telemetry(i % 2 ? pole : second, i % 2 ? "Q1" : "Q3");
        install_us.push_back(ms_since(start) * 1000.0);
    }
    std::printf("quali_lap_install_median: %.1f us\n", median(install_us));
    std::printf("quali_lap_install_max: %.1f us\n",
                *std::max_element(install_us.begin(), install_us.end()));

    // Second driver's Q3 against the pole lap; the help popup open. Frames
    // spread over the whole lap so traces of every length are drawn.
    window.load_driver_telemetry(second, "Q3");
    window.on_key_press(toolkit::Key::H, 0);
    const int n_frames = window.state().clock().n_frames();
    std::vector<double> draw_ms, draw_cpu_ms;
    for (int i = 0; i < 330; ++i) {
        host.update(static_cast<double>(n_frames) / 25.0 / 400.0);
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        host.render();
        if (i >= 30) {
            draw_ms.push_back(ms_since(start));
            draw_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        }
    }
    std::printf("quali_draw_1920x1080_cpu_median: %.3f ms\n", median(draw_cpu_ms));
    std::sort(draw_ms.begin(), draw_ms.end());
    std::printf("quali_draw_1920x1080_median: %.3f ms\n", draw_ms[draw_ms.size() / 2]);
    std::printf("quali_draw_1920x1080_p90: %.3f ms\n", draw_ms[draw_ms.size() * 9 / 10]);

    // Where a frame's time goes: the same frames again through a canvas that
    // times each kind of drawing call (medians per step; "window" is the
    // window's own work between the calls).
    window.on_key_press(toolkit::Key::R, 0);  // back to the start, paused
    window.on_key_press(toolkit::Key::Space, 0);
    QImage surface(host.image().size(), host.image().format());
    std::array<std::vector<double>, TimingCanvas::kSteps + 1> step_ms;
    for (int i = 0; i < 330; ++i) {
        host.update(static_cast<double>(n_frames) / 25.0 / 400.0);
        QPainter painter(&surface);
        toolkit::PainterCanvas painter_canvas(painter, host.width(), host.height());
        TimingCanvas timing(painter_canvas);
        const auto start = Clock::now();
        window.on_draw(timing);
        const double total = ms_since(start);
        if (i < 30)
            continue;
        double calls = 0;
        for (int s = 0; s < TimingCanvas::kSteps; ++s) {
            step_ms[s].push_back(timing.ms[s]);
            calls += timing.ms[s];
        }
        step_ms[TimingCanvas::kSteps].push_back(total - calls);
    }
    for (int s = 0; s <= TimingCanvas::kSteps; ++s) {
        std::printf("quali_draw_step_%s_median: %.3f ms\n",
                    s < TimingCanvas::kSteps ? TimingCanvas::kNames[s] : "window",
                    median(step_ms[s]));
    }
    if (argc > 3)
        host.save_png(argv[3]);
    return 0;
}
