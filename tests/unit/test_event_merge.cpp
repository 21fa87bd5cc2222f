// Stored run events read back, and stored, cached and live lists merged
// without duplicates.

#include "conversation/event_merge.h"

#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;

// Checks how run events are read from server JSON and merged into one list. Stored JSON becomes
// events through eventFromServerRun, whose time comes from the same rules as runEventCreatedAt;
// mergeProcessEvents then folds duplicates, sorts by time and cuts the list, with eventMetadataKey
// giving metadata a comparable text. Helpers in the anonymous namespace build steps, times and
// events so that a case states only what it varies. The tests share no state, so they can run in
// any order. The metatype declaration lets ProcessEvent be the type of a data column in keyParts.
Q_DECLARE_METATYPE(orvane::ProcessEvent)

namespace {

// A detail that is absent (as opposed to empty).
const QString kNone = u"<none>"_s;

// Data columns hold plain QString, so an absent detail is mapped to kNone and stays distinct from
// an empty one. A real detail with that exact text could not be told apart from an absent one.
QString shown(const std::optional<QString> &text)
{
    return text.value_or(kNone);
}

// Sets the run id alone and leaves the other fields at their defaults, so the results of
// storedEventRunIds in these tests depend on the ids and their order.
TaskSubtask step(const std::optional<QString> &runId)
{
    TaskSubtask s;
    s.agentRunId = runId;
    return s;
}

// Takes milliseconds while Timestamp counts microseconds, hence the factor: at(2001) is 2,001,000
// microseconds.
Timestamp at(qint64 msecs)
{
    return Timestamp::fromUsecs(msecs * 1000, false);
}

// The defaults give a "running" event with no detail and empty metadata, so two calls with the
// same title and time describe equal events, and a case can change one part at a time.
ProcessEvent progress(const QString &title, qint64 msecs, const std::optional<QString> &detail = std::nullopt,
                      const Json &metadata = Json::object(), const QString &kind = u"running"_s)
{
    return ProcessEvent(kind, title, detail, metadata, at(msecs));
}

QStringList titles(const QList<ProcessEvent> &events)
{
    QStringList out;
    for (const ProcessEvent &e : events) {
        out << e.title;
    }
    return out;
}

// The parse result is dereferenced without a check, so pass only text that parses.
Timestamp utc(const char *iso)
{
    return *Timestamp::parse(QString::fromLatin1(iso));
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data is instead called first to fill
// the rows for the slot with the same prefix.
class TestEventMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void limits()
    {
        QCOMPARE(kTaskEventLimit, 80);
        QCOMPARE(kStoredEventRuns, 3);
        // The list type is wrapped in parentheses because the macro would otherwise split its
        // arguments at the comma inside the braces.
        QCOMPARE(takeLast(QList<int>{1, 2, 3}, 2), (QList<int>{2, 3}));
        // A limit above the size returns the whole list; it neither pads nor fails.
        QCOMPARE(takeLast(QList<int>{1, 2}, 80), (QList<int>{1, 2}));
    }

    void runIds()
    {
        const QList<TaskSubtask> steps{step(std::nullopt), step(u""_s),   step(u"  "_s), step(u"r1"_s),
                                       step(u"r2"_s),      step(u"r1"_s), step(u"r3"_s), step(u"r4"_s)};
        // The absent, empty and blank ids are dropped, and the second r1 is skipped without using
        // a slot. That leaves r1, r2, r3, r4 in order of first appearance, and the limit of 3 cuts
        // r4.
        QCOMPARE(storedEventRunIds(steps), (QStringList{u"r1"_s, u"r2"_s, u"r3"_s}));
        QCOMPARE(storedEventRunIds({step(u"r1"_s), step(u"r1"_s)}), QStringList{u"r1"_s});
        QVERIFY(storedEventRunIds({}).isEmpty());
    }

    void createdAt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("want"); // ISO of the local result, or kNone

        // Expected values go through toLocal as well, so the rows hold in whatever time zone the
        // test runs.
        const QString outer = utc("2024-05-01T10:00:00Z").toLocal().toIso();
        const QString inner = utc("2024-05-01T11:30:15.250Z").toLocal().toIso();
        // Both times are valid here, so the row shows that the payload's time is preferred, and
        // that the spaces around it are trimmed before parsing.
        QTest::newRow("payload first") << QByteArray(
            R"({"created_at": "2024-05-01T10:00:00Z", "payload": {"created_at": " 2024-05-01T11:30:15.250Z "}})")
                                       << inner;
        QTest::newRow("blank payload time")
            << QByteArray(R"({"created_at": "2024-05-01T10:00:00Z", "payload": {"created_at": "  "}})") << outer;
        QTest::newRow("payload time not a text")
            << QByteArray(R"({"created_at": "2024-05-01T10:00:00Z", "payload": {"created_at": 17}})") << outer;
        QTest::newRow("payload not an object")
            << QByteArray(R"({"created_at": "2024-05-01T10:00:00Z", "payload": ["2024-05-01T11:30:15.250Z"]})")
            << outer;
        QTest::newRow("no payload") << QByteArray(R"({"created_at": "2024-05-01T10:00:00Z"})") << outer;
        // The choice is made before parsing: any non-blank payload text is taken, and if it fails
        // to parse the result is absent. There is no fallback to the outer time, unlike the blank
        // and non-text rows above.
        QTest::newRow("unparsable payload time wins")
            << QByteArray(R"({"created_at": "2024-05-01T10:00:00Z", "payload": {"created_at": "yesterday"}})") << kNone;
        // Text without a zone is read as local time already, so the clock reading is unchanged and
        // only the milliseconds are added in the output.
        QTest::newRow("local time stays")
            << QByteArray(R"({"created_at": "2024-05-01T10:00:00"})") << u"2024-05-01T10:00:00.000"_s;
        QTest::newRow("none") << QByteArray(R"({"payload": {}})") << kNone;
        QTest::newRow("outer not a text") << QByteArray(R"({"created_at": 1714557600})") << kNone;
        QTest::newRow("not an object") << QByteArray(R"([1, 2])") << kNone;
    }

    void createdAt()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, want);
        const Json value = Json::parse(json.toStdString());
        // Mirrors what a caller has to pass: the payload, or a null Json when there is none. The
        // is_object check comes first because the list row cannot be searched by key.
        const Json payload = value.is_object() && value.contains("payload") ? value["payload"] : Json();
        const auto time = runEventCreatedAt(value, payload);
        QCOMPARE(time ? time->toIso() : kNone, want);
        // Holds for zoned and unzoned input alike: whatever form came in, the result is in local
        // time.
        if (time) {
            QVERIFY(!time->isUtc());
        }
    }

    void utcBecomesTheSameInstantLocally()
    {
        const Json value = Json::parse(R"({"created_at": "2024-05-01T10:00:00Z"})");
        const auto time = runEventCreatedAt(value, Json());
        QVERIFY(time);
        // Compares microseconds since the epoch, so a conversion that merely relabelled the UTC
        // clock reading as local would fail wherever the local offset is not zero.
        QCOMPARE(time->usecsSinceEpoch(), utc("2024-05-01T10:00:00Z").usecsSinceEpoch());
        QCOMPARE(time->dateTime().timeSpec(), Qt::LocalTime);
    }

    void fromServerRun_data()
    {
        QTest::addColumn<QByteArray>("json");
        // When this is kNone the test stops after comparing the kind, so the remaining columns of
        // such rows are only fillers.
        QTest::addColumn<QString>("kind"); // kNone when no event results
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QByteArray>("metadata");

        const QByteArray long300 = QByteArray(300, 'z');
        QTest::newRow("written by this client")
            << QByteArray(R"({"event_type": "desktop_orvane_stdout", "created_at": "2024-05-01T10:00:00Z",
                "payload": {"kind": " reading ", "title": " Читаю файл ", "detail": " src/main.cpp ",
                            "metadata": {"category": "read", "tool": "shell"}}})")
            << u"reading"_s << u"Читаю файл"_s << u"src/main.cpp"_s
            << QByteArray(R"({"category":"read","tool":"shell"})");
        // Without a kind in the payload the event type decides, here giving "error". A blank
        // detail becomes absent, not empty.
        QTest::newRow("title, no kind, blank detail")
            << QByteArray(R"({"event_type": "desktop_orvane_failed", "payload": {"title": "Упало", "detail": "  "}})")
            << u"error"_s << u"Упало"_s << kNone << QByteArray("{}");
        // Fields of the wrong type are ignored one by one: the numeric kind falls back to the one
        // from the type, the list gives empty metadata, and the title is still used.
        QTest::newRow("kind not a text, metadata not an object")
            << QByteArray(R"({"event_type": "x", "payload": {"kind": 3, "title": "T", "metadata": [1]}})")
            << u"running"_s << u"T"_s << kNone << QByteArray("{}");
        // With no title in the payload, the title comes from the event type and the trimmed
        // message becomes the detail. The message is preferred to the summary, and the metadata is
        // kept.
        QTest::newRow("message") << QByteArray(
            R"({"event_type": "turn.completed", "payload": {"message": "  Готово  ", "summary": "s",
                "metadata": {"a": 1}}})")
                                 << u"done"_s << u"AI завершил шаг"_s << u"Готово"_s << QByteArray(R"({"a":1})");
        QTest::newRow("summary when no message")
            << QByteArray(R"({"event_type": "desktop_orvane_start", "payload": {"title": " ", "summary": "Итог"}})")
            << u"running"_s << u"AI работает"_s << u"Итог"_s << QByteArray("{}");
        QTest::newRow("null message counts as absent")
            << QByteArray(R"({"event_type": "x", "payload": {"message": null, "summary": "Итог"}})") << u"running"_s
            << u"AI работает"_s << u"Итог"_s << QByteArray("{}");
        // A message that is not text is still shown, written out as text, whereas a numeric kind
        // is ignored.
        QTest::newRow("message not a text") << QByteArray(R"({"event_type": "x", "payload": {"message": 42}})")
                                            << u"running"_s << u"AI работает"_s << u"42"_s << QByteArray("{}");
        // The detail keeps the first 220 characters and then gets three dots, so 300 characters
        // become 223.
        QTest::newRow("300 characters clipped")
            << QByteArray(R"({"event_type": "x", "payload": {"message": ")" + long300 + R"("}})") << u"running"_s
            << u"AI работает"_s << QString(220, u'z') + u"..."_s << QByteArray("{}");
        // With neither a title nor a usable message the event is built from the type alone, and
        // the payload's metadata is dropped, unlike in the "message" row.
        QTest::newRow("blank message, type left")
            << QByteArray(R"({"event_type": "turn.failed", "payload": {"message": "  ", "metadata": {"a": 1}}})")
            << u"error"_s << u"AI остановился с ошибкой"_s << kNone << QByteArray("{}");
        QTest::newRow("payload not an object")
            << QByteArray(R"({"event_type": "desktop_orvane_start", "payload": "text"})") << u"running"_s
            << u"AI работает"_s << kNone << QByteArray("{}");
        // A numeric type still yields an event with the default kind and title; a blank or missing
        // type, as in the rows below, yields none.
        QTest::newRow("type a number") << QByteArray(R"({"event_type": 7})") << u"running"_s << u"AI работает"_s
                                       << kNone << QByteArray("{}");
        QTest::newRow("delta skipped") << QByteArray(R"({"event_type": "response.output_text.delta", "payload": {}})")
                                       << kNone << QString() << QString() << QByteArray();
        QTest::newRow("ping skipped") << QByteArray(R"({"event_type": "ping"})") << kNone << QString() << QString()
                                      << QByteArray();
        // The type is checked before the payload, so a valid kind inside does not rescue the
        // event.
        QTest::newRow("blank type skipped") << QByteArray(R"({"event_type": "  ", "payload": {"kind": "done"}})")
                                            << kNone << QString() << QString() << QByteArray();
        QTest::newRow("no type") << QByteArray(R"({"payload": null})") << kNone << QString() << QString()
                                 << QByteArray();
        QTest::newRow("a list") << QByteArray(R"([{"event_type": "x"}])") << kNone << QString() << QString()
                                << QByteArray();
        QTest::newRow("a number") << QByteArray("12") << kNone << QString() << QString() << QByteArray();
        QTest::newRow("null") << QByteArray("null") << kNone << QString() << QString() << QByteArray();
    }

    void fromServerRun()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, kind);
        const auto e = eventFromServerRun(Json::parse(json.toStdString()));
        QCOMPARE(e ? e->kind : kNone, kind);
        // The optional is empty for skipped input, so the fields below must not be read.
        if (!e) {
            return;
        }
        QTEST(e->title, "title");
        QTEST(shown(e->detail), "detail");
        QFETCH(QByteArray, metadata);
        QCOMPARE(QByteArray::fromStdString(e->metadata.dump()), metadata);
    }

    void storedTime()
    {
        const auto e = eventFromServerRun(
            Json::parse(R"({"event_type": "x", "created_at": "2024-05-01T10:00:00Z", "payload": {"title": "T"}})"));
        QVERIFY(e);
        QCOMPARE(e->createdAt, utc("2024-05-01T10:00:00Z").toLocal());

        // An unparsable created_at gives the event the current time. The exact value cannot be
        // known, so it is bracketed by two clock readings, with both ends allowed.
        const Timestamp before = Timestamp::nowLocal();
        const auto undated = eventFromServerRun(Json::parse(R"({"event_type": "x", "created_at": "soon"})"));
        const Timestamp after = Timestamp::nowLocal();
        QVERIFY(undated);
        QVERIFY(!undated->createdAt.isUtc());
        QVERIFY(!(undated->createdAt < before) && !(after < undated->createdAt));
    }

    void invalidUtf8NeverThrows()
    {
        // The bytes ff and fe never occur in valid UTF-8, and c3 starts a two-byte sequence that
        // is cut off by the end of the string.
        const std::string bad = "\xff\xfe bad \xc3";
        Json json = Json::object();
        json["event_type"] = bad;
        json["created_at"] = bad;
        // The bad bytes are used as a metadata key as well as a value, since both are written into
        // the key text. The plain "a" gives a readable part to look for below.
        json["payload"] = Json{{"title", bad}, {"detail", bad}, {"metadata", Json{{bad, bad}, {"a", bad}}}};
        std::optional<ProcessEvent> e;
        QString key;
        try {
            e = eventFromServerRun(json);
            QVERIFY(e);
            key = eventMetadataKey(e->metadata);
            QCOMPARE(mergeProcessEvents({*e}, {*e}).size(), 1);
            QVERIFY(processEventListsMatch({*e}, QList<ProcessEvent>{*e}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        QVERIFY(e->title.contains(u"bad"_s));
        QVERIFY(!key.isEmpty());
        // For valid text the key is compact JSON, as the metadataKey rows show, with a quote
        // before the colon and no space after it. Finding "a: " means that invalid text gets a key
        // in another form.
        QVERIFY(key.contains(u"a: "_s));

        json["payload"] = Json{{"message", bad}};
        QVERIFY(eventFromServerRun(json));
    }

    void metadataKey_data()
    {
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<QString>("key");
        // Empty metadata gives an empty key, not "{}".
        QTest::newRow("empty") << QByteArray("{}") << QString();
        QTest::newRow("sorted") << QByteArray(R"({"tool": "shell", "call_id": "c1", "output": "ok"})")
                                << uR"({"call_id":"c1","output":"ok","tool":"shell"})"_s;
        QTest::newRow("other order, same key") << QByteArray(R"({"output": "ok", "tool": "shell", "call_id": "c1"})")
                                               << uR"({"call_id":"c1","output":"ok","tool":"shell"})"_s;
        // Keys sort by character code: B is 66, a is 97 and b is 98.
        QTest::newRow("capitals before small letters")
            << QByteArray(R"({"b": 1, "a": 2, "B": 3})") << uR"({"B":3,"a":2,"b":1})"_s;
        // Only the top level is sorted. Inside z the order y, x stays as it came, so nested
        // objects that differ only in order give different keys. Cyrillic text is not escaped.
        QTest::newRow("nested values as they are") << QByteArray(R"({"z": {"y": 1, "x": [true, null]}, "k": "Привет"})")
                                                   << uR"({"k":"Привет","z":{"y":1,"x":[true,null]}})"_s;
    }

    void metadataKey()
    {
        QFETCH(QByteArray, metadata);
        QTEST(eventMetadataKey(Json::parse(metadata.toStdString())), "key");
    }

    void mergeWithItself()
    {
        const QList<ProcessEvent> list{progress(u"B"_s, 2000), progress(u"A"_s, 1000, u"d"_s), progress(u"C"_s, 3000)};
        const QList<ProcessEvent> merged = mergeProcessEvents(list, list);
        QCOMPARE(titles(merged), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
        // Merging must be stable: feeding a merged list back in changes nothing.
        QVERIFY(processEventListsMatch(merged, mergeProcessEvents(merged, merged)));
    }

    void mergeSortsOldestFirst()
    {
        // The second list is itself out of order, so the inputs need not be sorted beforehand.
        const QList<ProcessEvent> merged = mergeProcessEvents({progress(u"A"_s, 1000), progress(u"D"_s, 9000)},
                                                              {progress(u"C"_s, 5000), progress(u"B"_s, 2000)});
        QCOMPARE(titles(merged), (QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s}));
        QVERIFY(mergeProcessEvents({}, {}).isEmpty());
    }

    // Stored copies come back with another millisecond; within one second they are one event.
    void sameSecondIsOneEvent()
    {
        const qint64 second = 1'714'557'600'000;
        const QList<ProcessEvent> merged =
            mergeProcessEvents({progress(u"A"_s, second + 120, u"d"_s)},
                               {progress(u"A"_s, second + 980, u"d"_s), progress(u"A"_s, second + 1000, u"d"_s)});
        // Whole clock seconds are compared, not distance: 120 and 980 fall in one second and fold
        // together, while 1000 starts the next one, though it is only 20 ms after 980.
        QCOMPARE(merged.size(), 2);
        QCOMPARE(merged.at(0).createdAt, at(second + 120));
        QCOMPARE(merged.at(1).createdAt, at(second + 1000));
    }

    void keyParts_data()
    {
        QTest::addColumn<ProcessEvent>("other");
        QTest::addColumn<int>("count");
        const Json metadata{{"a", 1}, {"b", 2}};
        // The base event is at 100 ms, so 500 ms shares its second and 1500 ms does not. Apart
        // from the time, each row with count 2 differs from the base in a single part.
        QTest::newRow("equal") << progress(u"A"_s, 500, u"d"_s, metadata) << 1;
        QTest::newRow("metadata in another order") << progress(u"A"_s, 500, u"d"_s, Json{{"b", 2}, {"a", 1}}) << 1;
        QTest::newRow("other metadata") << progress(u"A"_s, 500, u"d"_s, Json{{"a", 1}}) << 2;
        QTest::newRow("other kind") << progress(u"A"_s, 500, u"d"_s, metadata, u"done"_s) << 2;
        QTest::newRow("other title") << progress(u"A2"_s, 500, u"d"_s, metadata) << 2;
        QTest::newRow("other detail") << progress(u"A"_s, 500, u"e"_s, metadata) << 2;
        QTest::newRow("no detail") << progress(u"A"_s, 500, std::nullopt, metadata) << 2;
        QTest::newRow("next second") << progress(u"A"_s, 1500, u"d"_s, metadata) << 2;
    }

    void keyParts()
    {
        QFETCH(ProcessEvent, other);
        const ProcessEvent base = progress(u"A"_s, 100, u"d"_s, Json{{"a", 1}, {"b", 2}});
        QTEST(int(mergeProcessEvents({base}, {other}).size()), "count");
    }

    void emptyDetailEqualsNoneInTheKey()
    {
        // An event without a detail and one with an empty detail fold together in a merge,
        // although shown() keeps the two apart.
        QCOMPARE(mergeProcessEvents({progress(u"A"_s, 100)}, {progress(u"A"_s, 200, QString())}).size(), 1);
    }

    void mergeKeepsTheNewest80()
    {
        QList<ProcessEvent> a;
        QList<ProcessEvent> b;
        // The a events take the even seconds and the b events the odd ones, so all 120 have
        // different seconds and none fold. Keeping 80 drops seconds 0 to 39, so the first left is
        // second 40, which is a20, and the last is second 119, which is b59.
        for (int i = 0; i < 60; ++i) {
            a << progress(u"a"_s + QString::number(i), 1000 * (2 * i));
            b << progress(u"b"_s + QString::number(i), 1000 * (2 * i + 1));
        }
        const QList<ProcessEvent> merged = mergeProcessEvents(a, b);
        QCOMPARE(merged.size(), 80);
        QCOMPARE(merged.first().title, u"a20"_s);
        QCOMPARE(merged.last().title, u"b59"_s);
    }

    void listsMatch()
    {
        const QList<ProcessEvent> list{progress(u"A"_s, 1000, u"d"_s, Json{{"a", 1}, {"b", 2}}),
                                       progress(u"B"_s, 2000)};
        const QList<ProcessEvent> shared = list;
        QVERIFY(processEventListsMatch(list, shared));
        QVERIFY(processEventListsMatch({}, {}));

        // Built separately with the metadata keys swapped, so a match has to come from content and
        // not from shared data or key order.
        QList<ProcessEvent> rebuilt{progress(u"A"_s, 1000, u"d"_s, Json{{"b", 2}, {"a", 1}}), progress(u"B"_s, 2000)};
        QVERIFY(processEventListsMatch(list, rebuilt));
        // Below the millisecond does not count.
        rebuilt[1].createdAt = Timestamp::fromUsecs(rebuilt[1].createdAt.usecsSinceEpoch() + 999, false);
        QVERIFY(processEventListsMatch(list, rebuilt));

        QVERIFY(!processEventListsMatch(list, list.mid(0, 1)));
        QList<ProcessEvent> changed = list;
        // One millisecond is enough to differ here, though a merge would treat both times as the
        // same second.
        changed[1].createdAt = at(2001);
        QVERIFY(!processEventListsMatch(list, changed));
        // Each case restarts from the original so that only one field differs. Writing to the copy
        // detaches it and leaves list untouched.
        changed = list;
        changed[0].detail = std::nullopt;
        QVERIFY(!processEventListsMatch(list, changed));
        changed = list;
        changed[0].metadata = Json{{"a", 1}};
        QVERIFY(!processEventListsMatch(list, changed));
        changed = list;
        changed[1].kind = u"done"_s;
        QVERIFY(!processEventListsMatch(list, changed));
        changed = list;
        changed[1].title = u"C"_s;
        QVERIFY(!processEventListsMatch(list, changed));
    }
};

QTEST_GUILESS_MAIN(TestEventMerge)
#include "test_event_merge.moc"
