#pragma once
// Arguments the command line does not know. The viewer and the pickers ignore
// them, but say so once each, naming the flag the user most likely meant, so
// a typo such as `--yaer 2023` or `--year=2023` is not silently dropped.
// Pure: reads nothing but the arguments it is given.

#include <optional>
#include <string>
#include <vector>

namespace tarvella {

struct UnknownArgument {
    std::string argument;              // as given
    std::optional<std::string> meant;  // the nearest known flag, when one is close
    bool value_attached = false;       // "--flag=value": the flag is known, the '=' is not
    // The argument after a misspelt flag whose meant flag takes a value
    // (`--yaer 2023`): ignored with it rather than reported on its own.
    std::optional<std::string> value;
};

// Every argument that is neither a known flag nor the value after a flag that
// takes one, in order. Qt's own single-dash options (`-platform offscreen`,
// `-style fusion`, ...) are known: the desktop picker hands them to Qt.
std::vector<UnknownArgument> find_unknown_arguments(const std::vector<std::string>& args);

// One line for the user, e.g. "unknown argument '--yaer' (did you mean
// --year?)" or "unknown argument '--year=2023' (write --year 2023)".
std::string describe(const UnknownArgument& unknown);

}  // namespace tarvella
