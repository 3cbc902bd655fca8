/*
 * Builds the race window by moving each replay argument into the window's own argument struct. It
 * then shows that window in a Qt host and runs the event loop until the window closes. The ready
 * file is the one argument the window does not receive.
 */
#include "interfaces/run_race_replay.h"

#include <iostream>
#include <utility>

#include "interfaces/tarvella_window.h"
#include "lib/ready_file.h"
#include "toolkit/qt_host.h"

namespace tarvella {

std::unique_ptr<TarvellaWindow> make_race_window(RaceReplayArgs args) {
    return std::make_unique<TarvellaWindow>(TarvellaWindow::Args{
        .frames = std::move(args.frames),
        .track_statuses = std::move(args.track_statuses),
        .example_lap = std::move(args.example_lap),
        .drivers = std::move(args.drivers),
        .title = std::move(args.title),
        .playback_speed = args.playback_speed,
        .driver_colors = std::move(args.driver_colors),
        .circuit_rotation = args.circuit_rotation,
        .total_laps = args.total_laps,
        .visible_hud = args.visible_hud,
        .session_info = std::move(args.session_info),
        .session = std::move(args.session),
        .max_tyre_life = std::move(args.max_tyre_life),
        .race_control_messages = std::move(args.race_control_messages),
        .report = std::move(args.report),
        .spoiler_safe = args.spoiler_safe,
    });
}

void run_race_replay(RaceReplayArgs args) {
    // The path is taken out before args is moved into the window, because the window's arguments
    // have no place for it.
    const std::optional<std::filesystem::path> ready_file = std::move(args.ready_file);
    const std::unique_ptr<TarvellaWindow> window = make_race_window(std::move(args));
    toolkit::QtHost host(*window);
    host.show();
    if (ready_file)
        write_ready_file(*ready_file, std::cerr);  // the replay runs all the same
    host.run();
}

}  // namespace tarvella
