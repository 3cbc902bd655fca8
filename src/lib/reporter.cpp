/*
 * Each printer locks its own static mutex, so lines on one stream stay whole, but the two streams
 * are not ordered against each other.
 */
#include "lib/reporter.h"

#include <iostream>
#include <mutex>

namespace tarvella {

void print_line(std::string_view line) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::cout << line << '\n' << std::flush;
}

void print_error_line(std::string_view line) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::cerr << line << '\n' << std::flush;
}

}  // namespace tarvella
