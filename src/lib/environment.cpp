/*
 * Reads environment variables, treating an unset variable and an empty one alike as absent.
 */
#include "lib/environment.h"

#include <cstdlib>

namespace tarvella {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

}  // namespace tarvella
