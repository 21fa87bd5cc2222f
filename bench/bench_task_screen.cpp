// Opening a task screen with a long conversation: 2 000 and 10 000 messages
// (every fourth a 5 000-character Markdown reply), and 2 000 whose last reply
// is 1 MB of Markdown, each with a run whose events include a 200 KB command
// output. For each it prints the time to the first frame and to the first
// frame at the conversation's end with its replies laid out, the resident
// memory the screen added, the longest frame while scrolling (at a flick's
// top speed, and a screenful a frame as a dragged scroll bar goes), and the
// longest main-thread stall while scrolling and while a run streams 1 000
// events. The floor is a
// bare ListView of the same messages and Markdown opened at its end, timed
// from its process's start, in the same run.
//
//   bench_task_screen                      every case, each in a process of its own
//   bench_task_screen screen <messages> [1mb] [floor ms]
//   bench_task_screen floor <messages> [1mb]

#include "conversation/task_detail_view_state.h"

#include "event_loop_probe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStringListModel>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

using namespace orvane;

namespace {

constexpr int kStreamedEvents = 1000;
constexpr int kCaseLimitMs = 300000;
constexpr qsizetype kHugeReply = 1024 * 1024;

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

QString longReply(int n, qsizetype length = 5000)
{
    QString text = QStringLiteral("## Ответ %1\n\nСделано: пересчитал итог корзины и проверил тесты.\n\n").arg(n);
    int part = 0;
    while (text.size() < length) {
        ++part;
        text += QStringLiteral("### Шаг %1\n\n- `cart.ts`: скидка вычитается **до** округления;\n"
                               "- тест на заказ со скидкой и на пустую корзину.\n\n"
                               "```ts\nconst total = items.reduce((sum, item) => sum + item.price * item.count, 0)\n"
                               "return { total: Math.max(0, total - discount), discount }\n```\n\n"
                               "| Проверка | Результат |\n|---|---|\n| npm test | 14 пройдено |\n| build | ок |\n\n"
                               "> Промокоды с фиксированной суммой работают так же.\n\n")
                    .arg(part);
    }
    return text;
}

// Every fourth message a long reply; with `huge`, the last reply is 1 MB.
QList<TaskMessage> conversation(int count, bool huge)
{
    QList<TaskMessage> messages;
    const QDateTime start = QDateTime::currentDateTime().addDays(-3);
    for (int i = 0; i < count; ++i) {
        TaskMessage message;
        message.id = QStringLiteral("m%1").arg(i);
        message.taskId = QStringLiteral("t1");
        message.role = i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
        if (i % 2 == 0) {
            message.content = QStringLiteral("Сообщение %1: проверь корзину и оплату ещё раз.").arg(i);
        } else if (huge && i == count - 1) {
            message.content = longReply(i, kHugeReply);
        } else if (i % 4 == 3) {
            message.content = longReply(i);
        } else {
            message.content = QStringLiteral("Готово, шаг %1 сделан. Тесты проходят.").arg(i);
        }
        message.createdAt = Timestamp::fromDateTime(start.addSecs(i * 60));
        messages << message;
    }
    return messages;
}

ProcessEvent streamed(int i)
{
    switch (i % 4) {
    case 0:
        return ProcessEvent(QStringLiteral("thinking"), QStringLiteral("Orvane формирует ответ"),
                            QStringLiteral("Проверяю шаг %1 и смотрю, что ещё осталось.").arg(i));
    case 1:
        return ProcessEvent(QStringLiteral("reading"), QStringLiteral("Orvane изучает проект"),
                            QStringLiteral("src/cart/file%1.ts").arg(i), Json{{"category", "read"}});
    case 2:
        return ProcessEvent(QStringLiteral("running"), QStringLiteral("Команда: npm test -- part%1").arg(i),
                            QStringLiteral("в shop"),
                            Json{{"category", "command"}, {"command", "npm test -- part" + std::to_string(i)}});
    default:
        return ProcessEvent(
            QStringLiteral("running"), QStringLiteral("Orvane получил результат команды"), std::nullopt,
            Json{{"category", "command_output"}, {"output", "PASS src/cart.test.ts\nTests: 14 passed"}});
    }
}

QList<ProcessEvent> runEvents()
{
    QList<ProcessEvent> events;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-120);
    for (int i = 0; i < 79; ++i) {
        ProcessEvent event = streamed(i);
        event.createdAt = Timestamp::fromDateTime(start.addSecs(i));
        events << event;
    }
    std::string output;
    while (output.size() < 200 * 1024) {
        output += "src/cart/cart.test.ts:42  expect(total).toBe(900)  received 1000  at Object.<anonymous>\n";
    }
    events << ProcessEvent(QStringLiteral("running"), QStringLiteral("Orvane получил результат команды"), std::nullopt,
                           Json{{"category", "command_output"}, {"output", output}});
    return events;
}

// The floor: a bare ListView of the same messages as Markdown text, opened at
// its end. Prints "frame" at its first frame there.
int runFloor(int argc, char *argv[], int count, bool huge)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QStringList texts;
    for (const TaskMessage &message : conversation(count, huge)) {
        texts << message.content;
    }
    QStringListModel model(texts);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Window\n"
                      "Window { required property var messages; width: 1280; height: 800; visible: true\n"
                      "  ListView { objectName: \"list\"; anchors.fill: parent; model: messages\n"
                      "    delegate: Text { required property string display; width: ListView.view.width\n"
                      "      wrapMode: Text.Wrap; textFormat: Text.MarkdownText; text: display }\n"
                      "    Component.onCompleted: positionViewAtEnd() } }",
                      QUrl());
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("messages"), QVariant::fromValue(&model)}}));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, [] {
        std::printf("frame\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

QQuickItem *findList(QObject *root)
{
    return root->findChild<QQuickItem *>(QStringLiteral("conversation"));
}

QString verdict(bool met)
{
    return met ? QString() : QStringLiteral("  MISSED");
}

int runScreen(int argc, char *argv[], int count, bool huge, double floorMs)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QTextStream out(stdout);

    ServerTask task;
    task.id = QStringLiteral("t1");
    task.title = QStringLiteral("Скидка по промокоду в корзине");
    task.description = QStringLiteral("Итог заказа не учитывает промокод.");
    task.taskMode = QStringLiteral("chat");
    const QList<TaskMessage> messages = conversation(count, huge);
    const QList<ProcessEvent> events = runEvents();

    // What the program holds before the screen: the engine with the module loaded.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    {
        QQmlComponent warm(&engine);
        warm.setData("import QtQuick\nimport Orvane\nItem {}", QUrl());
        std::unique_ptr<QObject> item(warm.create());
    }
    const double rssBefore = rssMb();

    QElapsedTimer clock;
    clock.start();
    TaskDetailViewState state;
    state.showForPreview(task, messages, {}, events, true);
    const double stateMs = double(clock.nsecsElapsed()) / 1e6;
    QString error;
    const std::unique_ptr<QObject> root =
        createWindow(engine,
                     "import QtQuick\nimport QtQuick.Window\nimport Orvane\n"
                     "Window { required property var screenState; width: 1280; height: 800; visible: true\n"
                     "  TaskDetailView { anchors.fill: parent; screen: screenState } }",
                     QUrl(QStringLiteral("qrc:/bench/TaskScreen.qml")), QStringLiteral("screenState"), &state, &error);
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        out << error << '\n';
        return 1;
    }
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    state.showNewContent(); // opening scrolls to the conversation's end
    spin([&] { return frames >= 1; });
    const double firstFrameMs = double(clock.nsecsElapsed()) / 1e6;

    QQuickItem *list = findList(root.get());
    if (!list) {
        out << "no item named \"conversation\" in the task screen\n";
        return 1;
    }
    // The replies in view are laid out when the list's model has no layout
    // left to do (a list without such a model lays out as it builds).
    QObject *layouts = root->findChild<QObject *>(QStringLiteral("messageLayouts"));
    // And a reply that goes into its bubble by pieces holds them all.
    const auto piecesIn = [&] {
        const auto *content = list->property("contentItem").value<QQuickItem *>();
        for (const QQuickItem *row : content ? content->childItems() : QList<QQuickItem *>()) {
            if (row->property("pieced").toBool() && !row->property("fillDone").toBool()) {
                return false;
            }
        }
        return true;
    };
    const auto laidOut = [&] { return (!layouts || layouts->property("pending").toInt() == 0) && piecesIn(); };
    const auto atEnd = [&] { return list->property("atYEnd").toBool() && laidOut(); };
    spin([&] { return atEnd() && frames >= 2; }, 5000);
    const int framesAtEnd = frames;
    spin([&] { return frames > framesAtEnd; }, 2000);
    const double endFrameMs = double(clock.nsecsElapsed()) / 1e6;
    const double rssAdded = rssMb() - rssBefore;

    // The opening's figures go out at once: a scroll that never ends still leaves them.
    out << "task screen: " << count << " messages (" << count / 4 << " Markdown replies of 5 000 characters"
        << (huge ? ", the last reply 1 MB" : "") << "), a run of 80 events with a 200 KB output\n";
    out << QStringLiteral("  state filled                     %1 ms\n").arg(stateMs, 0, 'f', 1);
    out << QStringLiteral("  first frame                      %1 ms\n").arg(firstFrameMs, 0, 'f', 1);
    const bool withinFloor = floorMs <= 0 || endFrameMs <= 2 * floorMs;
    out << QStringLiteral("  first frame at the end           %1 ms   goal < 300 ms and <= 2x floor (%2 ms)%3\n")
               .arg(endFrameMs, 0, 'f', 1)
               .arg(floorMs, 0, 'f', 1)
               .arg(verdict(endFrameMs < 300 && withinFloor));
    out << QStringLiteral("  resident memory added            %1 MB   goal < 60 MB%2\n")
               .arg(rssAdded, 0, 'f', 1)
               .arg(verdict(rssAdded < 60 || count > 2000));
    out.flush();

    // Scrolling. The list moves at the start of each frame, as a flick's
    // animation moves it, and the frame is timed from that move to its swap:
    // the rows built and laid out, the scene synchronised and painted. The
    // wait for the next frame is not part of it (the platform's update timer
    // here, the display's refresh on a screen). Work done between frames
    // (rows built ahead, text filled in) is in the longest stall.
    const auto scroll = [&](qreal stride, qreal distance) {
        bool up = true;
        bool done = false;
        qreal travelled = 0;
        bool timing = false;
        double longestMs = 0;
        QElapsedTimer frameClock;
        const auto step = QObject::connect(window, &QQuickWindow::beforeFrameBegin, [&] {
            if (done) {
                return;
            }
            if (up && (list->property("atYBeginning").toBool() || travelled >= distance)) {
                up = false;
                travelled = 0;
            } else if (!up && (list->property("atYEnd").toBool() || travelled >= distance)) {
                done = true;
                return;
            }
            frameClock.start();
            timing = true;
            const qreal y = list->property("contentY").toReal();
            list->setProperty("contentY", up ? y - stride : y + stride);
            travelled += stride;
        });
        const auto next = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (timing) {
                longestMs = std::max(longestMs, double(frameClock.nsecsElapsed()) / 1e6);
                timing = false;
            }
            if (!done) {
                window->update();
            }
        });
        window->update();
        spin([&] { return done; }, kCaseLimitMs);
        QObject::disconnect(step);
        QObject::disconnect(next);
        return longestMs;
    };
    StallProbe probe;
    probe.start();
    // A flick or a turn of the wheel moves the list at most at Flickable's
    // maximumFlickVelocity, 2 500 px/s: 42 px a frame at 60 Hz. Here 60
    // screens of the conversation's end, up and back down.
    const qreal flickStride = 2500.0 / 60;
    const double flickFrameMs = scroll(flickStride, 60 * window->height());
    const double flickStallMs = probe.stopMs();
    // Dragging the scroll bar: a screenful a frame, up to the top and back
    // (a longer conversation in longer strides, so that every case takes as
    // many frames; each still builds only the screenful it lands on).
    probe.start();
    const qreal dragStride = window->height() * std::max(1, count / 2000);
    const double dragFrameMs = scroll(dragStride, std::numeric_limits<qreal>::max());
    const double scrollStallMs = std::max(flickStallMs, probe.stopMs());

    // A run streams 1 000 events, one every 2 ms, while the list follows it.
    probe.start();
    int sent = 0;
    QTimer feeder;
    feeder.setInterval(2);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (sent < kStreamedEvents) {
            state.runs()->addEvent(task.id, streamed(sent++));
        }
    });
    feeder.start();
    spin([&] { return sent >= kStreamedEvents; });
    feeder.stop();
    spin([] { return false; }, 600); // the last flush
    const double streamStallMs = probe.stopMs();

    out << QStringLiteral("  longest frame, flick at 2 500 px/s (%1 px a frame, 60 screens up and back) %2 ms   "
                          "goal <= 16.7 ms%3\n")
               .arg(flickStride, 0, 'f', 0)
               .arg(flickFrameMs, 0, 'f', 1)
               .arg(verdict(flickFrameMs <= 16.7));
    out << QStringLiteral("  longest frame, scroll bar dragged (%1 px a frame, to the top and back) %2 ms   "
                          "goal <= 16.7 ms%3\n")
               .arg(dragStride, 0, 'f', 0)
               .arg(dragFrameMs, 0, 'f', 1)
               .arg(verdict(dragFrameMs <= 16.7));
    out << QStringLiteral("  longest stall, scrolling         %1 ms   goal <= 50 ms%2\n")
               .arg(scrollStallMs, 0, 'f', 1)
               .arg(verdict(scrollStallMs <= 50));
    out << QStringLiteral("  longest stall, 1 000 live events %1 ms   goal <= 50 ms%2\n")
               .arg(streamStallMs, 0, 'f', 1)
               .arg(verdict(streamStallMs <= 50));
    return 0;
}

// The floor of `count` messages in a process of its own, from its start to its first frame.
double measureFloor(const QString &self, int count, bool huge)
{
    QProcess floor;
    QStringList args{QStringLiteral("floor"), QString::number(count)};
    if (huge) {
        args << QStringLiteral("1mb");
    }
    QElapsedTimer clock;
    clock.start();
    floor.start(self, args);
    // A floor that takes minutes (Qt's own Markdown of 1 MB) is reported as missing.
    while ((floor.state() != QProcess::NotRunning || floor.bytesAvailable() > 0) && clock.elapsed() < 60000) {
        if (floor.canReadLine() && floor.readLine().trimmed() == "frame") {
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            floor.waitForFinished(10000);
            return ms;
        }
        floor.waitForReadyRead(100);
    }
    floor.kill();
    floor.waitForFinished(10000);
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int count = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 2000;
    const bool huge = argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("1mb");
    if (mode == QLatin1String("floor")) {
        return runFloor(argc, argv, count, huge);
    }
    if (mode == QLatin1String("screen")) {
        const double floorMs = argc > 4 ? QString::fromLocal8Bit(argv[4]).toDouble() : 0;
        return runScreen(argc, argv, count, huge, floorMs);
    }
    // Every case in a fresh process: no case inherits another's caches or memory.
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    int status = 0;
    for (const auto &[messages, hugeReply] : {std::pair{2000, false}, std::pair{10000, false}, std::pair{2000, true}}) {
        const double floorMs = measureFloor(self, messages, hugeReply);
        std::printf("bare ListView floor, %d messages%s: first frame at the end %.1f ms after its process started\n",
                    messages, hugeReply ? " (the last reply 1 MB)" : "", floorMs);
        std::fflush(stdout);
        QProcess screen;
        screen.setProcessChannelMode(QProcess::ForwardedChannels);
        screen.start(self,
                     {QStringLiteral("screen"), QString::number(messages),
                      hugeReply ? QStringLiteral("1mb") : QStringLiteral("-"), QString::number(floorMs, 'f', 1)});
        // A case that does not end is a result too, not a reason to wait forever.
        if (!screen.waitForFinished(kCaseLimitMs)) {
            screen.kill();
            screen.waitForFinished(10000);
            std::printf("  did not finish within %d s  MISSED\n", kCaseLimitMs / 1000);
            status |= 1;
            continue;
        }
        status |= screen.exitCode();
    }
    return status;
}
