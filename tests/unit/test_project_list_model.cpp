// The sidebar's project list: rows follow the controller's changes as
// insertions, removals and role changes, never as a rebuilt list.

#include "app/projects/project_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;

namespace {

LocalProject project(const QString &id, const QString &title)
{
    LocalProject p;
    p.id = id;
    p.title = title;
    p.path = QStringLiteral("/projects/") + id;
    p.serverProjectId = QStringLiteral("s-") + id;
    return p;
}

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
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &ProjectListModel::countChanged);
        model.reset({project(QStringLiteral("b"), QStringLiteral("Второй")),
                     project(QStringLiteral("a"), QStringLiteral("Первый"))});
        QCOMPARE(count.count(), 1);
        QCOMPARE(model.roleNames().value(ProjectListModel::ServerProjectIdRole), QByteArray("serverProjectId"));
        const QModelIndex first = model.index(0);
        QCOMPARE(first.data(ProjectListModel::IdRole).toString(), QStringLiteral("b"));
        QCOMPARE(first.data(ProjectListModel::PathRole).toString(), QStringLiteral("/projects/b"));
        QCOMPARE(first.data(ProjectListModel::ServerProjectIdRole).toString(), QStringLiteral("s-b"));
        QCOMPARE(first.data(Qt::DisplayRole).toString(), QStringLiteral("Второй"));

        // A new project goes first, as one inserted row.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.prepend(project(QStringLiteral("c"), QStringLiteral("Третий")));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(titles(model),
                 (QStringList{QStringLiteral("Третий"), QStringLiteral("Второй"), QStringLiteral("Первый")}));

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.remove(QStringLiteral("b"));
        model.remove(QStringLiteral("unknown"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(titles(model), (QStringList{QStringLiteral("Третий"), QStringLiteral("Первый")}));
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
        QCOMPARE(changed.count(), 1);
        changed.clear();
        model.setSelectedId(QStringLiteral("c"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(1).at(2).value<QList<int>>(), QList<int>{ProjectListModel::SelectedRole});
        QVERIFY(!model.index(0).data(ProjectListModel::SelectedRole).toBool());
        QVERIFY(model.index(2).data(ProjectListModel::SelectedRole).toBool());
        changed.clear();
        model.setSelectedId(QStringLiteral("c"));
        model.setSelectedId(QString());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!model.index(2).data(ProjectListModel::SelectedRole).toBool());
    }
};

QTEST_GUILESS_MAIN(TestProjectListModel)
#include "test_project_list_model.moc"
