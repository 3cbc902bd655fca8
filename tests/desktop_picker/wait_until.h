#pragma once
// Runs the Qt event loop until a condition holds or a time runs out.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

namespace tarvella::gui {

template <class Condition>
bool wait_until(Condition condition, int timeout_ms = 30000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Widgets closed with WA_DeleteOnClose go away here too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace tarvella::gui
