#pragma once
// Start-up of the desktop session picker: the Qt application and the picker
// window, until the last window closes.

#include <memory>

#include "timing/lazy_source.h"

namespace tarvella::gui {

// Returns the status of the Qt event loop. Schedules and sessions come from
// `source`. Viewers started from the picker keep running after it ends; with
// `spoiler_safe` they get --spoiler-safe.
int run_desktop_picker(int argc, char** argv, std::shared_ptr<timing::LazySource> source,
                       bool spoiler_safe = false);

}  // namespace tarvella::gui
