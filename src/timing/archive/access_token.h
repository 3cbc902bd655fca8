#pragma once
// The user's subscription token for the archive. Users paste it in one of
// three forms; this reads whichever was given. The token is a secret: these
// functions never print it, and their errors never quote it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvella::timing::archive {

// The bare token from a raw JWT, "Bearer <jwt>", or the URL-encoded value of
// the browser's loginSession cookie (JSON with data.subscriptionToken).
// Absent for an empty or unrecognised text.
std::optional<std::string> extract_token(std::string_view given);

// The JWT's `exp` claim (seconds since the epoch), read without verifying the
// signature; absent when the token is not a JWT or has no readable `exp`.
std::optional<std::int64_t> token_expiry(std::string_view jwt);

// "2026-10-18 14:05 UTC" for a time in seconds since the epoch.
std::string utc_date_text(std::int64_t seconds_since_epoch);

// The warning to print before downloading with this token, or absent when it
// has not expired (or carries no expiry) at `now` (seconds since the epoch).
std::optional<std::string> expired_token_warning(std::string_view token, std::int64_t now);

std::string url_decode(std::string_view text);
// base64url as in JWTs (no padding needed). Throws std::runtime_error.
std::string base64url_decode(std::string_view text);

}  // namespace tarvella::timing::archive
