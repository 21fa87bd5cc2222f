// The pure rules of the run notifications: which end of a run is told and
// in which words, the title line, and the saved switch (old files mean on).

#include "app/platform/run_notifications.h"
#include "core/app_snapshot.h"

#include <QTest>

using namespace orvane;

// Checks, through tables of rows, how the end of a run becomes a notification or silence. Each
// _data slot fills named columns, and the slot of the same name without the suffix fetches one row
// and makes a single comparison. The rules tested take plain values and return plain values, so no
// window, tray or real run is needed. The last slot has no table: it takes a default snapshot
// through serialize and parse, first with the switch on and then with it off.
Q_DECLARE_METATYPE(std::optional<RunOutcome>)

namespace {

// Sets just the status and the error; the other fields keep their defaults, so the expected
// outcomes rest on these two.
LocalAgentRunResult result(const QString &status, std::optional<QString> error = std::nullopt)
{
    LocalAgentRunResult r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

} // namespace

class TestRunNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcome_data()
    {
        // QFETCH in outcome() finds a column by its name and type at run time, so a rename here
        // must be made there too.
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<std::optional<LocalAgentRunResult>>("result");
        QTest::addColumn<std::optional<QString>>("failureText");
        QTest::addColumn<std::optional<RunOutcome>>("expected");

        // A typed empty value: a bare std::nullopt would stream as its own type and not match the
        // column.
        const std::optional<QString> none;
        // The one error text in this table that counts as a lost connection; "boom" and the server
        // error do not.
        const QString refused = QStringLiteral("Connection refused");
        QTest::newRow("completed") << false << std::optional(result(QStringLiteral("completed"))) << none
                                   << std::optional(RunOutcome::Completed);
        QTest::newRow("engine failed") << false
                                       << std::optional(result(QStringLiteral("failed"), QStringLiteral("boom")))
                                       << none << std::optional(RunOutcome::Failed);
        // A failed status is enough for Failed; the missing error text must not silence the
        // notification.
        QTest::newRow("engine failed without a message")
            << false << std::optional(result(QStringLiteral("failed"))) << none << std::optional(RunOutcome::Failed);
        // Same status as "engine failed", so the error text alone turns Failed into
        // WaitingForConnection.
        QTest::newRow("connection dropped") << false << std::optional(result(QStringLiteral("failed"), refused)) << none
                                            << std::optional(RunOutcome::WaitingForConnection);
        // With no result at all, the failure text alone decides the outcome.
        QTest::newRow("error before the engine")
            << false << std::optional<LocalAgentRunResult>()
            << std::optional(QStringLiteral("Папка проекта не найдена")) << std::optional(RunOutcome::Failed);
        QTest::newRow("no backend before the engine")
            << false << std::optional<LocalAgentRunResult>() << std::optional(refused)
            << std::optional(RunOutcome::WaitingForConnection);
        // A continuation that failed outright after a dropped first cycle.
        QTest::newRow("error after a result")
            << false << std::optional(result(QStringLiteral("failed"), refused))
            << std::optional(QStringLiteral("Ошибка сервера")) << std::optional(RunOutcome::Failed);
        // An empty expected value means that nothing is told.
        QTest::newRow("stopped by the user")
            << true << std::optional(result(QStringLiteral("canceled"))) << none << std::optional<RunOutcome>();
        // The cancelled flag outranks a completed status: a stop that came too late to matter to
        // the engine still stays silent.
        QTest::newRow("stopped, engine exited 0")
            << true << std::optional(result(QStringLiteral("completed"))) << none << std::optional<RunOutcome>();
        // The flag also outranks a connection error, which would otherwise give
        // WaitingForConnection.
        QTest::newRow("stopped before the engine")
            << true << std::optional<LocalAgentRunResult>() << std::optional(refused) << std::optional<RunOutcome>();
        // The canceled status is silent by itself, even with the flag unset.
        QTest::newRow("canceled result") << false << std::optional(result(QStringLiteral("canceled"))) << none
                                         << std::optional<RunOutcome>();
        QTest::newRow("nothing ran") << false << std::optional<LocalAgentRunResult>() << none
                                     << std::optional<RunOutcome>();
    }

    void outcome()
    {
        QFETCH(bool, cancelled);
        QFETCH(std::optional<LocalAgentRunResult>, result);
        QFETCH(std::optional<QString>, failureText);
        QFETCH(std::optional<RunOutcome>, expected);
        // The rows fix an order: cancellation first, then the failure text, then the result. In
        // "error after a result" the result says "Connection refused" but the later server error
        // wins, giving Failed.
        QCOMPARE(runOutcome(cancelled, result, failureText), expected);
    }

    void outcomeTexts()
    {
        QCOMPARE(runOutcomeText(RunOutcome::Completed), QStringLiteral("Orvane завершил работу"));
        QCOMPARE(runOutcomeText(RunOutcome::Failed), QStringLiteral("Orvane завершился с ошибкой"));
        QCOMPARE(runOutcomeText(RunOutcome::WaitingForConnection),
                 QStringLiteral("Соединение прервалось. Orvane продолжит после восстановления."));
    }

    void summary_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("Оплата картой") << QStringLiteral("Оплата картой");
        // Each run of spaces, tabs and line breaks becomes one space and the ends are trimmed, so
        // the title stays on one line.
        QTest::newRow("lines and blanks")
            << QStringLiteral("  Оплата\n\n картой\t ") << QStringLiteral("Оплата картой");
        // A title with nothing left after trimming falls back to the application name.
        QTest::newRow("blank") << QStringLiteral(" \n ") << QStringLiteral("Orvane");
        // The dots come on top of the limit, so a cut title is kSummaryLimit + 3 characters long.
        // The row needs the limit to stay below 200.
        QTest::newRow("long") << QString(200, QLatin1Char('x'))
                              << QString(RunNotifications::kSummaryLimit, QLatin1Char('x')) + QStringLiteral("...");
    }

    void summary()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(RunNotifications::summaryFor(title), expected);
    }

    // Only an explicit false turns them off; everything else (older files
    // above all) means on.
    void savedSwitch_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("expected");
        QTest::newRow("older file") << QByteArray("{\"dark_mode\": true}") << true;
        QTest::newRow("off") << QByteArray("{\"run_notifications\": false}") << false;
        QTest::newRow("on") << QByteArray("{\"run_notifications\": true}") << true;
        // The text "false" is not the boolean false, so it does not switch anything off.
        QTest::newRow("a text") << QByteArray("{\"run_notifications\": \"false\"}") << true;
        QTest::newRow("null") << QByteArray("{\"run_notifications\": null}") << true;
        QTest::newRow("unreadable file") << QByteArray("{\"projects\": {}}") << true;
    }

    void savedSwitch()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, expected);
        QCOMPARE(AppSnapshot::parse(file).runNotifications, expected);
    }

    // Written only when off: the file of a user who never touched it is the
    // usual one, and both forms read back as they were.
    void savedSwitchIsWrittenOnlyWhenOff()
    {
        AppSnapshot snapshot;
        QVERIFY(!snapshot.serialize().contains("run_notifications"));
        QVERIFY(AppSnapshot::parse(snapshot.serialize()).runNotifications);
        snapshot.runNotifications = false;
        // The space after the colon is part of the check, which ties this line to the serializer's
        // layout.
        QVERIFY(snapshot.serialize().contains("\"run_notifications\": false"));
        QVERIFY(!AppSnapshot::parse(snapshot.serialize()).runNotifications);
    }
};

QTEST_GUILESS_MAIN(TestRunNotifications)
#include "test_run_notifications.moc"
