#pragma once
// One viewer started by the desktop picker, and the wait for its window: the
// viewer writes "ready" into a ready file once its window exists; the launch
// polls for that file and reports exactly one outcome through its signals.
//
// The viewer process is not a child of the launch object: once ready, the
// viewer outlives the launch and the picker (the picker never ends a viewer
// that became ready). Only a viewer that misses the time limit is ended (a
// live viewer's launch has none: milliseconds::max()).
//
// Threads: GUI thread only (needs its event loop for the timer).

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>

namespace tarvella::gui {

// "<folder>/f1_ready_<32 lower-case hex digits of a random version-4 id>".
QString make_ready_file_path(const QString& folder);

struct LaunchSettings {
    QString executable;
    QStringList arguments;  // --ready-file and the path are added at the end
    QString ready_file;
    std::chrono::milliseconds poll_interval{200};
    std::chrono::milliseconds time_limit{120'000};
};

class ViewerLaunch : public QObject {
    Q_OBJECT
  public:
    ViewerLaunch(LaunchSettings settings, QObject* parent = nullptr);
    ~ViewerLaunch() override;

    // Starts the viewer without waiting for it, then polls. False, with the
    // reason in `error`, when the process could not be started.
    bool start(QString* error);

    const QString& ready_file() const { return settings_.ready_file; }
    QProcess* process() const { return process_; }

  signals:
    // The ready file appeared; it has been deleted.
    void ready();
    // The viewer ended before writing the ready file.
    void exited_before_ready();
    // The time limit passed first; the viewer has been ended.
    void timed_out();

  private:
    void _tick();
    void _end_viewer();

    LaunchSettings settings_;
    QPointer<QProcess> process_;
    QTimer timer_;
    QElapsedTimer waited_;
};

}  // namespace tarvella::gui
