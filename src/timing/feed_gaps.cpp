/*
 * Reads the feed's gap texts into FeedGap values and reduces a time-ordered run of gap samples to
 * each car's latest gap behind the leader. parse_feed_gap tries the leader's lap text first, then
 * a whole-lap gap, then plain seconds.
 */
#include "timing/feed_gaps.h"

#include <cctype>
#include <charconv>
#include <string>

namespace tarvella::timing {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Case-insensitive prefix test against an uppercase word, so "lap 12" matches "LAP".
bool starts_with_word(std::string_view s, std::string_view word) {
    if (s.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != word[i])
            return false;
    return true;
}

}  // namespace

std::optional<FeedGap> parse_feed_gap(std::string_view text) {
    std::string_view s = trimmed(text);
    if (s.empty())
        return std::nullopt;
    // Checked before the '+' is stripped, so "+1 LAP" goes on to the whole-lap branch instead.
    if (starts_with_word(s, "LAP")) {
        FeedGap leader;
        leader.Leader = true;
        return leader;
    }
    if (s.front() == '+')
        s.remove_prefix(1);
    // Whole laps: digits, optional space, then "L", "LAP" or "LAPS".
    std::size_t digits = 0;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits])))
        ++digits;
    if (digits > 0) {
        std::string_view rest = trimmed(s.substr(digits));
        if (rest == "L" || rest == "LAP" || rest == "LAPS" || rest == "l") {
            int laps = 0;
            // An out-of-range count leaves laps at 0, so it is rejected below along with "0L".
            std::from_chars(s.data(), s.data() + digits, laps);
            if (laps <= 0)
                return std::nullopt;
            FeedGap lapped;
            lapped.Laps = laps;
            return lapped;
        }
    }
    double seconds = 0;
    // The whole rest must parse: "1.234 s" fails on its leftover text, and "-1.2" parses but is
    // rejected as negative.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), seconds);
    if (error != std::errc() || end != s.data() + s.size() || seconds < 0)
        return std::nullopt;
    FeedGap gap;
    gap.Value = seconds;
    return gap;
}

std::map<std::string, FeedGap, std::less<>> final_gaps_to_leader(
    const std::vector<GapSample>& gaps) {
    std::map<std::string, FeedGap, std::less<>> last;
    for (const GapSample& sample : gaps) {
        // A leader's "LAP n" drops the car's earlier gap and a sample without a gap changes
        // nothing, so "+1.2" then "LAP 40" leaves the car out.
        if (sample.GapToLeader && !sample.GapToLeader->Leader)
            last[sample.Driver] = *sample.GapToLeader;
        else if (sample.GapToLeader)
            last.erase(sample.Driver);  // it leads now
    }
    return last;
}

}  // namespace tarvella::timing
