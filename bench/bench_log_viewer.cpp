// Opening the log viewer on a 20 MB log: the longest main-thread stall from
// the dialog's creation until its text is on screen, while it scrolls through
// the shown part, and while the log grows by a line every few milliseconds
// and is re-read. The baseline is the plain whole-file read on the main
// thread that the viewer replaces, measured in the same run.
//
//   bench_log_viewer

#include "app/settings/log_viewer.h"

#include "event_loop_probe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <memory>

using namespace orvane;

namespace {

// A size in bytes that the fill loop in main treats as a minimum: it appends chunks of 1000 lines
// until the file reaches it, so the log ends up to one chunk larger.
constexpr qint64 kLogBytes = 20 * 1024 * 1024;

// Adding 10 to each remainder keeps minutes and seconds at two digits: n = 123 gives 10 + 23 and
// 10 + 25, so "10:33:35". The times do not rise steadily with n. The Cyrillic tail makes every
// line hold multi-byte UTF-8, so decoding is part of the cost.
QByteArray logLine(int n)
{
    return "[2026-03-02T10:" + QByteArray::number(10 + n % 50) + ":" + QByteArray::number(10 + n % 49)
        + "] INFO  Local run " + QByteArray::number(n) + " of task 6f1c2d: event desktop_orvane_stdout uploaded, "
        + "Проверяю корзину и оплату\n";
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before the first window exists. The software renderer draws on the main thread,
    // so painting counts towards the stalls as well.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QTextStream out(stdout);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            out << "cannot write " << path << '\n';
            return 1;
        }
        QByteArray chunk;
        int n = 0;
        while (file.size() < kLogBytes) {
            chunk.clear();
            for (int i = 0; i < 1000; ++i) {
                chunk += logLine(n++);
            }
            file.write(chunk);
        }
    }

    // Baseline: the whole file read and decoded on the main thread.
    StallProbe probe;
    probe.start();
    // The read runs from a timer so that it blocks a turning event loop, as a slow handler in the
    // program would. The spin below never meets its condition and just gives the timer 50 ms to
    // fire.
    QTimer::singleShot(0, [&] {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(file.readAll());
            Q_UNUSED(text)
        }
    });
    spin([] { return false; }, 50);
    const double baselineMs = probe.stopMs();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    {
        // Loads the imported QML modules once before any clock runs, so that their first-time cost
        // does not land in the opening figure.
        QQmlComponent warm(&engine);
        warm.setData("import QtQuick\nimport Orvane\nItem {}", QUrl());
        std::unique_ptr<QObject> item(warm.create());
    }
    // Declared before root, so it is destroyed after the window whose dialog points to it. Keep
    // that order.
    LogViewer viewer(path, LogViewer::kDefaultShownLimit);

    QQmlComponent component(&engine);
    // The required property must be set at creation, hence createWithInitialProperties below. The
    // alias lets C++ reach the dialog through the root object.
    component.setData("import QtQuick\nimport QtQuick.Window\nimport Orvane\n"
                      "Window { id: w; required property var logViewer; width: 1100; height: 760; visible: true\n"
                      "  property alias dialog: dialog\n"
                      "  LogViewerDialog { id: dialog; viewer: w.logViewer } }",
                      QUrl(QStringLiteral("qrc:/bench/LogViewer.qml")));
    int frames = 0;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("logViewer"), QVariant::fromValue(&viewer)}}));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    // Catches both a component that failed to create and a root that is not a window.
    if (!window) {
        out << component.errorString() << '\n';
        return 1;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    QMetaObject::invokeMethod(root->property("dialog").value<QObject *>(), "open");
    // Two waits: first until the viewer holds text, then for one more frame, since the frames
    // counted so far may have been drawn without it. If 4 frames were swapped when the text came,
    // the clock is read after the fifth.
    spin([&] { return !viewer.isEmpty(); });
    const int framesWithText = frames;
    spin([&] { return frames > framesWithText; }, 2000);
    const double shownMs = double(clock.nsecsElapsed()) / 1e6;
    const double openStallMs = probe.stopMs();

    auto *list = root->findChild<QQuickItem *>(QStringLiteral("logLines"));
    if (!list) {
        out << "no item named \"logLines\" in the log viewer\n";
        return 1;
    }
    // Scrolling a screenful per frame through the first thousand screens.
    probe.start();
    // Each step waits for a new frame, so moves are not merged into one repaint. The limit of 1000
    // ms lets the loop go on when no frame comes, and atYEnd ends it early on a short list.
    for (int step = 0; step < 1000 && !list->property("atYEnd").toBool(); ++step) {
        list->setProperty("contentY", list->property("contentY").toReal() + 500);
        const int before = frames;
        spin([&] { return frames > before; }, 1000);
    }
    const double scrollStallMs = probe.stopMs();

    // The log grows by a line every 3 ms and is re-read as the open dialog does.
    probe.start();
    QFile growing(path);
    growing.open(QIODevice::Append);
    int written = 0;
    QTimer writer;
    writer.setInterval(3);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        growing.write(logLine(written++));
        // Without the flush, lines would gather in QFile's buffer and the viewer would not find
        // them in the file.
        growing.flush();
    });
    writer.start();
    QTimer rereader;
    rereader.setInterval(200);
    // At one line per 3 ms, about 66 new lines gather between two refreshes.
    QObject::connect(&rereader, &QTimer::timeout, &viewer, &LogViewer::refresh);
    rereader.start();
    spin([&] { return written >= 1000; });
    writer.stop();
    rereader.stop();
    // Takes in the lines written since the last tick. The probe keeps running for another 100 ms,
    // so work left to the event loop is still measured.
    viewer.refresh();
    spin([] { return false; }, 100);
    const double growStallMs = probe.stopMs();

    out << "log viewer: a log of " << kLogBytes / (1024 * 1024) << " MB, the last "
        << LogViewer::kDefaultShownLimit / (1024 * 1024) << " MB shown\n";
    out << QStringLiteral("baseline: whole file read on the main thread %1 ms\n").arg(baselineMs, 0, 'f', 1);
    out << QStringLiteral("text on screen after                 %1 ms\n").arg(shownMs, 0, 'f', 1);
    out << QStringLiteral("longest stall, opening               %1 ms   goal <= 50 ms%2 (%3 of the baseline)\n")
               .arg(openStallMs, 0, 'f', 1)
               .arg(openStallMs <= 50 ? QString() : QStringLiteral("  MISSED"))
               .arg(baselineMs > 0 ? openStallMs / baselineMs : 0, 0, 'f', 2);
    out << QStringLiteral("longest stall, scrolling             %1 ms   goal <= 50 ms%2\n")
               .arg(scrollStallMs, 0, 'f', 1)
               .arg(scrollStallMs <= 50 ? QString() : QStringLiteral("  MISSED"));
    out << QStringLiteral("longest stall, 1 000 lines re-read   %1 ms   goal <= 50 ms%2\n")
               .arg(growStallMs, 0, 'f', 1)
               .arg(growStallMs <= 50 ? QString() : QStringLiteral("  MISSED"));
    // A missed goal shows only in the printed rows; the exit code stays 0.
    return 0;
}
