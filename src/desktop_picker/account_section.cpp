/*
 * Builds and drives the account block of the settings dialog. The constructor lays out a bold
 * state label, an orange notice label and three buttons wired to sign_in, paste_token and
 * sign_out, then calls refresh so the block shows the stored state from the start. Every path that
 * changes the token store ends in refresh, directly or through keep. Token status is always worked
 * out against now_(), and sign-in goes through run_sign_in_; both are std::function members that
 * tests can replace. All dialogs go through the shared UserPrompts object.
 */
#include "desktop_picker/account_section.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <cstdlib>

#include "lib/install_paths.h"
#include "lib/settings.h"
#include "timing/account_token.h"
#include "timing/archive/access_token.h"
#include "timing/token_store.h"

namespace tarvella::gui {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Loads the login library at most once per process: the QLibrary is static and its file name is
// set only while it is not loaded, so a failed load is retried on the next call. `Run` must match
// the signature of tarvella_run_login_window. If the symbol cannot be resolved, the library's
// error text becomes the failure, which lets sign_in offer pasting instead.
AccountSection::SignInResult run_login_window(const QUrl& url, QWidget* parent) {
    using Run = void (*)(const QUrl&, QWidget*,
                         const std::function<std::optional<std::string>(const std::string&)>&,
                         std::optional<std::string>&, QString&);
    // An installed copy loads its own library only; a build tree the one
    // beside the program, else where the build made it.
    static QLibrary library;
    if (!library.isLoaded()) {
        const auto installed = installed_module_folder(this_process_run_place());
        const QString beside =
            QCoreApplication::applicationDirPath() + QStringLiteral("/libtarvella_login.so");
        // The lookup order is the installed module folder, then libtarvella_login.so beside the
        // executable, then the path the build recorded in TARVELLA_LOGIN_LIBRARY.
        if (!installed.empty())
            library.setFileName(
                QString::fromStdString((installed / "libtarvella_login.so").string()));
        else
            library.setFileName(QFileInfo::exists(beside) ? beside
                                                          : QStringLiteral(TARVELLA_LOGIN_LIBRARY));
    }
    const auto run = reinterpret_cast<Run>(library.resolve("tarvella_run_login_window"));
    if (run == nullptr)
        return {std::nullopt, QStringLiteral("the web engine is not available (") +
                                  library.errorString() + QStringLiteral(")")};
    AccountSection::SignInResult result;
    // The window gets extract_token as a callback, so a captured cookie is read by the same parser
    // as a pasted token. The window writes both outcomes into `result`.
    run(
        url, parent, [](const std::string& value) { return timing::archive::extract_token(value); },
        result.token, result.failure);
    return result;
}

// By default the runner is run_login_window and the clock is seconds_since_epoch;
// set_sign_in_runner and set_clock swap them out.
AccountSection::AccountSection(timing::TokenStore& tokens, SettingsManager& settings,
                               std::shared_ptr<UserPrompts> prompts, QWidget* parent)
    : QGroupBox(QStringLiteral("F1 TV Account"), parent),
      tokens_(tokens),
      settings_(settings),
      prompts_(std::move(prompts)),
      run_sign_in_(run_login_window),
      now_(timing::seconds_since_epoch) {
    auto* layout = new QVBoxLayout(this);
    state_label = new QLabel(this);
    state_label->setWordWrap(true);
    QFont bold = state_label->font();
    bold.setBold(true);
    state_label->setFont(bold);
    layout->addWidget(state_label);
    notice_label = new QLabel(this);
    notice_label->setWordWrap(true);
    notice_label->setStyleSheet(QStringLiteral("color: #b35c00;"));
    layout->addWidget(notice_label);

    auto* buttons = new QHBoxLayout();
    sign_in_btn = new QPushButton(QStringLiteral("Sign in…"), this);
    paste_btn = new QPushButton(QStringLiteral("Paste token…"), this);
    sign_out_btn = new QPushButton(QStringLiteral("Sign out"), this);
    connect(sign_in_btn, &QPushButton::clicked, this, &AccountSection::sign_in);
    connect(paste_btn, &QPushButton::clicked, this, &AccountSection::paste_token);
    connect(sign_out_btn, &QPushButton::clicked, this, &AccountSection::sign_out);
    buttons->addWidget(sign_in_btn);
    buttons->addWidget(paste_btn);
    buttons->addWidget(sign_out_btn);
    buttons->addStretch();
    layout->addLayout(buttons);
    refresh();
}

// Status comes from the stored token and the clock. Notes are collected from the expiry notice,
// the environment override and a fallback storage place, and the notice label is hidden when there
// are none. Sign-out is enabled only while a token is stored.
void AccountSection::refresh() {
    const auto stored = tokens_.stored();
    const auto status = timing::token_status(stored, now_());
    state_label->setText(qt(timing::account_state_text(status)));
    QStringList notes;
    if (auto notice = timing::token_expiry_notice(status))
        notes << qt(*notice);
    // Only the variable's presence is checked, so even an empty value produces the note.
    if (std::getenv("TARVELLA_ARCHIVE_TOKEN") != nullptr)
        notes << QStringLiteral("TARVELLA_ARCHIVE_TOKEN is set: it is used instead for this run.");
    // Where the token is kept is shown only when a token exists and no keyring is available.
    if (stored && !tokens_.keyring_available())
        notes << qt("Kept in " + tokens_.where_kept() + " (no system keyring is running).");
    notice_label->setText(notes.join(QLatin1Char('\n')));
    notice_label->setVisible(!notes.isEmpty());
    sign_out_btn->setEnabled(stored.has_value());
}

// When the store returns an error, a warning is shown. Otherwise the store may fill `notice`,
// which is shown as information; an empty notice shows no dialog. The labels are refreshed in both
// cases.
void AccountSection::keep(const std::string& token) {
    std::string notice;
    if (auto error = tokens_.keep(token, &notice)) {
        prompts_->warning(this, QStringLiteral("Token Not Kept"),
                          QStringLiteral("The token could not be kept:\n") + qt(*error));
    } else if (!notice.empty()) {
        prompts_->information(this, QStringLiteral("Token Kept"), qt(notice));
    }
    refresh();
}

void AccountSection::sign_in() {
    // The `login_url` setting is used only when it holds a non-empty string; a missing, non-string
    // or empty value falls back to kDefaultLoginUrl.
    const auto stored_url = settings_.get("login_url");
    const QString address =
        stored_url && stored_url->is_string() && !stored_url->get<std::string>().empty()
            ? qt(stored_url->get<std::string>())
            : QString::fromLatin1(kDefaultLoginUrl);
    const SignInResult result = run_sign_in_(QUrl(address), this);
    // A token captured by the window is kept at once, without the confirmation that a pasted token
    // gets.
    if (result.token) {
        keep(*result.token);
        return;
    }
    // No token and no failure means the window was simply closed: the store is unchanged, so there
    // is nothing to refresh.
    if (result.failure.isEmpty())
        return;  // closed by the user
    if (prompts_->ask_yes_no(this, QStringLiteral("Sign-in Window Not Available"),
                             QStringLiteral("The sign-in window could not work: ") +
                                 result.failure +
                                 QStringLiteral(".\n\nPaste the token instead (the value of the "
                                                "login-session cookie from your browser)?"))) {
        paste_token();
    }
}

void AccountSection::paste_token() {
    const QString text = prompts_->secret_text(
        this, QStringLiteral("Paste Token"),
        QStringLiteral("The F1 TV token, \"Bearer <token>\" or the login-session cookie's value:"));
    // Blank or whitespace-only input counts as a cancel and is dropped silently.
    if (text.trimmed().isEmpty())
        return;
    const auto token = timing::archive::extract_token(text.toStdString());
    if (!token) {
        prompts_->warning(this, QStringLiteral("Not a Token"),
                          QStringLiteral("The pasted text is not a token (expected a JWT, "
                                         "\"Bearer <token>\" or the login-session cookie's "
                                         "value). Nothing was kept."));
        return;
    }
    // The token's state is shown before it is kept, so an expired token can still be turned down;
    // declining leaves the store untouched.
    const auto status = timing::token_status(token, now_());
    const QString state = qt(timing::account_state_text(status));
    if (!prompts_->ask_yes_no(this, QStringLiteral("Keep This Token?"),
                              state + QStringLiteral("\n\nKeep this token?")))
        return;
    keep(*token);
}

void AccountSection::sign_out() {
    // sign_out returns an error only on failure; the labels are refreshed either way, so they show
    // whatever the store now holds.
    if (auto error = tokens_.sign_out())
        prompts_->warning(this, QStringLiteral("Sign Out"), qt(*error));
    refresh();
}

}  // namespace tarvella::gui
