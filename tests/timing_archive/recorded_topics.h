#pragma once
// A recorded session's topics as the archive builder reads them, and the
// same topics with made-up car streams (synthetic_telemetry.h), for the
// tests and benchmarks that replay a recorded session with cars on the map.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "synthetic_telemetry.h"
#include "timing/archive/session_builder.h"

namespace tarvella::testing {

// Every "<topic>.jsonStream" file of `folder`, by topic name.
inline timing::archive::TopicTexts read_recorded_topics(const std::filesystem::path& folder) {
    timing::archive::TopicTexts topics;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const auto dot = name.rfind(".jsonStream");
        if (dot == std::string::npos)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        topics[name.substr(0, dot)] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return topics;
}

// `topics` with CarData.z and Position.z made up from the session their
// timing alone gives.
inline timing::archive::TopicTexts with_made_up_car_streams(
    timing::archive::TopicTexts topics, const timing::archive::BuildContext& context,
    const SyntheticOptions& options = {}) {
    timing::archive::BuildReport report;
    const auto timing_only = timing::archive::build_session(topics, context, report);
    const SyntheticTelemetry streams = synthesize_telemetry(*timing_only, options);
    topics["CarData.z"] = streams.car_data;
    topics["Position.z"] = streams.position;
    return topics;
}

}  // namespace tarvella::testing
