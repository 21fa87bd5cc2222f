#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QQuickWindow>
#include <QString>
#include <QTextStream>

#include <atomic>
#include <memory>

namespace orvane {

// For the start-up benchmark: prints "first_frame_ms <ms> [face <name>]" once
// the window has drawn a frame whose scene was synchronised after this call,
// and quits. Called once the face to measure is in the scene, so that a
// frame already in flight (the loading face) does not count. Header-only, so
// the bare baseline window can use it without linking the application.
inline void quitAfterFirstFrame(QQuickWindow *window, const QElapsedTimer &sinceStart, const QString &face = {})
{
    struct Probe {
        std::atomic_bool synced{false};
        std::atomic_bool done{false};
    };
    auto probe = std::make_shared<Probe>();
    // Both run where the scene graph renders, which may be its own thread.
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window, [probe] { probe->synced = true; }, Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [probe, &sinceStart, face] {
            if (!probe->synced || probe->done.exchange(true)) {
                return;
            }
            QTextStream out(stdout);
            std::fprintf(stderr, "frame swapped\n");
            out << "first_frame_ms " << sinceStart.nsecsElapsed() / 1.0e6;
            if (!face.isEmpty()) {
                out << " face " << face;
            }
            out << Qt::endl;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    window->update();
}

} // namespace orvane
