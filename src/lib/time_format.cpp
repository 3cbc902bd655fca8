/*
 * Reads the timing service's duration texts into seconds and writes seconds back as minutes,
 * seconds and milliseconds. parse_time_string cuts the text down to its time part, splits it at
 * colons and dots, picks hours, minutes, seconds and fraction by the number of parts, reads each
 * as a whole number and rounds the sum through round3. format_time rounds the same way before
 * splitting into minutes and seconds. A text that cannot be read gives an absent result and a line
 * to the Reporter rather than an exception.
 */
#include "lib/time_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvella {

namespace {

// Rounds to 3 decimals the way the decimal text does: the exact binary value
// is rounded once (ties to even), so 86.1235 stays what the text shows.
double round3(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    // Reading the printed text back gives the double nearest to the three-decimal text, so later
    // formatting shows the same digits.
    return std::strtod(buf, nullptr);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// A whole number with an optional sign and surrounding white space.
long long read_whole_number(std::string_view part) {
    std::string_view s = trim(part);
    // The message quotes the untrimmed input, so it shows exactly what the caller passed.
    const std::string quoted = "'" + std::string(part) + "'";
    // from_chars takes a leading minus but not a plus, so a plus is stripped here; emptying the
    // text after "+-" makes it fail below.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-')
            s = {};  // "+-5" is no number
    }
    long long value = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    // A partial read such as "12a" leaves ptr short of end, and an empty text fails as well; both
    // count as not a whole number.
    if (s.empty() || ptr != end || ec == std::errc::invalid_argument) {
        throw std::invalid_argument("not a whole number: " + quoted);
    }
    // A value too large for long long gets its own exception type, which parse_time_string catches
    // like the others.
    if (ec == std::errc::result_out_of_range) {
        throw std::out_of_range("number out of range: " + quoted);
    }
    return value;
}

std::vector<std::string_view> split_at_colons_and_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one step past the end so the last part is pushed too; neighbouring separators
    // give empty parts, e.g. "1::2" gives "1", "", "2", and the empty part later fails as a
    // number.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ':' || s[i] == '.') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

std::optional<double> parse_time_string(std::string_view text, const Reporter& report) {
    std::string_view s = text;
    // With "days", everything up to the second space is cut, so "0 days 00:01:26.123000" leaves
    // "00:01:26.123000"; the day count is not read.
    if (s.find("days") != std::string_view::npos) {
        // "0 days 00:01:26.123000": what follows the second space.
        for (int cut = 0; cut < 2; ++cut) {
            const auto space = s.find(' ');
            if (space == std::string_view::npos)
                break;
            s.remove_prefix(space + 1);
        }
    } else {
        // Without "days", only the text before the first space is kept; with no space, substr to
        // npos keeps all of it.
        s = s.substr(0, s.find(' '));
    }
    s = trim(s);
    if (s.empty()) {
        report_line(report, "2parse_time_string output: None");
        return std::nullopt;
    }

    const auto parts = split_at_colons_and_dots(s);
    std::string_view hours = "0", minutes, seconds;
    std::optional<std::string_view> fraction;  // absent: no fraction part
    // Four parts are hours, minutes, seconds and fraction: "00:01:26.123000" gives 0, 1, 26 and
    // 123000, that is 86.123 seconds; one part, or five or more, is refused.
    switch (parts.size()) {
        case 4:
            hours = parts[0];
            minutes = parts[1];
            seconds = parts[2];
            fraction = parts[3];
            break;
        case 3:
            // "01:26.123" (minutes, seconds, fraction) against "01:26:30"
            // (hours, minutes, seconds): a third part of two characters is seconds.
            if (parts[2].size() > 2) {
                minutes = parts[0];
                seconds = parts[1];
                fraction = parts[2];
            } else {
                hours = parts[0];
                minutes = parts[1];
                seconds = parts[2];
            }
            break;
        // "01:26" reads as 1 minute and 26 seconds, giving 86.
        case 2:
            minutes = parts[0];
            seconds = parts[1];
            break;
        default:
            report_line(report, "3parse_time_string output: None");
            return std::nullopt;
    }

    try {
        const long long h = read_whole_number(hours);
        const long long m = read_whole_number(minutes);
        const long long sec = read_whole_number(seconds);
        long long micro = 0;
        if (fraction) {
            // The fraction is cut or padded to six digits, so it counts microseconds: "123"
            // becomes "123000" (0.123 s), and "1234567" keeps "123456".
            std::string digits(fraction->substr(0, 6));
            digits.resize(6, '0');
            micro = read_whole_number(digits);
        }
        const double total = static_cast<double>(h) * 3600.0 + static_cast<double>(m) * 60.0 +
                             static_cast<double>(sec) + static_cast<double>(micro) / 1'000'000.0;
        return round3(total);
    } catch (const std::exception& e) {
        report_line(report, std::string("Exception in parse_time_string: ") + e.what());
        report_line(report, "4parse_time_string output: None");
        return std::nullopt;
    }
}

std::string format_time(std::optional<double> seconds) {
    // NaN and infinity have no lap-time text either.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return "N/A";
    const double s = *seconds;
    char buf[96];
    // Below 1e12 seconds the value is split via whole milliseconds in integer arithmetic; larger
    // values are split in floating point with floor and fmod.
    if (s < 1e12) {
        // Round to whole milliseconds before splitting, so 119.9999 becomes
        // 02:00.000 and never 01:60.000.
        const double rounded = round3(s);
        // E.g. 86.123 gives 86123 ms: 86123 / 60000 is 1 minute, and 26123 ms is left, printed as
        // 01:26.123.
        const auto ms = static_cast<long long>(std::llround(rounded * 1000.0));
        // %06.3f pads seconds to six characters, so 5.5 s prints as 05.500; the minutes take at
        // least two digits and grow past 99.
        std::snprintf(buf, sizeof buf, "%02lld:%06.3f", ms / 60000,
                      static_cast<double>(ms % 60000) / 1000.0);
    } else {
        std::snprintf(buf, sizeof buf, "%02.0f:%06.3f", std::floor(s / 60.0), std::fmod(s, 60.0));
    }
    return buf;
}

}  // namespace tarvella
