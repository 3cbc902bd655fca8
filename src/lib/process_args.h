#pragma once
// The process's own command-line arguments, recorded once by main() so that
// modules can look for process-wide flags such as --refresh-data.

#include <algorithm>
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

// True when `flag` is one of the process's arguments (whole-argument match).
inline bool has_process_flag(std::string_view flag) {
    const auto& args = process_arguments();
    return std::find(args.begin(), args.end(), flag) != args.end();
}

}  // namespace tarvella
