/*
 * Shows the sign-in page in a modal dialog backed by an in-memory web profile, and watches that
 * profile's cookie store for the login-session cookie. The first such cookie that the given reader
 * turns into a token is kept and accepts the dialog. A crashed render process, or a first page
 * that fails to load, instead rejects it with a reason. Once either outcome is set the handlers
 * ignore the other, so exactly one, or neither if the user closes the window, comes out.
 * tarvella_run_login_window is the unnamespaced entry point the account section resolves by name.
 */
#include "desktop_picker/login_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QNetworkCookie>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace tarvella::gui {

// Qt requires the shared-contexts attribute to be set before the application object exists.
void prepare_web_engine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

LoginWindow::LoginWindow(const QUrl& url, TokenReader extract, QWidget* parent)
    : QDialog(parent), extract_(std::move(extract)) {
    setWindowTitle(QStringLiteral("Sign in to F1 TV"));
    resize(900, 720);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* hint = new QLabel(QStringLiteral("Sign in with your F1 TV account. This window closes "
                                           "by itself once you are signed in; nothing else of "
                                           "this browsing is kept."),
                            this);
    hint->setWordWrap(true);
    hint->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(hint);

    // No storage name: an off-the-record profile, all in memory.
    profile_ = new QWebEngineProfile(this);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    connect(profile_->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& cookie) {
                // Both cookie spellings are accepted. Once a token is held, later cookies are
                // ignored, so accept is reached only once.
                if (token_ || (cookie.name() != "login-session" && cookie.name() != "loginSession"))
                    return;
                if (auto token = extract_(cookie.value().toStdString())) {
                    token_ = std::move(token);
                    accept();
                }
            });

    view_ = new QWebEngineView(this);
    auto* page = new QWebEnginePage(profile_, view_);
    view_->setPage(page);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    give_up(QStringLiteral("the web engine stopped"));
            });
    connect(page, &QWebEnginePage::loadFinished, this, [this, url](bool ok) {
        // Only a load failure before any page has loaded gives up. Once loaded_once_ is set by the
        // first successful load, later failed navigations during sign-in leave the window open.
        if (!ok && !loaded_once_ && !token_)
            give_up(QStringLiteral("the sign-in page could not be loaded (") + url.host() +
                    QStringLiteral(")"));
        loaded_once_ = loaded_once_ || ok;
    });
    layout->addWidget(view_, 1);
    view_->load(url);
}

// The view, and the page that is its child, is deleted here, before Qt's child cleanup removes
// profile_.
LoginWindow::~LoginWindow() {
    // The page goes before its profile, which the engine requires.
    delete view_;
}

void LoginWindow::give_up(const QString& reason) {
    // The first reason wins, and nothing is rejected after a token has been captured.
    if (!failure_.isEmpty() || token_)
        return;
    failure_ = reason;
    reject();
}

}  // namespace tarvella::gui

void tarvella_run_login_window(const QUrl& url, QWidget* parent,
                               const tarvella::gui::TokenReader& extract,
                               std::optional<std::string>& token, QString& failure) {
    tarvella::gui::LoginWindow window(url, extract, parent);
    // exec blocks until the dialog is accepted or rejected; if the user closes it, both outcomes
    // stay empty.
    window.exec();
    token = window.token();
    failure = window.failure();
}
