// The kept records of finished runs: what a restart reads back of a record,
// and what it makes of a file that is damaged, of the wrong shape or too long.

#include "runs/run_records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;

namespace {

// Checks that records of finished runs survive being saved, and that bad input costs as little as
// possible. Sample records go through write and read in a temporary folder, or through serialize
// and parse in memory, and are then compared field by field. Damaged input is handed to parse as
// text, and the run ids that remain show which records were kept. Records are grouped by task id,
// and their order within a task matters to the comparisons.
RunRecord record(const QString &taskId, const QString &runId)
{
    RunRecord r;
    r.taskId = taskId;
    r.runId = runId;
    r.status = QStringLiteral("failed");
    r.error = QStringLiteral("Модель не ответила");
    // The start time has a fraction of .123456 s, which a form with milliseconds alone would
    // shorten to .123. The two times also differ in the second argument, so both of its values are
    // stored.
    r.startedAt = Timestamp::fromUsecs(1'700'000'000'123'456, true);
    r.endedAt = Timestamp::fromUsecs(1'700'000'100'000'000, false);
    r.undone = true;
    // The first event fills every argument, with a line break in the detail; the second leaves
    // detail, metadata and time to the constructor's defaults, which must come back equal as well.
    r.events = {ProcessEvent(QStringLiteral("command"), QStringLiteral("ls"), QStringLiteral("a\nb"),
                             Json{{"exit_code", 0}}, Timestamp::fromUsecs(1'700'000'050'000'000, true)),
                ProcessEvent(QStringLiteral("message"), QStringLiteral("Готово"))};
    RunChanges &c = r.changes;
    c.state = RunChanges::State::Ready;
    c.folder = QStringLiteral("C:/Users/анна/shop");
    c.store = QStringLiteral("C:/data/snapshots/abc");
    c.snapshotKey = QStringLiteral("run-0001");
    c.treeBefore = QStringLiteral("aaaa");
    c.treeAfter = QStringLiteral("bbbb");
    // Five entries with five different kinds. Between them they cover a path with Cyrillic letters
    // and a space, a rename that carries its old path in the second field, and both values of each
    // flag.
    c.files = {
        FileChange{QStringLiteral("src/main.cpp"), {}, FileChange::Kind::Modified, 3, 1, false, false},
        FileChange{QStringLiteral("новый файл.txt"), {}, FileChange::Kind::Added, 2, 0, false, true},
        FileChange{QStringLiteral("gone.bin"), {}, FileChange::Kind::Deleted, 0, 0, true, false},
        FileChange{QStringLiteral("b.txt"), QStringLiteral("a.txt"), FileChange::Kind::Renamed, 0, 0, false, false},
        FileChange{QStringLiteral("tool"), {}, FileChange::Kind::TypeChanged, 0, 0, false, false},
    };
    return r;
}

// A failing QCOMPARE returns from this helper and not from the calling test, so the test is marked
// as failed but the caller goes on to its next record.
void compareRecords(const RunRecord &read, const RunRecord &written)
{
    QCOMPARE(read.taskId, written.taskId);
    QCOMPARE(read.runId, written.runId);
    QCOMPARE(read.status, written.status);
    QCOMPARE(read.error, written.error);
    QCOMPARE(read.startedAt, written.startedAt);
    QCOMPARE(read.endedAt, written.endedAt);
    QCOMPARE(read.undone, written.undone);
    // Must come before the loop: with equal sizes each index is valid in both lists.
    QCOMPARE(read.events.size(), written.events.size());
    for (qsizetype i = 0; i < read.events.size(); ++i) {
        QCOMPARE(read.events[i].kind, written.events[i].kind);
        QCOMPARE(read.events[i].title, written.events[i].title);
        QCOMPARE(read.events[i].detail, written.events[i].detail);
        QVERIFY(read.events[i].metadata == written.events[i].metadata);
        QCOMPARE(read.events[i].createdAt, written.events[i].createdAt);
    }
    QCOMPARE(read.changes.state, written.changes.state);
    QCOMPARE(read.changes.folder, written.changes.folder);
    QCOMPARE(read.changes.store, written.changes.store);
    QCOMPARE(read.changes.snapshotKey, written.changes.snapshotKey);
    QCOMPARE(read.changes.treeBefore, written.changes.treeBefore);
    QCOMPARE(read.changes.treeAfter, written.changes.treeAfter);
    QCOMPARE(read.changes.message, written.changes.message);
    QCOMPARE(read.changes.files, written.changes.files);
}

} // namespace

class TestRunRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every field comes back, in every changes state, through the file on disk.
    void recordsComeBackWhole_data()
    {
        // The state travels as an int and is cast back to the enum in the test.
        QTest::addColumn<int>("state");
        QTest::newRow("ready") << int(RunChanges::State::Ready);
        QTest::newRow("none") << int(RunChanges::State::None);
        QTest::newRow("not a repository") << int(RunChanges::State::NotRepository);
        QTest::newRow("git missing") << int(RunChanges::State::GitMissing);
        QTest::newRow("failed") << int(RunChanges::State::Failed);
    }
    void recordsComeBackWhole()
    {
        QFETCH(int, state);
        RunRecord first = record(QStringLiteral("t1"), QStringLiteral("r1"));
        // Only the state and the message change; the folder, trees and files stay filled. They are
        // therefore expected back even for None or GitMissing, where a writer might be tempted to
        // skip them.
        first.changes.state = RunChanges::State(state);
        first.changes.message = QStringLiteral("Папка не является репозиторием git.");
        RunRecord second = record(QStringLiteral("t1"), QStringLiteral("r2"));
        second.undone = false;
        // An empty run id is a valid value: the record must be kept and not taken for a damaged
        // one.
        second.runId.clear();
        const RunRecord other = record(QStringLiteral("t2"), QStringLiteral("r3"));

        QTemporaryDir dir;
        QVERIFY(RunRecordsFile::write(dir.path(),
                                      {{QStringLiteral("t1"), {first, second}}, {QStringLiteral("t2"), {other}}}));
        const RunRecordMap read = RunRecordsFile::read(dir.path());
        // Expects both tasks in ascending order, with no extra key.
        QCOMPARE(read.keys(), QStringList({QStringLiteral("t1"), QStringLiteral("t2")}));
        QCOMPARE(read.value(QStringLiteral("t1")).size(), 2);
        // The list order within a task is kept: the record written first is read first.
        compareRecords(read.value(QStringLiteral("t1")).at(0), first);
        compareRecords(read.value(QStringLiteral("t1")).at(1), second);
        compareRecords(read.value(QStringLiteral("t2")).at(0), other);
    }

    // A file that does not read gives no records; a record that does not
    // read costs only itself.
    void damagedFilesGiveWhatReads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("runIds");
        // The smallest record used here: it has no status, times or events, so parse must accept
        // their absence. It follows the bad entry in the rows below, which shows that reading goes
        // on after a bad one.
        const QByteArray good = R"({"task_id":"t1","run_id":"ok","changes":{"state":"ready","files":[]}})";
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("not JSON") << QByteArray("{\"runs\": [") << QStringList();
        QTest::newRow("an array") << QByteArray("[]") << QStringList();
        // Valid JSON of the wrong shape gives no records, just like broken JSON.
        QTest::newRow("runs not a list") << QByteArray(R"({"runs": {"a": 1}})") << QStringList();
        QTest::newRow("not an object") << "{\"runs\": [1, \"x\", " + good + "]}" << QStringList({"ok"});
        QTest::newRow("no task") << "{\"runs\": [{\"run_id\":\"a\",\"changes\":{\"state\":\"ready\"}}, " + good + "]}"
                                 << QStringList({"ok"});
        QTest::newRow("task of the wrong type")
            << "{\"runs\": [{\"task_id\":5,\"changes\":{\"state\":\"ready\"}}, " + good + "]}" << QStringList({"ok"});
        // Were this record kept, its missing run id would show as an empty string before "ok" and
        // the comparison would fail.
        QTest::newRow("no changes") << "{\"runs\": [{\"task_id\":\"t1\"}, " + good + "]}" << QStringList({"ok"});
        // An unknown state word drops the record; it does not fall back to a state such as None.
        QTest::newRow("unknown state") << "{\"runs\": [{\"task_id\":\"t1\",\"changes\":{\"state\":\"odd\"}}, " + good
                + "]}" << QStringList({"ok"});
        // One file with an unknown kind costs the whole record, not just that file's entry.
        QTest::newRow("unknown file kind")
            << "{\"runs\": [{\"task_id\":\"t1\",\"changes\":{\"state\":\"ready\",\"files\":[{\"path\":\"a\","
               "\"kind\":\"moved\"}]}}, "
                + good + "]}"
            << QStringList({"ok"});
        // Events are treated more mildly than files: neither a number nor an event with a numeric
        // kind costs the record its place.
        QTest::newRow("a bad event keeps the record") << QByteArray(
            R"({"runs": [{"task_id":"t1","run_id":"ev","changes":{"state":"none"},"events":[1,{"kind":2}]}]})")
                                                      << QStringList({"ev"});
    }
    void damagedFilesGiveWhatReads()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, runIds);
        QStringList read;
        // Looks at the list of t1 alone. A missing task gives an empty list, which is what the
        // rows without expected ids rely on.
        for (const RunRecord &r : RunRecordsFile::parse(text).value(QStringLiteral("t1"))) {
            read << r.runId;
        }
        QCOMPARE(read, runIds);
    }

    // A task keeps its newest runs; a folder without the file, or none, has no records.
    void limitsAndMissingFiles()
    {
        // Three more than the limit, with ids counting up from 0 in the order they are added, so
        // the newest is last.
        QList<RunRecord> many;
        for (int i = 0; i < kRunRecordsPerTask + 3; ++i) {
            many << record(QStringLiteral("t1"), QString::number(i));
        }
        const QList<RunRecord> kept = RunRecordsFile::parse(RunRecordsFile::serialize({{QStringLiteral("t1"), many}}))
                                          .value(QStringLiteral("t1"));
        QCOMPARE(kept.size(), kRunRecordsPerTask);
        // Ids 0, 1 and 2 fall away. What remains runs from 3 to kRunRecordsPerTask + 2, exactly
        // the limit. The check covers serialize and parse together and does not tell which of them
        // cuts.
        QCOMPARE(kept.first().runId, QStringLiteral("3"));
        QCOMPARE(kept.last().runId, QString::number(kRunRecordsPerTask + 2));

        QTemporaryDir dir;
        // The fresh folder exists but has no records file; that is a normal first start and gives
        // an empty map.
        QVERIFY(RunRecordsFile::read(dir.path()).isEmpty());
        QVERIFY(RunRecordsFile::read(QString()).isEmpty());
        // An empty folder path is refused even when there is nothing to write.
        QVERIFY(!RunRecordsFile::write(QString(), {}));
        // A folder that cannot take the file leaves what was there.
        QVERIFY(!RunRecordsFile::write(dir.filePath(QStringLiteral("missing/deeper")), {}));
    }
};

QTEST_GUILESS_MAIN(TestRunRecords)
#include "test_run_records.moc"
