// Draws moments of a whole demo race through the offscreen host, without a
// window: the start, a few points through the race (one with a driver
// selected and leader gaps on) and the final frame, at one window size, and
// prints the final frame's order next to the session's classification.
//   tarvella_race_shots <out folder> <width> <height> [year round]

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/viewer.h"
#include "records/race_telemetry.h"
#include "timing/source.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

int main(int argc, char** argv) {
    using namespace tarvella;
    // Year and round are read only when both are given, so a call with just a year falls back to
    // the 2025 round 12 defaults as well.
    if (argc < 4) {
        std::cerr << "usage: tarvella_race_shots <out folder> <width> <height> [year round]\n";
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const std::filesystem::path out = argv[1];
    // std::atoi returns 0 for text that is not a number, and no error is reported.
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int year = argc > 5 ? std::atoi(argv[4]) : 2025;
    const int round = argc > 5 ? std::atoi(argv[5]) : 12;
    std::filesystem::create_directories(out);

    const auto source = timing::make_source("demo");
    const auto session = source->load_session(year, round, SessionKind::Race);
    const Reporter quiet = [](std::string_view) {};
    // The record is built before the window, which takes it over by move below.
    RaceRecord record = build_race_record(*session, 2, quiet);
    // The qualifying loader is passed as a lambda, so that session is loaded only if
    // choose_reference_lap calls it; with no reference lap, an empty Telemetry is used below.
    const auto reference = choose_reference_lap(
        *session, [&] { return source->load_session(year, round, SessionKind::Qualifying); },
        quiet);

    RaceWindowOptions options;
    options.title = race_title(*session, SessionKind::Race);
    options.session_info = make_session_info(*session, year, round);
    options.report = quiet;
    TarvellaWindow window(
        std::make_unique<RaceReplay>(std::move(record), reference.value_or(timing::Telemetry{}),
                                     session->circuit_info.rotation, session, quiet),
        std::move(options));
    toolkit::OffscreenHost host(window, {width, height, true});
    host.key_press(toolkit::Key::B);  // the progress bar
    const int n = window.playback().n_frames;
    // Each picture is named after the moment and the size, for example
    // mid_race_leader_gaps_1920x1080.png, and its path is printed so callers can collect the
    // files.
    const auto shot = [&](const std::string& name, double frame) {
        window.apply(command::Seek{frame});
        host.render();
        const auto file =
            out / (name + "_" + std::to_string(width) + "x" + std::to_string(height) + ".png");
        host.save_png(file);
        std::cout << file.string() << "\n";
    };
    shot("start", 30 * FPS);
    // Frames are passed as doubles, so fractions of the frame count such as n * 0.03 are not
    // rounded here.
    shot("lap_one_end", n * 0.03);
    window.apply(command::SetGapMode{GapMode::Leader});
    // The third car in the view as it stands after the previous seek is selected, and at() throws
    // std::out_of_range if fewer than three cars are shown.
    window.apply(command::ClickDriver{window.view().cars.at(2).code, false});
    shot("mid_race_leader_gaps", n * 0.5);
    window.apply(command::SetGapMode{GapMode::Interval});
    shot("three_quarters_intervals", n * 0.75);
    window.apply(command::ClearSelection{});
    // The last frame is n - 1, because frames are counted from zero.
    shot("final", n - 1);

    std::cout << "final frame | classification\n";
    std::vector<timing::ResultRow> rows = session->results;
    // A row with no position sorts as 1000, which puts unclassified rows last, and the stable sort
    // keeps their original order among themselves.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.Position.value_or(1000) < b.Position.value_or(1000);
    });
    const auto& cars = window.view().cars;
    // The loop runs to the longer of the two lists, so one column is left blank where the other
    // list runs out.
    for (std::size_t i = 0; i < std::max(cars.size(), rows.size()); ++i) {
        // " OUT" and the four spaces are the same width, which keeps the separator column lined up
        // for cars that are still running.
        std::cout << (i < cars.size() ? cars[i].code + (cars[i].out() ? " OUT" : "    ") : "   ")
                  << " | " << (i < rows.size() ? rows[i].Abbreviation + " " + rows[i].Status : "")
                  << "\n";
    }
    return 0;
}
