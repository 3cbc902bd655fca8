#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "timing/archive/stream_format.h"
#include "timing/live/state_patch.h"

namespace tarvella::timing::live {
namespace {

using nlohmann::json;

TEST(StatePatch, TurnsOneStateIntoTheOther) {
    const struct {
        const char* before;
        const char* after;
        const char* patch;  // what goes into the recording
    } cases[] = {
        {R"({"Status":"1"})", R"({"Status":"1"})", R"({})"},
        {R"({"Status":"1","Message":"AllClear"})", R"({"Status":"4","Message":"SCDeployed"})",
         R"({"Message":"SCDeployed","Status":"4"})"},
        // New race-control messages only, keyed by index: none is sent twice.
        {R"({"Messages":[{"Message":"A"},{"Message":"B"}]})",
         R"({"Messages":[{"Message":"A"},{"Message":"B"},{"Message":"C"}]})",
         R"({"Messages":{"2":{"Message":"C"}}})"},
        // A changed element inside a list, changed members only.
        {R"({"Lines":{"1":{"Sectors":[{"Value":"1"},{"Value":"2"}],"NumberOfLaps":3}}})",
         R"({"Lines":{"1":{"Sectors":[{"Value":"1"},{"Value":"5"}],"NumberOfLaps":4}}})",
         R"({"Lines":{"1":{"NumberOfLaps":4,"Sectors":{"1":{"Value":"5"}}}}})"},
        // A shorter list goes whole; removed members are named.
        {R"({"Stints":[{"a":1},{"a":2}],"Gone":1})", R"({"Stints":[{"a":1}]})",
         R"({"Stints":[{"a":1}],"_deleted":["Gone"]})"},
        // A change of kind.
        {R"({"Value":{"x":1}})", R"({"Value":""})", R"({"Value":""})"},
        {R"({"Value":""})", R"({"Value":{"x":1}})", R"({"Value":{"x":1}})"},
        {R"({})", R"({"Lines":{}})", R"({"Lines":{}})"},
    };
    for (const auto& c : cases) {
        json state = json::parse(c.before);
        const json after = json::parse(c.after);
        const json patch = state_patch(state, after);
        EXPECT_EQ(patch, json::parse(c.patch)) << c.before << " -> " << c.after;
        archive::apply_patch(state, patch);
        EXPECT_EQ(state, after) << c.before << " -> " << c.after;
    }
}

}  // namespace
}  // namespace tarvella::timing::live
