#pragma once
// The settings dialog's F1 TV account block: the state at a glance ("Not
// signed in", "Signed in, F1 TV Premium, valid until ...", "Expired on ..."),
// a line when the sign-in runs out within a day, and the buttons "Sign in…"
// (the login window on the `login_url` setting), "Paste token…" (checked, and
// its state shown before it is kept) and "Sign out" (removes the token from
// the keyring and the settings file). Changes take effect at once, apart
// from the dialog's Save.
//
// The token is never shown: the paste field is masked, the texts here come
// from its claims only.
//
// Threads: GUI thread.

#include <QGroupBox>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop_picker/user_prompts.h"

class QLabel;
class QPushButton;
class QUrl;

namespace tarvella {
class SettingsManager;
}
namespace tarvella::timing {
class TokenStore;
}

namespace tarvella::gui {

inline constexpr const char* kDefaultLoginUrl = "https://account.formula1.com/#/en/login";

class AccountSection : public QGroupBox {
    Q_OBJECT
  public:
    // The login window's outcome: the captured bare token, or the reason it
    // could not work (empty when the user closed it).
    struct SignInResult {
        std::optional<std::string> token;
        QString failure;
    };
    using SignInRunner = std::function<SignInResult(const QUrl&, QWidget* parent)>;

    AccountSection(timing::TokenStore& tokens, SettingsManager& settings,
                   std::shared_ptr<UserPrompts> prompts, QWidget* parent = nullptr);

    // Shows the state of the token now in the store.
    void refresh();
    void sign_in();
    void paste_token();
    void sign_out();

    // Replaces the login window (tests); default: a modal LoginWindow.
    void set_sign_in_runner(SignInRunner runner) { run_sign_in_ = std::move(runner); }
    // Seconds since the epoch (default: the system clock).
    void set_clock(std::function<std::int64_t()> now) { now_ = std::move(now); }

    QLabel* state_label = nullptr;
    QLabel* notice_label = nullptr;
    QPushButton* sign_in_btn = nullptr;
    QPushButton* paste_btn = nullptr;
    QPushButton* sign_out_btn = nullptr;

  private:
    // Keeps a bare token and says where, once, when it is not the keyring.
    void keep(const std::string& token);

    timing::TokenStore& tokens_;
    SettingsManager& settings_;
    std::shared_ptr<UserPrompts> prompts_;
    SignInRunner run_sign_in_;
    std::function<std::int64_t()> now_;
};

// The login window shown modally on `url`.
AccountSection::SignInResult run_login_window(const QUrl& url, QWidget* parent);

}  // namespace tarvella::gui
