/*
 * Turns whatever text a user pasted into a bare token, and reads that token's expiry.
 * extract_token trims the text, drops a "Bearer " or "bearer " prefix, accepts JWT-shaped text as
 * it is, and otherwise treats text starting with '{' or containing '%' as a cookie value:
 * url_decode, parse the JSON, take data.subscriptionToken. token_expiry reads the payload's exp
 * claim, which expired_token_warning compares with now and formats through utc_date_text.
 */
#include "timing/archive/access_token.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "timing/archive/stream_format.h"

namespace tarvella::timing::archive {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// JWT-shaped means exactly two dots and only letters, digits, '-', '_', '.' and '='; nothing is
// decoded, so a token with a broken payload still passes.
bool looks_like_jwt(std::string_view text) {
    if (std::count(text.begin(), text.end(), '.') != 2)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
               c == '=';
    });
}

// Each failing step gives absent: bad JSON, no data object, no string subscriptionToken, or a
// value that is blank once trimmed.
std::optional<std::string> token_from_cookie(std::string_view cookie) {
    const std::string decoded = url_decode(cookie);
    const auto json = nlohmann::json::parse(decoded, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto data = json.find("data");
    if (data == json.end() || !data->is_object())
        return std::nullopt;
    const auto token = data->find("subscriptionToken");
    if (token == data->end() || !token->is_string())
        return std::nullopt;
    const std::string value = std::string(trim(token->get<std::string>()));
    return value.empty() ? std::nullopt : std::optional(value);
}

}  // namespace

// A '%' followed by two hex digits becomes that byte, '+' becomes a space, and everything else is
// copied, including a '%' without two hex digits after it. Example: "a%20b+c" gives "a b c", and
// "100%" stays "100%".
std::string url_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else if (text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Maps the URL-safe alphabet ('-' and '_') onto the standard one ('+' and '/') and leaves the rest
// to base64_decode.
std::string base64url_decode(std::string_view text) {
    std::string standard(text);
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    return base64_decode(standard);
}

std::optional<std::string> extract_token(std::string_view given) {
    given = trim(given);
    if (given.empty())
        return std::nullopt;
    // size > 7 means something must follow the prefix; only these two spellings are recognised.
    if (given.size() > 7 && (given.substr(0, 7) == "Bearer " || given.substr(0, 7) == "bearer "))
        given = trim(given.substr(7));
    // The JWT check runs first, so a bare token, which holds neither '{' nor '%', never goes
    // through url_decode.
    if (looks_like_jwt(given))
        return std::string(given);
    if (given.front() == '{' || given.find('%') != std::string_view::npos)
        return token_from_cookie(given);
    return std::nullopt;
}

// Same split as the account code: the payload is the middle segment. Only a JSON number counts as
// exp; a string exp gives absent.
std::optional<std::int64_t> token_expiry(std::string_view jwt) {
    const std::size_t first = jwt.find('.');
    const std::size_t second = jwt.find('.', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        return std::nullopt;
    try {
        const auto claims = nlohmann::json::parse(
            base64url_decode(jwt.substr(first + 1, second - first - 1)), nullptr, false);
        if (!claims.is_object())
            return std::nullopt;
        const auto exp = claims.find("exp");
        if (exp == claims.end() || !exp->is_number())
            return std::nullopt;
        return exp->get<std::int64_t>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// gmtime_r, so the text is UTC whatever the local time zone is.
std::string utc_date_text(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &parts);
    return buffer;
}

// An expiry equal to now already counts as expired: only a later expiry or none gives absent.
// Example: now 500 and exp 500 produce the warning.
std::optional<std::string> expired_token_warning(std::string_view token, std::int64_t now) {
    const auto expiry = token_expiry(token);
    if (!expiry || *expiry > now)
        return std::nullopt;
    return "Warning: the archive token expired on " + utc_date_text(*expiry) +
           "; downloads will likely be refused (401). Sign in again (Settings, \"Sign in…\") or "
           "give a new token in TARVELLA_ARCHIVE_TOKEN.";
}

}  // namespace tarvella::timing::archive
