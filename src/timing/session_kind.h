#pragma once
// The kinds of session the viewer replays. Code passes SessionKind; the
// identifier texts ("R", "S", "Q", "SQ") are only for what needs a text:
// file names, messages, the demo's seeds.

#include <string_view>

namespace tarvella {

enum class SessionKind { Race, Sprint, Qualifying, SprintQualifying };

constexpr std::string_view identifier(SessionKind kind) {
    switch (kind) {
        case SessionKind::Sprint:
            return "S";
        case SessionKind::Qualifying:
            return "Q";
        case SessionKind::SprintQualifying:
            return "SQ";
        case SessionKind::Race:
            break;
    }
    return "R";
}

// The session's name as the pickers label it: "Race", "Sprint",
// "Qualifying", "Sprint Qualifying".
constexpr std::string_view session_label(SessionKind kind) {
    switch (kind) {
        case SessionKind::Sprint:
            return "Sprint";
        case SessionKind::Qualifying:
            return "Qualifying";
        case SessionKind::SprintQualifying:
            return "Sprint Qualifying";
        case SessionKind::Race:
            break;
    }
    return "Race";
}

// The session a picker's label names; the race for any other text.
constexpr SessionKind session_kind_of_label(std::string_view label) {
    for (SessionKind kind :
         {SessionKind::Sprint, SessionKind::Qualifying, SessionKind::SprintQualifying}) {
        if (session_label(kind) == label)
            return kind;
    }
    return SessionKind::Race;
}

// The session in words, for messages ("... has no sprint"): "race",
// "sprint", "qualifying", "sprint qualifying".
constexpr std::string_view session_words(SessionKind kind) {
    switch (kind) {
        case SessionKind::Sprint:
            return "sprint";
        case SessionKind::Qualifying:
            return "qualifying";
        case SessionKind::SprintQualifying:
            return "sprint qualifying";
        case SessionKind::Race:
            break;
    }
    return "race";
}

// Qualifying and sprint qualifying open the lap viewer; the others the race window.
constexpr bool is_qualifying(SessionKind kind) {
    return kind == SessionKind::Qualifying || kind == SessionKind::SprintQualifying;
}

}  // namespace tarvella
