// The window's shortcut list: what the overlay lists and the tooltips say.

#include "ui/shortcuts.h"

#include <QAbstractItemModelTester>
#include <QKeySequence>
#include <QSet>
#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;

// The entries come from the static Shortcuts::entries(). One test checks them as key sequences,
// one checks that the list model shows the same rows in the same order, and one checks the tooltip
// text.
class TestShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each sequence is one key chord Qt reads back as written (a typo such as
    // "Ctrl+Ent" would bind nothing), and no two entries share one.
    void sequencesAreKeysQtKnows()
    {
        QSet<int> seen;
        for (const ShortcutEntry &entry : Shortcuts::entries()) {
            const QKeySequence keys(entry.sequence, QKeySequence::PortableText);
            // A QKeySequence can hold several chords, one after another; an entry may have just
            // one.
            QCOMPARE(keys.count(), 1);
            QVERIFY2(keys[0].key() != Qt::Key_unknown, qPrintable(entry.sequence));
            // Also fixes the spelling: "Shift+Ctrl+K" would be read but written back as
            // "Ctrl+Shift+K", and so fail.
            QCOMPARE(keys.toString(QKeySequence::PortableText), entry.sequence);
            // toCombined packs the key and its modifiers into one number, so Ctrl+K and
            // Ctrl+Shift+K count as different.
            QVERIFY2(!seen.contains(keys[0].toCombined()), qPrintable(entry.sequence));
            seen.insert(keys[0].toCombined());
            QVERIFY(!entry.label.isEmpty());
        }
    }

    void modelListsTheEntries()
    {
        Shortcuts shortcuts;
        ShortcutListModel *model = shortcuts.model();
        // Checks the model's general contract as soon as it is built and reports a breach as a
        // failure of this test.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<ShortcutEntry> entries = Shortcuts::entries();
        QCOMPARE(model->rowCount(), entries.size());
        for (int row = 0; row < entries.size(); ++row) {
            const QModelIndex index = model->index(row);
            QCOMPARE(index.data(ShortcutListModel::SequenceRole).toString(), entries.at(row).sequence);
            QCOMPARE(index.data(ShortcutListModel::LabelRole).toString(), entries.at(row).label);
        }
        const QHash<int, QByteArray> roles = model->roleNames();
        QCOMPARE(roles.value(ShortcutListModel::SequenceRole), "sequence");
        QCOMPARE(roles.value(ShortcutListModel::LabelRole), "label");
        // Rows run from 0 to size - 1, so the row equal to the size must give no data.
        QVERIFY(!model->index(entries.size()).data(ShortcutListModel::LabelRole).isValid());
    }

    void tooltip_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("want");
        QTest::newRow("with keys") << u"Стоп"_s << Shortcuts::stop() << u"Стоп (Ctrl+.)"_s;
        // With no sequence the label stands alone, without empty brackets.
        QTest::newRow("without keys") << u"Закрыть"_s << QString() << u"Закрыть"_s;
    }

    void tooltip()
    {
        QFETCH(QString, label);
        QFETCH(QString, sequence);
        QFETCH(QString, want);
        QCOMPARE(Shortcuts::tooltip(label, sequence), want);
    }
};

// Runs without a GUI application, so tests added here cannot create windows or widgets.
QTEST_GUILESS_MAIN(TestShortcuts)
#include "test_shortcuts.moc"
