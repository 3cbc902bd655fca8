#pragma once
// The frame that closes a live race's record once the session is over: the
// cars of the last frame, where they stood, in the order of the session's
// classification (the feed's final positions, penalties included), those the
// feed calls retired Out and the rest Finished. So the window shows the
// chequered flag and the classification at the record's end, as a replay
// of the finished session does. Pure, no Qt, any thread.

#include <optional>

#include "records/race_record.h"
#include "timing/session.h"

namespace tarvella {

// Absent unless the race is complete: a scheduled distance that some car
// finished a lap at, and a classification naming the frame's cars.
std::optional<Frame> classified_final_frame(const Frame& last, const timing::Session& session);

}  // namespace tarvella
