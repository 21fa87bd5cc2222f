// The run journal's file and its bookkeeping, and the process identity it
// relies on; the settle step against the real backend is in
// tests/integration/test_run_journal.cpp.

#include "core/process_identity.h"
#include "runs/run_journal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace orvane;

namespace {

RunJournalEntry entry(const QString &runId)
{
    RunJournalEntry e;
    e.runId = runId;
    e.serverProjectId = QStringLiteral("srv-p1");
    e.taskId = QStringLiteral("t1");
    e.origin = QStringLiteral("queued");
    e.folder = QStringLiteral("/home/анна/code/shop");
    return e;
}

QStringList runIds(const QList<RunJournalEntry> &entries)
{
    QStringList ids;
    for (const RunJournalEntry &e : entries) {
        ids << e.runId;
    }
    return ids;
}

const char *const kGood = R"({"run_id": "good", "server_project_id": "p"})";

} // namespace

class TestRunJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What one entry holds comes back as written.
    void entryRoundTrips()
    {
        RunJournalEntry written = entry(QStringLiteral("r1"));
        written.engine = ProcessIdentity{4242, 987654};
        written.program = ProcessIdentity{17, 5};
        written.ended = true;
        written.closingEventSent = true;
        const QList<RunJournalEntry> read =
            RunJournal::parse(RunJournal::serialize({written, entry(QStringLiteral("r2"))}));
        QCOMPARE(runIds(read), (QStringList{QStringLiteral("r1"), QStringLiteral("r2")}));
        const RunJournalEntry &first = read.first();
        QCOMPARE(first.serverProjectId, written.serverProjectId);
        QCOMPARE(first.taskId, written.taskId);
        QCOMPARE(first.origin, written.origin);
        QCOMPARE(first.folder, written.folder);
        QVERIFY(first.engine);
        QCOMPARE(first.engine->pid, 4242);
        QCOMPARE(first.engine->startTime, 987654);
        QCOMPARE(first.program.pid, 17);
        QCOMPARE(first.program.startTime, 5);
        QVERIFY(first.ended);
        QVERIFY(first.closingEventSent);
        QCOMPARE(first.writtenAt.toIso(), written.writtenAt.toIso());
        // Before its engine starts, an entry names none.
        QVERIFY(!read.last().engine);
        QVERIFY(!read.last().ended);
    }

    // Text that is not a journal gives no entries; entries that do not read
    // are skipped and the others kept.
    void badInputIsSkipped_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("kept");
        const QStringList none;
        const QStringList good{QStringLiteral("good")};
        const auto runs = [](const char *items) { return QByteArray(R"({"runs": [)") + items + ", " + kGood + "]}"; };
        QTest::newRow("empty") << QByteArray() << none;
        QTest::newRow("not json") << QByteArray("{\"runs\": [") << none;
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3) << none;
        QTest::newRow("a list") << QByteArray("[]") << none;
        QTest::newRow("runs not a list") << QByteArray(R"({"runs": {"run_id": "x"}})") << none;
        QTest::newRow("no runs") << QByteArray(R"({"other": []})") << none;
        QTest::newRow("items not objects") << runs(R"(5, "x", null, [])") << good;
        QTest::newRow("empty object") << runs("{}") << good;
        QTest::newRow("no project") << runs(R"({"run_id": "a"})") << good;
        QTest::newRow("blank run id") << runs(R"({"run_id": "  ", "server_project_id": "p"})") << good;
        QTest::newRow("run id a number") << runs(R"({"run_id": 7, "server_project_id": "p"})") << good;
        QTest::newRow("pid a text") << runs(R"({"run_id": "a", "server_project_id": "p", "engine_pid": "12"})") << good;
        QTest::newRow("pid negative") << runs(R"({"run_id": "a", "server_project_id": "p", "engine_pid": -3})") << good;
        QTest::newRow("pid fractional") << runs(R"({"run_id": "a", "server_project_id": "p", "engine_pid": 1.5})")
                                        << good;
        QTest::newRow("ended a text") << runs(R"({"run_id": "a", "server_project_id": "p", "ended": "yes"})") << good;
        QTest::newRow("folder a list") << runs(R"({"run_id": "a", "server_project_id": "p", "folder": []})") << good;
        QTest::newRow("same run twice") << runs(R"({"run_id": "good", "server_project_id": "other"})") << good;
        QTest::newRow("nulls count as missing")
            << runs(R"({"run_id": "a", "server_project_id": "p", "engine_pid": null, "task_id": null})")
            << QStringList{QStringLiteral("a"), QStringLiteral("good")};
    }

    void badInputIsSkipped()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, kept);
        QCOMPARE(runIds(RunJournal::parse(text)), kept);
    }

    // A process id without its start time names no process the settle step may stop.
    void pidWithoutStartTimeNamesNoEngine()
    {
        const QList<RunJournalEntry> read =
            RunJournal::parse(R"({"runs": [{"run_id": "a", "server_project_id": "p", "engine_pid": 99}]})");
        QCOMPARE(read.size(), 1);
        QVERIFY(!read.first().engine);
    }

    // /proc/<pid>/stat: the fields are counted after the command name's
    // last parenthesis, which may hold blanks and parentheses itself.
    void procStatIsRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<char>("state");
        QTest::addColumn<qint64>("startTime");
        const QByteArray tail = " 1 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 123456 1000 10 18446744073709551615";
        QTest::newRow("plain") << QByteArray("4242 (orvane-cli) S") + tail << true << 'S' << qint64(123456);
        QTest::newRow("blanks and parens in the name")
            << QByteArray("4242 (a) b (c)) R") + tail << true << 'R' << qint64(123456);
        QTest::newRow("zombie") << QByteArray("4242 (x) Z") + tail << true << 'Z' << qint64(123456);
        QTest::newRow("cut short") << QByteArray("4242 (x) S 1 1 1") << false << char(0) << qint64(0);
        QTest::newRow("no name") << QByteArray("4242 S") + tail << false << char(0) << qint64(0);
        QTest::newRow("start not a number")
            << QByteArray("4242 (x) S 1 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 soon 1000") << false << char(0)
            << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << char(0) << qint64(0);
    }

    void procStatIsRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, readable);
        QFETCH(char, state);
        QFETCH(qint64, startTime);
        const std::optional<ProcStat> stat = parseProcStat(text);
        QCOMPARE(stat.has_value(), readable);
        if (stat) {
            QCOMPARE(stat->state, state);
            QCOMPARE(stat->startTime, startTime);
        }
    }

#ifdef Q_OS_LINUX
    // A process is known by its id and start time together; an ended one,
    // or the same id with another start time, is not alive.
    void processIdentityNamesOneProcess()
    {
        const ProcessIdentity self = currentProcessIdentity();
        QVERIFY(isProcessAlive(self));
        QVERIFY(!isProcessAlive(ProcessIdentity{self.pid, self.startTime + 1}));

        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(child.waitForStarted());
        const std::optional<qint64> started = processStartTime(child.processId());
        QVERIFY(started);
        const ProcessIdentity sleeper{child.processId(), *started};
        QVERIFY(isProcessAlive(sleeper));
        // Another start time: no signal reaches it.
        QVERIFY(!stopProcess(ProcessIdentity{sleeper.pid, sleeper.startTime + 1}, true));
        QVERIFY(isProcessAlive(sleeper));
        QVERIFY(stopProcess(sleeper, false));
        QVERIFY(child.waitForFinished(10000));
        QVERIFY(!isProcessAlive(sleeper));
        QVERIFY(!stopProcess(sleeper, true));
    }
#endif

    // A run is written when it begins, gets its engine, and goes once the
    // backend has its end; an end the backend did not take stays, marked.
    void journalFollowsARun()
    {
        QTemporaryDir dir;
        RunJournal journal(dir.path());
        QCOMPARE(journal.path(), QDir(dir.path()).filePath(QStringLiteral("run_journal.json")));

        journal.begin(entry(QStringLiteral("r1")));
        journal.begin(entry(QStringLiteral("r2")));
        QCOMPARE(runIds(journal.read()), (QStringList{QStringLiteral("r1"), QStringLiteral("r2")}));
        QCOMPARE(journal.read().first().program.pid, currentProcessIdentity().pid);
        // Runs that go on here are not the settle step's.
        QVERIFY(journal.leftovers().isEmpty());

        journal.engineStarted(QStringLiteral("r1"), currentProcessIdentity().pid);
        QVERIFY(journal.read().first().engine);
        QCOMPARE(journal.read().first().engine->startTime, currentProcessIdentity().startTime);

        journal.release(QStringLiteral("r1"), true);
        journal.release(QStringLiteral("r2"), false);
        QCOMPARE(runIds(journal.read()), QStringList{QStringLiteral("r2")});
        QVERIFY(journal.read().first().ended);
        QCOMPARE(runIds(journal.leftovers()), QStringList{QStringLiteral("r2")});

        // A run taken up again under the same id is live again.
        journal.begin(entry(QStringLiteral("r2")));
        QVERIFY(journal.leftovers().isEmpty());
        QVERIFY(!journal.read().first().ended);

        journal.markClosingEventSent(QStringLiteral("r2"));
        QVERIFY(journal.read().first().closingEventSent);
        journal.remove(QStringLiteral("r2"));
        QVERIFY(journal.read().isEmpty());
        // An empty journal leaves no file.
        QVERIFY(!QFile::exists(journal.path()));

        // A journal without a folder keeps nothing.
        RunJournal nowhere;
        nowhere.begin(entry(QStringLiteral("r3")));
        QVERIFY(nowhere.read().isEmpty());
    }

#ifdef Q_OS_LINUX
    // What another living copy of the program wrote is left to it; what a
    // program that is gone wrote is settled.
    void leftoversSkipAnotherLivingProgram()
    {
        QTemporaryDir dir;
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(other.waitForStarted());
        const ProcessIdentity living{other.processId(), *processStartTime(other.processId())};

        RunJournalEntry ofLiving = entry(QStringLiteral("living"));
        ofLiving.program = living;
        RunJournalEntry ofGone = entry(QStringLiteral("gone"));
        ofGone.program = ProcessIdentity{living.pid, living.startTime + 1};
        RunJournalEntry unknownProgram = entry(QStringLiteral("unknown"));
        QFile file(QDir(dir.path()).filePath(QStringLiteral("run_journal.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(RunJournal::serialize({ofLiving, ofGone, unknownProgram}));
        file.close();

        RunJournal journal(dir.path());
        QCOMPARE(runIds(journal.leftovers()), (QStringList{QStringLiteral("gone"), QStringLiteral("unknown")}));
        other.kill();
        QVERIFY(other.waitForFinished());
        QCOMPARE(runIds(journal.leftovers()).size(), 3);
    }
#endif

    // A write killed before its rename leaves a temporary file; an old one
    // goes when the journal is opened, a fresh one (a write in progress) stays.
    void oldLeftoversOfKilledWritesGo()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        for (const char *name : {"run_journal.json.a1B2c3", "run_journal.json.zzzzzz", "run_journal.json.bak"}) {
            QFile file(folder.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"runs\": [");
            file.close();
            if (QByteArray(name) != "run_journal.json.zzzzzz") {
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                         QFileDevice::FileModificationTime));
            }
        }
        const RunJournal journal(dir.path());
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("run_journal.json.a1B2c3"))));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("run_journal.json.zzzzzz"))));
        // Not of the temporary form: not ours to remove.
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("run_journal.json.bak"))));
    }

#ifdef Q_OS_UNIX
    // A write that stops half-way (here a full disk, as a kill mid-write
    // would) leaves the journal as it was, never a cut file.
    void writeStoppedHalfWayKeepsTheOldJournal()
    {
        QTemporaryDir dir;
        RunJournal journal(dir.path());
        journal.begin(entry(QStringLiteral("r1")));
        const QByteArray before = [&] {
            QFile file(journal.path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!before.isEmpty());

        RunJournalEntry large = entry(QStringLiteral("r2"));
        large.folder = QStringLiteral("/папка").repeated(4096);
        struct rlimit old {
        };
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = old;
        tight.rlim_cur = qsizetype(before.size()) + 100;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        journal.begin(large);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QFile file(journal.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(runIds(journal.read()), QStringList{QStringLiteral("r1")});
        // Nothing but the journal is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("run_journal.json")});
    }
#endif

    // A file that is not a journal is replaced by the next write, not read
    // into entries.
    void unreadableFileIsReplaced()
    {
        QTemporaryDir dir;
        RunJournal journal(dir.path());
        QFile file(journal.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"runs\": [{\"run_id\": ");
        file.close();
        QVERIFY(journal.read().isEmpty());
        journal.begin(entry(QStringLiteral("r1")));
        QCOMPARE(runIds(journal.read()), QStringList{QStringLiteral("r1")});
    }
};

QTEST_GUILESS_MAIN(TestRunJournal)
#include "test_run_journal.moc"
