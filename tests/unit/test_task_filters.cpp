// The workspace's filters, search, sorts and counters, as pure rules and
// through the proxy model the view binds to.

#include "app/projects/task_filter_model.h"
#include "app/projects/task_list_model.h"
#include "presentation/task_filters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;

namespace {

// Every task shares one update day and one creation day, so the hours alone decide the time order.
// UTC keeps that independent of the machine's time zone.
ServerTask task(const QString &id, const QString &status, const QString &mode, int updatedHour, int createdHour,
                const QString &description = {})
{
    ServerTask t;
    t.id = id;
    t.title = QStringLiteral("Задача ") + id;
    t.description = description;
    t.status = status;
    t.taskMode = mode;
    t.updatedAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(updatedHour, 0), Qt::UTC));
    t.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 2, 1), QTime(createdHour, 0), Qt::UTC));
    return t;
}

// a: chat discussion; b: staged failed; c: development; d: done but a local
// agent works on it; e: planning; f: an unknown status.
QList<ServerTask> project()
{
    // No two tasks share an update hour or a creation hour, so both time sorts have exactly one
    // right answer. By update, 9, 8, 7, 5, 3, 1 gives b, f, e, a, c, d.
    return {task("a", "discussion", "chat", 5, 1, QStringLiteral("Поправить корзину")),
            task("b", "failed", "staged", 9, 2),
            task("c", "development", "staged", 3, 3),
            task("d", "done", "chat", 1, 4),
            task("e", "planning", "staged", 7, 5),
            task("f", "review", "staged", 8, 6)};
}

// The ids of tasks a local agent works on. It names d, whose own status is "done", so the rules
// must look at both the status and this set.
const QSet<QString> kRunning{QStringLiteral("d")};

// Joins the one-letter ids in list order, so a single string comparison checks which tasks are
// there and how they are sorted.
QString ids(const QList<ServerTask> &tasks)
{
    QString out;
    for (const ServerTask &t : tasks) {
        out += t.id;
    }
    return out;
}

} // namespace

class TestTaskFilters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void visible_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all, newest update first") << "all"
                                                  << ""
                                                  << "updated"
                                                  << "bfeacd";
        QTest::newRow("unknown sort is updated") << "all"
                                                 << ""
                                                 << "whatever"
                                                 << "bfeacd";
        // Creation hours run from 1 for a to 6 for f, so newest first is the given list backwards.
        QTest::newRow("created, newest first") << "all"
                                               << ""
                                               << "created"
                                               << "fedcba";
        // d is done but running: rank 0 with c; then failed, planning, discussion, other.
        QTest::newRow("important first") << "all"
                                         << ""
                                         << "status"
                                         << "cdbeaf";
        // c is here for its "development" status, d only because its id is in kRunning.
        QTest::newRow("running counts a local agent") << "running"
                                                      << ""
                                                      << "updated"
                                                      << "cd";
        QTest::newRow("attention") << "attention"
                                   << ""
                                   << "updated"
                                   << "b";
        // The filters overlap: d also appears under "running", and a running agent does not take
        // it out of "done".
        QTest::newRow("done keeps the running done task") << "done"
                                                          << ""
                                                          << "updated"
                                                          << "d";
        // Goes by the task's mode, not its status: a is under discussion and d is done, yet both
        // are chats.
        QTest::newRow("chat") << "chat"
                              << ""
                              << "updated"
                              << "ad";
        // Neither the title, the empty description nor the stored status "development" of c holds
        // this word; it is found through the Russian label of the status, with the spaces around
        // the search trimmed.
        QTest::newRow("status label, small letters") << "all"
                                                     << "  разработка "
                                                     << "updated"
                                                     << "c";
        QTest::newRow("either word of a label") << "all"
                                                << "ПОМОЩЬ"
                                                << "updated"
                                                << "b";
        QTest::newRow("a word of a description") << "all"
                                                 << "корзину"
                                                 << "updated"
                                                 << "a";
        // A status without a known label is still searchable by its raw text.
        QTest::newRow("unknown status found by its text") << "all"
                                                          << "review"
                                                          << "updated"
                                                          << "f";
        // A task must pass both: the word is only in the description of a, which is not done, and
        // the only done task, d, lacks it.
        QTest::newRow("search and filter together") << "done"
                                                    << "корзину"
                                                    << "updated"
                                                    << "";
    }

    void visible()
    {
        QFETCH(QString, filter);
        QFETCH(QString, search);
        QFETCH(QString, sort);
        QFETCH(QString, expected);
        const QList<ServerTask> tasks = project();
        QCOMPARE(ids(visibleTasks(tasks, filter, search, sort, kRunning)), expected);
        QCOMPARE(ids(tasks), QStringLiteral("abcdef")); // the given list is never reordered
    }

    void ranks()
    {
        const QList<ServerTask> tasks = project();
        QList<int> ranks;
        for (const ServerTask &t : tasks) {
            ranks << taskSortRank(t, kRunning);
        }
        // In the order a to f: discussion 3, failed 1, development 0, d 0 as it is running,
        // planning 2, unknown status 5. Lower ranks come first in the "status" sort.
        QCOMPARE(ranks, (QList<int>{3, 1, 0, 0, 2, 5}));
        // The same d without a running agent falls back to its status: done ranks 4, after
        // discussion and before an unknown status.
        QCOMPARE(taskSortRank(tasks.at(3), {}), 4);
    }

    // The proxy the view binds to: the same rules, and counters over all tasks.
    void proxyModel()
    {
        TaskListModel source;
        TaskFilterModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSourceModel(&source);
        source.setTasks(project());
        // The run state arrives after the tasks, so the proxy has to pick up a change in rows it
        // already holds; without it d would not count as running.
        source.setRunState({QStringLiteral("d")}, {});
        // Reads the ids through the proxy's own rows, so the result shows filter and order as a
        // view would see them.
        const auto shown = [&model] {
            QString out;
            for (int row = 0; row < model.rowCount(); ++row) {
                out += model.index(row, 0).data(TaskListModel::IdRole).toString();
            }
            return out;
        };
        // Nothing has been set on the proxy yet: by default it shows all tasks, newest update
        // first.
        QCOMPARE(shown(), QStringLiteral("bfeacd"));
        QCOMPARE(model.total(), 6);
        // c by its status and d by its agent. The counters overlap and need not add up to the
        // total: d counts as running, done and chat, while e and f are in none of the three nor in
        // attention.
        QCOMPARE(model.running(), 2);
        QCOMPARE(model.attention(), 1);
        QCOMPARE(model.done(), 1);
        QCOMPARE(model.chat(), 2);

        model.setSortKey(QStringLiteral("status"));
        QCOMPARE(shown(), QStringLiteral("cdbeaf"));
        QCOMPARE(model.count(), 6);
        QSignalSpy shownCount(&model, &TaskFilterModel::countChanged);
        // "done" leaves only d, and the search below then removes it too, since the word is only
        // in a.
        model.setFilter(QStringLiteral("done"));
        model.setSearchText(QStringLiteral("корзину"));
        QCOMPARE(shown(), QString());
        QCOMPARE(model.count(), 0); // the view's no-match state reads this
        QVERIFY(shownCount.count() > 0);
        QCOMPARE(model.total(), 6); // the counters ignore the filter
        // Clears the filter and the search together but keeps the chosen sort, as the checks below
        // show.
        model.resetFilters();
        QCOMPARE(model.count(), 6);
        QCOMPARE(model.filter(), QStringLiteral("all"));
        QCOMPARE(model.sortKey(), QStringLiteral("status"));
        QCOMPARE(shown(), QStringLiteral("cdbeaf"));

        // A new task first in the source shows and counts.
        QSignalSpy counts(&model, &TaskFilterModel::countsChanged);
        QList<ServerTask> more = project();
        // g goes in front of the list, so every older task moves down one source row. As a failed
        // task it raises attention from 1 to 2.
        more.prepend(task("g", "failed", "chat", 10, 7));
        source.setTasks(more);
        QCOMPARE(model.total(), 7);
        QCOMPARE(model.attention(), 2);
        QVERIFY(counts.count() > 0);
    }
};

// The rules and both models need no window or fonts, so a QCoreApplication is enough and the test
// runs without a display.
QTEST_GUILESS_MAIN(TestTaskFilters)
#include "test_task_filters.moc"
