/*
 * The modal settings dialog. The constructor builds every widget, then _load_current_settings
 * fills them from the SettingsManager, so edits live only in the widgets until Save.
 * _save_settings checks that both folders are filled, writes each field into the store and saves
 * it. If writing fails it restores the store's earlier values for those keys; on success it moves
 * a token found in the settings file into the token store. The store and token store may be passed
 * in. Otherwise the global ones serve, or a TokenStore the dialog owns over the given store.
 */
#include "desktop_picker/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "desktop_picker/account_section.h"
#include "lib/install_paths.h"
#include "lib/settings.h"
#include "timing/source.h"
#include "timing/token_store.h"

namespace tarvella::gui {

namespace {

// Grey, smaller text shared by every explanatory line under a field.
const char* const kHelpStyle = "color: gray; font-size: 11px;";

QLabel* help_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString::fromLatin1(kHelpStyle));
    label->setWordWrap(true);
    return label;
}

// A stored folder as text; a value that is not text shows as empty.
QString folder_text(const SettingsManager::Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Where a folder field's text really points: a relative folder of an
// installed copy lies under the user's cache folder (lib/install_paths.h); an
// empty field stands for the setting's default.
QString real_folder(const QString& text, const char* key) {
    // An empty field is measured as the setting's default, so the preview matches what an empty
    // folder would mean.
    const QString trimmed = text.trimmed();
    const std::string setting = trimmed.isEmpty()
                                    ? SettingsManager::DEFAULTS().at(key).get<std::string>()
                                    : trimmed.toStdString();
    std::error_code error;
    const std::filesystem::path resolved = resolve_folder_setting(setting);
    // The error_code form reports failure instead of throwing; on failure the unmade-absolute path
    // is shown.
    const std::filesystem::path absolute = std::filesystem::absolute(resolved, error);
    // lexically_normal tidies the text without touching the disk: "cache/./a/../b" shows as
    // "cache/b".
    return QString::fromStdString((error ? resolved : absolute).lexically_normal().string());
}

// "Where files go": the settings file and the folders as they are used,
// following the fields as they are edited.
QGroupBox* where_files_go(QWidget* parent, const std::filesystem::path& settings_file,
                          QLineEdit* cache_edit, QLineEdit* computed_edit) {
    auto* group = new QGroupBox(QStringLiteral("Where Files Go"), parent);
    auto* form = new QFormLayout(group);
    auto* settings_label = new QLabel(QString::fromStdString(settings_file.string()), group);
    auto* cache_label = new QLabel(group);
    auto* computed_label = new QLabel(group);
    for (QLabel* label : {settings_label, cache_label, computed_label}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
    }
    // Named so findChild can reach the two resolved-folder labels by name.
    cache_label->setObjectName(QStringLiteral("real_cache_folder"));
    computed_label->setObjectName(QStringLiteral("real_computed_folder"));
    form->addRow(QStringLiteral("Settings file:"), settings_label);
    form->addRow(QStringLiteral("Downloads:"), cache_label);
    form->addRow(QStringLiteral("Computed data:"), computed_label);
    // Captures the widget pointers by value, and both fields feed one update that recomputes both
    // labels.
    const auto update = [=] {
        cache_label->setText(real_folder(cache_edit->text(), "cache_location"));
        computed_label->setText(real_folder(computed_edit->text(), "computed_data_location"));
    };
    // The group is the connection's context, so the connections end when the group is destroyed.
    QObject::connect(cache_edit, &QLineEdit::textChanged, group, update);
    QObject::connect(computed_edit, &QLineEdit::textChanged, group, update);
    // Fills the labels once now; otherwise they stay empty until the first edit.
    update();
    return group;
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent, std::shared_ptr<UserPrompts> prompts,
                               SettingsManager* store, timing::TokenStore* tokens)
    : QDialog(parent),
      settings(store ? *store : get_settings()),
      prompts_(prompts ? std::move(prompts) : qt_user_prompts()),
      own_tokens_(tokens || !store ? nullptr
                                   : std::make_unique<timing::TokenStore>(*store, nullptr)),
      tokens_(tokens        ? *tokens
              : own_tokens_ ? *own_tokens_
                            : timing::token_store()) {
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumWidth(500);
    setModal(true);

    auto* layout = new QVBoxLayout(this);

    // The account section works on the same token store and settings as the rest of the dialog.
    account_section = new AccountSection(tokens_, settings, prompts_, this);
    layout->addWidget(account_section);

    auto* source_group = new QGroupBox(QStringLiteral("Timing Data"), this);
    auto* source_form = new QFormLayout(source_group);
    timing_source_combo = new QComboBox(source_group);
    source_form->addRow(QStringLiteral("Timing Source:"), timing_source_combo);
    // An empty label fills the label column so the help text sits under the field, not under its
    // caption.
    source_form->addRow(new QLabel(source_group),
                        help_label(QStringLiteral("Where sessions and season schedules come from.\n"
                                                  "Viewers started after saving use it; this "
                                                  "window uses it from its next start."),
                                   source_group));
    layout->addWidget(source_group);

    auto* cache_group = new QGroupBox(QStringLiteral("Cache Settings"), this);
    auto* form = new QFormLayout(cache_group);

    auto* cache_row = new QHBoxLayout();
    cache_path_edit = new QLineEdit(cache_group);
    cache_path_edit->setPlaceholderText(
        QStringLiteral("Path to the timing data download cache folder..."));
    cache_browse_btn = new QPushButton(QStringLiteral("Browse..."), cache_group);
    connect(cache_browse_btn, &QPushButton::clicked, this, &SettingsDialog::_browse_cache_location);
    cache_row->addWidget(cache_path_edit);
    cache_row->addWidget(cache_browse_btn);
    form->addRow(QStringLiteral("Download Cache Location:"), cache_row);
    form->addRow(new QLabel(cache_group),
                 help_label(QStringLiteral("This is where the timing source stores downloaded "
                                           "session data.\nChanging this location will not move "
                                           "existing cached data."),
                            cache_group));

    auto* computed_row = new QHBoxLayout();
    computed_path_edit = new QLineEdit(cache_group);
    computed_path_edit->setPlaceholderText(QStringLiteral("Path to computed data folder..."));
    computed_browse_btn = new QPushButton(QStringLiteral("Browse..."), cache_group);
    connect(computed_browse_btn, &QPushButton::clicked, this,
            &SettingsDialog::_browse_computed_location);
    computed_row->addWidget(computed_path_edit);
    computed_row->addWidget(computed_browse_btn);
    form->addRow(QStringLiteral("Computed Data Location:"), computed_row);
    form->addRow(new QLabel(cache_group),
                 help_label(QStringLiteral("This is where pre-processed telemetry data is "
                                           "stored.\nHelps speed up loading previously viewed "
                                           "sessions."),
                            cache_group));
    layout->addWidget(cache_group);
    // Built after both folder fields exist, since its preview listens to them.
    layout->addWidget(
        where_files_go(this, settings.settings_file(), cache_path_edit, computed_path_edit));

    auto* replay_group = new QGroupBox(QStringLiteral("Replay"), this);
    auto* replay_form = new QVBoxLayout(replay_group);
    spoiler_safe_check = new QCheckBox(QStringLiteral("Spoiler-safe mode"), replay_group);
    replay_form->addWidget(spoiler_safe_check);
    replay_form->addWidget(
        help_label(QStringLiteral("Shows nothing of a race's future: events on the progress bar "
                                  "only up to the replay time, no results."),
                   replay_group));
    auto* palette_row = new QHBoxLayout();
    palette_row->addWidget(new QLabel(QStringLiteral("Colours:"), replay_group));
    palette_combo = new QComboBox(replay_group);
    palette_combo->addItem(QStringLiteral("Standard"), QStringLiteral("standard"));
    palette_combo->addItem(QStringLiteral("Colour-blind safe"), QStringLiteral("colour_blind"));
    palette_combo->addItem(QStringLiteral("High contrast"), QStringLiteral("high_contrast"));
    palette_row->addWidget(palette_combo, 1);
    replay_form->addLayout(palette_row);
    replay_form->addWidget(
        help_label(QStringLiteral("Timing colours and flags of the race window; the other two "
                                  "stay apart for every kind of colour blindness."),
                   replay_group));
    layout->addWidget(replay_group);

    layout->addStretch();
    auto* reset_row = new QHBoxLayout();
    reset_btn = new QPushButton(QStringLiteral("Reset to Defaults"), this);
    connect(reset_btn, &QPushButton::clicked, this, &SettingsDialog::_reset_to_defaults);
    reset_row->addWidget(reset_btn);
    reset_row->addStretch();
    layout->addLayout(reset_row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_btn = buttons->button(QDialogButtonBox::Save);
    cancel_btn = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::_save_settings);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Last, once every widget the loader fills exists.
    _load_current_settings();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::_load_current_settings() {
    cache_path_edit->setText(folder_text(settings.cache_location()));
    computed_path_edit->setText(folder_text(settings.computed_data_location()));

    // Every source this build has; a stored name it lacks stays listed, so
    // saving other changes does not switch the source behind the user's back.
    const auto stored = settings.get("timing_source").value_or(SettingsManager::Json());
    const QString current =
        stored.is_string() ? QString::fromStdString(stored.get<std::string>())
                           : QString::fromStdString(SettingsManager::DEFAULTS()["timing_source"]);
    // Each entry shows what the source is and keeps its name as the data.
    timing_source_combo->clear();
    for (const std::string& name : timing::source_names())
        timing_source_combo->addItem(QString::fromStdString(timing::source_display_name(name)),
                                     QString::fromStdString(name));
    if (timing_source_combo->findData(current) < 0)
        timing_source_combo->addItem(current, current);
    // Found by the stored name, not by the shown text.
    timing_source_combo->setCurrentIndex(timing_source_combo->findData(current));
    spoiler_safe_check->setChecked(settings.spoiler_safe());
    const auto palette = settings.get("palette").value_or(SettingsManager::Json());
    const int palette_index = palette_combo->findData(
        QString::fromStdString(palette.is_string() ? palette.get<std::string>() : "standard"));
    // An unknown palette name gives -1 and falls back to the first entry, Standard; a non-text
    // value is read as "standard".
    palette_combo->setCurrentIndex(palette_index < 0 ? 0 : palette_index);
}

void SettingsDialog::_browse_into(QLineEdit* edit, const QString& title) {
    // An empty field starts the folder chooser at ".".
    const QString start = edit->text().isEmpty() ? QStringLiteral(".") : edit->text();
    const QString folder = prompts_->existing_folder(this, title, start);
    // A cancelled chooser returns an empty string and leaves the field as it was.
    if (!folder.isEmpty())
        edit->setText(folder);
}

void SettingsDialog::_browse_cache_location() {
    _browse_into(cache_path_edit, QStringLiteral("Select Download Cache Location"));
}

void SettingsDialog::_browse_computed_location() {
    _browse_into(computed_path_edit, QStringLiteral("Select Computed Data Location"));
}

void SettingsDialog::_reset_to_defaults() {
    if (!prompts_->ask_yes_no(
            this, QStringLiteral("Reset Settings"),
            QStringLiteral(
                "Are you sure you want to reset all settings to their default values?"))) {
        return;
    }
    // The store holds the defaults even if writing failed, so the fields are reloaded before any
    // warning.
    const std::optional<std::string> error = settings.reset_to_defaults();
    _load_current_settings();
    if (error) {
        prompts_->warning(this, QStringLiteral("Settings Not Saved"),
                          QStringLiteral("The defaults are in use, but the settings file could "
                                         "not be written:\n") +
                              QString::fromStdString(*error));
    }
}

void SettingsDialog::_save_settings() {
    // Trimmed text is both checked and stored, so a field of spaces counts as empty.
    const QString cache = cache_path_edit->text().trimmed();
    const QString computed = computed_path_edit->text().trimmed();
    if (cache.isEmpty()) {
        prompts_->warning(this, QStringLiteral("Invalid Settings"),
                          QStringLiteral("Download cache location cannot be empty."));
        return;
    }
    if (computed.isEmpty()) {
        prompts_->warning(this, QStringLiteral("Invalid Settings"),
                          QStringLiteral("Computed data location cannot be empty."));
        return;
    }

    // A copy taken before any set, used to put the store back if saving fails.
    const SettingsManager::Json before = settings.settings();
    settings.set_cache_location(cache.toStdString());
    settings.set_computed_data_location(computed.toStdString());
    // The combo's data is the source name, so a listed unknown name is saved unchanged.
    settings.set("timing_source", timing_source_combo->currentData().toString().toStdString());
    settings.set("spoiler_safe", spoiler_safe_check->isChecked());
    settings.set("palette", palette_combo->currentData().toString().toStdString());
    if (const std::optional<std::string> error = settings.save()) {
        // Nothing was saved: the store goes back to what the file holds.
        for (const char* key : {"cache_location", "computed_data_location", "timing_source",
                                "spoiler_safe", "palette"}) {
            // Only keys the earlier settings held are put back.
            if (before.contains(key))
                settings.set(key, before[key]);
        }
        prompts_->warning(this, QStringLiteral("Settings Not Saved"),
                          QStringLiteral("The settings file could not be written:\n") +
                              QString::fromStdString(*error));
        return;
    }
    // A token left in the settings file by hand or by an older version goes
    // to the keyring now.
    if (const std::optional<std::string> error = tokens_.move_file_token()) {
        prompts_->warning(this, QStringLiteral("Token Not Moved"), QString::fromStdString(*error));
    }
    // The account section shows the token's new state, including one just moved.
    account_section->refresh();
    prompts_->information(this, QStringLiteral("Settings Saved"),
                          QStringLiteral("Settings have been saved successfully.\n\nNote: Cache "
                                         "location changes will take effect for new data "
                                         "downloads."));
    // Accepted closes the dialog, so exec() returns to open_settings, which refreshes the picker's
    // notice.
    accept();
}

}  // namespace tarvella::gui
