// The desktop picker on the demo source, on the offscreen platform: schedule
// loads, session buttons, and launches against a stand-in viewer script.
#include "desktop_picker/race_selection_window.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

#include "lib/settings.h"
#include "records/schedule.h"
#include "tests/desktop_picker/recording_prompts.h"
#include "tests/desktop_picker/wait_until.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_tokens.h"
#include "timing/lazy_source.h"
#include "timing/source.h"
#include "timing/token_store.h"

namespace tarvella::gui {
namespace {

using namespace std::chrono_literals;

// Button labels in list order.
QStringList texts_of(const QList<QPushButton*>& buttons) {
    QStringList texts;
    for (const QPushButton* b : buttons)
        texts.append(b->text());
    return texts;
}

// The first four columns of a schedule row: round, event name, country and start date.
QStringList row_texts(const QTreeWidgetItem* item) {
    return {item->text(0), item->text(1), item->text(2), item->text(3)};
}

// Each test gets its own window, prompts and folders. ready_folder receives the ready files the
// picker hands to the viewer, and scratch holds the argument and pid files the viewer program
// writes.
class DesktopPicker : public ::testing::Test {
  protected:
    // The limit defaults to 120 seconds so that only a test asking for a shorter one can reach it.
    // The viewer is polled every 50 ms.
    std::unique_ptr<RaceSelectionWindow> make_window(std::chrono::milliseconds time_limit = 120s,
                                                     QString executable = TARVELLA_FAKE_VIEWER) {
        PickerOptions options;
        options.source = source;
        options.prompts = prompts;
        options.viewer_executable = std::move(executable);
        options.ready_folder = ready_folder.path();
        options.ready_time_limit = time_limit;
        options.poll_interval = 50ms;
        return std::make_unique<RaceSelectionWindow>(options);
    }

    // True once no load runs and the tree has at least one row; the tests wait on this before
    // reading the tree.
    static bool loaded(const RaceSelectionWindow& window) {
        return !window.loading_session() && window.schedule_tree()->topLevelItemCount() > 0;
    }

    // The demo source with the default cache folder.
    std::shared_ptr<timing::LazySource> source = std::make_shared<timing::LazySource>(
        [](const Reporter&) { return timing::SourceChoice{}; });
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    QTemporaryDir ready_folder;
    QTemporaryDir scratch;
};

// Right after construction the season load is already running and the session panel is hidden. The
// expected rows are read from the same source, not written out here.
TEST_F(DesktopPicker, LoadsTheCurrentSeasonAtStart) {
    auto window = make_window();
    EXPECT_EQ(window->windowTitle(), "Tarvella - Session Selection");
    EXPECT_EQ(window->size(), QSize(1000, 700));
    EXPECT_EQ(window->minimumSize(), QSize(800, 600));
    EXPECT_TRUE(window->session_panel()->isHidden());
    EXPECT_TRUE(window->loading_session());
    QComboBox* combo = window->year_combo();
    ASSERT_EQ(combo->count(), 16);
    EXPECT_EQ(combo->itemText(0), "2010");
    EXPECT_EQ(combo->currentText(), "2025");

    ASSERT_TRUE(wait_until([&] { return loaded(*window); }));
    const std::vector<ScheduleRow> rows = get_race_weekends_by_year(source->source(), 2025);
    QTreeWidget* tree = window->schedule_tree();
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(rows.size()));
    EXPECT_EQ(row_texts(tree->topLevelItem(0)),
              (QStringList{
                  QString::number(rows[0].round_number), QString::fromStdString(rows[0].event_name),
                  QString::fromStdString(rows[0].country), QString::fromStdString(rows[0].date)}));
    EXPECT_EQ(tree->headerItem()->text(3), "Start Date");
    // A load that succeeds shows no box.
    EXPECT_TRUE(prompts->boxes.empty());
}

// A weekend whose ScheduleRow type contains sprint gets four session buttons, and any other
// weekend gets two. Clicking again, even in another column, rebuilds the same list rather than
// adding to it.
TEST_F(DesktopPicker, AnotherWeekendReplacesTheSessionButtons) {
    auto window = make_window();
    ASSERT_TRUE(wait_until([&] { return loaded(*window); }));
    QTreeWidget* tree = window->schedule_tree();
    QTreeWidgetItem* plain = nullptr;
    QTreeWidgetItem* sprint = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        // The ScheduleRow is stored in column 0 under Qt::UserRole. The loop keeps the last
        // weekend of each kind.
        const auto row = tree->topLevelItem(i)->data(0, Qt::UserRole).value<ScheduleRow>();
        (row.type.find("sprint") != std::string::npos ? sprint : plain) = tree->topLevelItem(i);
    }
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(sprint, nullptr);

    window->on_race_clicked(plain, 0);
    EXPECT_FALSE(window->session_panel()->isHidden());
    EXPECT_EQ(texts_of(window->session_buttons()), (QStringList{"Qualifying", "Race"}));
    window->on_race_clicked(sprint, 1);
    const QStringList sprint_order = {"Sprint Qualifying", "Qualifying", "Sprint", "Race"};
    EXPECT_EQ(texts_of(window->session_buttons()), sprint_order);
    window->on_race_clicked(sprint, 0);
    EXPECT_EQ(texts_of(window->session_buttons()), sprint_order);
}

TEST_F(DesktopPicker, SeasonChosenDuringALoadIsLoadedOnceItEnds) {
    auto window = make_window();
    // The 2025 load is still running: this change is ignored for now.
    window->year_combo()->setCurrentText("2024");
    EXPECT_TRUE(window->loading_session());
    const std::vector<ScheduleRow> rows = get_race_weekends_by_year(source->source(), 2024);
    // The change is applied once the first load ends. The wait only passes when the start dates in
    // column 3 belong to the newly chosen season.
    ASSERT_TRUE(wait_until([&] {
        return loaded(*window) &&
               window->schedule_tree()->topLevelItem(0)->text(3).startsWith("2024");
    }));
    EXPECT_EQ(window->schedule_tree()->topLevelItemCount(), static_cast<int>(rows.size()));
}

// The demo's schedule with the first weekend's sprint (or race) starting at
// `start`, seconds since 1970 UTC, for an hour.
class DemoWithTimes final : public timing::Source {
  public:
    explicit DemoWithTimes(std::int64_t start)
        : demo_(timing::make_source("demo")), start_(start) {}
    std::string name() const override { return demo_->name(); }
    // Testing events are skipped, and the break leaves every later event as the demo gives it.
    std::vector<timing::ScheduleEvent> event_schedule(int year) override {
        auto events = demo_->event_schedule(year);
        for (auto& e : events) {
            if (e.is_testing)
                continue;
            e.sessions = {{"Race", SessionKind::Race, start_, start_ + 3'600}};
            break;
        }
        return events;
    }
    // Loading is passed straight to the demo source, so the changed times affect only the
    // schedule.
    std::shared_ptr<const timing::Session> load_session(int year, int round,
                                                        SessionKind kind) override {
        return demo_->load_session(year, round, kind);
    }
    void set_cache_dir(const std::filesystem::path& folder) override {
        demo_->set_cache_dir(folder);
    }

  private:
    std::unique_ptr<timing::Source> demo_;
    std::int64_t start_;
};

// "Live now" shows while the schedule says a session runs or starts within
// 15 minutes; pressing it starts the viewer with --live for that session.
TEST_F(DesktopPicker, LiveNowButtonStartsTheLiveViewer) {
    // A fixed time handed to the window through options.clock, so each row's start time decides
    // the button.
    constexpr std::int64_t kNow = 1'746'289'800;
    struct Row {
        const char* name;
        std::int64_t start;
        QString text;  // empty: no button
    };
    // A session running for 600 seconds shows the plain text. One starting 600 seconds ahead is
    // inside the 15-minute window and adds the minutes left. One starting 3,600 seconds ahead is
    // outside it, so the button stays hidden.
    for (const Row& r : {Row{"running", kNow - 600, "Live now: "},
                         Row{"starting in 10 minutes", kNow + 600, "(starts in 10 min)"},
                         Row{"starting in an hour", kNow + 3'600, ""}}) {
        SCOPED_TRACE(r.name);
        // A new source and window for each row, so each sees only its own start time.
        source = std::make_shared<timing::LazySource>(std::make_unique<DemoWithTimes>(r.start));
        const QString args_file = scratch.filePath("live-args");
        // Removed first so a file from an earlier row cannot pass for this launch.
        QFile::remove(args_file);
        // The viewer program reads these at launch: ready makes it signal readiness, and
        // FAKE_VIEWER_ARGS names the file it writes its arguments to, one per line.
        qputenv("FAKE_VIEWER_MODE", "ready");
        qputenv("FAKE_VIEWER_ARGS", args_file.toLocal8Bit());
        PickerOptions options;
        options.source = source;
        options.prompts = prompts;
        options.viewer_executable = TARVELLA_FAKE_VIEWER;
        options.ready_folder = ready_folder.path();
        options.poll_interval = 50ms;
        options.clock = [] { return kNow; };
        RaceSelectionWindow window(options);
        ASSERT_TRUE(wait_until([&] { return loaded(window); }));
        QPushButton* live = window.live_now_button();
        if (r.text.isEmpty()) {
            EXPECT_TRUE(live->isHidden());
            continue;
        }
        ASSERT_FALSE(live->isHidden());
        EXPECT_TRUE(live->text().startsWith("Live now: ")) << live->text().toStdString();
        EXPECT_TRUE(live->text().contains(r.text)) << live->text().toStdString();
        // The expected --round value is read from the first tree row.
        const int round = window.schedule_tree()->topLevelItem(0)->text(0).toInt();
        live->click();
        ASSERT_TRUE(wait_until([&] { return window.busy_dialog() == nullptr; }));
        EXPECT_TRUE(prompts->boxes.empty());
        QFile args(args_file);
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        const QStringList got = QString::fromLocal8Bit(args.readAll()).trimmed().split('\n');
        // Only the first six arguments are checked.
        EXPECT_EQ(got.mid(0, 6), (QStringList{"--viewer", "--year", "2025", "--round",
                                              QString::number(round), "--live"}))
            << got.join(' ').toStdString();
    }
}

// A live viewer opens its window only once the session's first laps are in:
// its launch is not ended at the time limit that ends a late replay.
TEST_F(DesktopPicker, LiveViewerIsNotEndedForBeingLate) {
    constexpr std::int64_t kNow = 1'746'289'800;
    source = std::make_shared<timing::LazySource>(std::make_unique<DemoWithTimes>(kNow - 600));
    qputenv("FAKE_VIEWER_MODE", "late");  // ready after 3 s
    qunsetenv("FAKE_VIEWER_ARGS");
    PickerOptions options;
    options.source = source;
    options.prompts = prompts;
    options.viewer_executable = TARVELLA_FAKE_VIEWER;
    options.ready_folder = ready_folder.path();
    options.poll_interval = 50ms;
    options.ready_time_limit = 1s;
    options.clock = [] { return kNow; };
    RaceSelectionWindow window(options);
    ASSERT_TRUE(wait_until([&] { return loaded(window); }));
    ASSERT_FALSE(window.live_now_button()->isHidden());
    window.live_now_button()->click();
    // The busy dialog exists right after the click, and the wait below runs until it is gone.
    ASSERT_NE(window.busy_dialog(), nullptr);
    ASSERT_TRUE(wait_until([&] { return window.busy_dialog() == nullptr; }));
    // The text after << is evaluated only when the check fails, so boxes[0] exists whenever it is
    // read.
    EXPECT_TRUE(prompts->boxes.empty()) << prompts->boxes[0].text.toStdString();
    EXPECT_TRUE(QDir(ready_folder.path()).isEmpty());
}

// A token with an hour left is renewed at start through the renewal service. Its SessionId claim
// holds session, and the loopback service returns fresh only when the cd-sessionid header carries
// that value, answering 401 otherwise. The test passes only if the stored token becomes fresh and
// the expiry notice hides.
TEST_F(DesktopPicker, RenewsATokenInItsLastDayAndTheExpiryNoticeGoes) {
    // The real clock is used here because these options set no clock.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string session =
        testing::unsigned_jwt(R"({"exp":)" + std::to_string(now + 86400 * 20) + "}");
    auto token = [&](std::int64_t expiry) {
        return testing::unsigned_jwt(R"({"exp":)" + std::to_string(expiry) +
                                     R"(,"jti":"test-secret-marker","SessionId":")" + session +
                                     "\"}");
    };
    // expiring has an hour left and fresh has four days (4 * 86400 seconds).
    const std::string expiring = token(now + 3600), fresh = token(now + 4 * 86400);
    testing::LoopbackServer service;
    service.server().Post(
        "/renew", [&](const httplib::Request& request, httplib::Response& response) {
            if (request.get_header_value("cd-sessionid") == session)
                response.set_content(R"({"data":{"subscriptionToken":")" + fresh + R"("}})",
                                     "application/json");
            else
                response.status = 401;
        });
    // The global settings and token store are used here, so both are set back at the end for later
    // tests.
    get_settings().set("timing_source", "archive");
    ASSERT_FALSE(timing::token_store().keep(expiring));

    PickerOptions options;
    options.source = source;
    options.prompts = prompts;
    options.renewal = {.url = service.base_url() + "/renew", .api_key = "k", .system_id = "s"};
    RaceSelectionWindow window(options);
    EXPECT_FALSE(window.account_notice()->isHidden());  // expires within the hour
    EXPECT_TRUE(wait_until([&] { return timing::token_store().stored() == fresh; }));
    EXPECT_TRUE(wait_until([&] { return window.account_notice()->isHidden(); }));

    // Signing out empties the global store again, and the source goes back to demo.
    EXPECT_FALSE(timing::token_store().sign_out());
    get_settings().set("timing_source", "demo");
}

// A schedule load that fails shows one critical Error box. After that the tree is filled again for
// the year the combo shows.
TEST_F(DesktopPicker, ScheduleErrorIsShownAndTheListFollowsTheCombo) {
    auto window = make_window();
    ASSERT_TRUE(wait_until([&] { return loaded(*window); }));
    window->load_schedule("1949");
    // Waits for both the box and the reload that follows it.
    ASSERT_TRUE(wait_until([&] { return !prompts->boxes.empty() && loaded(*window); }));
    EXPECT_EQ(prompts->boxes[0].kind, "critical");
    EXPECT_EQ(prompts->boxes[0].title, "Error");
    EXPECT_TRUE(prompts->boxes[0].text.startsWith("Failed to load schedule: "))
        << prompts->boxes[0].text.toStdString();
    // The combo still says 2025, so the 2025 list is back.
    EXPECT_TRUE(window->schedule_tree()->topLevelItem(0)->text(3).startsWith("2025"));
}

// One launch outcome: the viewer mode, plus the box title and text start expected when the launch
// ends.
struct LaunchRow {
    const char* name;
    const char* viewer_mode;  // FAKE_VIEWER_MODE; "" runs a missing program
    const char* box_title;    // "" when no box is expected
    const char* box_text_start;
};

// gtest prints parameters with PrintTo in its messages; only the row name is printed.
void PrintTo(const LaunchRow& row, std::ostream* os) {
    *os << row.name;
}

class DesktopPickerLaunch : public DesktopPicker,
                            public ::testing::WithParamInterface<LaunchRow> {};

TEST_P(DesktopPickerLaunch, BusyDialogClosesWithTheRightOutcome) {
    const LaunchRow& row = GetParam();
    const QString args_file = scratch.filePath("args");
    const QString pid_file = scratch.filePath("pid");
    qputenv("FAKE_VIEWER_MODE", row.viewer_mode);
    qputenv("FAKE_VIEWER_ARGS", args_file.toLocal8Bit());
    qputenv("FAKE_VIEWER_PID", pid_file.toLocal8Bit());
    const bool missing_program = std::string_view(row.viewer_mode).empty();
    // Only the row that waits for the limit gets a short one: a slow machine
    // must not turn a late ready file into a time-out.
    const bool hangs = std::string_view(row.viewer_mode) == "hang";
    // A missing program is given as a path that does not exist, so the start itself fails.
    auto window =
        make_window(hangs ? 1s : 120s, missing_program ? QString("/nonexistent/tarvella-viewer")
                                                       : QString(TARVELLA_FAKE_VIEWER));
    ASSERT_TRUE(wait_until([&] { return loaded(*window); }));
    QTreeWidgetItem* weekend = window->schedule_tree()->topLevelItem(0);
    const int round = weekend->text(0).toInt();
    window->on_race_clicked(weekend, 0);
    // Sessions are Qualifying and Race on a plain weekend, and Sprint Qualifying, Qualifying,
    // Sprint and Race on a sprint one, so the second from last button is Qualifying in both.
    QPushButton* qualifying = window->session_buttons().at(
        window->session_buttons().size() - 2);  // "Qualifying" on either kind of weekend
    ASSERT_EQ(qualifying->text(), "Qualifying");

    qualifying->click();
    // The dialog is application-modal and shown right after the click.
    ASSERT_NE(window->busy_dialog(), nullptr);
    EXPECT_EQ(window->busy_dialog()->labelText(), "Loading session data...");
    EXPECT_EQ(window->busy_dialog()->windowTitle(), "Loading");
    EXPECT_EQ(window->busy_dialog()->windowModality(), Qt::ApplicationModal);
    ASSERT_TRUE(wait_until([&] { return window->busy_dialog() == nullptr; }));

    if (std::string_view(row.box_title).empty()) {
        // The message after << is built only when the check fails, and then boxes is not empty.
        EXPECT_TRUE(prompts->boxes.empty()) << prompts->boxes[0].text.toStdString();
    } else {
        ASSERT_EQ(prompts->boxes.size(), 1u);
        EXPECT_EQ(prompts->boxes[0].kind, "critical");
        EXPECT_EQ(prompts->boxes[0].title, row.box_title);
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(row.box_text_start))
            << prompts->boxes[0].text.toStdString();
    }
    // No ready file is left behind in any case.
    EXPECT_TRUE(QDir(ready_folder.path()).isEmpty());

    // Seven fixed arguments come first, then the ready-file path: the ready folder followed by
    // /f1_ready_ and 32 lowercase hexadecimal characters.
    if (!missing_program) {
        QFile args(args_file);
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        const QStringList got = QString::fromLocal8Bit(args.readAll()).trimmed().split('\n');
        ASSERT_EQ(got.size(), 8) << got.join(' ').toStdString();
        EXPECT_EQ(got.mid(0, 7),
                  (QStringList{"--viewer", "--year", "2025", "--round", QString::number(round),
                               "--qualifying", "--ready-file"}));
        const QRegularExpression ready_name("^" + QRegularExpression::escape(ready_folder.path()) +
                                            "/f1_ready_[0-9a-f]{32}$");
        EXPECT_TRUE(ready_name.match(got[7]).hasMatch()) << got[7].toStdString();
    }
    // kill with signal 0 sends nothing and only checks whether the process exists. A nonzero
    // result means the hung viewer is gone once the dialog has closed.
    if (hangs) {
        QFile pid(pid_file);
        ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
        const int viewer_pid = pid.readAll().trimmed().toInt();
        ASSERT_GT(viewer_pid, 0);
        EXPECT_NE(::kill(viewer_pid, 0), 0) << "the viewer that missed the time limit still runs";
    }
}

// The name generator makes each row's name the test's suffix, as in
// Rows/DesktopPickerLaunch.BusyDialogClosesWithTheRightOutcome/ViewerExitsFirst. The hang row's
// 1-second limit is what its expected text reports.
INSTANTIATE_TEST_SUITE_P(
    Rows, DesktopPickerLaunch,
    ::testing::Values(LaunchRow{"ViewerBecomesReady", "ready", "", ""},
                      LaunchRow{"ViewerExitsFirst", "exit", "Playback error",
                                "Playback process exited before signaling readiness"},
                      LaunchRow{"ViewerMissesTheTimeLimit", "hang", "Playback error",
                                "The viewer did not become ready within 1 seconds"},
                      LaunchRow{"ViewerCannotStart", "", "Playback error",
                                "Failed to start playback:\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvella::gui
