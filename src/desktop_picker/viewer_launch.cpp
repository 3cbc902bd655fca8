#include "desktop_picker/viewer_launch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <utility>

namespace tarvella::gui {

QString make_ready_file_path(const QString& folder) {
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    return QDir(folder).filePath(QStringLiteral("f1_ready_") + hex.toLower());
}

ViewerLaunch::ViewerLaunch(LaunchSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    timer_.setInterval(settings_.poll_interval);
    connect(&timer_, &QTimer::timeout, this, &ViewerLaunch::_tick);
}

ViewerLaunch::~ViewerLaunch() {
    // A launch dropped while waiting (the picker closing) leaves no file behind.
    if (timer_.isActive())
        QFile::remove(settings_.ready_file);
}

bool ViewerLaunch::start(QString* error) {
    // No parent: a running viewer must not be ended when this launch or the
    // picker goes away. The object deletes itself once the viewer has ended.
    auto* process = new QProcess();
    process->setProgram(settings_.executable);
    process->setArguments(settings_.arguments +
                          QStringList{QStringLiteral("--ready-file"), settings_.ready_file});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    if (!process->waitForStarted()) {
        if (error)
            *error = process->errorString();
        delete process;
        return false;
    }
    process_ = process;
    waited_.start();
    timer_.start();
    return true;
}

void ViewerLaunch::_tick() {
    if (QFileInfo::exists(settings_.ready_file)) {
        timer_.stop();
        QFile::remove(settings_.ready_file);
        emit ready();
        return;
    }
    if (!process_ || process_->state() == QProcess::NotRunning) {
        timer_.stop();
        emit exited_before_ready();
        return;
    }
    if (std::chrono::milliseconds(waited_.elapsed()) >= settings_.time_limit) {
        timer_.stop();
        _end_viewer();
        // A viewer ended while writing may still leave the file: remove it.
        QFile::remove(settings_.ready_file);
        emit timed_out();
    }
}

void ViewerLaunch::_end_viewer() {
    if (!process_)
        return;
    process_->terminate();
    if (!process_->waitForFinished(3000)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

}  // namespace tarvella::gui
