// Renewing the F1 TV token: when it is due, the request the account service
// gets, what each answer leads to, and that the token is kept (or left as it
// was) without ever being quoted. The service is a loopback stand-in.
#include "timing/token_renewal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "archive_fixtures.h"
#include "lib/settings.h"
#include "net/http_client.h"
#include "support/loopback_server.h"
#include "timing/token_store.h"

namespace tarvella::timing {
namespace {

namespace fs = std::filesystem;

// A fixed clock in Unix seconds, passed to renewal_due and renew_token in place of the real time,
// so each row's due or not-due outcome never changes.
constexpr std::int64_t kNow = 1792000000;
constexpr std::int64_t kDay = 86400;

// A token whose "exp" marks when the sign-in session ends; token_with embeds it as the SessionId
// claim.
std::string session_until(std::int64_t end) {
    return testing::jwt(R"({"aud":"ascendon.tv","exp":)" + std::to_string(end) + "}");
}

// An account token expiring at `expiry`. Its fixed "jti" marker is what the tests search messages
// and report lines for, to prove the token is never quoted. With no session, the SessionId claim
// is left out entirely.
std::string token_with(std::int64_t expiry, const std::optional<std::string>& session) {
    std::string claims = R"({"exp":)" + std::to_string(expiry) + R"(,"jti":"renewal-marker")";
    if (session)
        claims += R"(,"SessionId":")" + *session + "\"";
    return testing::jwt(claims + "}");
}

// The table shows that renewal is due only when the token expires within a day of kNow, or has
// already expired, and its SessionId claim holds a session that has not yet ended. For example, a
// token with 3600 s left is due, but not if its session ended at kNow - 1. A token with three days
// left is not due. Text that is not a token gives false rather than failing.
TEST(TokenRenewal, DueInTheLastDayWhileTheSignInSessionLasts) {
    const std::string session = session_until(kNow + 20 * kDay);
    struct Row {
        const char* name;
        std::string token;
        bool due;
    } rows[] = {
        {"three days left", token_with(kNow + 3 * kDay, session), false},
        {"an hour left", token_with(kNow + 3600, session), true},
        {"expired", token_with(kNow - 60, session), true},
        {"session over", token_with(kNow + 3600, session_until(kNow - 1)), false},
        {"no session claim", token_with(kNow + 3600, std::nullopt), false},
        {"not a token", "plain words", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(renewal_due(row.token, kNow), row.due);
    }
}

// The loopback server answers every POST /renew with whatever status_ and body_ the test last set,
// and records each request it receives.
class TokenRenewalService : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.server().Post("/renew",
                              [this](const httplib::Request& request, httplib::Response& response) {
                                  // The handler runs on the server's thread while the test reads
                                  // requests_, so both sides take mutex_.
                                  const std::lock_guard lock(mutex_);
                                  requests_.push_back(request);
                                  response.status = status_;
                                  response.set_content(body_, "application/json");
                              });
        // The server's base URL is only known once server_ exists, so the url is filled in here
        // rather than in the member initializer.
        settings_.url = server_.base_url() + "/renew";
    }
    void TearDown() override { fs::remove_all(file_.parent_path()); }

    // Passing kNow means the expiry check on the returned token uses the same fixed clock.
    RenewalOutcome renew(const std::string& token) {
        return renew_token(net::HttpClient(), settings_, token, kNow);
    }
    std::size_t request_count() {
        const std::lock_guard lock(mutex_);
        return requests_.size();
    }

    testing::LoopbackServer server_;
    std::mutex mutex_;
    std::vector<httplib::Request> requests_;
    int status_ = 200;
    std::string body_;
    // The api_key and system_id are the values the first test expects to find in the request
    // headers. An empty api_key turns renewal off, as the third test shows.
    RenewalSettings settings_{.url = "", .api_key = "key-from-settings", .system_id = "system-7"};
    const std::string session_ = session_until(kNow + 20 * kDay);
    // old_ has an hour left, so it is due for renewal. fresh_ has four days left, so it is not.
    // Both carry the same live session.
    const std::string old_ = token_with(kNow + 3600, session_);
    const std::string fresh_ = token_with(kNow + 4 * kDay, session_);
    fs::path file_ =
        fs::current_path() / ("renewal-" + std::to_string(::getpid())) / "settings.json";
};

TEST_F(TokenRenewalService, SendsTheSessionAndKeysAndReadsTheNewToken) {
    body_ = R"({"data":{"subscriptionToken":")" + fresh_ + R"("}})";
    const RenewalOutcome outcome = renew(old_);
    ASSERT_EQ(outcome.result, RenewalResult::renewed) << outcome.message;
    EXPECT_EQ(outcome.token, fresh_);
    ASSERT_EQ(request_count(), 1u);
    const httplib::Request& request = requests_.front();
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(request.get_header_value("apikey"), "key-from-settings");
    EXPECT_EQ(request.get_header_value("CD-SystemId"), "system-7");
    // The session header carries the SessionId claim's own value, which is the session token, not
    // the account token being renewed.
    EXPECT_EQ(request.get_header_value("cd-sessionid"), session_);
    EXPECT_EQ(request.get_header_value("orderSubmitted"), "true");
    EXPECT_EQ(outcome.message.find("renewal-marker"), std::string::npos);
}

// One server serves every row, and each row resets status_ and body_ before calling, so the rows
// run one after another.
TEST_F(TokenRenewalService, EachAnswerLeadsToItsOutcomeWithoutQuotingATokenOrSession) {
    const std::string expired = token_with(kNow - 5, session_);
    struct Row {
        const char* name;
        int status;
        std::string body;
        RenewalResult result;
        std::string words;
    } rows[] = {
        {"refused", 401, "{}", RenewalResult::sign_in_again, "sign in again"},
        {"forbidden", 403, "{}", RenewalResult::sign_in_again, "sign in again"},
        {"server fault", 500, "{}", RenewalResult::failed, "HTTP 500"},
        {"no token in the answer", 200, R"({"data":{}})", RenewalResult::failed, "holds no token"},
        {"not JSON", 200, "<html>", RenewalResult::failed, "holds no token"},
        {"an expired token", 200, R"({"data":{"subscriptionToken":")" + expired + R"("}})",
         RenewalResult::failed, "already expired"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        status_ = row.status;
        body_ = row.body;
        const RenewalOutcome outcome = renew(old_);
        EXPECT_EQ(outcome.result, row.result);
        // Whatever the failure, no token is handed back.
        EXPECT_TRUE(outcome.token.empty());
        EXPECT_NE(outcome.message.find(row.words), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.message.find("renewal-marker"), std::string::npos);
        EXPECT_EQ(outcome.message.find(session_), std::string::npos);
    }
}

TEST_F(TokenRenewalService, KeepsTheRenewedTokenOnlyWhenConfiguredDueAndStored) {
    body_ = R"({"data":{"subscriptionToken":")" + fresh_ + R"("}})";
    SettingsManager settings(file_);
    // With no keyring given, the store keeps the token in the settings file at file_.
    TokenStore store(settings, nullptr);
    std::vector<std::string> lines;
    const Reporter report = [&lines](std::string_view line) { lines.emplace_back(line); };
    // keep gives a false value when it succeeds, as asserted here and for sign_out in the store
    // tests.
    ASSERT_FALSE(store.keep(old_));

    // Without the service's keys renewal stays off.
    RenewalSettings unset = settings_;
    unset.api_key.clear();
    EXPECT_FALSE(renew_stored_token_if_due(store, unset, net::HttpClient(), kNow, report));
    // A token given in the environment is the user's for this run.
    ::setenv("TARVELLA_ARCHIVE_TOKEN", token_with(kNow + 60, session_).c_str(), 1);
    // The environment token is due (60 s left), yet it is not renewed.
    EXPECT_FALSE(renew_stored_token_if_due(store, settings_, net::HttpClient(), kNow, report));
    ::unsetenv("TARVELLA_ARCHIVE_TOKEN");
    // Neither refusal above reached the service.
    EXPECT_EQ(request_count(), 0u);

    // A failed renewal leaves the stored token.
    status_ = 503;
    auto outcome = renew_stored_token_if_due(store, settings_, net::HttpClient(), kNow, report);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, RenewalResult::failed);
    EXPECT_EQ(store.stored(), old_);

    status_ = 200;
    outcome = renew_stored_token_if_due(store, settings_, net::HttpClient(), kNow, report);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, RenewalResult::renewed);
    EXPECT_EQ(store.stored(), fresh_);
    // Fresh for days: not due again.
    EXPECT_FALSE(renew_stored_token_if_due(store, settings_, net::HttpClient(), kNow, report));
    // Two requests were made: the failed call and the renewed one. The last call found fresh_ not
    // due and sent nothing.
    EXPECT_EQ(request_count(), 2u);

    // The report must have said something, so the loop below checks real lines.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("renewal-marker"), std::string::npos) << line;
}

}  // namespace
}  // namespace tarvella::timing
