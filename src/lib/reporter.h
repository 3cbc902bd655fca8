#pragma once
// Where progress and warning lines go. Libraries never print themselves: they
// take a Reporter, and an empty one stands for standard output.

#include <functional>
#include <string_view>

namespace tarvella {

// Receives one whole line per call, without its newline. Pool workers report
// too, so a Reporter must accept calls from several threads at once.
using Reporter = std::function<void(std::string_view line)>;

// Writes the line and a newline to standard output under a lock, flushed at
// once, so lines of concurrent workers never interleave.
void print_line(std::string_view line);

// The line to `report`, or to standard output when `report` is empty.
inline void report_line(const Reporter& report, std::string_view line) {
    if (report)
        report(line);
    else
        print_line(line);
}

// Writes the line and a newline to the error stream under a lock, flushed.
void print_error_line(std::string_view line);

// For diagnostics that belong on the error stream: the line to `report`, or
// to the error stream when `report` is empty.
inline void report_error_line(const Reporter& report, std::string_view line) {
    if (report)
        report(line);
    else
        print_error_line(line);
}

}  // namespace tarvella
