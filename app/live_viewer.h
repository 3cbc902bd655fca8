#pragma once
// The viewer of a live session (--live): follows the session running now on
// the live-timing hub (`live_url`) in the race window, which opens at the
// live edge once the first frames are built and grows as the session goes
// on. A qualifying session plays in the same window on the timing tower, in
// the order of best laps. With the demo source a loopback hub in this process plays a demo
// session (the round and session the command line names) as live messages:
// the same client, protocol and recording, no token, no network.

#include "app/viewer.h"
#include "records/session_service.h"
#include "timing/lazy_source.h"

namespace tarvella {

// Runs until the window is closed; returns the exit status: 0 after the
// window closed, 1 when no session could be followed (said through the
// service's reporter). `choice` is the configured source with its options.
int run_live_viewer(const ViewerOptions& options, SessionService& service,
                    const timing::SourceChoice& choice);

}  // namespace tarvella
