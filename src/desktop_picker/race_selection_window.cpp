/*
 * The desktop picker's main window, with the work itself left to workers and a separate viewer
 * process. A season's schedule loads on a FetchScheduleWorker thread, and loading_session_ lets
 * only one such load run at a time. Clicking a weekend fills the side panel with session buttons.
 * A session button loads that session on a FetchSessionWorker behind a busy dialog, then hands a
 * ViewerRequest to ViewerLaunch, whose signals close the dialog. Every thread goes through
 * _keep_worker so the destructor can wait for it. When renewal is configured, a timer renews the
 * stored token on a QThread and applies the result back on the GUI thread.
 */
#include "desktop_picker/race_selection_window.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>
#include <cstdint>

#include "desktop_picker/settings_dialog.h"
#include "desktop_picker/viewer_launch.h"
#include "lib/settings.h"
#include "lib/viewer_command.h"
#include "net/http_client.h"
#include "timing/account_token.h"
#include "timing/session_kind.h"
#include "timing/token_store.h"

namespace tarvella::gui {

namespace {

// Starts from a default QFont, so only size and weight differ from the application font.
QFont bold_font(int point_size) {
    QFont font;
    font.setPointSize(point_size);
    font.setBold(true);
    return font;
}

// Trims, then parses as a base-10 int: " 2024 " gives 2024, while "20x4", "" or a number beyond
// int's range give nullopt.
std::optional<int> whole_number(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

RaceSelectionWindow::RaceSelectionWindow(PickerOptions options, QWidget* parent)
    : QMainWindow(parent),
      options_(std::move(options)),
      prompts_(options_.prompts ? options_.prompts : qt_user_prompts()) {
    setWindowTitle(QStringLiteral("Tarvella - Session Selection"));
    _build_layout();
    resize(1000, 700);
    setMinimumSize(800, 600);
    // The first schedule load is started here by hand, because the combo's signal is connected
    // only after its first season is set.
    load_schedule(QString::number(kCurrentSeason));
    if (options_.renewal.configured()) {
        // Parented to the window, so the timer stops and is deleted with it.
        auto* renewal_timer = new QTimer(this);
        connect(renewal_timer, &QTimer::timeout, this, &RaceSelectionWindow::renew_token_if_due);
        renewal_timer->start(options_.renewal_interval);
        // A zero delay runs the first check once the event loop turns, instead of inside the
        // constructor or a full interval later.
        QTimer::singleShot(0, this, &RaceSelectionWindow::renew_token_if_due);
    }
}

RaceSelectionWindow::~RaceSelectionWindow() {
    // A QThread destroyed while running ends the process: let loads finish.
    for (const QPointer<QThread>& worker : workers_) {
        // Entries whose thread already finished and was deleted are null through QPointer and are
        // skipped.
        if (worker)
            worker->wait();
    }
}

void RaceSelectionWindow::_build_layout() {
    auto* central = new QWidget(this);
    auto* main_layout = new QVBoxLayout(central);
    setCentralWidget(central);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Tarvella 🏎️"), central);
    title->setFont(bold_font(18));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(title);
    header->addStretch();
    live_now_btn_ = new QPushButton(central);
    live_now_btn_->setCursor(Qt::PointingHandCursor);
    live_now_btn_->setFixedHeight(32);
    live_now_btn_->setStyleSheet(QStringLiteral("color: white; background-color: #e10600;"));
    // Stays hidden until populate_schedule finds a running or imminent session in the current
    // season.
    live_now_btn_->hide();
    connect(live_now_btn_, &QPushButton::clicked, this, &RaceSelectionWindow::_on_live_now_clicked);
    header->addWidget(live_now_btn_);
    auto* settings_button = new QPushButton(QStringLiteral("⚙ Settings"), central);
    settings_button->setCursor(Qt::PointingHandCursor);
    settings_button->setFixedHeight(32);
    connect(settings_button, &QPushButton::clicked, this, &RaceSelectionWindow::open_settings);
    header->addWidget(settings_button);
    main_layout->addLayout(header);

    account_notice_ = new QWidget(central);
    auto* notice_row = new QHBoxLayout(account_notice_);
    notice_row->setContentsMargins(0, 0, 0, 0);
    account_notice_label_ = new QLabel(account_notice_);
    account_notice_label_->setWordWrap(true);
    account_notice_label_->setStyleSheet(QStringLiteral("color: #b35c00;"));
    notice_row->addWidget(account_notice_label_, 1);
    sign_in_again_btn_ = new QPushButton(QStringLiteral("Sign in again"), account_notice_);
    connect(sign_in_again_btn_, &QPushButton::clicked, this, &RaceSelectionWindow::open_settings);
    notice_row->addWidget(sign_in_again_btn_);
    main_layout->addWidget(account_notice_);
    // Runs here because the label and the button it updates must exist first.
    refresh_account_notice();

    auto* season_row = new QHBoxLayout();
    season_row->addWidget(new QLabel(QStringLiteral("Select Year:"), central));
    year_combo_ = new QComboBox(central);
    for (int year = kFirstSeason; year <= kCurrentSeason; ++year)
        year_combo_->addItem(QString::number(year));
    year_combo_->setCurrentText(QString::number(kCurrentSeason));
    // Connected only now, so setting the first season loads nothing by itself.
    connect(year_combo_, &QComboBox::currentTextChanged, this, &RaceSelectionWindow::load_schedule);
    season_row->addWidget(year_combo_);
    season_row->addStretch();
    // The season is the first choice to make: keyboard users start there.
    year_combo_->setFocus();
    main_layout->addLayout(season_row);

    auto* content = new QHBoxLayout();
    schedule_tree_ = new QTreeWidget(central);
    schedule_tree_->setHeaderLabels({QStringLiteral("Round"), QStringLiteral("Event"),
                                     QStringLiteral("Country"), QStringLiteral("Start Date")});
    // A flat list, so rows carry no expander indent.
    schedule_tree_->setRootIsDecorated(false);
    schedule_tree_->setColumnWidth(2, 180);
    connect(schedule_tree_, &QTreeWidget::itemClicked, this, &RaceSelectionWindow::on_race_clicked);
    // Enter on a weekend does what a click does, for keyboard users.
    connect(schedule_tree_, &QTreeWidget::itemActivated, this,
            &RaceSelectionWindow::on_race_clicked);
    // Stretch 3 against the session panel's 1 gives the tree three quarters of the spare width.
    content->addWidget(schedule_tree_, 3);

    session_panel_ = new QWidget(central);
    session_panel_layout_ = new QVBoxLayout(session_panel_);
    session_panel_layout_->setAlignment(Qt::AlignTop);
    auto* sessions_header = new QLabel(QStringLiteral("Sessions"), session_panel_);
    sessions_header->setFont(bold_font(14));
    session_panel_layout_->addWidget(sessions_header);
    session_list_container_ = new QWidget(session_panel_);
    session_list_layout_ = new QVBoxLayout(session_list_container_);
    session_list_layout_->setContentsMargins(0, 0, 0, 0);
    session_panel_layout_->addWidget(session_list_container_);
    content->addWidget(session_panel_, 1);
    // Hidden until a weekend is clicked; each new schedule load hides it again.
    session_panel_->hide();
    main_layout->addLayout(content);
}

void RaceSelectionWindow::_keep_worker(QThread* worker) {
    // Drops the entries QPointer nulled when a finished thread deleted itself, so the list holds
    // only threads that may still run.
    workers_.removeIf([](const QPointer<QThread>& w) { return w.isNull(); });
    workers_.append(worker);
    // The thread object deletes itself after its run ends, which nulls its entry here.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
}

void RaceSelectionWindow::load_schedule(const QString& season) {
    if (loading_session_)
        return;  // picked up again when the load under way ends
    loading_session_ = true;
    loading_season_ = season;
    // The old season's rows go at once, so they never show under the new season's name.
    schedule_tree_->clear();
    session_panel_->hide();

    // A season that does not parse falls back to the current one: an empty combo text loads
    // kCurrentSeason.
    auto* worker = new FetchScheduleWorker(options_.source,
                                           whole_number(season).value_or(kCurrentSeason), this);
    connect(worker, &FetchScheduleWorker::result, this, &RaceSelectionWindow::populate_schedule);
    connect(worker, &FetchScheduleWorker::error, this, &RaceSelectionWindow::show_error);
    _keep_worker(worker);
    worker_ = worker;
    worker->start();
}

void RaceSelectionWindow::populate_schedule(const ScheduleRows& rows) {
    for (const ScheduleRow& row : rows) {
        auto* item = new QTreeWidgetItem(
            schedule_tree_,
            {QString::number(row.round_number), QString::fromStdString(row.event_name),
             QString::fromStdString(row.country), QString::fromStdString(row.date)});
        // The whole row rides on the item, so on_race_clicked needs no lookup to know the
        // weekend's round and type.
        item->setData(0, Qt::UserRole, QVariant::fromValue(row));
    }
    schedule_tree_->resizeColumnToContents(0);
    schedule_tree_->resizeColumnToContents(1);
    // Compared with the season this load fetched, not the combo, which may already show another
    // season; other seasons leave the button as it was.
    if (loading_season_ == QString::number(kCurrentSeason)) {
        // An injected clock replaces the system clock, which is read as whole seconds since the
        // epoch.
        const std::int64_t now = options_.clock
                                     ? options_.clock()
                                     : std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count();
        live_now_ = live_now(rows, now);
        if (live_now_)
            live_now_btn_->setText(QString::fromStdString(live_now_label(*live_now_, now)));
        live_now_btn_->setVisible(live_now_.has_value());
    }
    // Runs last so a season picked meanwhile is loaded only after these rows are in.
    _finish_schedule_load();
}

void RaceSelectionWindow::show_error(const QString& message) {
    prompts_->critical(this, QStringLiteral("Error"),
                       QStringLiteral("Failed to load schedule: ") + message);
    // Failure ends the load too; otherwise loading_session_ would stay set and every later season
    // would be ignored.
    _finish_schedule_load();
}

void RaceSelectionWindow::_finish_schedule_load() {
    // Example: 2024 is loading, the user picks 2023, load_schedule("2023") returns early; when
    // 2024 ends, "2023" differs from "2024" and is loaded now.
    loading_session_ = false;
    // A season chosen while this load ran was ignored: load it now.
    if (year_combo_->currentText() != loading_season_)
        load_schedule(year_combo_->currentText());
}

void RaceSelectionWindow::on_race_clicked(QTreeWidgetItem* item, int /*column*/) {
    if (item == nullptr)
        return;
    // Reads back the ScheduleRow stored by populate_schedule.
    const auto row = item->data(0, Qt::UserRole).value<ScheduleRow>();
    session_panel_->show();

    // Takes items from the end. At count 0, takeAt(-1) gives null and ends the loop, and deleting
    // each widget removes the old buttons.
    while (QLayoutItem* old = session_list_layout_->takeAt(session_list_layout_->count() - 1)) {
        delete old->widget();
        delete old;
    }
    for (const std::string& label : desktop_session_labels(row.type)) {
        const QString text = QString::fromStdString(label);
        auto* button = new QPushButton(text, session_list_container_);
        // The row and label are copied into the lambda, so each button keeps its own weekend after
        // the tree is refilled.
        connect(button, &QPushButton::clicked, this,
                [this, row, text] { _on_session_button_clicked(row, text); });
        session_list_layout_->addWidget(button);
    }
}

QList<QPushButton*> RaceSelectionWindow::session_buttons() const {
    QList<QPushButton*> buttons;
    for (int i = 0; i < session_list_layout_->count(); ++i) {
        // Only widgets that are QPushButtons count; other layout items are passed over.
        if (auto* button = qobject_cast<QPushButton*>(session_list_layout_->itemAt(i)->widget()))
            buttons.append(button);
    }
    return buttons;
}

QProgressDialog* RaceSelectionWindow::_show_busy_dialog() {
    // A 0..0 range makes the progress dialog a busy indicator with no percentage.
    auto* busy =
        new QProgressDialog(QStringLiteral("Loading session data..."), QString(), 0, 0, this);
    busy->setWindowTitle(QStringLiteral("Loading"));
    // With no cancel button and application-wide modality, the user cannot leave or click
    // elsewhere until the dialog is closed by code.
    busy->setCancelButton(nullptr);
    busy->setWindowModality(Qt::ApplicationModal);
    busy->setMinimumDuration(0);
    // Deleting itself on close lets QPointer busy_dialog_ fall back to null.
    busy->setAttribute(Qt::WA_DeleteOnClose);
    busy->show();
    busy_dialog_ = busy;
    QCoreApplication::processEvents();  // paint it before the work starts
    return busy;
}

void RaceSelectionWindow::_on_live_now_clicked() {
    if (!live_now_)
        return;
    ViewerRequest request;
    // Always the current season, because live_now_ is set only while that season's schedule is
    // shown.
    request.year = kCurrentSeason;
    request.round = live_now_->round_number;
    request.session_label = std::string(session_label(live_now_->kind));
    // Nothing is loaded first: the request goes straight to _launch_viewer with live set.
    request.live = true;
    _show_busy_dialog();
    _launch_viewer(request);
}

void RaceSelectionWindow::_on_session_button_clicked(const ScheduleRow& row,
                                                     const QString& session_label) {
    // Season from the combo, round from the row, both taken now.
    const std::optional<int> season = whole_number(year_combo_->currentText());
    _show_busy_dialog();

    auto* worker = new FetchSessionWorker(options_.source, season, row.round_number,
                                          session_kind_of_label(session_label.toStdString()), this);
    connect(worker, &FetchSessionWorker::result, this,
            [this, season, row, session_label] { _on_session_loaded(season, row, session_label); });
    // On error only the busy dialog closes and a message shows; no viewer starts.
    connect(worker, &FetchSessionWorker::error, this, &RaceSelectionWindow::_on_session_error);
    _keep_worker(worker);
    // A new click replaces this pointer, but the earlier worker stays in workers_ until it ends.
    _session_worker = worker;
    worker->start();
}

void RaceSelectionWindow::_on_session_loaded(std::optional<int> season, const ScheduleRow& row,
                                             const QString& session_label) {
    // The request carries only season, round and label, taken from the click, and the viewer
    // receives them as command-line arguments.
    ViewerRequest request;
    request.year = season;
    request.round = row.round_number;
    request.session_label = session_label.toStdString();
    _launch_viewer(request);
}

void RaceSelectionWindow::_launch_viewer(const ViewerRequest& chosen) {
    ViewerRequest request = chosen;
    // The desktop picker's viewers always show the HUD.
    request.spoiler_safe = options_.spoiler_safe;
    QStringList arguments;
    // The request becomes the viewer's argument list, one QString per argument.
    for (const std::string& arg : viewer_arguments(request))
        arguments.append(QString::fromStdString(arg));

    LaunchSettings settings;
    // An empty option means this program's own executable serves as the viewer.
    settings.executable = options_.viewer_executable.isEmpty()
                              ? QString::fromStdString(viewer_executable().string())
                              : options_.viewer_executable;
    settings.arguments = arguments;
    // The viewer signals readiness through this file, created under ready_folder or, if that is
    // empty, the system's temporary folder.
    settings.ready_file = make_ready_file_path(
        options_.ready_folder.isEmpty() ? QDir::tempPath() : options_.ready_folder);
    settings.poll_interval = options_.poll_interval;
    settings.time_limit = options_.ready_time_limit;
    // A live viewer opens its window once the session's first laps are in,
    // which may be long after it started: it is never ended for being late.
    if (request.live)
        settings.time_limit = std::chrono::milliseconds::max();

    auto* launch = new ViewerLaunch(settings, this);
    QString error;
    // A launch that never started is deleted at once, and the busy dialog is closed before the
    // error shows.
    if (!launch->start(&error)) {
        delete launch;
        _close_busy_dialog();
        prompts_->critical(this, QStringLiteral("Playback error"),
                           QStringLiteral("Failed to start playback:\n") + error);
        return;
    }
    // Kept only for last_launch(); each handler below deletes the launch when it fires.
    _play_launch = launch;
    connect(launch, &ViewerLaunch::ready, this, [this, launch] {
        _close_busy_dialog();
        launch->deleteLater();
    });
    connect(launch, &ViewerLaunch::exited_before_ready, this, [this, launch] {
        _close_busy_dialog();
        launch->deleteLater();
        prompts_->critical(this, QStringLiteral("Playback error"),
                           QStringLiteral("Playback process exited before signaling readiness"));
    });
    connect(launch, &ViewerLaunch::timed_out, this, [this, launch, settings] {
        _close_busy_dialog();
        launch->deleteLater();
        // settings was captured by value, so the limit shown is the one this launch used: 120000
        // ms shows as "120 seconds".
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(settings.time_limit).count();
        prompts_->critical(
            this, QStringLiteral("Playback error"),
            QStringLiteral("The viewer did not become ready within %1 seconds and was ended.")
                .arg(seconds));
    });
}

void RaceSelectionWindow::_on_session_error(const QString& message) {
    _close_busy_dialog();
    prompts_->critical(this, QStringLiteral("Load error"),
                       QStringLiteral("Failed to load session data:\n") + message);
}

void RaceSelectionWindow::_close_busy_dialog() {
    if (busy_dialog_)
        busy_dialog_->close();  // deletes itself on close
}

void RaceSelectionWindow::open_settings() {
    // Runs modally; the notice is refreshed afterwards because the dialog may have changed the
    // sign-in or the timing source.
    SettingsDialog dialog(this, prompts_);
    dialog.exec();
    refresh_account_notice();
}

void RaceSelectionWindow::renew_token_if_due() {
    const auto now = timing::seconds_since_epoch();
    const auto token = timing::token_to_renew(timing::token_store(), options_.renewal, now);
    // One renewal at a time; a timer tick during a running renewal does nothing.
    if (renewing_ || !token)
        return;
    renewing_ = true;
    // Shared between the worker and the finished handler, so the result outlives the thread's
    // lambda.
    auto outcome = std::make_shared<timing::RenewalOutcome>();
    // Renewal settings and the token are copied in, so the thread touches none of the window's
    // members.
    QThread* worker = QThread::create([outcome, renewal = options_.renewal, token = *token, now] {
        net::ClientOptions client;
        // No retries and a 20-second total timeout bound how long a renewal thread can keep the
        // destructor waiting.
        client.retries = 0;
        client.total_timeout = std::chrono::seconds(20);
        *outcome = timing::renew_token(net::HttpClient(client), renewal, token, now);
    });
    // Runs on the GUI thread, the context of this, so the token store and the notice change only
    // there.
    connect(worker, &QThread::finished, this, [this, outcome] {
        renewing_ = false;
        timing::apply_renewal(timing::token_store(), *outcome, {});
        refresh_account_notice();
    });
    _keep_worker(worker);
    worker->start();
}

void RaceSelectionWindow::refresh_account_notice() {
    std::optional<std::string> notice;
    // Only the archive source uses the token, so with any other source the notice stays hidden.
    if (get_settings().timing_source() == "archive") {
        const auto now = timing::seconds_since_epoch();
        notice = timing::token_expiry_notice(timing::token_status(timing::current_token(), now));
    }
    // With no notice the label is emptied as well as hidden.
    account_notice_label_->setText(notice ? QString::fromStdString(*notice) : QString());
    account_notice_->setVisible(notice.has_value());
}

}  // namespace tarvella::gui
