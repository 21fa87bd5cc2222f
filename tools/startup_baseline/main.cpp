// An empty Qt Quick window that prints the time to its first frame and quits:
// what any program on this stack pays before doing anything of its own.

#include "../../src/ui/first_frame_probe.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.loadData(
        QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls.Basic\n"
                          "ApplicationWindow { visible: true; width: 1200; height: 800; title: \"baseline\" }\n"));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window) {
        return 1;
    }
    orvane::quitAfterFirstFrame(window, sinceStart);
    return QGuiApplication::exec();
}
