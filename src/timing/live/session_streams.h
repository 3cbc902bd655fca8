#pragma once
// A loaded session written back as the archive's topic streams, the form the
// live hub's messages take: session info, drivers, status, track status, lap
// count, timing (laps, places, pit lane; in qualifying the part under way,
// the best lap of each part, places by best lap, knock-outs), tyre stints, race control,
// weather, and the compressed car-data and position batches. The demo's live
// mode plays a demo session through the loopback hub this way, so a user with
// no token and no network sees the live client at work; the archive's own
// builder reads the streams back into laps, places, pit stops and samples.
//
// Stream offsets are the session's times (the archive's clock); samples are
// stamped `t0_utc` + session time. Lines of a topic come in time order.
// Pure, any thread.

#include <string>

#include "timing/archive/session_builder.h"
#include "timing/session.h"

namespace tarvella::timing::live {

struct StreamOptions {
    double t0_utc = 0.0;        // seconds since 1970 of session time 0
    double sample_step = 0.25;  // seconds between car samples
    int samples_per_line = 4;   // samples of all cars in one compressed line
    std::string session_path;   // SessionInfo's Path (the recording's folder)
};

archive::TopicTexts session_streams(const Session& session, const StreamOptions& options);

}  // namespace tarvella::timing::live
