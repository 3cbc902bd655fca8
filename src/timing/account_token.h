#pragma once
// What the user's F1 TV subscription token says about the account, for the
// account section, the pickers and the viewer's start-up: its state (signed
// in, expiring within a day, expired), the tier and the texts shown for it.
// Also the choice of where a token found in the settings file goes when a
// keyring is there. Claims are read without verifying the signature: the
// server verifies, this only tells the user what the token claims.
//
// The token is a secret: no text made here quotes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvella::timing {

// A token whose expiry is this close gets a line asking to sign in again.
inline constexpr std::int64_t kTokenWarningSeconds = 24 * 3600;

enum class TokenState { none, valid, expiring_soon, expired };

struct TokenStatus {
    TokenState state = TokenState::none;
    std::optional<std::int64_t> expiry;  // seconds since the epoch
    std::string tier;                    // "Premium"; empty when the token names none
};

// The system clock in seconds since the epoch: the `now` every state here
// is measured against.
std::int64_t seconds_since_epoch();

// The status of a bare token at `now` (seconds since the epoch). A token
// without a readable expiry counts as valid: the server is the judge.
TokenStatus token_status(const std::optional<std::string>& token, std::int64_t now);

// The tier from the `Subscription` claim ("PREMIUM" -> "Premium"), else the
// `SubscribedProduct` claim without its "F1 TV " prefix; empty when neither.
std::string token_tier(std::string_view jwt);

// The `SessionId` claim: the sign-in session (itself a JWT) the token was
// issued for; absent when the token names none.
std::optional<std::string> token_session_id(std::string_view jwt);

// "2026-10-18 16:05" / "2026-10-18" in the local time zone (TZ).
std::string local_date_time_text(std::int64_t seconds_since_epoch);
std::string local_date_text(std::int64_t seconds_since_epoch);

// The account section's state line: "Not signed in", "Signed in, F1 TV
// Premium, valid until 2026-10-18 16:05", "Expired on 2026-10-18".
std::string account_state_text(const TokenStatus& status);

// The line shown at start-up and in the pickers when the token expires within
// a day or has expired; absent otherwise.
std::optional<std::string> token_expiry_notice(const TokenStatus& status);

// Where the token lives after a save, given where tokens are now.
struct TokenMove {
    bool write_keyring = false;  // put the file's token into the keyring
    bool clear_file = false;     // remove the token from the settings file
};
// `keyring_token` / `file_token`: bare tokens found there. With a keyring,
// the file never keeps a token; when both hold one, the one that expires
// later stays (a hand-edited file may be the newer).
TokenMove plan_token_move(bool keyring_available, const std::optional<std::string>& keyring_token,
                          const std::optional<std::string>& file_token);

}  // namespace tarvella::timing
