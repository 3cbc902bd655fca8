#pragma once
// The patch that turns one topic state into another, in the feed's own
// patch language (see archive/stream_format.h, apply_patch): changed members
// only, lists extended or changed by an object keyed by decimal indices, a
// shorter list sent whole, removed members in "_deleted". A fresh snapshot
// after a reconnect is merged through it, so what the recording already has
// is not written again. Pure, any thread.

#include <nlohmann/json.hpp>

namespace tarvella::timing::live {

// apply_patch(before, state_patch(before, after)) == after for objects
// without "_kf"/"_deleted" members. Empty object when they are equal.
nlohmann::json state_patch(const nlohmann::json& before, const nlohmann::json& after);

}  // namespace tarvella::timing::live
