// The refreshes of the task list, the conversation, a task's plan and the
// schedules change rows in place instead of rebuilding the list, so that a
// view keeps its scroll position and its delegates. Each case gives the rows
// before and after a refresh and the row signals it must cause; a mirror that
// reads rows only when told checks that no change goes unannounced.
//
// Rows are written as tokens. Tasks: "a" is task a; "a!" the same task now
// done; "a+" the same task updated an hour later; "a*" task a while a local
// agent runs it; "a~" while its run waits for its folder. Messages: "u1" is the
// user's message 1, "a1" a reply with the same text; "u1'" the same message
// as the server stored it (another id and time); "u1!" its text edited.
// Plan steps: "a" is step a, pending; "a!" the same step done; "a$" with an
// estimated cost; "a~" with what the panel does not show changed (its run and
// actual cost). Schedules: "a" is a daily schedule of task a; "a-" the same
// schedule turned off; "a*" running now; "a+" moved on after a run; "a?"
// while the task lists do not know its task.

#include "app/background/schedules.h"
#include "app/projects/task_list_model.h"
#include "conversation/plan_step_model.h"
#include "conversation/task_message_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace orvane;

namespace {

const QDateTime kBase(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

QList<ServerTask> tasksOf(const QString &tokens)
{
    QList<ServerTask> tasks;
    for (QString token : tokens.split(u' ', Qt::SkipEmptyParts)) {
        ServerTask task;
        QDateTime updated = kBase;
        if (token.endsWith(u'!')) {
            task.status = QStringLiteral("done");
            token.chop(1);
        } else if (token.endsWith(u'+')) {
            updated = updated.addSecs(3600);
            token.chop(1);
        }
        task.id = token;
        task.projectId = QStringLiteral("p1");
        task.title = QStringLiteral("Задача ") + token;
        task.description = QStringLiteral("Описание ") + token;
        task.createdAt = Timestamp::fromDateTime(kBase.addDays(-1));
        task.updatedAt = Timestamp::fromDateTime(updated);
        tasks.append(task);
    }
    return tasks;
}

// A task list with the run marks the controller gives it.
struct MarkedTasks {
    QList<ServerTask> tasks;
    QStringList running;
    QStringList waiting;
};

MarkedTasks markedTasksOf(const QString &tokens)
{
    MarkedTasks marked;
    QStringList plain;
    for (QString token : tokens.split(u' ', Qt::SkipEmptyParts)) {
        if (token.endsWith(u'*') || token.endsWith(u'~')) {
            const bool waits = token.endsWith(u'~');
            token.chop(1);
            marked.running << token.left(1);
            if (waits) {
                marked.waiting << token.left(1);
            }
        }
        plain << token;
    }
    marked.tasks = tasksOf(plain.join(u' '));
    return marked;
}

QList<TaskMessage> messagesOf(const QString &tokens)
{
    QList<TaskMessage> messages;
    for (QString token : tokens.split(u' ', Qt::SkipEmptyParts)) {
        TaskMessage message;
        message.role = token.startsWith(u'u') ? QStringLiteral("user") : QStringLiteral("assistant");
        const QString number = token.mid(1, 1);
        message.id = QStringLiteral("m") + number;
        message.taskId = QStringLiteral("t1");
        message.content = QStringLiteral("Сообщение ") + number;
        message.createdAt = Timestamp::fromDateTime(kBase.addSecs(60 * number.toInt()));
        if (token.endsWith(u'\'')) {
            message.id += QStringLiteral("-stored");
            message.createdAt = Timestamp::fromDateTime(kBase.addSecs(60 * number.toInt() + 30));
        } else if (token.endsWith(u'!')) {
            message.content += QStringLiteral(", исправлено");
        }
        messages.append(message);
    }
    return messages;
}

QList<TaskSubtask> stepsOf(const QString &tokens)
{
    QList<TaskSubtask> steps;
    for (QString token : tokens.split(u' ', Qt::SkipEmptyParts)) {
        TaskSubtask step;
        if (token.endsWith(u'!')) {
            step.status = QStringLiteral("done");
        } else if (token.endsWith(u'$')) {
            step.estimatedCostRub = 1500;
        } else if (token.endsWith(u'~')) {
            step.agentRunId = QStringLiteral("run-") + token.left(1);
            step.agentRunStatus = QStringLiteral("running");
            step.actualCostRub = 700;
        }
        token.truncate(1);
        step.title = QStringLiteral("Шаг ") + token;
        step.description = QStringLiteral("Что сделать в шаге ") + token;
        step.sortOrder = steps.size();
        steps.append(step);
    }
    return steps;
}

QList<ScheduleListModel::Row> schedulesOf(const QString &tokens)
{
    QList<ScheduleListModel::Row> rows;
    for (const QString &token : tokens.split(u' ', Qt::SkipEmptyParts)) {
        const QString name = token.left(1);
        ScheduleListModel::Row row;
        LocalTaskSchedule &schedule = row.schedule;
        schedule.id = QStringLiteral("s-") + name;
        schedule.projectId = QStringLiteral("p1");
        schedule.taskId = QStringLiteral("t-") + name;
        schedule.title = QStringLiteral("Запуск ") + name;
        schedule.prompt = QStringLiteral("Продолжай");
        schedule.scheduleKind = QStringLiteral("daily");
        schedule.nextRunAt = Timestamp::fromDateTime(kBase);
        row.taskTitle = QStringLiteral("Задача ") + name;
        if (token.endsWith(u'-')) {
            schedule.enabled = false;
        } else if (token.endsWith(u'*')) {
            row.running = true;
        } else if (token.endsWith(u'+')) {
            schedule.lastRunAt = Timestamp::fromDateTime(kBase);
            schedule.nextRunAt = Timestamp::fromDateTime(kBase.addDays(1));
        } else if (token.endsWith(u'?')) {
            row.taskTitle.clear();
        }
        rows.append(row);
    }
    return rows;
}

// A row as a view reads it: each role's value, by role.
using RowValues = QMap<int, QString>;

RowValues rowValues(const QAbstractItemModel &model, int row, const QList<int> &roles)
{
    RowValues values;
    for (const int role : roles) {
        values.insert(role, model.index(row, 0).data(role).toString());
    }
    return values;
}

RowValues rowValues(const QAbstractItemModel &model, int row)
{
    return rowValues(model, row, model.roleNames().keys());
}

// Every role of each row, as lines a failure message can show.
QStringList rowsText(const QAbstractItemModel &model, const QList<RowValues> &rows)
{
    const QHash<int, QByteArray> names = model.roleNames();
    QStringList lines;
    for (const RowValues &row : rows) {
        QStringList parts;
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            parts << QString::fromLatin1(names.value(it.key())) + u'=' + it.value();
        }
        lines << parts.join(u", ");
    }
    return lines;
}

QStringList rowsText(const QAbstractItemModel &model)
{
    QList<RowValues> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows << rowValues(model, row);
    }
    return rowsText(model, rows);
}

// What a view shows that reads a row only when the model announces it:
// inserted rows and a reset list are read, changed roles re-read.
class ViewMirror
{
public:
    explicit ViewMirror(QAbstractItemModel *model)
        : m_model(model)
    {
        readAll();
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 m_rows.insert(row, rowValues(*m_model, row));
                             }
                         });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) { m_rows.remove(first, last - first + 1); });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                                 m_rows[row].insert(
                                     rowValues(*m_model, row, roles.isEmpty() ? m_model->roleNames().keys() : roles));
                             }
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context, [this] { readAll(); });
    }

    [[nodiscard]] QStringList rows() const { return rowsText(*m_model, m_rows); }

private:
    void readAll()
    {
        m_rows.clear();
        for (int row = 0; row < m_model->rowCount(); ++row) {
            m_rows << rowValues(*m_model, row);
        }
    }

    QAbstractItemModel *m_model;
    QObject m_context;
    QList<RowValues> m_rows;
};

// "first-last" of each rowsInserted or rowsRemoved (parent, first, last).
QStringList rowRanges(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &arguments : spy) {
        result << QStringLiteral("%1-%2").arg(arguments.at(1).toInt()).arg(arguments.at(2).toInt());
    }
    return result;
}

// "first-last" of each dataChanged (topLeft, bottomRight, roles).
QStringList changedRanges(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &arguments : spy) {
        result << QStringLiteral("%1-%2")
                      .arg(arguments.at(0).toModelIndex().row())
                      .arg(arguments.at(1).toModelIndex().row());
    }
    return result;
}

void addColumns()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<bool>("reset");
}

// The ranges are "first-last", in the order the signals come.
void addRow(const char *tag, const char *before, const char *after, const QStringList &inserted,
            const QStringList &removed, const QStringList &changed, bool reset)
{
    QTest::newRow(tag) << QString::fromUtf8(before) << QString::fromUtf8(after) << inserted << removed << changed
                       << reset;
}

// Applies `after` to a model showing `before`, then checks the signals, the
// rows it shows, and what a view that follows its signals shows.
template<typename Model, typename Rows, typename Set>
void checkRefresh(Rows rowsOf, Set set)
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, changed);
    QFETCH(bool, reset);

    Model model;
    set(model, rowsOf(before));
    Model fresh;
    set(fresh, rowsOf(after));

    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ViewMirror mirror(&model);
    QSignalSpy insertedSpy(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removedSpy(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changedSpy(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
    // Only the models with a count property announce it.
    std::optional<QSignalSpy> countSpy;
    if constexpr (requires { &Model::countChanged; }) {
        countSpy.emplace(&model, &Model::countChanged);
    }
    const int countBefore = model.rowCount();

    set(model, rowsOf(after));

    QCOMPARE(rowsText(model), rowsText(fresh));
    QCOMPARE(mirror.rows(), rowsText(model));
    QCOMPARE(rowRanges(insertedSpy), inserted);
    QCOMPARE(rowRanges(removedSpy), removed);
    QCOMPARE(changedRanges(changedSpy), changed);
    QCOMPARE(resetSpy.count(), reset ? 1 : 0);
    if (countSpy) {
        QCOMPARE(countSpy->count(), model.rowCount() == countBefore ? 0 : 1);
    }
}

} // namespace

class TestModelDiffs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows that keep their id and place change in place; one new task first
    // is one inserted row; anything else rebuilds the list.
    void taskList_data()
    {
        addColumns();
        addRow("unchanged", "a b c", "a b c", {}, {}, {}, false);
        addRow("empty stays empty", "", "", {}, {}, {}, false);
        addRow("status of one row", "a b c", "a b! c", {}, {}, {"1-1"}, false);
        addRow("only the update time", "a b c", "a b c+", {}, {}, {"2-2"}, false);
        addRow("two rows apart", "a b c", "a! b c!", {}, {}, {"0-0", "2-2"}, false);
        addRow("new task first", "b c", "a b c", {"0-0"}, {}, {}, false);
        addRow("new task first, another changed", "b c", "a b c!", {"0-0"}, {}, {"2-2"}, false);
        addRow("appended at the end", "a b", "a b c", {}, {}, {}, true);
        addRow("two new tasks first", "c", "a b c", {}, {}, {}, true);
        addRow("first removed", "a b c", "b c", {}, {}, {}, true);
        addRow("middle removed", "a b c", "a c", {}, {}, {}, true);
        addRow("reordered", "a b c", "c a b", {}, {}, {}, true);
        addRow("all replaced", "a b", "x y", {}, {}, {}, true);
        addRow("empty to some", "", "a b", {}, {}, {}, true);
        addRow("some to empty", "a b", "", {}, {}, {}, true);
    }

    void taskList()
    {
        checkRefresh<TaskListModel>(
            tasksOf, [](TaskListModel &model, const QList<ServerTask> &tasks) { model.setTasks(tasks); });
    }

    // A run that starts, waits or ends re-reads its task's row only; the
    // marks outlive a rebuilt list.
    void taskRunMarks_data()
    {
        addColumns();
        addRow("marks unchanged", "a b* c~", "a b* c~", {}, {}, {}, false);
        addRow("a run starts", "a b c", "a b* c", {}, {}, {"1-1"}, false);
        addRow("a run ends", "a* b c", "a b c", {}, {}, {"0-0"}, false);
        addRow("a run waits for its folder", "a* b", "a~ b", {}, {}, {"0-0"}, false);
        addRow("the wait ends, the run goes on", "a~ b", "a* b", {}, {}, {"0-0"}, false);
        addRow("one starts, another ends", "a* b c", "a b c*", {}, {}, {"0-0", "2-2"}, false);
        addRow("status and run of other rows", "a b", "a! b*", {}, {}, {"0-0", "1-1"}, false);
        addRow("new task first, running", "b c", "a* b c", {"0-0"}, {}, {"0-0"}, false);
        addRow("rebuilt, marks kept", "a* b", "b a*", {}, {}, {}, true);
    }

    void taskRunMarks()
    {
        checkRefresh<TaskListModel>(markedTasksOf, [](TaskListModel &model, const MarkedTasks &marked) {
            model.setTasks(marked.tasks);
            model.setRunState(marked.running, marked.waiting);
        });
    }

    // The rows up to the first message whose role or text differs stay (a
    // message stored on the server under a new id is re-read in place); the
    // rows after it are removed and the new ones inserted.
    void messages_data()
    {
        addColumns();
        addRow("unchanged", "u1 a2 u3", "u1 a2 u3", {}, {}, {}, false);
        addRow("empty stays empty", "", "", {}, {}, {}, false);
        addRow("sent message stored", "u1 a2 u3", "u1 a2 u3'", {}, {}, {"2-2"}, false);
        addRow("stored, and the reply arrives", "u1 a2 u3", "u1 a2 u3' a4", {"3-3"}, {}, {"2-2"}, false);
        addRow("stored, and a later text edited", "u1 a2 u3", "u1' a2! u3", {"1-2"}, {"1-2"}, {"0-0"}, false);
        addRow("reply appended", "u1 a2", "u1 a2 u3", {"2-2"}, {}, {}, false);
        addRow("two appended", "u1", "u1 a2 u3", {"1-2"}, {}, {}, false);
        addRow("last text edited", "u1 a2", "u1 a2!", {"1-1"}, {"1-1"}, {}, false);
        addRow("middle text edited", "u1 a2 u3 a4", "u1 a2! u3 a4", {"1-3"}, {"1-3"}, {}, false);
        addRow("same text, other role", "u1 a2", "u1 u2", {"1-1"}, {"1-1"}, {}, false);
        addRow("prepended", "a2 u3", "u1 a2 u3", {"0-2"}, {"0-1"}, {}, false);
        addRow("middle removed", "u1 a2 u3", "u1 u3", {"1-1"}, {"1-2"}, {}, false);
        addRow("last removed", "u1 a2 u3", "u1 a2", {}, {"2-2"}, {}, false);
        addRow("reordered", "u1 a2 u3", "u1 u3 a2", {"1-2"}, {"1-2"}, {}, false);
        addRow("all replaced", "u1 a2", "u3 a4", {"0-1"}, {"0-1"}, {}, false);
        addRow("empty to some", "", "u1 a2", {"0-1"}, {}, {}, false);
        addRow("some to empty", "u1 a2", "", {}, {"0-1"}, {}, false);
    }

    void messages()
    {
        checkRefresh<TaskMessageModel>(messagesOf, [](TaskMessageModel &model, const QList<TaskMessage> &messages) {
            model.setMessages(messages);
        });
    }

    // A plan of the same length is re-read in place, all of it, when a step
    // shows anything new; another length rebuilds the list.
    void planSteps_data()
    {
        addColumns();
        addRow("unchanged", "a b c", "a b c", {}, {}, {}, false);
        addRow("empty stays empty", "", "", {}, {}, {}, false);
        addRow("one step done", "a b c", "a b! c", {}, {}, {"0-2"}, false);
        addRow("a cost estimated", "a b", "a b$", {}, {}, {"0-1"}, false);
        addRow("only what the panel does not show", "a b", "a~ b~", {}, {}, {}, false);
        addRow("reordered", "a b c", "c a b", {}, {}, {"0-2"}, false);
        addRow("all replaced", "a b", "x y", {}, {}, {"0-1"}, false);
        addRow("step appended", "a b", "a b c", {}, {}, {}, true);
        addRow("step removed", "a b c", "a c", {}, {}, {}, true);
        addRow("empty to some", "", "a b", {}, {}, {}, true);
        addRow("some to empty", "a b", "", {}, {}, {}, true);
    }

    void planSteps()
    {
        checkRefresh<PlanStepModel>(
            stepsOf, [](PlanStepModel &model, const QList<TaskSubtask> &steps) { model.setSteps(steps); });
    }

    // Schedules that keep their ids in order are all re-read in place, changed
    // or not (the list is short and refreshed with every task list); any other
    // change of ids rebuilds the list.
    void schedules_data()
    {
        addColumns();
        addRow("unchanged", "a b c", "a b c", {}, {}, {"0-2"}, false);
        addRow("empty stays empty", "", "", {}, {}, {}, false);
        addRow("turned off", "a b", "a- b", {}, {}, {"0-1"}, false);
        addRow("turned on again", "a- b", "a b", {}, {}, {"0-1"}, false);
        addRow("running", "a b", "a b*", {}, {}, {"0-1"}, false);
        addRow("moved on after its run", "a* b", "a+ b", {}, {}, {"0-1"}, false);
        addRow("its task's title learnt", "a? b?", "a b", {}, {}, {"0-1"}, false);
        addRow("added", "a b", "a b c", {}, {}, {}, true);
        addRow("removed", "a b c", "a c", {}, {}, {}, true);
        addRow("reordered", "a b", "b a", {}, {}, {}, true);
        addRow("replaced, same length", "a b", "a c", {}, {}, {}, true);
        addRow("empty to some", "", "a b", {}, {}, {}, true);
        addRow("some to empty", "a b", "", {}, {}, {}, true);
    }

    void schedules()
    {
        checkRefresh<ScheduleListModel>(schedulesOf, [](ScheduleListModel &model, QList<ScheduleListModel::Row> rows) {
            model.setRows(std::move(rows));
        });
    }
};

QTEST_GUILESS_MAIN(TestModelDiffs)
#include "test_model_diffs.moc"
