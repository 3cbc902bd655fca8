/*
 * Pins down, case by case, which time texts parse_time_string accepts, the seconds each gives, and
 * what it prints to standard output when it rejects one. It also checks how format_time renders
 * lap times, and the last test ties the two together by reading formatted texts back through the
 * parser.
 */
#include "lib/time_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

using tarvella::format_time;
using tarvella::parse_time_string;

// One parse expectation: seconds is empty when the text must be rejected, and printed is the exact
// standard output expected, which is empty for accepted texts.
struct ParseCase {
    const char* name;
    std::string text;
    std::optional<double> seconds;
    std::string printed;
};

TEST(ParseTimeString, AcceptedAndRejectedForms) {
    // A two-digit third part makes the text hours, minutes and seconds, so 01:26:30 gives 3600 +
    // 1560 + 30 = 5190. A three-digit fraction reads as milliseconds, so 01:26.500 gives 86.5.
    const ParseCase cases[] = {
        {"service duration text", "0 days 00:01:26.123000", 86.123, ""},
        {"four parts", "00:01:26:123000", 86.123, ""},
        {"hours minutes seconds fraction", "00:01:26.123000", 86.123, ""},
        {"minutes seconds fraction", "01:26.123", 86.123, ""},
        {"minutes seconds", "01:26", 86.0, ""},
        {"two-digit third part is seconds", "01:26:30", 5190.0, ""},
        {"two-character fraction counts as seconds", "01:26.12", 5172.0, ""},
        {"short fraction padded", "00:01:26.5", 86.5, ""},
        {"one-character third part is seconds", "01:26.5", 5165.0, ""},
        {"short fraction of three", "01:26.500", 86.5, ""},
        {"fraction longer than six digits", "00:01:26.1234567", 86.123, ""},
        {"rounded to milliseconds", "0 days 00:01:26.123600", 86.124, ""},
        {"days count ignored", "1 days 00:00:01.000000", 1.0, ""},
        {"text after a space dropped", "01:26.123 extra", 86.123, ""},
        {"no separators", "abc", std::nullopt, "3parse_time_string output: None\n"},
        {"five parts", "1:2:3:4:5", std::nullopt, "3parse_time_string output: None\n"},
        {"empty", "", std::nullopt, "2parse_time_string output: None\n"},
        {"leading space", " 01:26.123", std::nullopt, "2parse_time_string output: None\n"},
        {"days with nothing after", "0 days ", std::nullopt, "2parse_time_string output: None\n"},
        {"letters in minutes", "ab:26.123", std::nullopt,
         "Exception in parse_time_string: not a whole number: 'ab'\n"
         "4parse_time_string output: None\n"},
        {"empty seconds", "01:", std::nullopt,
         "Exception in parse_time_string: not a whole number: ''\n"
         "4parse_time_string output: None\n"},
        {"letters in fraction", "01:26.12x", std::nullopt,
         "Exception in parse_time_string: not a whole number: '12x000'\n"
         "4parse_time_string output: None\n"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        // Capture starts just before the call and ends right after it, so printed holds only what
        // parsing this one text wrote.
        const std::optional<double> got = parse_time_string(c.text);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.seconds) << "text: '" << c.text << "'";
        EXPECT_EQ(printed, c.printed);
    }
}

TEST(FormatTime, LapTimeTexts) {
    struct Case {
        const char* name;
        std::optional<double> seconds;
        const char* text;
    };
    // Minutes are not folded into hours, so 3725 s gives 62:05.000. Absent, negative, NaN and
    // infinite values all give N/A.
    const Case cases[] = {
        {"lap time", 86.123, "01:26.123"},
        {"under a minute", 5.5, "00:05.500"},
        {"minutes beyond an hour", 3725.0, "62:05.000"},
        {"zero", 0.0, "00:00.000"},
        {"absent", std::nullopt, "N/A"},
        {"negative", -0.001, "N/A"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "N/A"},
        {"infinite", std::numeric_limits<double>::infinity(), "N/A"},
        {"rounds up into the next minute", 119.9999, "02:00.000"},
        {"three-digit minutes", 6000.25, "100:00.250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_time(c.seconds), c.text);
    }
}

TEST(FormatTime, ReadsBackThroughParseTimeString) {
    // Each value has at most millisecond precision, and the MM:SS.mmm text parses back as minutes,
    // seconds and fraction, so exact equality holds: 754.5 formats as 12:34.500 and reads back as
    // 12*60 + 34 + 0.5.
    for (double seconds : {0.0, 59.999, 86.123, 754.5, 3725.0}) {
        EXPECT_EQ(parse_time_string(format_time(seconds)), seconds);
    }
}

}  // namespace
