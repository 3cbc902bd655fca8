#pragma once
// The race window's charts by kind, with their command-line names and tab
// titles. Header-only, so the command-line parser knows the names without
// linking the chart code. No Qt.

#include <array>
#include <optional>
#include <string_view>

namespace tarvella::charts {

enum class ChartKind { RaceTrace, Positions, LapTimes, Strategy, Gap, Comparison };

struct ChartInfo {
    ChartKind kind;
    std::string_view name;   // on the command line
    std::string_view title;  // on the chart view's tab
};

// In the order of the chart view's tabs.
inline constexpr std::array<ChartInfo, 6> CHARTS{{
    {ChartKind::RaceTrace, "race-trace", "Race trace"},
    {ChartKind::Positions, "positions", "Positions"},
    {ChartKind::LapTimes, "lap-times", "Lap times"},
    {ChartKind::Strategy, "strategy", "Tyre strategy"},
    {ChartKind::Gap, "gap", "Gap"},
    {ChartKind::Comparison, "comparison", "Lap comparison"},
}};

constexpr std::string_view chart_name(ChartKind kind) {
    for (const ChartInfo& info : CHARTS) {
        if (info.kind == kind)
            return info.name;
    }
    return {};
}

constexpr std::optional<ChartKind> chart_from_name(std::string_view name) {
    for (const ChartInfo& info : CHARTS) {
        if (info.name == name)
            return info.kind;
    }
    return std::nullopt;
}

constexpr std::string_view chart_title(ChartKind kind) {
    for (const ChartInfo& info : CHARTS) {
        if (info.kind == kind)
            return info.title;
    }
    return {};
}

}  // namespace tarvella::charts
