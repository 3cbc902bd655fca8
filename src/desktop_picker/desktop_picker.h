#pragma once
// Start-up of the desktop session picker: the Qt application and the picker
// window, until the last window closes.

#include <memory>

#include "timing/lazy_source.h"
#include "timing/token_renewal.h"

namespace tarvella::gui {

// Returns the status of the Qt event loop. Schedules and sessions come from
// `source`. Viewers started from the picker keep running after it ends; with
// `spoiler_safe` they get --spoiler-safe.
// `renewal` says how the stored token is renewed while the picker is open.
int run_desktop_picker(int argc, char** argv, std::shared_ptr<timing::LazySource> source,
                       bool spoiler_safe = false, timing::RenewalSettings renewal = {});

}  // namespace tarvella::gui
