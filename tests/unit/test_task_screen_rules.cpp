// What the task screen's state shows without a backend: the composer's rules
// by task kind, status and run, the task's live feed in Runs, and the
// scroll-follow flags.

#include "conversation/task_detail_view_state.h"
#include "core/timings.h"
#include "runs/runs.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvane;

namespace {

// Builds task and event values by hand, passes them to a TaskDetailViewState through setTask or
// showForPreview, and compares its getters, models and signal counts with expected values. Tests
// about the feed also create a Runs with empty RunServices and push events into it; the screen
// holds a pointer to that Runs and picks up events by task id. The composer and
// notificationsByConcern tests are driven by tables: Qt Test calls the function with the _data
// suffix first, then the test once per row. Timings overrides are set through a static function,
// so they are cleared as soon as Runs is built.
ServerTask task(const QString &mode, const QString &status)
{
    ServerTask task;
    task.id = QStringLiteral("task-1");
    task.title = QStringLiteral("Корзина");
    task.taskMode = mode;
    task.status = status;
    return task;
}

// Title and timestamp both come from firstSecond + i, so events(2, 200) gives "Шаг 200" at 200 s
// and "Шаг 201" at 201 s. Calls with separate ranges therefore yield distinct events in a known
// order, which the merge checks depend on.
QList<ProcessEvent> events(int count, int firstSecond = 0)
{
    QList<ProcessEvent> list;
    for (int i = 0; i < count; ++i) {
        // The cast comes before the multiplication because a 32-bit product in microseconds would
        // overflow from second 2148 on.
        list << ProcessEvent(QStringLiteral("running"), QStringLiteral("Шаг %1").arg(firstSecond + i), std::nullopt,
                             Json::object(), Timestamp::fromUsecs(qint64(firstSecond + i) * 1000000, false));
    }
    return list;
}

} // namespace

class TestTaskScreenRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Values in a row are matched to columns by position, and QFETCH looks them up by name and
    // type, so a new column needs a value in each row. An empty firstSuggestion means the
    // suggestion list is expected to be empty.
    void composer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("firstSuggestion");

        // The expected hint depends on mode first: chat rows share one hint whatever their status.
        // Among staged rows, done and failed expect the ended hint, and the others the plain one.
        // A run changes none of them.
        const QString chatHint = QStringLiteral("Напишите, что нужно сделать в проекте...");
        const QString endedHint = QStringLiteral("Попросите AI запустить проект или доработать результат...");
        const QString plainHint = QStringLiteral("Напишите AI обычными словами...");
        QTest::newRow("chat") << "chat"
                              << "discussion" << false << true << chatHint << "Изучи проект";
        QTest::newRow("chat in development") << "chat"
                                             << "development" << false << true << chatHint << "Изучи проект";
        // Compared with the "chat" row, just the run differs: it turns the composer off and
        // empties the suggestions, while the hint stays.
        QTest::newRow("chat running") << "chat"
                                      << "discussion" << true << false << chatHint << "";
        QTest::newRow("staged discussion") << "staged"
                                           << "discussion" << false << true << plainHint << "Уточни";
        QTest::newRow("staged planning") << "staged"
                                         << "planning" << false << true << plainHint << "Обсудить план";
        // Here the composer is off without any run, because of the staged status alone, yet a
        // suggestion is still offered. The chat row with the same status stays enabled.
        QTest::newRow("staged development") << "staged"
                                            << "development" << false << false << plainHint << "Уточни";
        QTest::newRow("staged testing") << "staged"
                                        << "testing" << false << false << plainHint << "Уточни";
        QTest::newRow("staged done") << "staged"
                                     << "done" << false << true << endedHint << "Запусти";
        // A failed task keeps its ended hint, but the run still wins over the status for the
        // enabled flag and the suggestions.
        QTest::newRow("staged failed running") << "staged"
                                               << "failed" << true << false << endedHint << "";
    }

    void composer()
    {
        QFETCH(QString, mode);
        QFETCH(QString, status);
        QFETCH(bool, running);
        QFETCH(bool, enabled);
        QFETCH(QString, hint);
        QFETCH(QString, firstSuggestion);

        TaskDetailViewState screen;
        // The last argument marks a run as active, so running states can be shown without a Runs
        // object or a started run.
        screen.showForPreview(task(mode, status), {}, {}, {}, running);
        QCOMPARE(screen.isComposerEnabled(), enabled);
        QCOMPARE(screen.composerHint(), hint);
        // An empty model is read as an empty string, which is what the running rows expect.
        const QString first = screen.suggestions()->rowCount() > 0
            ? screen.suggestions()->index(0).data(ComposerSuggestionModel::LabelRole).toString()
            : QString();
        QCOMPARE(first, firstSuggestion);
        // Without a run, a staged task in development shows no transcript; a run shows it for every task.
        QCOMPARE(screen.showWorkProgress(),
                 running || status == QLatin1String("development") || status == QLatin1String("testing"));
    }

    // A disabled composer keeps what was typed and sends nothing.
    void sendingIsRefusedWhereTheComposerIsOff()
    {
        TaskDetailViewState screen;
        screen.setTask(task(QStringLiteral("staged"), QStringLiteral("development")), {});
        screen.setComposerText(QStringLiteral("Ускорь"));
        screen.sendMessage();
        // Text left in place is the sign of refusal here, as no Runs is attached that could be
        // watched for a start.
        QCOMPARE(screen.composerText(), QStringLiteral("Ускорь"));

        // A staged task that is done has its composer on in the table above, and running is passed
        // as false, so the queued subtask is what makes the screen report a remote run and refuse
        // the message.
        TaskSubtask queued;
        queued.title = QStringLiteral("Шаг");
        queued.agentRunStatus = QStringLiteral("queued");
        screen.showForPreview(task(QStringLiteral("staged"), QStringLiteral("done")), {}, {queued}, {}, false);
        QVERIFY(screen.hasRemoteActiveRun());
        screen.sendMessage();
        // The same draft is checked again, so it must survive showForPreview as well as the second
        // refused send.
        QCOMPARE(screen.composerText(), QStringLiteral("Ускорь"));
    }

    void suggestionGoesIntoTheComposer()
    {
        TaskDetailViewState screen;
        screen.setTask(task(QStringLiteral("staged"), QStringLiteral("planning")), {});
        // The spy is attached after setTask, so the count of 1 belongs to applySuggestion alone.
        QSignalSpy applied(&screen, &TaskDetailViewState::composerTextApplied);
        screen.applySuggestion(QStringLiteral("Уточни план с учетом следующего: "));
        QCOMPARE(screen.composerText(), QStringLiteral("Уточни план с учетом следующего: "));
        QCOMPARE(applied.count(), 1);
    }

    // The screen shows the task's feed in Runs: a feed of 120 shows its last
    // 80; stored events already there change nothing; newer ones from
    // elsewhere are merged in and reach the transcript.
    void eventsFromTheFeed()
    {
        // Runs is declared before the screen because locals are destroyed in reverse order, and
        // the screen holds a pointer to it. The braces in RunServices{} keep the line from being
        // parsed as a function declaration.
        Runs runs(RunServices{});
        const ServerTask chat = task(QStringLiteral("chat"), QStringLiteral("discussion"));
        runs.resetEvents(chat.id, events(120));
        TaskDetailViewState screen(&runs);
        screen.setTask(chat, {});
        QCOMPARE(screen.events().size(), 80);
        // Events 0 to 119 exist; the last 80 are 40 to 119, so the first one shown is "Шаг 40".
        QCOMPARE(screen.events().first().title, QStringLiteral("Шаг 40"));
        QCOMPARE(screen.transcript()->eventCount(), 80);

        QSignalSpy changed(&runs, &Runs::eventsReset);
        runs.mergeEvents(chat.id, screen.events());
        QCOMPARE(changed.count(), 0);

        // Both events are later than second 119, so they land at the end. One merge call means one
        // eventsReset for two events, and the size stays at 80 because two older events make room.
        runs.mergeEvents(chat.id, events(2, 200));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(screen.events().size(), 80);
        QCOMPARE(screen.events().last().title, QStringLiteral("Шаг 201"));
        QCOMPARE(screen.transcript()->eventCount(), 80);
        QCOMPARE(screen.transcript()->events().last().title, QStringLiteral("Шаг 201"));

        // Another task's feed is not this screen's.
        runs.resetEvents(QStringLiteral("task-2"), events(3, 300));
        QCOMPARE(screen.transcript()->events().last().title, QStringLiteral("Шаг 201"));
    }

    // Live events wait for the next flush and arrive together; a repeat of the
    // last event is shown once; the scrolled-up list learns of new content.
    void liveEventsArriveInBatches()
    {
        Timings fast;
        fast.liveEventFlush = std::chrono::milliseconds(20);
        // The override is in force just while Runs is constructed, so the test relies on Runs
        // taking its flush interval at that point. Clearing it right away keeps the 20 ms from
        // reaching later tests.
        Timings::setForTests(fast);
        Runs runs(RunServices{});
        Timings::setForTests(std::nullopt);
        TaskDetailViewState screen(&runs);
        const ServerTask chat = task(QStringLiteral("chat"), QStringLiteral("discussion"));
        screen.showForPreview(chat, {}, {}, {}, true);
        // Following is switched off first, so that the arriving events raise the unseen flag
        // checked below.
        screen.chatScrolled(false);
        QSignalSpy changed(&runs, &Runs::eventsAppended);

        const ProcessEvent reading(QStringLiteral("reading"), QStringLiteral("Orvane изучает проект"),
                                   QStringLiteral("cart.ts"));
        runs.addEvent(chat.id, reading);
        runs.addEvent(chat.id, reading);
        runs.addEvent(chat.id, ProcessEvent(QStringLiteral("thinking"), QStringLiteral("Orvane формирует ответ")));
        // No event loop has run since the adds, so a timed flush cannot have happened yet.
        // QTRY_COMPARE then spins the loop until two of the three added events show, the repeat
        // having been dropped.
        QCOMPARE(changed.count(), 0);
        QTRY_COMPARE(screen.events().size(), 2);
        QCOMPARE(screen.transcript()->eventCount(), 2);
        QVERIFY(screen.hasUnseenBelow());
        // Waiting 60 ms covers three flush intervals; an unchanged count shows that nothing is
        // announced when no event is waiting.
        const int updates = changed.count();
        QTest::qWait(60);
        QCOMPARE(changed.count(), updates);
    }

    // A run's end takes what waits for a flush into the feed at once: whoever
    // reads it on the run's end sees its last events.
    void feedFlushesAtARunsEnd()
    {
        Timings slow;
        // With an hour between flushes the timer cannot fire during the test, so the end of the
        // run is what must deliver the event.
        slow.liveEventFlush = std::chrono::hours(1);
        Timings::setForTests(slow);
        Runs runs(RunServices{});
        Timings::setForTests(std::nullopt);
        QList<ProcessEvent> atEnd;
        // The feed is copied inside the runFinished handler, so a flush that came after the signal
        // would leave atEnd empty and fail the test.
        connect(&runs, &Runs::runFinished, this, [&](LocalRun *run) { atEnd = runs.taskEvents(run->taskId()); });

        runs.addEvent(QStringLiteral("task-1"), ProcessEvent(QStringLiteral("done"), QStringLiteral("Готово")));
        QVERIFY(runs.taskEvents(QStringLiteral("task-1")).isEmpty());
        RunStart start;
        start.taskId = QStringLiteral("task-1");
        // Without a backend the run ends at once.
        runs.start(start);
        QTRY_COMPARE(atEnd.size(), 1);
        QCOMPARE(atEnd.first().title, QStringLiteral("Готово"));
    }

    // Each change notifies its own concern only: a live event or a scroll
    // does not make the header or the plan be read again.
    void notificationsByConcern_data()
    {
        QTest::addColumn<QString>("change");
        // The names must follow the order of the spies array in the test, as the two lists are
        // compared element by element.
        QTest::addColumn<QStringList>("notified");

        QTest::newRow("scrolled up") << "scroll" << QStringList{QStringLiteral("conversation")};
        QTest::newRow("live event") << "event" << QStringList{};
        QTest::newRow("error shown") << "error" << QStringList{QStringLiteral("header")};
        QTest::newRow("run begins") << "running" << QStringList{QStringLiteral("run"), QStringLiteral("composer")};
        QTest::newRow("plan arrives") << "plan" << QStringList{QStringLiteral("plan")};
        QTest::newRow("composer typed") << "typed" << QStringList{};
        // Neither run nor plan is expected: both tasks are shown without a run and without
        // subtasks, so those two concerns do not change.
        QTest::newRow("another task") << "task"
                                      << QStringList{QStringLiteral("header"), QStringLiteral("conversation"),
                                                     QStringLiteral("composer")};
    }

    void notificationsByConcern()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, notified);

        Runs runs(RunServices{});
        TaskDetailViewState screen(&runs);
        const ServerTask planning = task(QStringLiteral("staged"), QStringLiteral("planning"));
        screen.showForPreview(planning, {}, {}, {}, false);
        // The spies come after the first showForPreview, which sets the baseline; otherwise its
        // own signals would be counted. The branches below that call it again differ from that
        // baseline in the part under test.
        QSignalSpy header(&screen, &TaskDetailViewState::headerChanged);
        QSignalSpy run(&screen, &TaskDetailViewState::runChanged);
        QSignalSpy conversation(&screen, &TaskDetailViewState::conversationChanged);
        QSignalSpy composer(&screen, &TaskDetailViewState::composerChanged);
        QSignalSpy plan(&screen, &TaskDetailViewState::planChanged);
        const std::pair<const char *, const QSignalSpy *> spies[] = {
            {"header", &header},     {"run", &run},   {"conversation", &conversation},
            {"composer", &composer}, {"plan", &plan},
        };

        TaskSubtask step;
        step.title = QStringLiteral("Шаг");
        if (change == QLatin1String("scroll")) {
            screen.chatScrolled(false);
        } else if (change == QLatin1String("event")) {
            runs.addEvent(planning.id, ProcessEvent(QStringLiteral("running"), QStringLiteral("Команда: make")));
            // Flushing by hand avoids waiting for the timer. The transcript check then proves the
            // event arrived, so the empty list of signals is not due to a lost event.
            runs.flushEvents(planning.id);
            QCOMPARE(screen.transcript()->eventCount(), 1);
        } else if (change == QLatin1String("error")) {
            screen.showForPreview(planning, {}, {}, {}, false, QStringLiteral("Сервер недоступен"));
        } else if (change == QLatin1String("running")) {
            screen.showForPreview(planning, {}, {}, {}, true);
        } else if (change == QLatin1String("plan")) {
            screen.showForPreview(planning, {}, {step}, {}, false);
        } else if (change == QLatin1String("typed")) {
            screen.setComposerText(QStringLiteral("Уточни"));
        } else {
            ServerTask other = task(QStringLiteral("chat"), QStringLiteral("discussion"));
            other.id = QStringLiteral("task-2");
            screen.showForPreview(other, {}, {}, {}, false);
        }

        QStringList seen;
        for (const auto &[name, spy] : spies) {
            // Any positive count is enough, so a signal emitted twice for one change still passes.
            if (spy->count() > 0) {
                seen << QString::fromLatin1(name);
            }
        }
        QCOMPARE(seen, notified);
    }

    void scrollFollow()
    {
        TaskDetailViewState screen;
        screen.setTask(task(QStringLiteral("chat"), QStringLiteral("discussion")), {});
        QSignalSpy scrolls(&screen, &TaskDetailViewState::scrollToEndRequested);
        QVERIFY(screen.followsChat());
        screen.chatScrolled(false);
        QVERIFY(!screen.followsChat());
        screen.chatScrolled(true);
        QVERIFY(screen.followsChat());
        QVERIFY(!screen.hasUnseenBelow());

        screen.chatScrolled(false);
        screen.showNewContent();
        QVERIFY(screen.followsChat());
        QVERIFY(!screen.hasUnseenBelow());
        // The spy covers the whole test, so a count of 1 also shows that chatScrolled(true)
        // earlier asked for no scrolling of its own; the request came from showNewContent.
        QCOMPARE(scrolls.count(), 1);
    }
};

// This main creates an application object, which the timers and the waiting macros above need for
// their event loop. The moc include below is required because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestTaskScreenRules)
#include "test_task_screen_rules.moc"
