#pragma once
// The settings dialog: the F1 TV account (desktop_picker/account_section.h), the timing
// source, the download cache folder and the computed-data folder of a
// settings store, with folder choosers, a reset to the defaults (asked first)
// and Save / Cancel. A save also moves a token found in the settings file
// into the system keyring, when one runs.
//
// Save stores the trimmed folders and writes the file; when writing fails it
// says so in a warning, puts the store's earlier values back and stays open,
// so the store never holds what the file does not. Reset writes the file at
// once, whatever the dialog does afterwards.
//
// Threads: GUI thread. The store may be read by other threads meanwhile (it
// has its own lock).

#include <QDialog>
#include <memory>

#include "desktop_picker/user_prompts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tarvella {
class SettingsManager;
}
namespace tarvella::timing {
class TokenStore;
}

namespace tarvella::gui {

class AccountSection;

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    // `store` null: the process's store (get_settings()); `prompts` null: Qt's
    // boxes; `tokens` null: the process's token store for the process's
    // settings, else a token store on `store` without a keyring.
    explicit SettingsDialog(QWidget* parent = nullptr,
                            std::shared_ptr<UserPrompts> prompts = nullptr,
                            SettingsManager* store = nullptr, timing::TokenStore* tokens = nullptr);
    ~SettingsDialog() override;

    void _load_current_settings();
    void _browse_cache_location();
    void _browse_computed_location();
    void _reset_to_defaults();
    void _save_settings();

    QLineEdit* cache_path_edit = nullptr;
    QPushButton* cache_browse_btn = nullptr;
    QLineEdit* computed_path_edit = nullptr;
    QPushButton* computed_browse_btn = nullptr;
    AccountSection* account_section = nullptr;
    QComboBox* timing_source_combo = nullptr;
    QCheckBox* spoiler_safe_check = nullptr;
    QComboBox* palette_combo = nullptr;  // the palette setting
    QPushButton* reset_btn = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

  private:
    void _browse_into(QLineEdit* edit, const QString& title);

    SettingsManager& settings;
    std::shared_ptr<UserPrompts> prompts_;
    std::unique_ptr<timing::TokenStore> own_tokens_;
    timing::TokenStore& tokens_;
};

}  // namespace tarvella::gui
