#pragma once
// The process's own command-line arguments, recorded once by main(): Qt's
// application object and the viewer launcher need them. Flags are parsed in
// main and handed down as options, never looked up here.

#include <string>
#include <string_view>
#include <vector>

namespace tarvella {

inline std::vector<std::string>& process_arguments() {
    static std::vector<std::string> args;
    return args;
}

inline void set_process_arguments(int argc, char** argv) {
    process_arguments().assign(argv, argv + argc);
}

}  // namespace tarvella
