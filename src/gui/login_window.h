#pragma once
// The sign-in window: the account page in an embedded web engine (Qt
// WebEngine) on a profile of its own that keeps nothing on disk (off the
// record: no cookies, cache or history outlive the window). When the site
// sets its login cookie ("login-session" or "loginSession") holding a
// subscription token, the window keeps the bare token and closes with
// accept(). Everything else the page sets is dropped with the profile.
//
// When the engine cannot start or the page cannot load, the window closes
// with reject() and failure() says why, so the caller can offer pasting.
//
// Threads: GUI thread. Needs a QApplication made after
// Qt::AA_ShareOpenGLContexts was set (prepare_web_engine()).

#include <QDialog>
#include <QString>
#include <QUrl>
#include <optional>
#include <string>

class QWebEngineProfile;
class QWebEngineView;

namespace tarvella::gui {

// Sets what the web engine needs before the QApplication is made.
void prepare_web_engine();

class LoginWindow : public QDialog {
    Q_OBJECT
  public:
    explicit LoginWindow(const QUrl& url, QWidget* parent = nullptr);
    ~LoginWindow() override;

    // The captured bare token, once the login cookie arrived.
    const std::optional<std::string>& token() const { return token_; }
    // Why the window gave up (empty while it works or after a capture).
    const QString& failure() const { return failure_; }

    QWebEngineView* view() const { return view_; }

  private:
    void give_up(const QString& reason);

    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
    std::optional<std::string> token_;
    QString failure_;
    bool loaded_once_ = false;
};

}  // namespace tarvella::gui
