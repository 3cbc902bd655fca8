#pragma once
// Renewing the user's F1 TV token before it expires. The account service
// hands out a fresh token (valid about four days) for the sign-in session the
// current one names in its `SessionId` claim, for as long as that session
// lasts (about 30 days); after that the user signs in again.
//
// The call needs the account service's web API key and system id. The
// program has none built in: both come from the settings, and renewal stays
// off until the user sets them.
//
// Tokens are secrets: no message made here quotes the token or its session.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/reporter.h"

namespace tarvella::net {
class HttpClient;
}

namespace tarvella::timing {

class TokenStore;

struct RenewalSettings {
    std::string url;  // the account service's RetrieveSubscriber address
    std::string api_key;
    std::string system_id;

    bool configured() const { return !url.empty() && !api_key.empty() && !system_id.empty(); }
};

// Whether `token` should be renewed at `now` (seconds since the epoch): it
// expires within a day or has expired, and the sign-in session it names has
// not ended. A token without a readable expiry or session is never renewed.
bool renewal_due(std::string_view token, std::int64_t now);

enum class RenewalResult { renewed, sign_in_again, failed };

struct RenewalOutcome {
    RenewalResult result = RenewalResult::failed;
    std::string token;    // the new bare token, when renewed
    std::string message;  // for the user; never quotes a token
};

// Asks the account service for a new token. A 401 or 403 means the sign-in
// session is over (sign in again); any other failure, or an answer without a
// token that is still valid at `now`, leaves the current token as it is.
RenewalOutcome renew_token(const net::HttpClient& http, const RenewalSettings& settings,
                           std::string_view token, std::int64_t now);

// The stored token when it is due for renewal: absent when renewal is not
// configured, the token came from the environment (the user's for one run,
// never stored), or it is not due.
std::optional<std::string> token_to_renew(const TokenStore& store, const RenewalSettings& settings,
                                          std::int64_t now);

// Keeps a renewed token in the store and reports the outcome's line.
void apply_renewal(TokenStore& store, const RenewalOutcome& outcome, const Reporter& report);

// token_to_renew, renew_token and apply_renewal in one call, for start-up.
std::optional<RenewalOutcome> renew_stored_token_if_due(TokenStore& store,
                                                        const RenewalSettings& settings,
                                                        const net::HttpClient& http,
                                                        std::int64_t now, const Reporter& report);

}  // namespace tarvella::timing
