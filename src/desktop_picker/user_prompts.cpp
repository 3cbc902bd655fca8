/*
 * Implements UserPrompts with Qt's static message box, folder and input dialogs, each call
 * blocking in its modal loop until answered; qt_user_prompts() hands out a new instance.
 */
#include "desktop_picker/user_prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace tarvella::gui {

namespace {

class QtUserPrompts final : public UserPrompts {
  public:
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::critical(parent, title, text);
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::warning(parent, title, text);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::information(parent, title, text);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
        // Only an explicit Yes returns true; No is the default button, so pressing Enter answers
        // No.
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    QString existing_folder(QWidget* parent, const QString& title,
                            const QString& start_folder) override {
        // Shows folders only and does not resolve symbolic links, so a chosen link comes back as
        // the link's path.
        return QFileDialog::getExistingDirectory(
            parent, title, start_folder,
            QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    }
    QString secret_text(QWidget* parent, const QString& title, const QString& label) override {
        // Password echo mode masks the typed or pasted text.
        return QInputDialog::getText(parent, title, label, QLineEdit::Password);
    }
};

}  // namespace

std::shared_ptr<UserPrompts> qt_user_prompts() {
    return std::make_shared<QtUserPrompts>();
}

}  // namespace tarvella::gui
