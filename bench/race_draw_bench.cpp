// Full draw of one race frame at 1920 x 1080 on the offscreen host: 20 cars
// with labels, weather, leaderboard, two driver boxes, progress bar,
// controls, banner, legend and help popup all visible; then once more with the
// pit-rejoin ghost on, and once more with the race-control panel (M) on as
// well; then with the timing tower (T) instead of the leaderboard. Prints the median and the 90th
// percentile of the draw time over a few hundred frames, and the median CPU time of a draw.
//   race_draw_bench [picture.png|""] [timed frames]

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

namespace {

using namespace tarvella;

constexpr int kCars = 20;
constexpr int kFrames = 3000;
constexpr double kRadius = 6000;  // world units

// A wavy closed lap so the edges are not a plain circle; DRS open on two straights.
timing::Telemetry bench_lap() {
    timing::Telemetry lap;
    std::vector<double> drs;
    const int n = 800;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        const double r = kRadius * (1 + 0.25 * std::sin(3 * a) + 0.1 * std::cos(7 * a));
        lap.SessionTime.push_back(i * 0.1);
        lap.X.push_back(r * std::cos(a) * 1.4);
        lap.Y.push_back(r * std::sin(a));
        drs.push_back((i > 40 && i < 120) || (i > 500 && i < 560) ? 12 : 8);
    }
    lap.DRS = drs;
    return lap;
}

std::vector<Frame> bench_frames(const timing::Telemetry& lap) {
    std::vector<Frame> frames(kFrames);
    const auto n = static_cast<double>(lap.X.size());
    for (int f = 0; f < kFrames; ++f) {
        Frame& frame = frames[f];
        frame.t = f * DT;
        frame.lap = 1 + f / 1000;
        if (f % 1500 < 1400) {
            frame.weather = WeatherSnapshot{31.5f, 24.0f, 55.0f, 2.1f, 140.0f, "DRY"};
        }
        for (int c = 0; c < kCars; ++c) {
            const double s = std::fmod(f * 0.8 + (kCars - c) * 12.0, n);
            const auto i = static_cast<std::size_t>(s);
            DriverEntry e;
            char code[4] = {static_cast<char>('A' + c), static_cast<char>('A' + c), 'X', 0};
            e.code = DriverCode(code);
            e.x = static_cast<float>(lap.X[i]);
            e.y = static_cast<float>(lap.Y[i]);
            e.lap = static_cast<std::int16_t>(frame.lap);
            e.position = static_cast<std::uint8_t>(c + 1);
            e.speed = 250;
            e.gear = 7;
            e.throttle = 90;
            e.tyre = static_cast<float>(c % 3);
            e.tyre_life = 5;
            e.drs = c % 4 == 0 ? 12 : 0;
            e.progress = static_cast<float>(10 * (f * 0.8 + (kCars - c) * 12.0));  // metres
            frame.drivers.push_back(e);
        }
    }
    return frames;
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    const timing::Telemetry lap = bench_lap();
    RaceRecord record;
    record.frames = bench_frames(lap);
    for (int c = 0; c < kCars; ++c) {
        const std::string code{static_cast<char>('A' + c), static_cast<char>('A' + c), 'X'};
        record.driver_colors[code] = {40 + 10 * c, 255 - 10 * c, (97 * c) % 256};
    }
    record.total_laps = 57;
    record.track_statuses = {{"1", 0, 40}, {"2", 40, std::nullopt}};
    record.max_tyre_life = {{0, 20}, {1, 30}, {2, 40}};
    // A message every three seconds, every fourth one too long for the panel.
    for (int i = 0; i < 40; ++i) {
        const std::string text =
            i % 4 == 0 ? "CAR 44 (AAX) TIME 1:32.456 DELETED - TRACK LIMITS AT TURN 4 LAP " +
                             std::to_string(i) + " AND A GOOD DEAL MORE THAN FITS ONE LINE OF IT"
                       : "YELLOW IN TRACK SECTOR " + std::to_string(1 + i % 3);
        record.race_control_messages.push_back({i * 3.0, 1 + i / 10, "Flag", text, "YELLOW"});
    }
    // The timing tower's table: laps of 40 s with sectors and mini-sectors,
    // progress marks every 50 m, for every car.
    record.lap_length = 2000;
    record.tower.mark_spacing = 50;
    for (int c = 0; c < kCars; ++c) {
        TowerDriver d;
        d.code = {static_cast<char>('A' + c), static_cast<char>('A' + c), 'X'};
        d.start_position = kCars - c;
        for (int lap = 1; lap <= 4; ++lap) {
            TowerLap l;
            l.lap = lap;
            l.start = (lap - 1) * 40.0 + c * 0.3;
            l.lap_time = 40.0 + 0.01 * c - 0.05 * lap;
            l.sectors = {13.0, 14.0, *l.lap_time - 27.0};
            l.sector_marks = {TimingMark::OverallBest, TimingMark::PersonalBest,
                              TimingMark::Slower};
            l.lap_mark = TimingMark::PersonalBest;
            for (auto& minis : l.minis)
                minis.assign(8, TimingMark::Slower);
            d.laps.push_back(l);
        }
        for (int k = 0; k < 3000; ++k)
            d.mark_times.push_back(static_cast<float>(k * 50 / 250.0 + c * 0.3));
        record.tower.drivers.push_back(std::move(d));
    }
    std::sort(record.tower.drivers.begin(), record.tower.drivers.end(),
              [](const TowerDriver& a, const TowerDriver& b) { return a.code < b.code; });
    RaceWindowOptions options;
    options.title = "Bench Grand Prix - Race";
    options.session_info =
        SessionInfo{"Bench Grand Prix", "Bench Park", "Nowhere", 2025, 12, "July 06, 2025"};

    // No session: the tyre model is off (its note goes to standard output).
    TarvellaWindow window(std::make_unique<RaceReplay>(std::move(record), lap, 0.0,
                                                       std::shared_ptr<const timing::Session>{}),
                          std::move(options));
    toolkit::OffscreenHost host(window);  // maximised: 1920 x 1080
    host.key_press(toolkit::Key::L);      // every car labelled
    host.key_press(toolkit::Key::B);      // the progress bar
    host.key_press(toolkit::Key::H);      // the help popup, bottom left
    window.apply(command::ClickDriver{"AAX", false});
    window.apply(command::ClickDriver{"EEX", true});
    host.mouse_motion(window.width() / 2.0, 42);  // hover over the progress bar

    constexpr int kWarmup = 30;
    // A second argument sets the number of timed frames (few under a profiler).
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    auto measure = [&](const char* name) {
        std::vector<double> ms;
        std::vector<double> cpu_ms;  // this thread's CPU time: less swayed by other processes
        ms.reserve(runs);
        cpu_ms.reserve(runs);
        for (int i = 0; i < kWarmup + runs; ++i) {
            host.update(1.0 / 60);  // also moves the cars
            const double cpu_start = thread_cpu_ms();
            const auto start = std::chrono::steady_clock::now();
            host.render();
            const auto end = std::chrono::steady_clock::now();
            const double cpu_end = thread_cpu_ms();
            if (i >= kWarmup) {
                ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                cpu_ms.push_back(cpu_end - cpu_start);
            }
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpu_ms.begin(), cpu_ms.end());
        std::printf("%s_median: %.3f ms\n", name, ms[ms.size() / 2]);
        std::printf("%s_p90: %.3f ms\n", name, ms[ms.size() * 9 / 10]);
        std::printf("%s_cpu_median: %.3f ms\n", name, cpu_ms[cpu_ms.size() / 2]);
    };
    measure("race_draw_1920x1080");
    host.key_press(toolkit::Key::G);  // the pit-rejoin ghost of the selected driver as well
    measure("race_draw_1920x1080_pit_ghost");
    host.key_press(toolkit::Key::M);
    measure("race_draw_1920x1080_pit_ghost_race_control");
    host.key_press(toolkit::Key::M);
    host.key_press(toolkit::Key::G);
    host.key_press(toolkit::Key::T);  // the timing tower instead of the leaderboard
    measure("race_draw_1920x1080_tower");
    if (argc > 1 && argv[1][0] != '\0')
        host.save_png(argv[1]);  // optional picture of the last frame
    return 0;
}
