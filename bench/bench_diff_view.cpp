// Opening a 10 000-line diff in the diff view: the time until its first
// rows are on screen, the longest main-thread stall while git's output is
// read and shown, and the longest stall while scrolling to the end a screen
// per frame. The baseline is the blocking way, in the same run: the whole
// diff read from git and parsed on the main thread before anything is shown.
//
//   bench_diff_view

#include "conversation/task_review.h"
#include "presentation/diff_lines.h"
#include "runs/git_review.h"

#include "event_loop_probe.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <memory>

using namespace orvane;

namespace {

constexpr int kChangedLines = 5000; // each gives a removed and an added line

// Blocks the calling thread until git exits, at most 120 s. The baseline depends on that: called
// from a timer callback, it holds up the event loop for git's whole run.
bool git(const QString &dir, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(120000);
    // QProcess buffers standard output while waitForFinished() waits, so a single read here
    // returns all of it.
    if (out) {
        *out = process.readAllStandardOutput();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Every line carries the variant, so a second call with another variant changes all of the lines
// and leaves git no unchanged context.
bool writeSource(const QString &path, const QByteArray &variant)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray text;
    for (int i = 1; i <= kChangedLines; ++i) {
        // For i = 7 and "price" the line ends in "sum + item.price, 0) // строка 7". The number
        // makes each line unique, and the Cyrillic word puts multi-byte UTF-8 into the diff.
        text += "    const total" + QByteArray::number(i) + " = items.reduce((sum, item) => sum + item." + variant
            + ", 0) // строка " + QByteArray::number(i) + "\n";
    }
    // Both sides count bytes, so the Cyrillic letters do not upset the comparison.
    return file.write(text) == text.size();
}

// Runs a snapshot coroutine on the event loop.
template<typename T>
T await(QCoro::Task<T> task)
{
    // The optional tells "not finished yet" from a finished default value. The runner's closure
    // holds the reference to it, so both have to stay alive while the event loop turns. If no
    // result has come when spin returns, the caller gets a default-built T.
    std::optional<T> result;
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> { result = co_await std::move(inner); };
    auto running = runner(std::move(task));
    spin([&] { return result.has_value(); }, 120000);
    return result.value_or(T());
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before the first QQuickWindow is created; the scene is then drawn on the CPU,
    // without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QTextStream out(stdout);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cart.ts"));
    if (!git(dir.path(), {QStringLiteral("init"), QStringLiteral("-q")}) || !writeSource(file, "price")) {
        out << "git or the temporary folder is missing\n";
        return 1;
    }
    // A separate folder keeps the snapshot store out of the compared one, where its files could
    // count as changes.
    QTemporaryDir stores;
    GitOptions options;
    options.storeRoot = stores.path();
    const GitSnapshot before = await(takeGitSnapshot(dir.path(), options));
    // Must stay between the snapshot and the comparison: it turns item.price into item.price *
    // item.quantity on all 5000 lines, which makes 5000 removed and 5000 added.
    writeSource(file, "price * item.quantity");
    RunRecord record;
    record.changes = await(compareWithSnapshot(dir.path(), before, options));
    if (!record.changes.isReady() || record.changes.files.size() != 1) {
        out << "git listed no change: " << record.changes.message << '\n';
        return 1;
    }

    // Baseline: git's whole output read and parsed before anything is shown.
    StallProbe probe;
    probe.start();
    int baselineLines = 0;
    // Run from the event loop, not called directly, so that the blocking work falls while the
    // probe's loop is turning.
    QTimer::singleShot(0, [&] {
        QByteArray diff;
        git(dir.path(),
            {QStringLiteral("--git-dir=") + record.changes.store, QStringLiteral("diff"), record.changes.treeBefore,
             record.changes.treeAfter},
            &diff);
        DiffParser parser;
        baselineLines = int(parser.feed(diff).size() + parser.finish().size());
    });
    // The callback sets the count last, so a non-zero value also marks its end.
    spin([&] { return baselineLines > 0; });
    const double baselineMs = probe.stopMs();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    {
        // Loads the QML modules before any timing, so that their one-time cost stays out of the
        // opening figures.
        QQmlComponent warm(&engine);
        warm.setData("import QtQuick\nimport Orvane\nItem {}", QUrl());
        std::unique_ptr<QObject> item(warm.create());
    }
    // Declared before the window, so it is destroyed after the QML items that refer to it.
    TaskReview review(nullptr, QStringLiteral("task"), {});
    review.showForPreview(record, {}, {});

    QString error;
    const std::unique_ptr<QObject> root =
        createWindow(engine,
                     "import QtQuick\nimport QtQuick.Window\nimport Orvane\n"
                     "Window { id: w; required property var review; width: 1280; height: 800; visible: true\n"
                     "  DiffView { anchors.fill: parent; review: w.review } }",
                     QUrl(QStringLiteral("qrc:/bench/DiffView.qml")), QStringLiteral("review"), &review, &error);
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    // The cast gives null both for a failed creation and for a root that is not a window.
    if (!window) {
        out << error << '\n';
        return 1;
    }
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Waits for the window's first frame, so that its set-up is not timed as part of opening the
    // diff.
    spin([&] { return frames > 0; }, 5000);

    // Opening: from the press to the first frame with rows, then until every line is in.
    QElapsedTimer clock;
    probe.start();
    clock.start();
    review.openDiff(0);
    spin([&] { return review.diff()->rowCount() > 0; });
    // Read only once rows exist, since an earlier frame may have been drawn without them. If the
    // counter stands at 3 here, the wait ends at 4.
    const int framesBefore = frames;
    spin([&] { return frames > framesBefore; }, 2000);
    const double firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    spin([&] { return !review.isDiffLoading(); });
    const double loadedMs = double(clock.nsecsElapsed()) / 1e6;
    const double openStallMs = probe.stopMs();

    auto *list = root->findChild<QQuickItem *>(QStringLiteral("diffLines"));
    if (!list) {
        out << "no item named \"diffLines\" in the diff view\n";
        return 1;
    }
    // A screen per frame down to the end.
    probe.start();
    int screens = 0;
    // Setting contentY jumps without a flick animation: 0, 700, 1400 and so on, each step a little
    // under the window's 800 px height. The cap of 5000 ends the loop if the list never reports
    // its end.
    for (; screens < 5000 && !list->property("atYEnd").toBool(); ++screens) {
        list->setProperty("contentY", list->property("contentY").toReal() + 700);
        const int before = frames;
        // Without this wait several jumps could fall into one frame, and the rows between them
        // would never be drawn.
        spin([&] { return frames > before; }, 1000);
    }
    const double scrollStallMs = probe.stopMs();

    out << "diff view: " << review.diff()->rowCount() << " diff lines (" << baselineLines
        << " in the baseline), scrolled over " << screens << " screens\n";
    out << QStringLiteral("baseline: read and parsed on the main thread, stall %1 ms\n").arg(baselineMs, 0, 'f', 1);
    out << QStringLiteral("first frame with lines after          %1 ms\n").arg(firstFrameMs, 0, 'f', 1);
    out << QStringLiteral("all lines in after                    %1 ms\n").arg(loadedMs, 0, 'f', 1);
    out << QStringLiteral("longest stall, opening                %1 ms   goal <= 50 ms%2 (%3 of the baseline)\n")
               .arg(openStallMs, 0, 'f', 1)
               .arg(openStallMs <= 50 ? QString() : QStringLiteral("  MISSED"))
               .arg(baselineMs > 0 ? openStallMs / baselineMs : 0, 0, 'f', 2);
    out << QStringLiteral("longest stall, scrolling              %1 ms   goal <= 50 ms%2\n")
               .arg(scrollStallMs, 0, 'f', 1)
               .arg(scrollStallMs <= 50 ? QString() : QStringLiteral("  MISSED"));
    // A missed goal shows only in the printed text; exit code 1 is kept for a set-up that failed.
    return 0;
}
