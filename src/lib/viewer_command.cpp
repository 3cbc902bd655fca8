/*
 * Builds what the launcher needs to start the viewer: session labels for a weekend, the flag for
 * each label, the argument list for a ViewerRequest and the executable path. viewer_arguments maps
 * a label to its flag through viewer_session_flag, so the labels from both label functions map
 * onto flags, and "Race" adds no flag.
 */
#include "lib/viewer_command.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "lib/environment.h"
#include "lib/process_args.h"

namespace tarvella {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string lower_case(std::string_view text) {
    std::string lower(text);
    // Each byte goes through unsigned char before tolower, since a negative char is outside
    // tolower's defined input.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

std::vector<std::string> desktop_session_labels(std::string_view weekend_type) {
    // The desktop test lower-cases the type first, while terminal_is_sprint_type matches "sprint"
    // case by case, so "Sprint" counts here but not there.
    if (contains(lower_case(weekend_type), "sprint"))
        return {"Sprint Qualifying", "Qualifying", "Sprint", "Race"};
    return {"Qualifying", "Race"};
}

std::vector<std::string> terminal_session_labels(bool sprint_weekend) {
    // The terminal order puts Sprint before Qualifying, unlike the desktop order.
    if (sprint_weekend)
        return {"Sprint Qualifying", "Sprint", "Qualifying", "Race"};
    return {"Qualifying", "Race"};
}

bool terminal_is_sprint_type(std::string_view weekend_type) {
    return contains(weekend_type, "sprint");
}

std::optional<std::string> viewer_session_flag(std::string_view label) {
    if (label == "Qualifying")
        return "--qualifying";
    if (label == "Sprint Qualifying")
        return "--sprint-qualifying";
    if (label == "Sprint")
        return "--sprint";
    // "Race" and any unknown label get no flag, so no session flag is added.
    return std::nullopt;
}

std::vector<std::string> viewer_arguments(const ViewerRequest& request) {
    // "--viewer" always comes first; year and round are added only when they are set.
    std::vector<std::string> args = {"--viewer"};
    if (request.year) {
        args.push_back("--year");
        args.push_back(std::to_string(*request.year));
    }
    if (request.round) {
        args.push_back("--round");
        args.push_back(std::to_string(*request.round));
    }
    if (auto flag = viewer_session_flag(request.session_label))
        args.push_back(*flag);
    if (!request.visible_hud)
        args.push_back("--no-hud");
    if (request.spoiler_safe)
        args.push_back("--spoiler-safe");
    if (request.live)
        args.push_back("--live");
    return args;
}

std::filesystem::path viewer_executable() {
    if (auto chosen = env_value("TARVELLA_VIEWER_EXECUTABLE"))
        return *chosen;
    // Next comes the running program's own path from /proc/self/exe, which exists on Linux; if
    // that fails, the first recorded argument is used, then the plain name "tarvella".
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return self;
    // The list is empty if set_process_arguments was never called.
    const std::vector<std::string> args = process_arguments();
    return args.empty() ? std::filesystem::path("tarvella") : std::filesystem::path(args.front());
}

}  // namespace tarvella
