/*
 * Renews the stored archive subscription token before it expires by posting its sign-in session id
 * to the account service. renew_stored_token_if_due chains the steps. token_to_renew picks the
 * stored token only when it is the one in use and renewal_due finds it near expiry with a live
 * session. renew_token sends the request and classifies the answer, and apply_renewal keeps a
 * renewed token in the TokenStore and reports the outcome.
 */
#include "timing/token_renewal.h"

#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "timing/account_token.h"
#include "timing/archive/access_token.h"
#include "timing/token_store.h"

namespace tarvella::timing {

namespace {

// Appended to the message when the service refuses the session outright.
constexpr std::string_view kSignInAgain = "sign in again (Settings, \"Sign in…\")";

// A failed outcome carries no token, and its message says the current token stays in use.
RenewalOutcome failed(std::string reason) {
    return {RenewalResult::failed,
            {},
            "The F1 TV sign-in could not be renewed (" + reason +
                "); the current one is used until it expires."};
}

// The new token in the service's answer ({"data":{"subscriptionToken":...}}).
std::optional<std::string> token_in_answer(const std::string& body) {
    // Parsing with exceptions turned off yields a discarded value for malformed text, which is not
    // an object, so bad JSON becomes nullopt.
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object())
        return std::nullopt;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return std::nullopt;
    const auto token = data->find("subscriptionToken");
    if (token == data->end() || !token->is_string())
        return std::nullopt;
    // The answer's string goes through archive::extract_token, and whatever that returns is the
    // result.
    return archive::extract_token(token->get<std::string>());
}

}  // namespace

bool renewal_due(std::string_view token, std::int64_t now) {
    const auto expiry = archive::token_expiry(token);
    // Not due when the expiry can't be read or more than kTokenWarningSeconds remain; e.g. with
    // now = 1000 and expiry 5000, it is due only if that setting is at least 4000.
    if (!expiry || *expiry - now > kTokenWarningSeconds)
        return false;
    const auto session = token_session_id(token);
    // A token without a session id cannot be renewed, so it is never reported as due.
    if (!session)
        return false;
    // A session without a readable end is left to the service to judge.
    const auto session_end = archive::token_expiry(*session);
    return !session_end || *session_end > now;
}

RenewalOutcome renew_token(const net::HttpClient& http, const RenewalSettings& settings,
                           std::string_view token, std::int64_t now) {
    const auto session = token_session_id(token);
    // Without a session id there is nothing to send, so no request is made.
    if (!session)
        return failed("the token names no sign-in session");
    const auto response =
        http.post(settings.url, "{}",
                  {"Content-Type: application/json", "apikey: " + settings.api_key,
                   "CD-SystemId: " + settings.system_id, "cd-sessionid: " + *session,
                   "orderSubmitted: true"});
    // Transport failures are reported apart from HTTP answers. Only 401 and 403 ask for a new
    // sign-in; any other non-ok status is an ordinary failure.
    if (response.failure != net::Failure::none)
        return failed("no answer from the account service: " + response.error);
    if (response.status == 401 || response.status == 403)
        return {RenewalResult::sign_in_again,
                {},
                "The F1 TV sign-in has ended and could not be renewed: " +
                    std::string(kSignInAgain) + "."};
    if (!response.ok())
        return failed("the account service answered HTTP " + std::to_string(response.status));
    auto renewed = token_in_answer(response.body);
    // A new token counts only if its expiry can be read and lies after now.
    const auto expiry = renewed ? archive::token_expiry(*renewed) : std::nullopt;
    if (!expiry)
        return failed("the account service's answer holds no token");
    if (*expiry <= now)
        return failed("the account service handed out a token that has already expired");
    return {RenewalResult::renewed, std::move(*renewed),
            "Renewed the F1 TV sign-in; valid until " + local_date_time_text(*expiry) + "."};
}

std::optional<std::string> token_to_renew(const TokenStore& store, const RenewalSettings& settings,
                                          std::int64_t now) {
    // Unconfigured renewal settings mean nothing is attempted.
    if (!settings.configured())
        return std::nullopt;
    auto stored = store.stored();
    // A token from the environment wins for this run; it is not ours to renew.
    if (!stored || store.current() != stored || !renewal_due(*stored, now))
        return std::nullopt;
    return stored;
}

void apply_renewal(TokenStore& store, const RenewalOutcome& outcome, const Reporter& report) {
    // When keep fails, its error replaces the renewal message, so exactly one outcome line is
    // reported; a notice from keep is reported before it.
    std::string line = outcome.message;
    if (outcome.result == RenewalResult::renewed) {
        std::string notice;
        if (auto error = store.keep(outcome.token, &notice))
            line = "The F1 TV sign-in was renewed but could not be kept: " + *error;
        else if (!notice.empty())
            report_line(report, notice);
    }
    report_line(report, line);
}

std::optional<RenewalOutcome> renew_stored_token_if_due(TokenStore& store,
                                                        const RenewalSettings& settings,
                                                        const net::HttpClient& http,
                                                        std::int64_t now, const Reporter& report) {
    const auto token = token_to_renew(store, settings, now);
    if (!token)
        return std::nullopt;
    // The outcome is returned even on failure, so callers can act on sign_in_again.
    auto outcome = renew_token(http, settings, *token, now);
    apply_renewal(store, outcome, report);
    return outcome;
}

}  // namespace tarvella::timing
