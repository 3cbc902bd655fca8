#include "timing/live/state_patch.h"

#include <string>

namespace tarvella::timing::live {

using nlohmann::json;

namespace {

// The value to put where `before` stood so that apply_patch yields `after`.
json member_patch(const json& before, const json& after) {
    if (before.is_object() && after.is_object())
        return state_patch(before, after);
    if (before.is_array() && after.is_array() && after.size() >= before.size() && !after.empty()) {
        json patch = json::object();
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i >= before.size())
                patch[std::to_string(i)] = after[i];
            else if (before[i] != after[i])
                patch[std::to_string(i)] = member_patch(before[i], after[i]);
        }
        return patch;
    }
    // A scalar, a shorter list or a change of kind: apply_patch replaces
    // anything with a value that is not an object.
    return after;
}

}  // namespace

json state_patch(const json& before, const json& after) {
    if (!before.is_object() || !after.is_object())
        return after;
    json patch = json::object();
    json deleted = json::array();
    for (const auto& [key, value] : before.items()) {
        if (!after.contains(key))
            deleted.push_back(key);
    }
    for (const auto& [key, value] : after.items()) {
        const auto it = before.find(key);
        if (it == before.end())
            patch[key] = value;
        else if (*it != value)
            patch[key] = member_patch(*it, value);
    }
    if (!deleted.empty())
        patch["_deleted"] = std::move(deleted);
    return patch;
}

}  // namespace tarvella::timing::live
