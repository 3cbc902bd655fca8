/*
 * Tests extracting an access token from the forms a user might paste, and reading its expiry.
 * extract_token must return the bare token from a raw value, a padded one, a Bearer header, or a
 * URL-encoded cookie JSON holding it under data.subscriptionToken. Anything else yields nothing.
 * token_expiry reads the exp claim without checking signatures. expired_token_warning reports the
 * expiry date once the given time is past it.
 */
#include "timing/archive/access_token.h"

#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "support/test_tokens.h"

namespace tarvella::timing::archive {
namespace {

TEST(AccessToken, AcceptsEveryFormUsersPaste) {
    // testing::jwt builds a token from this payload; only the payload's claims matter to these
    // checks.
    const std::string token = testing::jwt(R"({"exp":1792000000,"SubscriptionStatus":"active"})");
    const std::string cookie =
        testing::url_encode(R"({"data":{"subscriptionStatus":"active","subscriptionToken":")" +
                            token + R"("},"user":{"id":1}})");
    struct Row {
        const char* name;
        std::string given;
        std::optional<std::string> expected;
    } rows[] = {
        {"raw JWT", token, token},
        {"with spaces and newline", "  " + token + "\n", token},
        {"Bearer prefix", "Bearer " + token, token},
        {"loginSession cookie value", cookie, token},
        {"empty", "", std::nullopt},
        {"cookie without token", testing::url_encode(R"({"data":{}})"), std::nullopt},
        {"random words", "hello world", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(extract_token(row.given), row.expected);
    }
}

TEST(AccessToken, ExpiryIsReadWithoutVerifyingAndWarnedWithItsDate) {
    const std::string token = testing::jwt(R"({"exp":1792000000})");  // 2026-10-14 ...
    EXPECT_EQ(token_expiry(token), 1792000000);
    // One second before exp gives no warning, and one second after gives one.
    EXPECT_FALSE(expired_token_warning(token, 1791999999));
    const auto warning = expired_token_warning(token, 1792000001);
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("expired on " + utc_date_text(1792000000)), std::string::npos);
    // The warning must not repeat the token itself.
    EXPECT_EQ(warning->find(token), std::string::npos);
    EXPECT_EQ(utc_date_text(0), "1970-01-01 00:00 UTC");
    // A value whose payload cannot be read, or a payload with no exp claim, has no expiry.
    EXPECT_FALSE(token_expiry("not.a.jwt"));
    EXPECT_FALSE(token_expiry(testing::jwt(R"({"sub":"x"})")));
}

}  // namespace
}  // namespace tarvella::timing::archive
