// Status words and relative times as every screen shows them.

#include "presentation/status_labels.h"

#include <QTest>

using namespace orvane;

// Checks the words shown for a task's status and the short text for how long ago something
// happened. Both are functions of their arguments: the label depends on status and mode, and the
// time text on two moments, with the current one fixed by the test. Each table slot feeds the slot
// of the matching name, one run per row.
class TestStatusLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void taskStatusLabel_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("label");
        // The mode decides the label for a discussion: the same status reads differently in the
        // chat and staged rows.
        QTest::newRow("chat discussion") << "discussion"
                                         << "chat"
                                         << "Бесконечный чат";
        QTest::newRow("staged discussion") << "discussion"
                                           << "staged"
                                           << "Чат и согласование";
        QTest::newRow("planning") << "planning"
                                  << "chat"
                                  << "План на согласовании";
        QTest::newRow("development") << "development"
                                     << "staged"
                                     << "Разработка";
        QTest::newRow("testing") << "testing"
                                 << "chat"
                                 << "Проверка";
        QTest::newRow("done") << "done"
                              << "chat"
                              << "Готово";
        QTest::newRow("failed") << "failed"
                                << "staged"
                                << "Нужна помощь";
        QTest::newRow("unknown shown as it is") << "review"
                                                << "chat"
                                                << "review";
    }

    void taskStatusLabel()
    {
        QFETCH(QString, status);
        QFETCH(QString, mode);
        QFETCH(QString, label);
        // The orvane:: prefix is needed, since inside the class the bare name finds this slot and
        // hides the function under test.
        QCOMPARE(orvane::taskStatusLabel(status, mode), label);
    }

    void relativeTime_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59) << "только что";
        // A negative age, such as from a clock that is ahead, gives the same text as an age under
        // a minute and not a negative number.
        QTest::newRow("future") << qint64(-3600) << "только что";
        QTest::newRow("1 min") << qint64(60) << "1 мин";
        // Units are cut down, not rounded: 3599 seconds are 59 whole minutes, one second short of
        // an hour.
        QTest::newRow("59 min") << qint64(59 * 60 + 59) << "59 мин";
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << "23 ч";
        QTest::newRow("6 d 23 h") << qint64(6 * 86400 + 23 * 3600) << "6 д";
        // From seven days on the text is a date: 10 February minus 7 days is 3 February, hence
        // "03.02".
        QTest::newRow("7 d: day and month") << qint64(7 * 86400) << "03.02";
    }

    void relativeTime()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // The date in the last row depends on this fixed moment, so changing it means changing
        // that row too.
        const QDateTime now(QDate(2025, 2, 10), QTime(12, 0));
        QCOMPARE(orvane::relativeTime(now.addSecs(-secondsAgo), now), text);
    }
};

QTEST_GUILESS_MAIN(TestStatusLabels)
#include "test_status_labels.moc"
