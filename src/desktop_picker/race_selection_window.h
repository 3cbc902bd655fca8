#pragma once
// The desktop session picker: a season combo, the season's race weekends in a
// tree, one button per session of the chosen weekend, and "⚙ Settings".
// With the archive as the timing source, a line under the header says when
// the F1 TV sign-in runs out within a day or has run out, with "Sign in
// again" (the settings dialog).
// A session button loads that session once on a worker thread behind a busy
// dialog, then starts the viewer as a separate process and waits for its
// ready file (ViewerLaunch). When the current season's schedule says a
// session is running or starts within 15 minutes, a "Live now" button in the
// header starts the viewer with --live for it (the live viewer connects by
// itself: nothing is loaded first).
//
// Threads: every member runs on the GUI thread. Timing-source calls run on
// FetchScheduleWorker / FetchSessionWorker threads that report only through
// signals. Destroying the window waits for workers still running.

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "desktop_picker/fetch_workers.h"
#include "desktop_picker/user_prompts.h"
#include "desktop_picker/viewer_launch.h"
#include "lib/viewer_command.h"
#include "records/schedule.h"
#include "timing/token_renewal.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;

namespace tarvella::gui {

struct PickerOptions {
    std::shared_ptr<timing::LazySource> source;  // schedules and sessions (required)
    std::shared_ptr<UserPrompts> prompts;        // null: Qt's message boxes
    QString viewer_executable;                   // empty: this program (viewer_executable())
    QString ready_folder;                        // empty: the system's temporary folder
    std::chrono::milliseconds poll_interval{200};
    std::chrono::milliseconds ready_time_limit{120'000};
    bool spoiler_safe = false;  // the viewers get --spoiler-safe
    // Renewing the stored token before it expires: checked at start and at
    // this interval while the picker is open; off while not configured.
    timing::RenewalSettings renewal;
    std::chrono::milliseconds renewal_interval{20 * 60 * 1000};
    // Seconds since 1970 UTC, for "Live now"; empty: the system clock.
    std::function<std::int64_t()> clock;
};

class RaceSelectionWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit RaceSelectionWindow(PickerOptions options = {}, QWidget* parent = nullptr);
    ~RaceSelectionWindow() override;

    // Loads the season's weekends on a worker. Ignored while a schedule load
    // runs; once that load ends, the season in the combo is loaded if it
    // differs, so the list and the combo always agree in the end.
    void load_schedule(const QString& season);
    void populate_schedule(const ScheduleRows& rows);
    // Shows the weekend's session buttons (replacing any earlier ones).
    void on_race_clicked(QTreeWidgetItem* item, int column);
    // Loads the session, then starts the viewer and waits for it.
    void _on_session_button_clicked(const ScheduleRow& row, const QString& session_label);
    // Starts the live viewer for the "Live now" session.
    void _on_live_now_clicked();
    void show_error(const QString& message);
    // The settings dialog, modal, with this window as parent.
    void open_settings();
    // Shows or hides the sign-in line for the token now in the token store.
    void refresh_account_notice();
    // Renews the stored token on a worker when it is due; the new token is
    // kept, and the notice refreshed, back on this thread.
    void renew_token_if_due();

    // --- Read-only views for tests ---
    bool loading_session() const { return loading_session_; }
    QComboBox* year_combo() const { return year_combo_; }
    QTreeWidget* schedule_tree() const { return schedule_tree_; }
    QWidget* session_panel() const { return session_panel_; }
    QList<QPushButton*> session_buttons() const;
    // The busy dialog while a launch is being prepared or waited for.
    QProgressDialog* busy_dialog() const { return busy_dialog_; }
    ViewerLaunch* last_launch() const { return _play_launch; }
    QWidget* account_notice() const { return account_notice_; }
    QLabel* account_notice_label() const { return account_notice_label_; }
    QPushButton* sign_in_again_button() const { return sign_in_again_btn_; }
    QPushButton* live_now_button() const { return live_now_btn_; }

  private:
    void _build_layout();
    void _finish_schedule_load();
    void _on_session_loaded(std::optional<int> season, const ScheduleRow& row,
                            const QString& session_label);
    void _on_session_error(const QString& message);
    void _close_busy_dialog();
    // Shows the busy dialog, or says why the viewer could not start.
    void _launch_viewer(const ViewerRequest& request);
    QProgressDialog* _show_busy_dialog();
    void _keep_worker(QThread* worker);

    PickerOptions options_;
    std::shared_ptr<UserPrompts> prompts_;

    QPointer<FetchScheduleWorker> worker_;  // the schedule worker last started
    QString loading_season_;                // the season of the load under way
    bool loading_session_ = false;          // a schedule load is under way
    QComboBox* year_combo_ = nullptr;
    bool renewing_ = false;
    QWidget* account_notice_ = nullptr;
    QLabel* account_notice_label_ = nullptr;
    QPushButton* sign_in_again_btn_ = nullptr;
    QPushButton* live_now_btn_ = nullptr;
    std::optional<LiveNowEntry> live_now_;  // the session the button starts
    QTreeWidget* schedule_tree_ = nullptr;
    QWidget* session_panel_ = nullptr;
    QVBoxLayout* session_panel_layout_ = nullptr;
    QWidget* session_list_container_ = nullptr;
    QVBoxLayout* session_list_layout_ = nullptr;

    QPointer<FetchSessionWorker> _session_worker;  // the session worker last started
    QPointer<ViewerLaunch> _play_launch;           // the viewer launch last started
    QPointer<QProgressDialog> busy_dialog_;
    QList<QPointer<QThread>> workers_;  // every worker that may still run
};

}  // namespace tarvella::gui
