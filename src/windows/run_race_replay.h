#pragma once
// Opens the race window for a replay and runs the event loop until the
// window is closed.

#include <filesystem>
#include <memory>
#include <optional>

#include "replay/race_replay.h"
#include "windows/tarvella_window.h"

namespace tarvella {

// Builds the window for `replay` (not null), writes "ready" into `ready_file`
// when given (a failure is said on standard error and ignored), then runs
// the event loop; returns when the window has been closed. Needs a
// QGuiApplication (or QApplication) to exist.
void run_race_replay(std::unique_ptr<RaceReplay> replay, RaceWindowOptions options,
                     std::optional<std::filesystem::path> ready_file = std::nullopt);

}  // namespace tarvella
