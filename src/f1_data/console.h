#pragma once
// Progress and warning lines on standard output. Pool workers print too, so
// each line goes out whole under a lock and is flushed at once.

#include <iostream>
#include <mutex>
#include <string_view>

namespace tarvella {

inline void print_line(std::string_view line) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::cout << line << '\n' << std::flush;
}

}  // namespace tarvella
