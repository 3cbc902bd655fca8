#pragma once
// The message boxes and the folder chooser of the picker and the settings
// dialog, behind one interface so tests can answer them without a blocking
// modal loop. The default shows Qt's standard boxes.
//
// Threads: GUI thread only.

#include <QString>
#include <memory>

class QWidget;

namespace tarvella::gui {

class UserPrompts {
  public:
    virtual ~UserPrompts() = default;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // Yes and No buttons, No the default. True for Yes.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // An existing folder, starting in `start_folder`; empty when cancelled.
    virtual QString existing_folder(QWidget* parent, const QString& title,
                                    const QString& start_folder) = 0;
    // A line of secret text, shown masked while typed or pasted; empty when
    // cancelled.
    virtual QString secret_text(QWidget* parent, const QString& title, const QString& label) = 0;
};

// Qt's message boxes and its existing-folder dialog (folders only, symbolic
// links not resolved).
std::shared_ptr<UserPrompts> qt_user_prompts();

}  // namespace tarvella::gui
