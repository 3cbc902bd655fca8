#pragma once
// The benchmarks' reading of their own memory: a field of /proc/self/status.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tarvella::bench {

// A field of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 when absent.
inline double status_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::strtod(line.c_str() + n + 1, nullptr) / 1024.0;
    }
    return 0;
}

}  // namespace tarvella::bench
