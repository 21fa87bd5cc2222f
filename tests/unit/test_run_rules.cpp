// The screen-free rules of a task run: reserves, the continuation after a
// dropped connection, the stored-message check and live events joining the list.

#include "conversation/event_merge.h"
#include "runs/run_rules.h"

#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;

// Checks the pure functions around a task run: the reserve chosen for a mode, the reason, prompt
// and events used when a dropped run is continued, the search for an already stored user message,
// and the joining of live events to the shown list. The reconnect pieces form a chain: the raw
// error is shortened first, and that short reason then goes into the prompt or the event. Limits
// are tested on both sides of their edge. The functions take values and return values, so the
// tests share no state and can run in any order.
Q_DECLARE_METATYPE(QList<orvane::TaskMessage>)

namespace {

// Fills in the role and the content, the two fields the stored-message rows vary; the rest keeps
// its defaults.
TaskMessage message(const QString &role, const QString &content)
{
    TaskMessage m;
    m.role = role;
    m.content = content;
    return m;
}

// The detail is optional so that a test can tell a missing detail from an empty one, which the
// repeat check treats as different.
ProcessEvent progress(const QString &title, const std::optional<QString> &detail = std::nullopt,
                      const QString &kind = u"running"_s)
{
    return ProcessEvent(kind, title, detail);
}

QStringList titles(const QList<ProcessEvent> &events)
{
    QStringList out;
    for (const ProcessEvent &e : events) {
        out << e.title;
    }
    return out;
}

} // namespace

class TestRunRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Three modes have a reserve of their own; the other rows get 25000. The match is exact, so
    // the empty mode and "Message" with a capital letter land there too, the latter instead of on
    // 1500.
    void reserve_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("reserve");
        QTest::newRow("message") << u"message"_s << qint64(1500);
        QTest::newRow("planning") << u"planning"_s << qint64(5000);
        QTest::newRow("chat") << u"chat"_s << qint64(25000);
        QTest::newRow("followup") << u"followup"_s << qint64(10000);
        QTest::newRow("development") << u"development"_s << qint64(25000);
        QTest::newRow("empty") << QString() << qint64(25000);
        QTest::newRow("case matters") << u"Message"_s << qint64(25000);
    }

    void reserve()
    {
        QFETCH(QString, mode);
        // `QTEST` compares the result with the column of the current row that has the given name.
        QTEST(reserveForRunMode(mode), "reserve");
    }

    void reason_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        const QString long200 = QString(200, u'x');
        // Line breaks, tabs and repeated spaces inside the error shrink to single spaces, so the
        // reason stays on one line of the prompt and the event.
        QTest::newRow("compacted") << u"  Connection\n\treset   by peer \r\n"_s << u"Connection reset by peer"_s;
        // An error that is empty, or blank after compacting, is replaced by a general phrase, so
        // the reason line is never left bare.
        QTest::newRow("empty") << QString() << u"соединение временно недоступно."_s;
        QTest::newRow("blanks only") << u" \n\t "_s << u"соединение временно недоступно."_s;
        QTest::newRow("180 kept") << QString(180, u'y') << QString(180, u'y');
        // The limit counts the kept text and not the dots: 181 characters become 180 plus "...",
        // 183 in all.
        QTest::newRow("181 clipped") << QString(181, u'y') << QString(180, u'y') + u"..."_s;
        // Proves the order of the steps. Compacting first gives "a ", 2 characters, plus 200 x, so
        // the cut at 180 keeps 178 x. Cutting first would leave 177.
        QTest::newRow("clipped after compacting") << u"a  "_s + long200 << u"a "_s + long200.left(178) + u"..."_s;
    }

    void reason()
    {
        QFETCH(QString, error);
        QTEST(shortReconnectReason(error), "reason");
    }

    void reconnectPrompt()
    {
        // The whole prompt is compared because its wording and blank lines are what the agent
        // receives. The task is trimmed and ends in exactly one line break. The `u` prefix and the
        // `_s` suffix apply to all the joined literals.
        QCOMPARE(buildReconnectPrompt(2, u"Connection refused"_s, u"  Исправь сборку.\n\n"_s),
                 u"Предыдущий локальный запуск Orvane прервался из-за сетевого соединения.\n"
                 "Продолжи ту же работу в текущей папке проекта. Сначала коротко проверь текущее состояние файлов и "
                 "уже выполненные изменения, чтобы не дублировать работу.\n"
                 "\n"
                 "Попытка продолжения: 2.\n"
                 "Причина прерывания: Connection refused\n"
                 "\n"
                 "Исходная задача:\n"
                 "Исправь сборку.\n"_s);
    }

    // Each continuation quotes the prompt the run began with, never an earlier continuation.
    void reconnectPromptQuotesTheFirstPrompt()
    {
        // `current` is overwritten and never passed back in. After three attempts the opening
        // sentence therefore occurs once, while the attempt number has moved on to 3.
        const QString first = u"Добавь корзину"_s;
        QString current = first;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            current = buildReconnectPrompt(attempt, shortReconnectReason({}), first);
        }
        QVERIFY(current.contains(u"Попытка продолжения: 3.\n"_s));
        QVERIFY(current.contains(u"Причина прерывания: соединение временно недоступно.\n"_s));
        QVERIFY(current.endsWith(u"\n\nИсходная задача:\nДобавь корзину\n"_s));
        QCOMPARE(current.count(u"Предыдущий локальный запуск"_s), 1);
    }

    void reconnectEventShowsTheAttempt()
    {
        // The detail joins the attempt, the limit and the short reason. The 8 after the slash is
        // the same number that `limits()` pins for `kReconnectLimit`.
        const ProcessEvent e = reconnectEvent(2, shortReconnectReason(u"timeout"_s));
        QCOMPARE(e.kind, u"running"_s);
        QCOMPARE(e.title, u"Жду восстановления соединения"_s);
        QCOMPARE(e.detail, u"Сеть прервалась, Orvane продолжит автоматически. Попытка 2/8. timeout"_s);
        // Metadata has to be an object even when it holds nothing.
        QVERIFY(e.metadata.is_object() && e.metadata.empty());

        const ProcessEvent empty = reconnectEvent(8, shortReconnectReason(QString()));
        QCOMPARE(empty.detail,
                 u"Сеть прервалась, Orvane продолжит автоматически. Попытка 8/8. соединение временно недоступно."_s);
    }

    // Unlike the waiting event, this one names the attempt without the limit.
    void connectionRestored()
    {
        const ProcessEvent e = connectionRestoredEvent(3);
        QCOMPARE(e.kind, u"running"_s);
        QCOMPARE(e.title, u"Соединение восстановлено"_s);
        QCOMPARE(e.detail, u"Продолжаю локальный запуск, попытка 3."_s);
    }

    // Other rows here spell these numbers out, such as "2/8" and the 8th message from the end, so
    // changing a constant means changing those rows as well.
    void limits()
    {
        QCOMPARE(kReconnectLimit, 8);
        QCOMPARE(kStoredMessageLookback, 8);
    }

    void userMessageStored_data()
    {
        QTest::addColumn<QList<TaskMessage>>("messages");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");

        // One user message followed by eight answers puts the user message 9th from the end, one
        // step outside the lookback.
        QList<TaskMessage> nine{message(u"user"_s, u"Сделай тесты"_s)};
        for (int i = 0; i < 8; ++i) {
            nine << message(u"assistant"_s, u"ответ"_s);
        }
        // Dropping the user message leaves eight answers; one more in front makes nine again.
        // Index 1 of nine is the 8th from the end, the last place still searched. Its extra blanks
        // show that stored content is trimmed before comparing.
        QList<TaskMessage> lastOfEight = nine.mid(1);
        lastOfEight.prepend(message(u"assistant"_s, u"ответ"_s));
        lastOfEight[1] = message(u"user"_s, u"  Сделай тесты\n"_s);

        QTest::newRow("none") << QList<TaskMessage>() << u"Сделай тесты"_s << false;
        QTest::newRow("last one") << QList<TaskMessage>{message(u"user"_s, u"Сделай тесты"_s)} << u" Сделай тесты "_s
                                  << true;
        QTest::newRow("8th from the end, trimmed") << lastOfEight << u"Сделай тесты"_s << true;
        QTest::newRow("9th from the end") << nine << u"Сделай тесты"_s << false;
        // The text matches but the role does not: an assistant repeating the words does not count
        // as the user's message.
        QTest::newRow("assistant said it")
            << QList<TaskMessage>{message(u"assistant"_s, u"Сделай тесты"_s)} << u"Сделай тесты"_s << false;
        QTest::newRow("other text") << QList<TaskMessage>{message(u"user"_s, u"Сделай тесты!"_s)} << u"Сделай тесты"_s
                                    << false;
        // Both sides trim to the same empty text, yet a blank text is never reported as stored.
        QTest::newRow("blank text") << QList<TaskMessage>{message(u"user"_s, u" "_s)} << u"  "_s << false;
        QTest::newRow("empty text") << QList<TaskMessage>{message(u"user"_s, QString())} << QString() << false;
    }

    void userMessageStored()
    {
        QFETCH(QList<TaskMessage>, messages);
        QFETCH(QString, text);
        QTEST(messagesHoldUserMessage(messages, text), "stored");
    }

    void consecutiveRepeatsShownOnce()
    {
        const QList<ProcessEvent> shown{progress(u"A"_s, u"x"_s)};
        // An event is dropped when kind, title and detail equal those of the event just before it,
        // including the last one already shown. Here the first A/x and the second B go. The next
        // A/x stays because B stands between, and the last three stay because detail or kind
        // changed: six in all.
        const QList<ProcessEvent> out = appendLiveEvents(
            shown,
            {progress(u"A"_s, u"x"_s), progress(u"B"_s), progress(u"B"_s), progress(u"A"_s, u"x"_s),
             progress(u"A"_s, u"y"_s), progress(u"A"_s, u"y"_s, u"error"_s), progress(u"A"_s, QString())});
        QCOMPARE(titles(out), (QStringList{u"A"_s, u"B"_s, u"A"_s, u"A"_s, u"A"_s, u"A"_s}));
        QCOMPARE(out.at(3).detail, u"y"_s);
        QCOMPARE(out.at(4).kind, u"error"_s);
        // An empty detail differs from none.
        QCOMPARE(out.at(5).detail, QString());
    }

    void repeatIgnoresMetadataAndTime()
    {
        ProcessEvent later = progress(u"A"_s);
        later.metadata = Json{{"category", "tool"}};
        // Five seconds later and with other metadata, the event still counts as a repeat, so the
        // list stays at one.
        later.createdAt = Timestamp::fromUsecs(later.createdAt.usecsSinceEpoch() + 5'000'000, false);
        QCOMPARE(appendLiveEvents({progress(u"A"_s)}, {later}).size(), 1);
    }

    void the81stDropsTheOldest()
    {
        // Titles "0" to "79" fill the list to its cap of 80. One more event pushes out "0", so the
        // list then runs from "1" to "80".
        QList<ProcessEvent> shown;
        for (int i = 0; i < 80; ++i) {
            shown << progress(QString::number(i));
        }
        const QList<ProcessEvent> out = appendLiveEvents(shown, {progress(u"80"_s)});
        QCOMPARE(out.size(), 80);
        QCOMPARE(out.first().title, u"1"_s);
        QCOMPARE(out.last().title, u"80"_s);

        // The cap also holds for one large batch: 90 events arrive and the first ten are dropped.
        // The second "0" follows "79", so it is no repeat, and the list runs from "10" to "9".
        const QList<ProcessEvent> many = appendLiveEvents({}, shown + shown.mid(0, 10));
        QCOMPARE(many.size(), 80);
        QCOMPARE(many.first().title, u"10"_s);
        QCOMPARE(many.last().title, u"9"_s);
    }

    void nothingTaken()
    {
        // Repeats already in the shown list are left alone; the check applies to incoming events.
        const QList<ProcessEvent> shown{progress(u"A"_s), progress(u"A"_s)};
        QCOMPARE(appendLiveEvents(shown, {}).size(), 2);
        QVERIFY(appendLiveEvents({}, {}).isEmpty());
    }
};

// These rules need no window, so the GUI-free main is enough.
QTEST_GUILESS_MAIN(TestRunRules)
#include "test_run_rules.moc"
