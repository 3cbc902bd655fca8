#include "interfaces/run_race_replay.h"

#include <system_error>
#include <utility>

#include "interfaces/tarvella_window.h"
#include "lib/atomic_file.h"
#include "toolkit/qt_host.h"

namespace tarvella {

namespace {

// "ready" with no line end, written beside the target and renamed into place
// so a polling launcher never sees a half-written file. Failures are ignored:
// the replay runs all the same.
void write_ready_file(const std::filesystem::path& path) {
    try {
        write_file_atomically(path, "ready");
    } catch (const std::exception&) {
    }
}

}  // namespace

void run_race_replay(RaceReplayArgs args) {
    TarvellaWindow window(TarvellaWindow::Args{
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
    });
    toolkit::QtHost host(window);
    host.show();
    if (args.ready_file)
        write_ready_file(*args.ready_file);
    host.run();
}

}  // namespace tarvella
