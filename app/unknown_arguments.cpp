/*
 * Sorts the command line into known flags and leftovers, and builds one user line for each
 * leftover. find_unknown_arguments walks the arguments once and looks each one up with find_flag,
 * which checks the program's flags and then Qt's options; a known flag that takes a value also
 * uses up the next argument. For an unknown dash argument it first tries the 'flag=value' form,
 * then asks nearest_flag, which scores every program flag with edit_distance. describe turns each
 * entry into text and relies on the fields being set the way find_unknown_arguments sets them.
 */
#include "app/unknown_arguments.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace tarvella {

namespace {

// A flag as typed, dashes included, and whether the argument after it belongs to it.
struct KnownFlag {
    std::string_view name;
    bool takes_value;
};

// Every flag of the program, viewer, pickers and exports alike.
constexpr std::array kFlags{
    KnownFlag{"--cli", false},
    KnownFlag{"--viewer", false},
    KnownFlag{"--live", false},
    KnownFlag{"--year", true},
    KnownFlag{"--round", true},
    KnownFlag{"--sprint", false},
    KnownFlag{"--qualifying", false},
    KnownFlag{"--sprint-qualifying", false},
    KnownFlag{"--no-hud", false},
    KnownFlag{"--ready-file", true},
    KnownFlag{"--list-rounds", false},
    KnownFlag{"--list-sprints", false},
    KnownFlag{"--refresh-data", false},
    KnownFlag{"--spoiler-safe", false},
    KnownFlag{"--export-frame", false},
    KnownFlag{"--export-clip", false},
    KnownFlag{"--export-csv", false},
    KnownFlag{"--export-chart", true},
    KnownFlag{"--at", true},
    KnownFlag{"--from", true},
    KnownFlag{"--to", true},
    KnownFlag{"--speed", true},
    KnownFlag{"--size", true},
    KnownFlag{"--select", true},
    KnownFlag{"--show", true},
    KnownFlag{"--output", true},
    KnownFlag{"--help", false},
    KnownFlag{"-h", false},
};

// Qt's command-line options, which QApplication takes out of the arguments
// of the desktop picker.
constexpr std::array kQtOptions{
    KnownFlag{"-platform", true},        KnownFlag{"-platformpluginpath", true},
    KnownFlag{"-platformtheme", true},   KnownFlag{"-plugin", true},
    KnownFlag{"-qwindowgeometry", true}, KnownFlag{"-qwindowtitle", true},
    KnownFlag{"-qwindowicon", true},     KnownFlag{"-style", true},
    KnownFlag{"-stylesheet", true},      KnownFlag{"-display", true},
    KnownFlag{"-geometry", true},        KnownFlag{"-session", true},
    KnownFlag{"-reverse", false},        KnownFlag{"-widgetcount", false},
    KnownFlag{"-nograb", false},         KnownFlag{"-dograb", false},
};

// Exact match only, program flags before Qt's options; it also checks a suggestion and the text
// before '='.
const KnownFlag* find_flag(std::string_view name) {
    for (const KnownFlag& flag : kFlags)
        if (flag.name == name)
            return &flag;
    for (const KnownFlag& flag : kQtOptions)
        if (flag.name == name)
            return &flag;
    return nullptr;
}

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // d[i][j] is the edit count from the first i letters of a to the first j letters of b; row and
    // column 0 are pure deletes or inserts.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of two neighbours counts as one edit, so '--yaer' against '--year' gives 1
            // rather than 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// The program's flag nearest to `argument`, when it is close enough to be a
// slip of the keyboard: at most a third of the flag's letters wrong.
std::optional<std::string> nearest_flag(std::string_view argument) {
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    // Only the program's flags are offered, never Qt's; the strict < keeps the earliest flag in
    // kFlags when two are equally near.
    for (const KnownFlag& flag : kFlags) {
        const std::size_t distance = edit_distance(argument, flag.name);
        if (!best || distance < best_distance) {
            best = std::string(flag.name);
            best_distance = distance;
        }
    }
    // The dashes count in the distance. For '--year' (6 characters) the limit is max(2, 2) = 2;
    // for '--sprint-qualifying' (19) it is 6.
    if (best && best_distance <= std::max<std::size_t>(2, best->size() / 3))
        return best;
    return std::nullopt;
}

}  // namespace

std::vector<UnknownArgument> find_unknown_arguments(const std::vector<std::string>& args) {
    std::vector<UnknownArgument> unknown;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (const KnownFlag* flag = find_flag(argument)) {
            if (flag->takes_value)
                ++i;  // its value, whatever it looks like
            continue;
        }
        UnknownArgument entry;
        entry.argument = argument;
        const std::size_t equals = argument.find('=');
        const KnownFlag* before_equals =
            equals == std::string::npos ? nullptr
                                        : find_flag(std::string_view(argument).substr(0, equals));
        // For '--year=2023' the part before '=' is a known flag, so it is named exactly.
        // value_attached is set only when that flag takes a value, so '--cli=1' is reported as
        // 'did you mean --cli?'.
        if (argument.starts_with("-") && before_equals) {
            entry.meant = std::string(before_equals->name);
            entry.value_attached = before_equals->takes_value;
        } else if (argument.starts_with("-")) {
            entry.meant = nearest_flag(argument);
            const KnownFlag* meant = entry.meant ? find_flag(*entry.meant) : nullptr;
            // The next argument is swallowed only when it does not start with '-', so '--yaer
            // 2023' becomes one entry, while in '--yaer --round 5' the --round is still read as a
            // flag on the next pass.
            if (meant && meant->takes_value && i + 1 < args.size() && !args[i + 1].starts_with("-"))
                entry.value = args[++i];
        }
        // An argument without a dash, such as a stray value, lands here with neither meant nor
        // value.
        unknown.push_back(std::move(entry));
    }
    return unknown;
}

std::string describe(const UnknownArgument& unknown) {
    std::string text = "unknown argument '" + unknown.argument;
    if (unknown.value)
        text += " " + *unknown.value;
    text += "'";
    if (unknown.value_attached) {
        // value_attached implies meant is set. Everything after the flag and its '=' is the value:
        // '--year=2023' with '--year' (6 letters) gives substr(7) = '2023'.
        const std::string value = unknown.argument.substr(unknown.meant->size() + 1);
        text += " (write " + *unknown.meant + " " + value + ")";
    } else if (unknown.meant) {
        text += " (did you mean " + *unknown.meant + "?)";
    }
    return text;
}

}  // namespace tarvella
