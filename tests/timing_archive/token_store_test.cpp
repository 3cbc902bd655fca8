// The account token's state and texts, where the token store reads and keeps
// it (environment, keyring, settings file), the move out of the settings file
// and sign-out. The keyring here is an in-memory stand-in; the real Secret
// Service is exercised in tests/desktop_picker/system_keyring_test.cpp.
#include "timing/token_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive_fixtures.h"
#include "lib/settings.h"
#include "timing/account_token.h"

namespace tarvella::timing {
namespace {

namespace fs = std::filesystem;

// The same fixed clock as the renewal tests. The expected texts below depend on it.
constexpr std::int64_t kNow = 1792000000;

// `extra` is pasted inside the claims object after "exp", so it must begin with a comma.
std::string token_until(std::int64_t expiry, const std::string& extra = "") {
    return testing::jwt(R"({"exp":)" + std::to_string(expiry) + extra + "}");
}

TEST(AccountToken, StateLineAndNoticeForEachState) {
    // Two hours east of UTC: the texts are in local time.
    ::setenv("TZ", "UTC-2", 1);
    ::tzset();
    // A notice appears only for expiring_soon and expired. kNow + 86401, just over a day, is still
    // valid. A token without "exp" is valid with the bare signed-in line.
    struct Row {
        const char* name;
        std::optional<std::string> token;
        TokenState state;
        std::string line;
        std::string notice;  // empty: none
    } rows[] = {
        {"none", std::nullopt, TokenState::none, "Not signed in", ""},
        {"premium, days left", token_until(kNow + 3 * 86400, R"(,"Subscription":"PREMIUM")"),
         TokenState::valid, "Signed in, F1 TV Premium, valid until 2026-10-17 19:46", ""},
        {"product name only",
         token_until(kNow + 86401, R"(,"SubscribedProduct":"F1 TV Access Annual")"),
         TokenState::valid, "Signed in, F1 TV Access Annual, valid until 2026-10-15 19:46", ""},
        {"within a day", token_until(kNow + 3600, R"(,"Subscription":"PRO")"),
         TokenState::expiring_soon, "Signed in, F1 TV Pro, valid until 2026-10-14 20:46",
         "expires at 2026-10-14 20:46"},
        {"expired", token_until(kNow - 1), TokenState::expired, "Expired on 2026-10-14",
         "expired on 2026-10-14"},
        {"no expiry claim", testing::jwt(R"({"sub":"x"})"), TokenState::valid, "Signed in, F1 TV",
         ""},
    };
    // Only non-fatal EXPECTs run in this loop, so the TZ reset after it is always reached.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TokenStatus status = token_status(row.token, kNow);
        EXPECT_EQ(status.state, row.state);
        EXPECT_EQ(account_state_text(status), row.line);
        const auto notice = token_expiry_notice(status);
        EXPECT_EQ(notice.has_value(), !row.notice.empty());
        // Whatever the notice says, it must never contain the token itself.
        if (notice && row.token) {
            EXPECT_NE(notice->find(row.notice), std::string::npos) << *notice;
            EXPECT_EQ(notice->find(*row.token), std::string::npos);
        }
    }
    ::unsetenv("TZ");
    ::tzset();
}

// When there is no keyring, nothing moves. The file's token is written to the keyring when the
// keyring is empty or holds one expiring earlier (kNow versus kNow + 100). Whenever a keyring
// exists and the file holds a token, the file is cleared, even if the keyring's own, later or
// equal, token is kept.
TEST(AccountToken, FileTokenMovesToTheKeyringUnlessTheKeyringHoldsALaterOne) {
    const std::string early = token_until(kNow), late = token_until(kNow + 100);
    struct Row {
        const char* name;
        bool keyring;
        std::optional<std::string> in_keyring, in_file;
        bool write, clear;
    } rows[] = {
        {"no keyring keeps the file", false, std::nullopt, late, false, false},
        {"nothing in the file", true, late, std::nullopt, false, false},
        {"empty keyring", true, std::nullopt, early, true, true},
        {"file newer", true, early, late, true, true},
        {"keyring newer", true, late, early, false, true},
        {"same token", true, late, late, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TokenMove move = plan_token_move(row.keyring, row.in_keyring, row.in_file);
        EXPECT_EQ(move.write_keyring, row.write);
        EXPECT_EQ(move.clear_file, row.clear);
    }
}

// Setting service to false makes every call report no_service, as when no Secret Service is
// running. secret holds the one stored value, and read gives not_found while it is empty.
class MemoryKeyring : public Keyring {
  public:
    bool service = true;
    std::optional<std::string> secret;
    Read read() override {
        if (!service)
            return {Result::no_service, "", "no Secret Service"};
        return secret ? Read{Result::ok, *secret, ""} : Read{Result::not_found, "", ""};
    }
    Result write(const std::string& value, std::string&) override {
        if (!service)
            return Result::no_service;
        secret = value;
        return Result::ok;
    }
    Result erase(std::string&) override {
        if (!service)
            return Result::no_service;
        secret.reset();
        return Result::ok;
    }
};

// file_ is declared before settings_ so that it is already built when settings_{file_} uses it.
class TokenStoreTest : public ::testing::Test {
  protected:
    std::string file_bytes() const {
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path file_ = fs::current_path() / ("store-" + std::to_string(::getpid())) / "settings.json";
    SettingsManager settings_{file_};
    // Shared so the tests can switch the service off or inspect secret after handing the keyring
    // to a store.
    std::shared_ptr<MemoryKeyring> keyring_ = std::make_shared<MemoryKeyring>();
    const std::string token_ = token_until(kNow + 86400 * 3, R"(,"Subscription":"PREMIUM")");
    void TearDown() override { fs::remove_all(file_.parent_path()); }
};

TEST_F(TokenStoreTest, KeepsInTheKeyringAndSignOutClearsEverywhere) {
    // Stored with a "Bearer " prefix. current() returns the bare token, so the prefix is stripped
    // on reading.
    settings_.set("archive_token", "Bearer " + token_);
    settings_.save();
    TokenStore store(settings_, keyring_);
    store.load();
    EXPECT_EQ(store.current(), token_);  // the file's token is read until it moves
    ASSERT_FALSE(store.move_file_token());
    EXPECT_EQ(keyring_->secret, token_);
    EXPECT_EQ(file_bytes().find(token_), std::string::npos);
    EXPECT_EQ(store.current(), token_);
    EXPECT_EQ(store.where_kept(), "the system keyring");

    std::string notice;
    ASSERT_FALSE(store.keep(token_until(kNow + 50), &notice));
    EXPECT_TRUE(notice.empty());
    EXPECT_EQ(file_bytes().find("eyJ"), std::string::npos);

    ASSERT_FALSE(store.sign_out());
    EXPECT_FALSE(keyring_->secret);
    EXPECT_FALSE(store.current());
    // A fresh SettingsManager reads the saved file back, so this checks the disk and not state
    // cached in settings_.
    EXPECT_FALSE(SettingsManager(file_).get("archive_token")->get<std::string>().size());
}

TEST_F(TokenStoreTest, WithoutAKeyringTheOwnerOnlyFileHoldsItAndSaysSoOnce) {
    keyring_->service = false;
    TokenStore store(settings_, keyring_);
    store.load();
    EXPECT_FALSE(store.keyring_available());
    std::string notice;
    ASSERT_FALSE(store.keep(token_, &notice));
    EXPECT_NE(notice.find(file_.string()), std::string::npos);
    EXPECT_EQ(notice.find(token_), std::string::npos);
    // Without a keyring, the settings file is left readable and writable by its owner only.
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(store.current(), token_);
    EXPECT_FALSE(store.move_file_token());  // stays in the file
    EXPECT_NE(file_bytes().find(token_), std::string::npos);
    std::string second;
    // The notice naming the file is given only for the first keep.
    ASSERT_FALSE(store.keep(token_, &second));
    EXPECT_TRUE(second.empty());
    ASSERT_FALSE(store.sign_out());
    EXPECT_EQ(file_bytes().find(token_), std::string::npos);
}

// current() reads the environment on every call: setting or unsetting the variable takes effect
// with no reload. stored() and the keyring keep the saved token throughout.
TEST_F(TokenStoreTest, EnvironmentWinsForTheRunAndIsNeverStored) {
    keyring_->secret = token_;
    TokenStore store(settings_, keyring_);
    store.load();
    const std::string other = token_until(kNow + 7);
    ::setenv("TARVELLA_ARCHIVE_TOKEN", ("Bearer " + other).c_str(), 1);
    EXPECT_EQ(store.current(), other);
    EXPECT_EQ(store.given()->where, "TARVELLA_ARCHIVE_TOKEN");
    EXPECT_EQ(store.stored(), token_);
    ::unsetenv("TARVELLA_ARCHIVE_TOKEN");
    EXPECT_EQ(store.current(), token_);
    EXPECT_EQ(keyring_->secret, token_);
}

}  // namespace
}  // namespace tarvella::timing
