/*
 * Builds the race window and shows it through a Qt host. The ready file is written only after the
 * window is shown, and then the call blocks in the event loop until the window closes.
 */
#include "windows/run_race_replay.h"

#include <iostream>
#include <utility>

#include "lib/ready_file.h"
#include "toolkit/qt_host.h"

namespace tarvella {

void run_race_replay(std::unique_ptr<RaceReplay> replay, RaceWindowOptions options,
                     std::optional<std::filesystem::path> ready_file) {
    TarvellaWindow window(std::move(replay), std::move(options));
    toolkit::QtHost host(window);
    host.show();
    if (ready_file)
        write_ready_file(*ready_file, std::cerr);  // the replay runs all the same
    host.run();
}

}  // namespace tarvella
