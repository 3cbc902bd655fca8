#pragma once
// The process's environment, read in one way everywhere: a variable that is
// unset or empty counts as absent.

#include <optional>
#include <string>

namespace tarvella {

// The variable's value; absent when it is unset or empty.
std::optional<std::string> env_value(const char* name);

}  // namespace tarvella
