#pragma once
// The settings dialog: the timing source, the download cache folder and the
// computed-data folder of a settings store, with folder choosers, a reset to
// the defaults (asked first) and Save / Cancel.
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

#include "gui/user_prompts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tarvella {
class SettingsManager;
}

namespace tarvella::gui {

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    // `store` null: the process's store (get_settings()); `prompts` null: Qt's boxes.
    explicit SettingsDialog(QWidget* parent = nullptr,
                            std::shared_ptr<UserPrompts> prompts = nullptr,
                            SettingsManager* store = nullptr);

    void _load_current_settings();
    void _browse_cache_location();
    void _browse_computed_location();
    void _reset_to_defaults();
    void _save_settings();

    QLineEdit* cache_path_edit = nullptr;
    QPushButton* cache_browse_btn = nullptr;
    QLineEdit* computed_path_edit = nullptr;
    QPushButton* computed_browse_btn = nullptr;
    QComboBox* timing_source_combo = nullptr;
    QCheckBox* spoiler_safe_check = nullptr;
    QPushButton* reset_btn = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

  private:
    void _browse_into(QLineEdit* edit, const QString& title);

    SettingsManager& settings;
    std::shared_ptr<UserPrompts> prompts_;
};

}  // namespace tarvella::gui
