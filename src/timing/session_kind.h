#pragma once
// The kinds of session the viewer replays, and their identifiers at the
// timing service ("R", "S", "Q", "SQ").

#include <optional>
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

constexpr std::optional<SessionKind> session_kind_from_identifier(std::string_view id) {
    for (SessionKind kind : {SessionKind::Race, SessionKind::Sprint, SessionKind::Qualifying,
                             SessionKind::SprintQualifying}) {
        if (identifier(kind) == id)
            return kind;
    }
    return std::nullopt;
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
