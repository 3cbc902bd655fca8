// The settings dialog on a store of its own: trimming, empty fields, the
// reset question, Cancel after a reset, a save that cannot be written, and
// the folder choosers.
#include "desktop_picker/settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <filesystem>

#include "lib/settings.h"
#include "tests/desktop_picker/recording_prompts.h"
#include "timing/source.h"

namespace tarvella::gui {
namespace {

namespace fs = std::filesystem;
using Json = SettingsManager::Json;

// The settings file starts out absent, so a test can tell whether anything was written.
// file_content reads it back and gives an empty Json when the file cannot be opened.
class SettingsDialogTest : public ::testing::Test {
  protected:
    Json file_content() const {
        QFile file(QString::fromStdString(file_.string()));
        if (!file.open(QIODevice::ReadOnly))
            return Json();
        return Json::parse(file.readAll().toStdString());
    }

    // Declared before file_ and store_, which are built from its path in this order.
    QTemporaryDir folder_;
    fs::path file_ = fs::path(folder_.path().toStdString()) / "config" / "settings.json";
    SettingsManager store_{file_};
    std::shared_ptr<RecordingPrompts> prompts_ = std::make_shared<RecordingPrompts>();
};

// Stored paths are shown as they are, relative or not. The combo lists one item per
// timing::source_names() entry, with the setting's name as its data and a description as its text.
// With nothing stored, demo is selected.
TEST_F(SettingsDialogTest, ShowsTheStoredValuesAndTheSourcesOfThisBuild) {
    store_.set_cache_location("/var/cache/tarvella");
    store_.set_computed_data_location("prepared");
    SettingsDialog dialog(nullptr, prompts_, &store_);
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_EQ(dialog.minimumWidth(), 500);
    EXPECT_EQ(dialog.cache_path_edit->text(), "/var/cache/tarvella");
    EXPECT_EQ(dialog.computed_path_edit->text(), "prepared");
    EXPECT_EQ(dialog.computed_path_edit->placeholderText(), "Path to computed data folder...");
    QStringList sources;
    for (const std::string& name : timing::source_names())
        sources.append(QString::fromStdString(name));
    // The counts must match, so no extra item is added when the stored source is known.
    ASSERT_EQ(dialog.timing_source_combo->count(), sources.size());
    EXPECT_TRUE(sources.contains("demo"));
    EXPECT_EQ(dialog.timing_source_combo->currentData().toString(), "demo");
    // Each source is shown by what it is, not by its name in the settings.
    const std::pair<const char*, const char*> shown[] = {
        {"demo", "Built-in demo seasons"},
        {"archive", "Official archive (F1 TV subscription)"},
        {"openf1", "OpenF1 (2023 onwards)"}};
    // Items are found by their data, which is the name kept in the settings.
    for (const auto& [name, text] : shown) {
        const int index = dialog.timing_source_combo->findData(QString(name));
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(dialog.timing_source_combo->itemText(index), text) << name;
    }
}

// A stored name this build does not offer is still shown and selected, with the name as both text
// and data. A save writes it back unchanged.
TEST_F(SettingsDialogTest, UnknownStoredSourceStaysSelected) {
    store_.set("timing_source", "elsewhere");
    SettingsDialog dialog(nullptr, prompts_, &store_);
    EXPECT_EQ(dialog.timing_source_combo->currentText(), "elsewhere");
    EXPECT_EQ(dialog.timing_source_combo->currentData().toString(), "elsewhere");
    dialog.cache_path_edit->setText("c");
    dialog._save_settings();
    EXPECT_EQ(file_content()["timing_source"], "elsewhere");
}

// The box starts from the stored value, and unchecking it changes both the store and the file on
// save.
TEST_F(SettingsDialogTest, SpoilerSafeBoxShowsAndSavesTheSetting) {
    store_.set("spoiler_safe", true);
    SettingsDialog dialog(nullptr, prompts_, &store_);
    EXPECT_TRUE(dialog.spoiler_safe_check->isChecked());
    EXPECT_EQ(dialog.spoiler_safe_check->text(), "Spoiler-safe mode");
    dialog.spoiler_safe_check->setChecked(false);
    dialog._save_settings();
    EXPECT_EQ(file_content()["spoiler_safe"], false);
    EXPECT_FALSE(store_.spoiler_safe());
}

// Leading and trailing spaces and tabs are removed before storing. The save also writes the file,
// accepts the dialog and shows one information box.
TEST_F(SettingsDialogTest, SaveTrimsBothPathsStoresWritesAndCloses) {
    SettingsDialog dialog(nullptr, prompts_, &store_);
    dialog.cache_path_edit->setText("  /data/downloads \t");
    dialog.computed_path_edit->setText(" prepared data  ");
    dialog.save_btn->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(store_.cache_location(), "/data/downloads");
    EXPECT_EQ(store_.computed_data_location(), "prepared data");
    EXPECT_EQ(file_content()["cache_location"], "/data/downloads");
    EXPECT_EQ(file_content()["computed_data_location"], "prepared data");
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].kind, "information");
    EXPECT_EQ(prompts_->boxes[0].title, "Settings Saved");
    EXPECT_EQ(prompts_->boxes[0].text,
              "Settings have been saved successfully.\n\nNote: Cache location changes will take "
              "effect for new data downloads.");
}

// Each row leaves one field empty or blank, and each row uses a fresh dialog on the same store.
// The store must still equal DEFAULTS afterwards, so not even the valid field was taken, and no
// file was created.
TEST_F(SettingsDialogTest, EmptyFieldsWarnAndStoreNothing) {
    struct Row {
        const char* name;
        QString cache;
        QString computed;
        QString warning;
    } rows[] = {
        {"cache empty", "", "prepared", "Download cache location cannot be empty."},
        {"cache only spaces", "   ", "prepared", "Download cache location cannot be empty."},
        {"computed empty", "/cache", "", "Computed data location cannot be empty."},
        {"computed only spaces", "/cache", " \t ", "Computed data location cannot be empty."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prompts_->boxes.clear();
        SettingsDialog dialog(nullptr, prompts_, &store_);
        dialog.cache_path_edit->setText(row.cache);
        dialog.computed_path_edit->setText(row.computed);
        dialog._save_settings();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(prompts_->boxes.size(), 1u);
        EXPECT_EQ(prompts_->boxes[0].kind, "warning");
        EXPECT_EQ(prompts_->boxes[0].title, "Invalid Settings");
        EXPECT_EQ(prompts_->boxes[0].text, row.warning);
        EXPECT_EQ(store_.settings(), SettingsManager::DEFAULTS());
        EXPECT_FALSE(fs::exists(file_));
    }
}

// Saved first so the file holds /mine. A No to the question leaves the store, the file and even
// the unsaved text in the edit as they were.
TEST_F(SettingsDialogTest, ResetAnsweredNoChangesNothing) {
    store_.set_cache_location("/mine");
    ASSERT_EQ(store_.save(), std::nullopt);
    SettingsDialog dialog(nullptr, prompts_, &store_);
    dialog.computed_path_edit->setText("typed but not saved");
    prompts_->answer_yes = false;
    dialog.reset_btn->click();

    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].kind, "question");
    EXPECT_EQ(prompts_->boxes[0].title, "Reset Settings");
    EXPECT_EQ(prompts_->boxes[0].text,
              "Are you sure you want to reset all settings to their default values?");
    EXPECT_EQ(store_.cache_location(), "/mine");
    EXPECT_EQ(file_content()["cache_location"], "/mine");
    EXPECT_EQ(dialog.computed_path_edit->text(), "typed but not saved");
}

// A Yes writes DEFAULTS to the file at once, dropping the extra member, and fills the edits with
// the default folders. Cancel afterwards leaves the reset in place in both the file and the store.
TEST_F(SettingsDialogTest, ResetYesWritesAtOnceAndCancelKeepsIt) {
    store_.set_cache_location("/mine");
    store_.set("extra_member", 3);
    ASSERT_EQ(store_.save(), std::nullopt);
    SettingsDialog dialog(nullptr, prompts_, &store_);
    prompts_->answer_yes = true;
    dialog.reset_btn->click();
    EXPECT_EQ(dialog.cache_path_edit->text(), ".tarvella_cache");
    EXPECT_EQ(dialog.computed_path_edit->text(), "computed_data");
    EXPECT_EQ(file_content(), SettingsManager::DEFAULTS());

    dialog.cancel_btn->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(file_content(), SettingsManager::DEFAULTS());
    EXPECT_EQ(store_.settings(), SettingsManager::DEFAULTS());
}

TEST_F(SettingsDialogTest, FailedSaveWarnsKeepsTheDialogOpenAndTheStoreUnchanged) {
    store_.set_cache_location("/before");
    // The settings folder becomes a plain file: nothing can be written into it.
    fs::remove_all(file_.parent_path());
    QFile blocker(QString::fromStdString(file_.parent_path().string()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SettingsDialog dialog(nullptr, prompts_, &store_);
    dialog.cache_path_edit->setText("/after");
    // stdout is captured because the failed write also prints a warning line.
    testing::internal::CaptureStdout();
    dialog._save_settings();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(prompts_->boxes.size(), 1u) << prompts_->boxes.back().title.toStdString();
    EXPECT_EQ(prompts_->boxes[0].kind, "warning");
    EXPECT_EQ(prompts_->boxes[0].title, "Settings Not Saved");
    EXPECT_TRUE(prompts_->boxes[0].text.startsWith("The settings file could not be written:\n"));
    // The prefix is 40 characters long, so at least 6 more characters, the reason, must follow it.
    EXPECT_GT(prompts_->boxes[0].text.size(), 45);
    EXPECT_NE(printed.find("Warning: Could not save settings file: "), std::string::npos);
    // What the user typed is still there to retry; the store holds what it held.
    EXPECT_EQ(dialog.cache_path_edit->text(), "/after");
    EXPECT_EQ(store_.cache_location(), "/before");
}

// Each chooser opens at its edit's current text, or at . for an empty edit. An empty answer means
// the chooser was cancelled and leaves the edit alone. Both requests are recorded with their
// titles.
TEST_F(SettingsDialogTest, BrowseStartsInTheEditsFolderAndKeepsItOnCancel) {
    SettingsDialog dialog(nullptr, prompts_, &store_);
    dialog.computed_path_edit->clear();
    prompts_->chosen_folder = "/chosen/folder";
    dialog.computed_browse_btn->click();
    EXPECT_EQ(dialog.computed_path_edit->text(), "/chosen/folder");

    prompts_->chosen_folder.clear();  // cancelled
    dialog.cache_browse_btn->click();
    // The cache edit still holds the default .tarvella_cache.
    EXPECT_EQ(dialog.cache_path_edit->text(), ".tarvella_cache");

    ASSERT_EQ(prompts_->folder_requests.size(), 2u);
    EXPECT_EQ(prompts_->folder_requests[0],
              std::make_pair(QString("Select Computed Data Location"), QString(".")));
    EXPECT_EQ(
        prompts_->folder_requests[1],
        std::make_pair(QString("Select Download Cache Location"), QString(".tarvella_cache")));
}

}  // namespace
// Run from the build tree, a relative folder is the working directory's; the
// lines follow the fields as they are edited, an empty field its default.
TEST_F(SettingsDialogTest, WhereFilesGoShowsTheFoldersAsUsed) {
    store_.set_cache_location("/var/cache/tarvella");
    store_.set_computed_data_location("prepared");
    SettingsDialog dialog(nullptr, prompts_, &store_);
    // The two lines are found by object name, so the names real_cache_folder and
    // real_computed_folder must stay.
    const auto* cache = dialog.findChild<QLabel*>("real_cache_folder");
    const auto* computed = dialog.findChild<QLabel*>("real_computed_folder");
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(computed, nullptr);
    // Builds the expected absolute path: the working directory joined with the relative folder,
    // then normalised.
    const auto here = [](const char* relative) {
        return QString::fromStdString((fs::current_path() / relative).lexically_normal().string());
    };
    EXPECT_EQ(cache->text(), "/var/cache/tarvella");
    EXPECT_EQ(computed->text(), here("prepared"));
    // The edit's text is trimmed before the line is built, as other/data shows.
    dialog.computed_path_edit->setText("  other/data ");
    EXPECT_EQ(computed->text(), here("other/data"));
    // A cleared cache field shows the default .tarvella_cache under the working directory.
    dialog.cache_path_edit->clear();
    EXPECT_EQ(cache->text(), here(".tarvella_cache"));
    // Some label must show the settings file path exactly.
    bool shows_settings_file = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        shows_settings_file |= label->text() == QString::fromStdString(file_.string());
    EXPECT_TRUE(shows_settings_file);
}

}  // namespace tarvella::gui
