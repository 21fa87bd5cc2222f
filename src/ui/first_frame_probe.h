#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

namespace orvane {

// For the start-up benchmark: once the window has drawn its first frame, print
// the time since `sinceStart` began and quit. Header-only, so the bare
// baseline window can use it without linking the application.
inline void quitAfterFirstFrame(QQuickWindow *window, const QElapsedTimer &sinceStart)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, qApp,
        [&sinceStart] {
            QTextStream(stdout) << "first_frame_ms " << sinceStart.nsecsElapsed() / 1.0e6 << Qt::endl;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace orvane
