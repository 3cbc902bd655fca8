#include "app/viewer.h"

#include <QApplication>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "f1_data/race_telemetry.h"
#include "lib/process_args.h"

namespace tarvella {

int run_viewer(const ViewerOptions& options) {
    std::cout << "Loading F1 " << options.year << " Round " << options.round_number << " Session '"
              << options.session_type << "'" << std::endl;
    const std::shared_ptr<const timing::Session> session =
        load_session(options.year, options.round_number, options.session_type);
    std::cout << loaded_session_line(*session, options.session_type) << std::endl;
    // After the first load: the source picks its own place for that one.
    enable_cache();

    if (options.session_type == "Q" || options.session_type == "SQ") {
        std::cerr << "Qualifying replay is not available yet in this build; "
                     "only races (default) and sprints (--sprint) can be replayed."
                  << std::endl;
        return 1;
    }

    RaceTelemetryOptions telemetry;
    telemetry.refresh_data = options.refresh_data;
    RaceRecord record = get_race_telemetry(*session, options.session_type, telemetry);

    std::optional<timing::Telemetry> example_lap = choose_reference_lap(
        *session, [&] { return load_session(options.year, options.round_number, "Q"); });
    if (!example_lap)
        return 0;

    RaceReplayArgs args;
    args.frames = std::move(record.frames);
    args.track_statuses = std::move(record.track_statuses);
    args.example_lap = std::move(*example_lap);
    args.drivers = session->driver_numbers;
    args.circuit_rotation = get_circuit_rotation(*session);
    args.session_info = make_session_info(*session, options.year, options.round_number);
    args.title = race_title(*session, options.session_type);
    args.playback_speed = options.playback_speed;
    args.driver_colors = std::move(record.driver_colors);
    args.total_laps = record.total_laps;
    args.max_tyre_life = std::move(record.max_tyre_life);
    args.visible_hud = options.visible_hud;
    args.ready_file = options.ready_file;
    args.session = session;

    // The window needs a Qt application; made here so that a failed load
    // never needs a display.
    std::vector<std::string> qt_strings = process_arguments();
    if (qt_strings.empty())
        qt_strings.emplace_back("tarvella");
    std::vector<char*> qt_argv;
    for (std::string& s : qt_strings)
        qt_argv.push_back(s.data());
    qt_argv.push_back(nullptr);
    int qt_argc = static_cast<int>(qt_strings.size());
    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr) {
        app = std::make_unique<QApplication>(qt_argc, qt_argv.data());
    }
    run_race_replay(std::move(args));
    return 0;
}

}  // namespace tarvella
