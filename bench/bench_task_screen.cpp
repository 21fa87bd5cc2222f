// Opening a task screen with a long conversation: 2 000 messages (every
// fourth a 5 000-character Markdown reply) and a run whose events include a
// 200 KB command output. Prints the time to the first frame and to the first
// frame at the conversation's end, the resident memory the screen added, and
// the longest main-thread stall while scrolling to the top and back and while
// a run streams 1 000 events.
//
//   bench_task_screen

#include "conversation/task_detail_view_state.h"

#include "event_loop_probe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace orvane;

namespace {

constexpr int kMessages = 2000;
constexpr int kStreamedEvents = 1000;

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

QString longReply(int n)
{
    QString text = QStringLiteral("## Ответ %1\n\nСделано: пересчитал итог корзины и проверил тесты.\n\n").arg(n);
    int part = 0;
    while (text.size() < 5000) {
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

QList<TaskMessage> conversation()
{
    QList<TaskMessage> messages;
    const QDateTime start = QDateTime::currentDateTime().addDays(-3);
    for (int i = 0; i < kMessages; ++i) {
        TaskMessage message;
        message.id = QStringLiteral("m%1").arg(i);
        message.taskId = QStringLiteral("t1");
        message.role = i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
        if (i % 2 == 0) {
            message.content = QStringLiteral("Сообщение %1: проверь корзину и оплату ещё раз.").arg(i);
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

QQuickItem *findList(QObject *root)
{
    return root->findChild<QQuickItem *>(QStringLiteral("conversation"));
}

} // namespace

int main(int argc, char *argv[])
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
    const QList<TaskMessage> messages = conversation();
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
    TaskDetailViewState state(TaskDetailViewState::Host{}, task, {});
    state.showForPreview(task, messages, {}, events, true);
    const double stateMs = double(clock.nsecsElapsed()) / 1e6;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Window\nimport Orvane\n"
                      "Window { required property var screenState; width: 1280; height: 800; visible: true\n"
                      "  TaskDetailView { anchors.fill: parent; screen: screenState } }",
                      QUrl(QStringLiteral("qrc:/bench/TaskScreen.qml")));
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("screenState"), QVariant::fromValue(&state)}}));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        out << component.errorString() << '\n';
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
    const auto atEnd = [&] { return list->property("atYEnd").toBool(); };
    spin([&] { return atEnd() && frames >= 2; }, 5000);
    const int framesAtEnd = frames;
    spin([&] { return frames > framesAtEnd; }, 2000);
    const double endFrameMs = double(clock.nsecsElapsed()) / 1e6;
    const double rssAdded = rssMb() - rssBefore;

    // Scrolling as a fast flick would: a screenful per frame, up and back down.
    StallProbe probe;
    probe.start();
    double longestFrameMs = 0;
    const auto scrollTo = [&](bool up) {
        QElapsedTimer frameClock;
        for (int step = 0; step < 20000; ++step) {
            if (up ? list->property("atYBeginning").toBool() : list->property("atYEnd").toBool()) {
                break;
            }
            const qreal y = list->property("contentY").toReal();
            list->setProperty("contentY", up ? y - window->height() : y + window->height());
            const int before = frames;
            frameClock.start();
            spin([&] { return frames > before; }, 1000);
            longestFrameMs = std::max(longestFrameMs, double(frameClock.nsecsElapsed()) / 1e6);
        }
    };
    scrollTo(true);
    scrollTo(false);
    const double scrollStallMs = probe.stopMs();

    // A run streams 1 000 events, one every 2 ms, while the list follows it.
    probe.start();
    int sent = 0;
    QTimer feeder;
    feeder.setInterval(2);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (sent < kStreamedEvents) {
            state.queueEvent(streamed(sent++));
        }
    });
    feeder.start();
    spin([&] { return sent >= kStreamedEvents; });
    feeder.stop();
    spin([] { return false; }, 600); // the last flush
    const double streamStallMs = probe.stopMs();

    out << "task screen: " << kMessages << " messages (" << kMessages / 4
        << " Markdown replies of 5 000 characters), a run of 80 events with a 200 KB output\n";
    out << QStringLiteral("state filled                     %1 ms\n").arg(stateMs, 0, 'f', 1);
    out << QStringLiteral("first frame                      %1 ms\n").arg(firstFrameMs, 0, 'f', 1);
    out << QStringLiteral("first frame at the end           %1 ms   goal < 300 ms%2\n")
               .arg(endFrameMs, 0, 'f', 1)
               .arg(endFrameMs < 300 ? QString() : QStringLiteral("  MISSED"));
    out << QStringLiteral("resident memory added            %1 MB   goal < 60 MB%2\n")
               .arg(rssAdded, 0, 'f', 1)
               .arg(rssAdded < 60 ? QString() : QStringLiteral("  MISSED"));
    out << QStringLiteral("longest stall, scrolling         %1 ms   goal <= 50 ms%2 (longest frame %3 ms)\n")
               .arg(scrollStallMs, 0, 'f', 1)
               .arg(scrollStallMs <= 50 ? QString() : QStringLiteral("  MISSED"))
               .arg(longestFrameMs, 0, 'f', 1);
    out << QStringLiteral("longest stall, 1 000 live events %1 ms   goal <= 50 ms%2\n")
               .arg(streamStallMs, 0, 'f', 1)
               .arg(streamStallMs <= 50 ? QString() : QStringLiteral("  MISSED"));
    return 0;
}
