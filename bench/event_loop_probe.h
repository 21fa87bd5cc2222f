#pragma once

// What the screen benchmarks measure the main thread with.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

// The longest time the event loop did not come round, sampled every millisecond.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // The gap since the last tick counts too: a stall may last until the stop.
    double stopMs()
    {
        m_timer.stop();
        return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until `done` or the limit. A real loop, not
// processEvents(): objects released with deleteLater() are deleted only
// inside one, and a view that recycles its rows leaves many.
inline void spin(const std::function<bool()> &done, int limitMs = 60000)
{
    if (done()) {
        return;
    }
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() >= limitMs) {
            loop.quit();
        }
    });
    check.start();
    loop.exec();
}

// The window of `qml` (a Window with the one required property `name`) over
// `object`; null, with the component's errors in `error`, when it is not a window.
inline std::unique_ptr<QObject> createWindow(QQmlEngine &engine, const QByteArray &qml, const QUrl &url,
                                             const QString &name, QObject *object, QString *error)
{
    QQmlComponent component(&engine);
    component.setData(qml, url);
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{name, QVariant::fromValue(object)}}));
    if (!qobject_cast<QQuickWindow *>(root.get())) {
        *error = component.errorString();
        return nullptr;
    }
    return root;
}
