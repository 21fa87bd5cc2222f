// The sidebar's project list: rows follow the controller's changes as
// insertions, removals and role changes, never as a rebuilt list.

#include "app/projects/project_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;

namespace {

// Path and backend id are derived from the local id, so expectations can be written by hand: "b"
// gives the path "/projects/b" and the backend id "s-b". The running mark rows below rely on the
// "s-" prefix.
LocalProject project(const QString &id, const QString &title)
{
    LocalProject p;
    p.id = id;
    p.title = title;
    p.path = QStringLiteral("/projects/") + id;
    p.serverProjectId = QStringLiteral("s-") + id;
    return p;
}

// Reads through index() and data(), as a view would, so a wrong row order or a wrong TitleRole
// answer shows up here as a differing list.
QStringList titles(const ProjectListModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result << model.index(row).data(ProjectListModel::TitleRole).toString();
    }
    return result;
}

} // namespace

class TestProjectListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsAndRoles()
    {
        ProjectListModel model;
        // The tester listens to the model's signals and turns a broken model contract into a test
        // failure. It is attached before the first reset so that it sees every later change, and
        // declared after the model so that it is destroyed first.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &ProjectListModel::countChanged);
        model.reset({project(QStringLiteral("b"), QStringLiteral("Второй")),
                     project(QStringLiteral("a"), QStringLiteral("Первый"))});
        // Two rows arrive in one reset, yet the count is announced once, not once for each row.
        QCOMPARE(count.count(), 1);
        QCOMPARE(model.roleNames().value(ProjectListModel::ServerProjectIdRole), QByteArray("serverProjectId"));
        const QModelIndex first = model.index(0);
        QCOMPARE(first.data(ProjectListModel::IdRole).toString(), QStringLiteral("b"));
        QCOMPARE(first.data(ProjectListModel::PathRole).toString(), QStringLiteral("/projects/b"));
        QCOMPARE(first.data(ProjectListModel::ServerProjectIdRole).toString(), QStringLiteral("s-b"));
        // The plain display role gives the title too, so a view that knows nothing of the custom
        // roles still shows a name.
        QCOMPARE(first.data(Qt::DisplayRole).toString(), QStringLiteral("Второй"));

        // A new project goes first, as one inserted row.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // This spy starts after the initial reset, so its count must still be 0 at the end:
        // prepend and remove may not fall back on a model reset.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.prepend(project(QStringLiteral("c"), QStringLiteral("Третий")));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(titles(model),
                 (QStringList{QStringLiteral("Третий"), QStringLiteral("Второй"), QStringLiteral("Первый")}));

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.remove(QStringLiteral("b"));
        // Removing an id that is not listed must change nothing, so the count below stays at 1 for
        // the two calls.
        model.remove(QStringLiteral("unknown"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(titles(model), (QStringList{QStringLiteral("Третий"), QStringLiteral("Первый")}));
        // Project "a" was in row 2 after the prepend and moves up to row 1 once "b" is gone; an id
        // no longer listed gives -1.
        QCOMPARE(model.indexOf(QStringLiteral("a")), 1);
        QCOMPARE(model.indexOf(QStringLiteral("b")), -1);
    }

    // Moving the selection touches the old and the new row only.
    void selectionChangesTwoRows()
    {
        ProjectListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.reset({project(QStringLiteral("a"), QStringLiteral("A")),
                     project(QStringLiteral("b"), QStringLiteral("B")),
                     project(QStringLiteral("c"), QStringLiteral("C"))});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setSelectedId(QStringLiteral("a"));
        // Nothing was selected before, so there is no old row to announce and only row 0 changes.
        QCOMPARE(changed.count(), 1);
        changed.clear();
        model.setSelectedId(QStringLiteral("c"));
        // Two separate signals are expected, the old row first and then the new one. A single
        // range from 0 to 2 would also have touched row 1, which did not change.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(1).at(2).value<QList<int>>(), QList<int>{ProjectListModel::SelectedRole});
        QVERIFY(!model.index(0).data(ProjectListModel::SelectedRole).toBool());
        QVERIFY(model.index(2).data(ProjectListModel::SelectedRole).toBool());
        changed.clear();
        // Selecting the selected id again is silent. The one signal counted comes from the next
        // call, where the empty id clears the mark on row 2.
        model.setSelectedId(QStringLiteral("c"));
        model.setSelectedId(QString());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!model.index(2).data(ProjectListModel::SelectedRole).toBool());
    }

    // The running mark follows the backend ids the runs report; only the
    // rows whose mark flips are announced, and ids of unlisted projects are
    // none of the list's business.
    void runningMarks_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QList<int>>("changedRows");
        QTest::addColumn<QString>("shown"); // the rows' marks after, "+" running

        const QString a = QStringLiteral("s-a"), b = QStringLiteral("s-b"), c = QStringLiteral("s-c");
        const QString other = QStringLiteral("s-elsewhere");
        QTest::newRow("none start") << QStringList() << QStringList() << QList<int>() << QStringLiteral("---");
        QTest::newRow("one starts") << QStringList() << QStringList{b} << QList<int>{1} << QStringLiteral("-+-");
        // The ids are given as c, a but the changes are expected as 0, 2: they are announced in
        // row order, not in the order of the ids.
        QTest::newRow("two start") << QStringList() << QStringList{c, a} << QList<int>{0, 2} << QStringLiteral("+-+");
        QTest::newRow("one ends, one goes on")
            << QStringList{a, b} << QStringList{b} << QList<int>{0} << QStringLiteral("-+-");
        QTest::newRow("same set, other order")
            << QStringList{a, b} << QStringList{b, a} << QList<int>() << QStringLiteral("++-");
        QTest::newRow("an unlisted project runs")
            << QStringList{a} << QStringList{a, other} << QList<int>() << QStringLiteral("+--");
        QTest::newRow("all end") << QStringList{a, b, c} << QStringList() << QList<int>{0, 1, 2}
                                 << QStringLiteral("---");
    }

    void runningMarks()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QList<int>, changedRows);
        QFETCH(QString, shown);

        ProjectListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.reset({project(QStringLiteral("a"), QStringLiteral("A")),
                     project(QStringLiteral("b"), QStringLiteral("B")),
                     project(QStringLiteral("c"), QStringLiteral("C"))});
        // The starting marks are set before the spy exists, so only the step from "before" to
        // "after" is recorded.
        model.setRunningProjectIds(before);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setRunningProjectIds(after);

        QList<int> rows;
        for (const QList<QVariant> &arguments : changed) {
            // First and last index must be equal, so each signal covers one row. Even when all
            // three neighbouring rows flip, as in "all end", three signals are expected rather
            // than one range.
            QCOMPARE(arguments.at(0).toModelIndex(), arguments.at(1).toModelIndex());
            QCOMPARE(arguments.at(2).value<QList<int>>(), QList<int>{ProjectListModel::RunningRole});
            rows << arguments.at(0).toModelIndex().row();
        }
        QCOMPARE(rows, changedRows);
        QString marks;
        for (int row = 0; row < model.rowCount(); ++row) {
            marks += model.index(row).data(ProjectListModel::RunningRole).toBool() ? u'+' : u'-';
        }
        QCOMPARE(marks, shown);
        QCOMPARE(model.roleNames().value(ProjectListModel::RunningRole), QByteArray("running"));

        // The marks belong to the backend ids, not to the rows: a rebuilt list keeps them.
        model.reset({project(QStringLiteral("c"), QStringLiteral("C")),
                     project(QStringLiteral("b"), QStringLiteral("B")),
                     project(QStringLiteral("a"), QStringLiteral("A"))});
        // The rows now stand in the opposite order, so the expected marks are mirrored: "+--" with
        // "a" running in row 0 becomes "--+" with "a" in row 2.
        std::reverse(marks.begin(), marks.end());
        QString rebuilt;
        for (int row = 0; row < model.rowCount(); ++row) {
            rebuilt += model.index(row).data(ProjectListModel::RunningRole).toBool() ? u'+' : u'-';
        }
        QCOMPARE(rebuilt, marks);
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProjectListModel)
#include "test_project_list_model.moc"
