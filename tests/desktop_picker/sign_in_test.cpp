// Signing in for real: the login window on a loopback page that sets the
// login cookie after a form post, the token kept in the system keyring (a
// Secret Service started by with_secret_service.sh) or, with no keyring
// service, in the owner-only settings file; the move out of settings.json,
// sign-out, and the token nowhere in the run's output or files.
//
// Runs on a real display (xvfb under scripts/test); without DISPLAY the
// window tests skip. TARVELLA_SCREENSHOT_DIR, when set, receives PNGs of the
// account section in its three states and of the login window.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop_picker/account_section.h"
#include "desktop_picker/login_window.h"
#include "desktop_picker/settings_dialog.h"
#include "desktop_picker/system_keyring.h"
#include "lib/settings.h"
#include "tests/desktop_picker/recording_prompts.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_tokens.h"
#include "timing/account_token.h"
#include "timing/archive/access_token.h"
#include "timing/token_store.h"

namespace tarvella::gui {
namespace {

namespace fs = std::filesystem;

// Whole seconds since the Unix epoch from the system clock; each test builds token expiries
// relative to it, so now_seconds() + 4 * 86400 is four days after the run.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every file under `folder` whose bytes hold `needle`.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& needle) {
    std::vector<std::string> found;
    // The error_code forms keep a failing directory step from throwing; an entry reached with the
    // error set, and anything that is not a regular file, is skipped.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error || !it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        // The whole file is read as raw bytes, so the needle is found in any file the run wrote,
        // text or not.
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.find(needle) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

void save_screenshot(QWidget& widget, const char* name) {
    const char* folder = std::getenv("TARVELLA_SCREENSHOT_DIR");
    if (folder == nullptr)
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    widget.grab().save(QString::fromLocal8Bit(folder) + "/" + name);
}

// The site stand-in: a login form whose post sets the login cookie (and one
// unrelated cookie the window must drop).
class LoginSite {
  public:
    // Both routes are registered in the constructor, so url() can be loaded as soon as the object
    // exists.
    explicit LoginSite(std::string token) : token_(std::move(token)) {
        server_.server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><body style='font-family:sans-serif'><h2>Account</h2>"
                "<form method='post' action='/session'>"
                "<p>Email <input name='email' value='fan@example.org'></p>"
                "<p>Password <input type='password' name='password' value='pw'></p>"
                "<button id='go' type='submit'>Sign in</button></form></body></html>",
                "text/html");
        });
        server_.server().Post(
            "/session", [this](const httplib::Request& req, httplib::Response& res) {
                // The raw form body is kept so the test can check what the browser posted. For
                // example, the email field arrives URL-encoded as email=fan%40example.org.
                posted_ = req.body;
                // The login cookie's value is URL-encoded JSON with an active status and the token
                // under data.subscriptionToken. The extractor passed to LoginWindow has to get the
                // token back out of this value.
                const std::string value = testing::url_encode(
                    R"({"data":{"subscriptionStatus":"active","subscriptionToken":")" + token_ +
                    R"("}})");
                // httplib's set_header adds a header rather than replacing one, so both cookies
                // are sent. The unrelated preference cookie comes first, so the window has to tell
                // the two apart by name.
                res.set_header("Set-Cookie", "site-preference=dark; Path=/");
                res.set_header("Set-Cookie", "login-session=" + value + "; Path=/; HttpOnly");
                res.set_content("<html><body>Signed in</body></html>", "text/html");
            });
    }
    std::string url() const { return server_.base_url() + "/login"; }
    const std::string& posted() const { return posted_; }

  private:
    std::string token_;
    std::string posted_;
    // server_ is declared last, so it is built after token_ and posted_, which the /session
    // handler reaches through this. It is also destroyed first, stopping the server before those
    // strings go away.
    testing::LoopbackServer server_;
};

class SignIn : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
    }
    // main points HOME at a fresh temporary folder, so scanning home() covers whatever the run
    // wrote under the home directory.
    fs::path home() const { return fs::path(std::getenv("HOME")); }

    // Members are initialised in declaration order, so folder_ must come before file_, and file_
    // before settings_, because each is built from the one above it.
    QTemporaryDir folder_;
    fs::path file_ = fs::path(folder_.path().toStdString()) / "settings.json";
    SettingsManager settings_{file_};
    std::shared_ptr<RecordingPrompts> prompts_ = std::make_shared<RecordingPrompts>();
};

// Pointing login_url at the loopback page and saving it before the dialog exists keeps the sign-in
// window off the real site; the expiry four days ahead keeps the token unexpired, so the label
// reads "valid until" followed by the local date and time of that expiry.
TEST_F(SignIn, LoginWindowCapturesTheCookieAndTheKeyringKeepsTheToken) {
    const std::int64_t expiry = now_seconds() + 4 * 86400;
    const std::string token = testing::subscription_token(expiry, "PREMIUM");
    LoginSite site(token);
    settings_.set("login_url", site.url());
    settings_.save();

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // stdout and stderr are captured from the line above onward, so the end of the test can check
    // that the token was never printed. The keyring is opened under a test service name.
    auto keyring = system_keyring("tarvella-test");
    timing::TokenStore tokens(settings_, keyring);
    tokens.load();
    ASSERT_TRUE(tokens.keyring_available()) << "no Secret Service on this bus";
    // This clears any token an earlier run left in the keyring, so the dialog starts in the "Not
    // signed in" state.
    tokens.sign_out();

    SettingsDialog dialog(nullptr, prompts_, &settings_, &tokens);
    dialog.resize(640, dialog.sizeHint().height());
    dialog.show();
    EXPECT_EQ(dialog.account_section->state_label->text(), "Not signed in");
    save_screenshot(dialog, "account-not-signed-in.png");

    bool page_shown = false;
    // The section's runner is replaced with one that builds a real LoginWindow using the archive
    // token extractor. Whatever the runner returns, a token or a failure, is what the account
    // section acts on.
    dialog.account_section->set_sign_in_runner([&](const QUrl& url, QWidget* parent) {
        LoginWindow window(
            url, [](const std::string& value) { return timing::archive::extract_token(value); },
            parent);
        // loadFinished fires again when the form post loads the "Signed in" page; page_shown makes
        // only the first load take the screenshot and click the button.
        QObject::connect(window.view(), &QWebEngineView::loadFinished, &window, [&](bool ok) {
            if (!ok || page_shown)
                return;
            page_shown = true;
            // Let the page paint before the picture, then post the form as a user would.
            QTimer::singleShot(500, &window, [&] {
                save_screenshot(window, "login-window-loopback.png");
                window.view()->page()->runJavaScript(
                    QStringLiteral("document.getElementById('go').click();"));
            });
        });
        QTimer::singleShot(60'000, &window, &QDialog::reject);  // a hung engine fails the test
        // exec runs a nested event loop until the window closes, either after the login cookie
        // arrives or when the 60-second reject fires.
        window.exec();
        return AccountSection::SignInResult{window.token(), window.failure()};
    });
    // The click runs the runner synchronously, so by the next line the whole login round trip,
    // keyring write included, has finished.
    dialog.account_section->sign_in_btn->click();

    EXPECT_TRUE(page_shown);
    EXPECT_NE(site.posted().find("email=fan%40example.org"), std::string::npos);
    EXPECT_EQ(dialog.account_section->state_label->text().toStdString(),
              "Signed in, F1 TV Premium, valid until " + timing::local_date_time_text(expiry));
    save_screenshot(dialog, "account-signed-in.png");
    // A fresh keyring handle reads the secret back from the service itself, not from the store's
    // copy in memory.
    const auto kept = system_keyring("tarvella-test")->read();
    EXPECT_EQ(kept.result, timing::Keyring::Result::ok);
    EXPECT_EQ(kept.secret, token);
    EXPECT_TRUE(prompts_->boxes.empty());  // no fallback notice with a keyring

    // An expired token pasted and kept shows its date.
    const std::int64_t past = now_seconds() - 86400;
    // The pasted text carries a "Bearer " prefix, and the expected "Expired on" label shows it is
    // accepted that way. answer_yes makes the recorded prompt answer yes when asked to confirm.
    prompts_->pasted_text = QString::fromStdString("Bearer " + testing::subscription_token(past));
    prompts_->answer_yes = true;
    dialog.account_section->paste_btn->click();
    EXPECT_EQ(dialog.account_section->state_label->text().toStdString(),
              "Expired on " + timing::local_date_text(past));
    save_screenshot(dialog, "account-expired.png");

    dialog.account_section->sign_out_btn->click();
    // Signing out removes the keyring entry entirely, so reading it reports not_found rather than
    // an empty secret.
    EXPECT_EQ(system_keyring("tarvella-test")->read().result, timing::Keyring::Result::not_found);
    EXPECT_EQ(dialog.account_section->state_label->text(), "Not signed in");

    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("test-secret-marker"), std::string::npos);
    // claims is the part between the first and last dots. For "aaa.bbb.ccc", find gives 3 and
    // rfind gives 7, so substr(4, 3) is "bbb". That way the token is caught even if only its
    // middle part was written out.
    const std::string claims =
        token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1);
    for (const std::string& needle : {token, claims}) {
        EXPECT_EQ(out.find(needle), std::string::npos);
        EXPECT_EQ(err.find(needle), std::string::npos);
        EXPECT_TRUE(files_holding(home(), needle).empty());
        EXPECT_TRUE(files_holding(file_.parent_path(), needle).empty());
    }
    // No message box shown during the test may quote the token.
    for (const ShownBox& box : prompts_->boxes)
        EXPECT_FALSE(box.text.contains(QString::fromStdString(token)));
}

TEST_F(SignIn, TokenInSettingsFileMovesToTheKeyringAtTheNextSave) {
    const std::string token = testing::subscription_token(now_seconds() + 3 * 86400);
    // The token is stored the old way, under archive_token in settings.json.
    settings_.set("archive_token", token);
    settings_.save();
    auto keyring = system_keyring("tarvella-test");
    timing::TokenStore tokens(settings_, keyring);
    tokens.load();
    ASSERT_TRUE(tokens.keyring_available());
    std::string ignored;
    // This empties the keyring entry an earlier test may have left, and the second load() then
    // starts from the settings-file token alone.
    keyring->erase(ignored);
    tokens.load();

    SettingsDialog dialog(nullptr, prompts_, &settings_, &tokens);
    // Saving the settings is what moves the token: afterwards the keyring holds it and no file in
    // the settings folder does.
    dialog._save_settings();
    EXPECT_EQ(system_keyring("tarvella-test")->read().secret, token);
    EXPECT_TRUE(files_holding(file_.parent_path(), token).empty());
    EXPECT_EQ(tokens.current(), token);
    // sign_out returns false here, and after it the store holds no current token.
    ASSERT_FALSE(tokens.sign_out());
    EXPECT_FALSE(tokens.current());
}

TEST_F(SignIn, EngineThatCannotReachThePageSaysSoAndOffersPasting) {
    // Nothing listens on loopback port 1, so the page load fails. The store gets a null keyring,
    // and no runner is replaced, so the real window is used.
    settings_.set("login_url", "http://127.0.0.1:1/login");
    timing::TokenStore tokens(settings_, nullptr);
    AccountSection section(tokens, settings_, prompts_);
    section.sign_in();
    ASSERT_FALSE(prompts_->boxes.empty());
    EXPECT_EQ(prompts_->boxes.front().title, "Sign-in Window Not Available");
    // The window came up (its library loaded) and said why it gave up.
    EXPECT_TRUE(prompts_->boxes.front().text.contains("sign-in page could not be loaded"))
        << prompts_->boxes.front().text.toStdString();
    EXPECT_TRUE(prompts_->boxes.front().text.contains("Paste the token instead"));
}

// Run with no session bus: the keyring does not answer.
TEST(NoKeyring, TokenGoesToTheOwnerOnlySettingsFileAndTheUserIsToldWhereOnce) {
    QTemporaryDir folder;
    const fs::path file = fs::path(folder.path().toStdString()) / "settings.json";
    SettingsManager settings(file);
    // With no session bus the keyring cannot answer, so the store falls back to the settings file.
    timing::TokenStore tokens(settings, system_keyring("tarvella-test"));
    tokens.load();
    EXPECT_FALSE(tokens.keyring_available());
    auto prompts = std::make_shared<RecordingPrompts>();
    AccountSection section(tokens, settings, prompts);
    const std::string token = testing::subscription_token(now_seconds() + 3600);
    prompts->pasted_text = QString::fromStdString(token);
    prompts->answer_yes = true;
    // The token is pasted twice so the test can check that the notice about where the token is
    // kept is shown only once: exactly one information box.
    section.paste_token();
    section.paste_token();
    std::vector<QString> informations;
    for (const ShownBox& box : prompts->boxes)
        if (box.kind == "information")
            informations.push_back(box.text);
    ASSERT_EQ(informations.size(), 1u);
    EXPECT_TRUE(informations.front().contains(QString::fromStdString(file.string())));
    // Masking with perms::all drops any set-id or sticky bits, so only the permission bits are
    // compared against owner read and write.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The token expires an hour from now, and either wording of the expiry notice is accepted.
    EXPECT_TRUE(section.notice_label->text().contains("within a day") ||
                section.notice_label->text().contains("expires at"));
    EXPECT_TRUE(section.notice_label->text().contains("no system keyring"));
    section.sign_out();
    EXPECT_TRUE(files_holding(file.parent_path(), token).empty());
    EXPECT_EQ(section.state_label->text(), "Not signed in");
}

}  // namespace
}  // namespace tarvella::gui

// The environment is set before any Qt object exists. The platform plugin depends on DISPLAY, and
// the sandbox is off when running as root. The last argument 0 to setenv keeps any Chromium flags
// the caller already set. A throwaway HOME and cleared token variables keep the user's own
// settings out of the run.
int main(int argc, char** argv) {
    // The windows need a real display for the web engine; the keyring and
    // its fallback run without one.
    if (std::getenv("DISPLAY") != nullptr)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    else
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Chromium refuses to run as root inside its sandbox; tests run as root.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 0);
    // The QTemporaryDir lives until main returns, so HOME stays valid through every test and is
    // removed at the end.
    QTemporaryDir home;
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    ::unsetenv("TARVELLA_ARCHIVE_TOKEN");
    ::unsetenv("TARVELLA_TIMING_SOURCE");
    // This is called before the QApplication is constructed, and that order is kept here.
    tarvella::gui::prepare_web_engine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
