/*
 * Reads the claims of a subscription JWT without checking its signature and turns them into what
 * the account screens show: a TokenStatus (state, expiry, tier) measured against a caller-given
 * now, the state and notice lines, and the plan for moving a token from the settings file into a
 * keyring. claims_of decodes the payload segment, string_claim picks string claims out of it, and
 * archive::token_expiry supplies the expiry. A malformed token yields empty claims, so callers get
 * empty strings or absent values instead of exceptions.
 */
#include "timing/account_token.h"

#include <cctype>
#include <chrono>
#include <ctime>

#include <nlohmann/json.hpp>

#include "timing/archive/access_token.h"

namespace tarvella::timing {

namespace {

// The payload is the text between the first and second dot; with fewer than two dots the claims
// are empty. Parsing with exceptions off turns bad JSON into a discarded value, which is_object
// rejects, and the try catches a throw from base64url_decode.
nlohmann::json claims_of(std::string_view jwt) {
    const std::size_t first = jwt.find('.');
    const std::size_t second = jwt.find('.', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        return nlohmann::json();
    try {
        auto claims = nlohmann::json::parse(
            archive::base64url_decode(jwt.substr(first + 1, second - first - 1)), nullptr, false);
        return claims.is_object() ? claims : nlohmann::json();
    } catch (const std::exception&) {
        return nlohmann::json();
    }
}

// Returns an empty string for non-object claims, a missing claim or a non-string one, so callers
// read empty as "not named".
std::string string_claim(const nlohmann::json& claims, const char* name) {
    if (!claims.is_object())
        return {};
    const auto it = claims.find(name);
    return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// localtime_r applies the local time zone; the 40-byte buffer holds either format used here.
std::string local_text(std::int64_t seconds, const char* format) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&time, &parts);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, format, &parts);
    return buffer;
}

}  // namespace

// Example: a Subscription claim of "pREMIUM" becomes "Premium", the first character upper-cased
// and the rest lower-cased. Only when that claim is missing or empty does SubscribedProduct serve,
// with kPrefix removed only when the product starts with it (rfind at position 0).
std::string token_tier(std::string_view jwt) {
    const auto claims = claims_of(jwt);
    std::string tier = string_claim(claims, "Subscription");
    if (!tier.empty()) {
        for (std::size_t i = 0; i < tier.size(); ++i) {
            const auto c = static_cast<unsigned char>(tier[i]);
            tier[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
        }
        return tier;
    }
    std::string product = string_claim(claims, "SubscribedProduct");
    constexpr std::string_view kPrefix = "F1 TV ";
    if (product.rfind(kPrefix, 0) == 0)
        product.erase(0, kPrefix.size());
    return product;
}

std::optional<std::string> token_session_id(std::string_view jwt) {
    std::string session = string_claim(claims_of(jwt), "SessionId");
    if (session.empty())
        return std::nullopt;
    return session;
}

std::int64_t seconds_since_epoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Example with now = 1000: expiry 1000 gives expired (equal counts as past), 1000 + 86400 gives
// expiring_soon, 1000 + 86401 gives valid. An absent or empty token returns state none without
// reading any claim.
TokenStatus token_status(const std::optional<std::string>& token, std::int64_t now) {
    TokenStatus status;
    if (!token || token->empty())
        return status;
    status.expiry = archive::token_expiry(*token);
    status.tier = token_tier(*token);
    if (!status.expiry)
        status.state = TokenState::valid;
    else if (*status.expiry <= now)
        status.state = TokenState::expired;
    else if (*status.expiry - now <= kTokenWarningSeconds)
        status.state = TokenState::expiring_soon;
    else
        status.state = TokenState::valid;
    return status;
}

std::string local_date_time_text(std::int64_t seconds) {
    return local_text(seconds, "%Y-%m-%d %H:%M");
}

std::string local_date_text(std::int64_t seconds) {
    return local_text(seconds, "%Y-%m-%d");
}

// Dereferencing expiry is sound here: token_status sets expired only when an expiry exists, and
// the validity suffix below checks for it first.
std::string account_state_text(const TokenStatus& status) {
    switch (status.state) {
        case TokenState::none:
            return "Not signed in";
        case TokenState::expired:
            return "Expired on " + local_date_text(*status.expiry);
        case TokenState::valid:
        case TokenState::expiring_soon:
            break;
    }
    std::string text = "Signed in, F1 TV";
    if (!status.tier.empty())
        text += " " + status.tier;
    if (status.expiry)
        text += ", valid until " + local_date_time_text(*status.expiry);
    return text;
}

// token_status sets both of these states only when an expiry exists, so *status.expiry is present.
std::optional<std::string> token_expiry_notice(const TokenStatus& status) {
    if (status.state == TokenState::expiring_soon)
        return "The F1 TV sign-in expires at " + local_date_time_text(*status.expiry) +
               "; sign in again (Settings, \"Sign in…\") to keep real sessions loading.";
    if (status.state == TokenState::expired)
        return "The F1 TV sign-in expired on " + local_date_text(*status.expiry) +
               ": real sessions cannot be downloaded until you sign in again (Settings, "
               "\"Sign in…\").";
    return std::nullopt;
}

// Nothing moves without a keyring or a file token. Otherwise the file is always cleared; the
// keyring is written when it is empty, or when it holds a different token and the file's token
// expires strictly later. Example: keyring exp 100, file exp 200 gives a write; a file token
// without a readable exp leaves the keyring's. Identical tokens only clear the file.
TokenMove plan_token_move(bool keyring_available, const std::optional<std::string>& keyring_token,
                          const std::optional<std::string>& file_token) {
    TokenMove move;
    if (!keyring_available || !file_token)
        return move;
    move.clear_file = true;
    if (!keyring_token) {
        move.write_keyring = true;
    } else if (*keyring_token != *file_token) {
        const auto in_keyring = archive::token_expiry(*keyring_token);
        const auto in_file = archive::token_expiry(*file_token);
        move.write_keyring = in_file && (!in_keyring || *in_file > *in_keyring);
    }
    return move;
}

}  // namespace tarvella::timing
