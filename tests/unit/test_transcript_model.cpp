// The transcript as a list model: a growing run changes or inserts single
// rows, never resets, and the header follows the injected clock.

#include "conversation/focus_strip_model.h"
#include "conversation/transcript_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;

namespace {

// A fixed start makes every expected duration plain arithmetic, independent of the real clock.
const QDateTime kStart = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0));

// Metadata of a command event; the category is what lets the model treat it as an action, and the
// command text ends up in the row's label.
QVariantMap command(const QString &text)
{
    return {{u"category"_s, u"command"_s}, {u"command"_s, text}};
}

// Metadata of a command's result, which the model attaches to the command before it instead of
// adding an action.
QVariantMap output(const QString &text)
{
    return {{u"category"_s, u"command_output"_s}, {u"output"_s, text}};
}

// What one change did to the rows.
struct Changes {
    // The spies record from construction on, so rows added earlier do not show up. Create this
    // after the setup steps that a test does not want to see.
    explicit Changes(QAbstractItemModel *model)
        : inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , changed(model, &QAbstractItemModel::dataChanged)
        , reset(model, &QAbstractItemModel::modelReset)
        , layout(model, &QAbstractItemModel::layoutChanged)
    {
    }
    void clear()
    {
        inserted.clear();
        removed.clear();
        changed.clear();
        reset.clear();
        layout.clear();
    }
    // "+first-last", "-first-last", "~first-last" in signal order per kind.
    QStringList describe() const
    {
        // Signals are grouped by kind: removals, then insertions, then changes. The order between
        // kinds is lost, so "+1-1", "~0-0" does not say which signal came first.
        QStringList out;
        // Row signals carry parent, first and last, so their range starts at argument 1.
        const auto range = [](const QList<QVariant> &args, int firstArg) {
            return QString::number(args.at(firstArg).toInt()) + u'-' + QString::number(args.at(firstArg + 1).toInt());
        };
        for (const auto &args : removed) {
            out << u"-"_s + range(args, 1);
        }
        for (const auto &args : inserted) {
            out << u"+"_s + range(args, 1);
        }
        // dataChanged carries two model indexes instead of row numbers, so the rows are read from
        // those.
        for (const auto &args : changed) {
            out << u"~"_s + QString::number(args.at(0).toModelIndex().row()) + u'-'
                    + QString::number(args.at(1).toModelIndex().row());
        }
        // A layout change counts as a reset too, so an expected list without "reset" also proves
        // that neither signal was sent.
        if (!reset.isEmpty() || !layout.isEmpty()) {
            out << u"reset"_s;
        }
        return out;
    }
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy changed;
    QSignalSpy reset;
    QSignalSpy layout;
};

QString text(const TranscriptModel &model, int row)
{
    return model.data(model.index(row), TranscriptModel::TextRole).toString();
}

} // namespace

class TestTranscriptModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appendingChangesOnlyTheLastRows()
    {
        TranscriptModel model;
        // The tester listens to the model's signals and reports inconsistent rows or indexes as
        // failures of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Changes changes(&model);
        // Set before the first event, so that the newest group counts as still active.
        model.setRunning(true);

        struct Step {
            QString kind;
            QString title;
            QString detail;
            QVariantMap metadata;
            // The exact result of describe() after this one event; an empty list means that the
            // event must not touch the rows.
            QStringList want;
        };
        // Consecutive actions share one row: the read opens row 0, and make with its result only
        // changes it. The answer opens row 1 and changes row 0, which is no longer the active
        // group. The repeated answer and the bare "item started" leave no trace. The error closes
        // the group in row 2 in the same way, but the last command reports no change to row 3, as
        // an error row has no active state to lose.
        const QList<Step> steps{
            {u"reading"_s, u"Orvane изучает проект"_s, u"main.cpp"_s, {{u"category"_s, u"read"_s}}, {u"+0-0"_s}},
            {u"running"_s, u"Команда: make"_s, {}, command(u"make"_s), {u"~0-0"_s}},
            {u"running"_s, u"Результат"_s, u"ok"_s, output(u"ok"_s), {u"~0-0"_s}},
            {u"thinking"_s, u"Orvane формирует ответ"_s, u"Собрал проект."_s, {}, {u"+1-1"_s, u"~0-0"_s}},
            {u"thinking"_s, u"Orvane формирует ответ"_s, u"Собрал проект."_s, {}, {}},
            {u"running"_s, u"Orvane работает"_s, u"item started"_s, {}, {}},
            {u"running"_s, u"Команда: make test"_s, {}, command(u"make test"_s), {u"+2-2"_s}},
            {u"error"_s, u"Сборка упала"_s, u"exit 2"_s, {}, {u"+3-3"_s, u"~2-2"_s}},
            {u"running"_s, u"Команда: make install"_s, {}, command(u"make install"_s), {u"+4-4"_s}},
        };
        for (const Step &step : steps) {
            changes.clear();
            model.appendEvent(step.kind, step.title, step.detail, step.metadata, kStart);
            QCOMPARE(changes.describe(), step.want);
        }
        QCOMPARE(model.rowCount(), 5);
        // The group also holds the read of main.cpp, but its label counts only the command.
        QCOMPARE(text(model, 0), u"Выполнена 1 команда"_s);
        QCOMPARE(text(model, 1), u"Собрал проект."_s);
        QCOMPARE(text(model, 2), u"Выполнена 1 команда"_s);
        QCOMPARE(text(model, 3), u"Сборка упала: exit 2"_s);
        QCOMPARE(model.data(model.index(3), TranscriptModel::KindRole).toInt(), int(TranscriptModel::Error));
        QCOMPARE(text(model, 4), u"Выполняется make install"_s);
        QCOMPARE(model.data(model.index(4), TranscriptModel::IconRole).toString(), u"play"_s);

        // The run ends: only the group that was active changes.
        changes.clear();
        model.setRunning(false);
        QCOMPARE(changes.describe(), QStringList{u"~4-4"_s});
        QCOMPARE(text(model, 4), u"Выполнена 1 команда"_s);
        QCOMPARE(model.data(model.index(4), TranscriptModel::IconRole).toString(), u"terminal"_s);
    }

    void oldestEntriesLeaveAsRemovedRows()
    {
        TranscriptModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Eighteen entries fill the list exactly, so the next one has to push the oldest out.
        for (int i = 1; i <= 18; ++i) {
            model.appendEvent(u"thinking"_s, u"Ответ"_s, u"Абзац "_s + QString::number(i));
        }
        Changes changes(&model);
        model.appendEvent(u"thinking"_s, u"Ответ"_s, u"Абзац 19"_s);
        // Row 17 as the place of insertion shows that the removal comes first: 18 rows shrink to
        // 17, and the new one goes to the end. Inserting first would have reported row 18.
        QCOMPARE(changes.describe(), (QStringList{u"-0-0"_s, u"+17-17"_s}));
        QCOMPARE(text(model, 0), u"Абзац 2"_s);
        QCOMPARE(text(model, 17), u"Абзац 19"_s);

        // A whole new list still ends up right, row by row.
        changes.clear();
        // The replacement shares nothing with the old rows, which is the case where a reset would
        // be the easy way out.
        model.setEvents({ProcessEvent(u"error"_s, u"Сбой"_s)});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(text(model, 0), u"Сбой"_s);
        QVERIFY(changes.reset.isEmpty());
    }

    void eventsAreCutToTheNewest80()
    {
        TranscriptModel model;
        QList<ProcessEvent> events;
        for (int i = 0; i < 100; ++i) {
            events << ProcessEvent(u"thinking"_s, u"Ответ"_s, u"Абзац "_s + QString::number(i));
        }
        model.setEvents(events);
        QCOMPARE(model.eventCount(), 80);
        // Of the events 0 to 99 the newest 80 are 20 to 99, so the first one kept is number 20.
        QCOMPARE(model.events().first().detail, u"Абзац 20"_s);
        // The row count is smaller than the event count because rows have their own limit, so the
        // last row is found through rowCount().
        QCOMPARE(text(model, model.rowCount() - 1), u"Абзац 99"_s);
    }

    void groupRolesAndActions()
    {
        TranscriptModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // No run is active here; the file change and the command still fall into one group in row
        // 0.
        model.appendEvent(u"writing"_s, u"Orvane меняет файлы"_s, u"app.ts"_s, {{u"category"_s, u"file_change"_s}});
        model.appendEvent(u"running"_s, u"Команда: npm test"_s, u"в shop"_s,
                          {{u"category"_s, u"command"_s}, {u"command"_s, u"npm test"_s}, {u"cwd"_s, u"shop"_s}});
        const QModelIndex group = model.index(0);
        QCOMPARE(model.data(group, TranscriptModel::KindRole).toInt(), int(TranscriptModel::Action));
        // The file change decides the icon even though the command came later.
        QCOMPARE(model.data(group, TranscriptModel::IconRole).toString(), u"edit"_s);
        QCOMPARE(model.data(group, TranscriptModel::SingleCommandRole).toBool(), false);
        QCOMPARE(model.data(group, TranscriptModel::ActionCountRole).toInt(), 2);

        auto *actions =
            qobject_cast<TranscriptActionModel *>(model.data(group, TranscriptModel::ActionsRole).value<QObject *>());
        // Stops the test if the role holds no action model, before the pointer is used below.
        QVERIFY(actions);
        QAbstractItemModelTester actionTester(actions, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(actions->rowCount(), 2);
        // This index is used again after the next event. That works only because the output
        // arrives as a changed row; an insertion or removal could leave a plain QModelIndex stale.
        const QModelIndex second = actions->index(1);
        QCOMPARE(actions->data(second, TranscriptActionModel::TitleRole).toString(), u"npm test"_s);
        QCOMPARE(actions->data(second, TranscriptActionModel::HasCommandRole).toBool(), true);
        QCOMPARE(actions->data(second, TranscriptActionModel::DetailRole).toString(), u"в shop"_s);
        QCOMPARE(actions->data(second, TranscriptActionModel::OutputRole).toString(), QString());

        // Output for the command reaches the same action model as a row change.
        Changes actionChanges(actions);
        model.appendEvent(u"running"_s, u"Результат"_s, {}, output(u"3 passed"_s));
        // The pointer must stay the same, or a view bound to the action model would be left with
        // the old one and miss the update.
        QCOMPARE(model.data(model.index(0), TranscriptModel::ActionsRole).value<QObject *>(), actions);
        QCOMPARE(actionChanges.describe(), QStringList{u"~1-1"_s});
        QCOMPARE(actions->data(second, TranscriptActionModel::OutputRole).toString(), u"3 passed"_s);

        // With a command category the error marks the existing group, whereas the error without a
        // category in the first test got a row of its own.
        model.appendEvent(u"error"_s, u"Ошибка"_s, {}, {{u"category"_s, u"command"_s}});
        QCOMPARE(model.data(model.index(0), TranscriptModel::IconRole).toString(), u"error"_s);
        QCOMPARE(model.data(model.index(0), TranscriptModel::HasErrorRole).toBool(), true);
        QVERIFY(!model.data(model.index(0), TranscriptModel::ActionsRole).isNull());
    }

    void headerFollowsTheClock()
    {
        TranscriptModel model;
        QSignalSpy header(&model, &TranscriptModel::headerChanged);
        // Before any event the header speaks of the last run, while the empty list says that a run
        // is being prepared.
        QCOMPARE(model.headerLabel(), u"Последний запуск"_s);
        QCOMPARE(model.emptyText(), u"Готовлю локальный запуск."_s);
        model.appendEvent(u"running"_s, u"Команда: make"_s, {}, command(u"make"_s), kStart);
        model.setNow(kStart.addSecs(29));
        model.setRunning(true);
        // No run start has been given yet, so the time counts from the event at kStart.
        QCOMPARE(model.headerLabel(), u"Работает уже 29 сек"_s);
        // 29 seconds without an event are still too few for the note; 45 are enough.
        QCOMPARE(model.stallNote(), QString());
        model.setNow(kStart.addSecs(45));
        QCOMPARE(model.stallNote(), u"нет новых событий 45 сек"_s);
        model.setRunStartedAt(kStart.addSecs(-120));
        // The run start now lies 120 seconds before kStart and the clock 45 seconds after it: 165
        // seconds, or 2 min 45 s.
        QCOMPARE(model.headerLabel(), u"Работает уже 2 мин 45 сек"_s);
        model.setLastEventAt(kStart.addSecs(40));
        // A newer event time ends the stall: from second 40 to second 45 only 5 seconds have
        // passed.
        QCOMPARE(model.stallNote(), QString());
        model.setRunning(false);
        QCOMPARE(model.headerLabel(), u"Последний запуск"_s);
        // A lower bound, so that extra notifications do not fail the test.
        QVERIFY(header.count() >= 5);
    }

    void focusStripModel()
    {
        FocusStripModel strip;
        QSignalSpy changed(&strip, &FocusStripModel::changed);
        ServerTask task;
        task.status = u"development"_s;
        task.taskMode = u"staged"_s;
        strip.setTask(task);
        // The status alone says development, but a staged task without plan steps is still at the
        // stage of agreeing on requirements.
        QCOMPARE(strip.title(), u"Согласование требований"_s);
        QCOMPARE(strip.icon(), u"forum"_s);
        TaskSubtask done;
        done.status = u"done"_s;
        // A default TaskSubtask does not count as done, which gives 1 of 3 in the line below.
        strip.setPlanSteps({done, TaskSubtask{}, TaskSubtask{}});
        strip.setActive(true);
        // Being active takes over the icon, which was "forum" while the strip was idle.
        QCOMPARE(strip.icon(), u"sync"_s);
        QCOMPARE(strip.tone(), u"accent"_s);
        QCOMPARE(strip.line(), u"Готово пунктов плана: 1 из 3."_s);
        QCOMPARE(strip.runMetric(), u"идет"_s);
        strip.setActive(false);
        strip.setStatus(u"planning"_s);
        QCOMPARE(strip.tone(), u"planAccent"_s);
        QCOMPARE(strip.runMetric(), u"-"_s);
        // Setting the same status again must not emit changed(), so the count is taken just
        // before.
        const int before = int(changed.count());
        strip.setStatus(u"planning"_s);
        QCOMPARE(int(changed.count()), before);
    }
};

QTEST_GUILESS_MAIN(TestTranscriptModel)
#include "test_transcript_model.moc"
