#pragma once
// The sign-in window: the account page in an embedded web engine (Qt
// WebEngine) on a profile of its own that keeps nothing on disk (off the
// record: no cookies, cache or history outlive the window). When the site
// sets its login cookie ("login-session" or "loginSession") from which
// `extract` reads a subscription token, the window keeps the bare token and
// closes with accept(). Everything else the page sets is dropped with the
// profile.
//
// Built as a shared library of its own (tarvella_login) that the program
// loads only on "Sign in…" (run_login_window below, found by its C name), so
// the web engine costs nothing at start-up.
//
// When the engine cannot start or the page cannot load, the window closes
// with reject() and failure() says why, so the caller can offer pasting.
//
// Threads: GUI thread. Needs a QApplication made after
// Qt::AA_ShareOpenGLContexts was set (prepare_web_engine()).

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

class QWebEngineProfile;
class QWebEngineView;

namespace tarvella::gui {

// Sets what the web engine needs before the QApplication is made.
void prepare_web_engine();

// The bare token from a login cookie's value, or absent.
using TokenReader = std::function<std::optional<std::string>(const std::string&)>;

class LoginWindow : public QDialog {
    Q_OBJECT
  public:
    LoginWindow(const QUrl& url, TokenReader extract, QWidget* parent = nullptr);
    ~LoginWindow() override;

    // The captured bare token, once the login cookie arrived.
    const std::optional<std::string>& token() const { return token_; }
    // Why the window gave up (empty while it works or after a capture).
    const QString& failure() const { return failure_; }

    QWebEngineView* view() const { return view_; }

  private:
    void give_up(const QString& reason);

    TokenReader extract_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
    std::optional<std::string> token_;
    QString failure_;
    bool loaded_once_ = false;
};

}  // namespace tarvella::gui

// The window shown modally; what it captured in `token`, why it gave up in
// `failure`. The name the program looks up in the library.
extern "C" Q_DECL_EXPORT void tarvella_run_login_window(const QUrl& url, QWidget* parent,
                                                        const tarvella::gui::TokenReader& extract,
                                                        std::optional<std::string>& token,
                                                        QString& failure);
