#pragma once
// Unsigned subscription tokens for tests: a JWT with the given claims, an
// "alg":"none" header and an empty signature. Nothing checks signatures; the
// program reads the claims only.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarvella::testing {

inline std::string base64url(const std::string& bytes) {
    static const char* const kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kDigits[(bits >> count) & 63];
        }
    }
    if (count > 0)
        out += kDigits[(bits << (6 - count)) & 63];
    return out;
}

inline std::string unsigned_jwt(const std::string& claims) {
    return base64url(R"({"alg":"none","typ":"JWT"})") + "." + base64url(claims) + ".";
}

// A token for `tier` ("PREMIUM") that expires at `expiry`, with a marker
// claim so a test can look for the token in what the program wrote.
inline std::string subscription_token(std::int64_t expiry, const std::string& tier = "PREMIUM") {
    return unsigned_jwt(R"({"iss":"F1TV","exp":)" + std::to_string(expiry) +
                        R"(,"SubscriptionStatus":"active","Subscription":")" + tier +
                        R"(","jti":"test-secret-marker"})");
}

// Percent-encoding as a browser writes a cookie's value.
inline std::string url_encode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

}  // namespace tarvella::testing
