// The sidebar's project search and rail letters, as pure rules and through the
// proxy model the sidebar binds to.

#include "app/projects/project_filter_model.h"
#include "app/projects/project_list_model.h"
#include "presentation/project_search.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;

namespace {

LocalProject project(const QString &id, const QString &title, const QString &path)
{
    LocalProject p;
    p.id = id;
    p.title = title;
    p.path = path;
    return p;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table that the slot
// of the same name then runs through, row by row, with QFETCH.
class TestSidebarRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matching_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("matches");
        // The project: title "магазин", folder "/home/Anna/Projects/Shop-Front".
        QTest::newRow("blank matches all") << QStringLiteral("   ") << true;
        // Cyrillic capitals: folding the case of ASCII letters alone would miss this title.
        QTest::newRow("capitals find a small-letter title") << QStringLiteral("МАГАЗ") << true;
        // The title has no Latin letters, so this hit can only come from the folder.
        QTest::newRow("mixed-case path") << QStringLiteral("shop-FRONT") << true;
        // The path holds no double spaces, so the search finds "Anna" only once its ends are
        // trimmed.
        QTest::newRow("trimmed") << QStringLiteral("  anna  ") << true;
        QTest::newRow("no match") << QStringLiteral("блог") << false;
    }

    void matching()
    {
        QFETCH(QString, search);
        QFETCH(bool, matches);
        const LocalProject p =
            project(QStringLiteral("1"), QStringLiteral("магазин"), QStringLiteral("/home/Anna/Projects/Shop-Front"));
        QCOMPARE(projectMatchesSearch(p, search), matches);
    }

    void railInitials_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("initial");
        QTest::newRow("letter") << QStringLiteral("магазин") << QStringLiteral("М");
        QTest::newRow("leading spaces") << QStringLiteral("  blog") << QStringLiteral("B");
        QTest::newRow("only spaces shows the icon") << QStringLiteral("   ") << QString();
        // The rocket takes two UTF-16 units in a QString; cutting after the first would leave half
        // a character.
        QTest::newRow("emoji stays whole") << QStringLiteral("🚀 Запуск") << QStringLiteral("🚀");
        QTest::newRow("digit") << QStringLiteral("1С обмен") << QStringLiteral("1");
    }

    void railInitials()
    {
        QFETCH(QString, title);
        QFETCH(QString, initial);
        QCOMPARE(railInitial(title), initial);
    }

    void proxyFiltersInOrderAndCounts()
    {
        ProjectListModel projects;
        projects.reset({project("a", "Магазин", "/p/shop"), project("b", "Блог", "/p/blog"),
                        project("c", "Склад", "/p/ShopStock")});
        ProjectFilterModel visible;
        // Checks the proxy's signals and indexes at every change from here on, and fails the test
        // on a broken one.
        QAbstractItemModelTester tester(&visible, QAbstractItemModelTester::FailureReportingMode::QtTest);
        visible.setSourceModel(&projects);
        QSignalSpy counted(&visible, &ProjectFilterModel::countChanged);

        // Only the paths match: "/p/shop" and "/p/ShopStock". The titles are Cyrillic.
        visible.setSearchText(QStringLiteral("SHOP"));
        QCOMPARE(visible.count(), 2);
        QCOMPARE(visible.index(0, 0).data(ProjectListModel::IdRole).toString(), QStringLiteral("a"));
        // Proxy row 1 is source row 2: the hidden "b" leaves no gap and the source order stays.
        QCOMPARE(visible.index(1, 0).data(ProjectListModel::IdRole).toString(), QStringLiteral("c"));
        QCOMPARE(visible.index(1, 0).data(ProjectListModel::InitialRole).toString(), QStringLiteral("С"));
        // At least one signal, not an exact number: a single search may change the rows in several
        // steps.
        QVERIFY(counted.count() > 0);

        visible.setSearchText(QStringLiteral("ничего"));
        QCOMPARE(visible.count(), 0);
        // Clearing the search must bring back all rows, even from an empty list.
        visible.setSearchText(QString());
        QCOMPARE(visible.count(), 3);
    }
};

QTEST_GUILESS_MAIN(TestSidebarRules)
#include "test_sidebar_rules.moc"
