// The account block's decisions with the login window and the keyring stood
// in for: a pasted text is checked and its state shown before it is kept, a
// window that could not work offers pasting, one the user closed changes
// nothing, and the expiry line. The real window and keyring: sign_in_test.cpp.
#include "desktop_picker/account_section.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>

#include "lib/settings.h"
#include "tests/desktop_picker/recording_prompts.h"
#include "tests/support/test_tokens.h"
#include "timing/token_store.h"

namespace tarvella::gui {
namespace {

// A fixed clock value for the section and for building tokens, so the validity texts do not depend
// on the real time.
constexpr std::int64_t kNow = 1792000000;

// Members are built in declaration order, and this order relies on it. The settings file lives in
// folder_, tokens_ reads settings_, and section_ takes the tokens, settings and prompts.
class AccountSectionTest : public ::testing::Test {
  protected:
    AccountSectionTest() {
        section_.set_clock([] { return kNow; });
    }

    QTemporaryDir folder_;
    SettingsManager settings_{std::filesystem::path(folder_.path().toStdString()) / "s.json"};
    timing::TokenStore tokens_{settings_, nullptr};
    std::shared_ptr<RecordingPrompts> prompts_ = std::make_shared<RecordingPrompts>();
    AccountSection section_{tokens_, settings_, prompts_};
};

// The rows run in order on one section, so nothing is stored until the last row, and the checks
// after the loop see its token. The token expires two days (2 * 86400 seconds) after kNow. An
// empty paste counts as a cancel, text that is not a token draws a warning, and a Bearer prefix is
// accepted.
TEST_F(AccountSectionTest, PastedTextIsCheckedAndItsStateShownBeforeItIsKept) {
    const std::string token = testing::subscription_token(kNow + 2 * 86400, "ACCESS");
    struct Row {
        const char* name;
        QString pasted;
        bool answer_yes;
        QStringList boxes;  // kinds shown, in order
        bool kept;
    } rows[] = {
        {"cancelled", "", true, {"secret"}, false},
        {"not a token", "hello there", true, {"secret", "warning"}, false},
        {"declined", QString::fromStdString(token), false, {"secret", "question"}, false},
        {"kept",
         QString::fromStdString("Bearer " + token),
         true,
         {"secret", "question", "information"},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row so kinds holds only the boxes of this click.
        prompts_->boxes.clear();
        prompts_->pasted_text = row.pasted;
        prompts_->answer_yes = row.answer_yes;
        section_.paste_btn->click();
        QStringList kinds;
        for (const ShownBox& box : prompts_->boxes) {
            kinds << box.kind;
            // No box may show the token itself.
            EXPECT_FALSE(box.text.contains(QString::fromStdString(token)));
            if (box.kind == "question") {
                EXPECT_TRUE(box.text.startsWith("Signed in, F1 TV Access, valid until"));
            }
        }
        EXPECT_EQ(kinds, row.boxes);
        EXPECT_EQ(tokens_.stored().has_value(), row.kept);
    }
    EXPECT_TRUE(section_.state_label->text().startsWith("Signed in, F1 TV Access"));
    EXPECT_TRUE(section_.sign_out_btn->isEnabled());
    // Signing out drops the kept token and disables the button again.
    section_.sign_out_btn->click();
    EXPECT_EQ(section_.state_label->text(), "Not signed in");
    EXPECT_FALSE(section_.sign_out_btn->isEnabled());
}

// result is captured by reference, so the first click gets a default result, which shows nothing.
// The second click gets the failure, which shows the failure text and then the paste prompt. The
// pasted token expired 5 seconds before kNow.
TEST_F(AccountSectionTest, WindowThatCouldNotWorkOffersPastingAndAClosedOneChangesNothing) {
    settings_.set("login_url", "http://127.0.0.1:9/login");
    QUrl asked;
    AccountSection::SignInResult result;
    section_.set_sign_in_runner([&](const QUrl& url, QWidget*) {
        asked = url;
        return result;
    });
    section_.sign_in_btn->click();
    // The login_url setting is used exactly as stored.
    EXPECT_EQ(asked, QUrl("http://127.0.0.1:9/login"));
    EXPECT_TRUE(prompts_->boxes.empty());

    result.failure = "the web engine stopped";
    prompts_->answer_yes = true;
    prompts_->pasted_text = QString::fromStdString(testing::subscription_token(kNow - 5));
    section_.sign_in_btn->click();
    ASSERT_GE(prompts_->boxes.size(), 2u);
    EXPECT_TRUE(prompts_->boxes[0].text.contains("the web engine stopped"));
    EXPECT_EQ(prompts_->boxes[1].kind, "secret");
    EXPECT_TRUE(section_.state_label->text().startsWith("Expired on "));
    EXPECT_TRUE(section_.notice_label->text().contains("expired on"));
}

// With no login_url set, sign_in opens kDefaultLoginUrl.
TEST_F(AccountSectionTest, DefaultLoginPageIsTheAccountPage) {
    QUrl asked;
    section_.set_sign_in_runner([&](const QUrl& url, QWidget*) {
        asked = url;
        return AccountSection::SignInResult{};
    });
    section_.sign_in();
    EXPECT_EQ(asked, QUrl(kDefaultLoginUrl));
}

}  // namespace
}  // namespace tarvella::gui
