// A run survives the program's crash: against the real orvane-devserver and
// the real orvane-cli, a program process (this test executable started again
// as a signed-in home, ORVANE_JOURNAL_CHILD=program) claims a queued run and
// is killed; the engine ends with it and the next start on the same data
// folder settles the run. Also a writer killed in the middle of the journal's
// writes, and journal entries whose process ids name other processes.

#include "api/api_client.h"
#include "app/home/app_home.h"
#include "app/home/session.h"
#include "app/projects/projects.h"
#include "core/local_store.h"
#include "core/process_identity.h"
#include "core/secret_store.h"
#include "core/timings.h"
#include "runs/journal_settler.h"
#include "runs/run_journal.h"

#include "../support/fast_api_options.h"
#include "../support/task_runner.h"
#include "signed_in_home.h"
#include "test_devserver_harness.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <sys/time.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr int kLongWaitMs = 60000;
const QString kFakeEngines = QStringLiteral(ORVANE_SOURCE_DIR "/tests/fake_engines/");

std::optional<ProcessIdentity> engineOf(const RunJournal &journal, const QString &runId)
{
    for (const RunJournalEntry &entry : journal.read()) {
        if (entry.runId == runId) {
            return entry.engine;
        }
    }
    return std::nullopt;
}

// ORVANE_JOURNAL_CHILD=program: a signed-in home on ORVANE_JOURNAL_DATA that
// links one project and claims the queue until it is killed.
int runProgramChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ApiClient::setDefaultOptionsForTests(fastApiOptions(qEnvironmentVariable("ORVANE_JOURNAL_API")));
    Timings timings;
    timings.balancePoll = timings.schedulePoll = std::chrono::hours(1);
    timings.desktopQueuePoll = std::chrono::milliseconds(200);
    Timings::setForTests(timings);
    const QString data = qEnvironmentVariable("ORVANE_JOURNAL_DATA");
    AppHome home([data] { return LocalStore::openIn(data, std::make_unique<MemorySecretStore>()); });
    QObject::connect(&home, &AppHome::loaded, &home, [&home] {
        home.session()->restore(qEnvironmentVariable("ORVANE_JOURNAL_ACCESS"),
                                qEnvironmentVariable("ORVANE_JOURNAL_REFRESH"),
                                qEnvironmentVariable("ORVANE_JOURNAL_EMAIL"));
        LocalProject project;
        project.id = QStringLiteral("local-journal");
        project.title = QStringLiteral("Прерванный");
        project.path = qEnvironmentVariable("ORVANE_JOURNAL_FOLDER");
        project.serverProjectId = qEnvironmentVariable("ORVANE_JOURNAL_PROJECT");
        home.projects()->addProject(project);
    });
    home.start();
    return app.exec();
}

extern "C" void killSelf(int)
{
    ::kill(::getpid(), SIGKILL);
}

// ORVANE_JOURNAL_CHILD=writer: writes the journal in ORVANE_JOURNAL_DATA
// without end until it kills itself with SIGKILL ORVANE_JOURNAL_KILL_AFTER_US
// microseconds after its first entry, wherever it is then. Its entries
// are large, so that writing the file takes long enough for the kill to land
// inside a write now and then.
int runWriterChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    RunJournal journal(qEnvironmentVariable("ORVANE_JOURNAL_DATA"));
    const QString folder = QStringLiteral("/папка").repeated(64 * 1024);
    std::signal(SIGALRM, killSelf);
    itimerval timer{};
    timer.it_value.tv_usec = qEnvironmentVariableIntValue("ORVANE_JOURNAL_KILL_AFTER_US");
    for (qint64 i = 0;; ++i) {
        if (i == 1) {
            ::setitimer(ITIMER_REAL, &timer, nullptr);
        }
        RunJournalEntry entry;
        entry.runId = QStringLiteral("run-%1").arg(i);
        entry.serverProjectId = QStringLiteral("p");
        entry.folder = folder + QString::number(i);
        journal.begin(entry);
        journal.engineStarted(entry.runId, QCoreApplication::applicationPid());
        journal.release(QStringLiteral("run-%1").arg(i - 1), true);
    }
}

} // namespace

class TestRunJournal : public QObject
{
    Q_OBJECT

private:
    SignedInHome m_env;

    QString enqueue(const QString &projectId, const QString &taskId, const QString &prompt)
    {
        QJsonObject run =
            m_env.server
                .admin({QStringLiteral("enqueue-run"), QStringLiteral("--email"), m_env.account.email,
                        QStringLiteral("--project"), projectId, QStringLiteral("--prompt"), prompt,
                        QStringLiteral("--task"), taskId, QStringLiteral("--mode"), QStringLiteral("chat")})
                .object();
        if (run.contains(QStringLiteral("run"))) {
            run = run.value(QStringLiteral("run")).toObject();
        }
        return run.value(QStringLiteral("id")).toString();
    }

    QJsonObject serverRun(const QString &projectId, const QString &runId)
    {
        return m_env.http
            .call("GET", m_env.server.api() + QStringLiteral("/projects/%1/local-runs/%2").arg(projectId, runId),
                  QByteArray(), m_env.account.access)
            .object();
    }

    QString runStatus(const QString &projectId, const QString &runId)
    {
        return serverRun(projectId, runId).value(QStringLiteral("status")).toString();
    }

    QJsonArray runEvents(const QString &projectId, const QString &runId)
    {
        return m_env.http
            .call("GET", m_env.server.api() + QStringLiteral("/projects/%1/local-runs/%2/events").arg(projectId, runId),
                  QByteArray(), m_env.account.access)
            .array();
    }

    qint64 balance()
    {
        const Answer answer =
            m_env.http.call("GET", m_env.server.api() + QStringLiteral("/wallet"), QByteArray(), m_env.account.access);
        return answer.array().at(0).toObject().value(QStringLiteral("balance_rub")).toInteger();
    }

    // A backend run that goes on (its reserve held) for a new project.
    std::pair<QString, QString> openRun(const QString &title)
    {
        const QString projectId = createProject(m_env.http, m_env.server, m_env.account, title);
        const Answer created = createLocalRun(m_env.http, m_env.server, m_env.account, projectId);
        return {projectId, created.object().value(QStringLiteral("run_id")).toString()};
    }

    static void writeJournal(const QString &folder, const QList<RunJournalEntry> &entries)
    {
        QFile file(QDir(folder).filePath(QLatin1String(RunJournal::kFileName)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(RunJournal::serialize(entries));
    }

    static RunJournalEntry entryFor(const QString &projectId, const QString &runId)
    {
        RunJournalEntry entry;
        entry.runId = runId;
        entry.serverProjectId = projectId;
        entry.origin = QStringLiteral("queued");
        return entry;
    }

    // A home on `folder` whose session the backend confirms; its first pass over the journal has ended.
    AppHome *restartAndSettle(const QString &folder)
    {
        AppHome *home = m_env.start(folder);
        if (!home) {
            return nullptr;
        }
        QSignalSpy pass(home->journalSettler(), &JournalSettler::passFinished);
        runToEnd(home->session()->validateSession());
        if (pass.isEmpty() && !pass.wait(kLongWaitMs)) {
            return nullptr;
        }
        return home;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A slow model answer keeps a run going until its engine is stopped.
        QVERIFY2(m_env.setUp(QStringLiteral("journal@example.org"),
                             {QStringLiteral("--proxy-slow-ms"), QStringLiteral("600000")}),
                 m_env.server.lastOutput.constData());
        Timings fast;
        fast.balancePoll = fast.desktopQueuePoll = fast.schedulePoll = std::chrono::hours(1);
        fast.taskRefresh = std::chrono::hours(1);
        fast.cancelGracePeriod = std::chrono::milliseconds(1000);
        Timings::setForTests(fast);
    }

    void cleanup()
    {
        m_env.stop();
        ApiClient::setDefaultOptionsForTests(fastApiOptions(m_env.server.api()));
    }

    void cleanupTestCase() { m_env.tearDown(); }

    // The program is killed during a queued run: its engine ends with it,
    // and the next start completes the run as failed, with a closing event
    // that says why, and gives its reserve back.
    void killedProgramLeavesNoEngineAndTheNextStartSettles()
    {
        const QString folder = m_env.newFolder();
        const QString projectId = createProject(m_env.http, m_env.server, m_env.account, QStringLiteral("Прерванный"));
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, projectId, QStringLiteral("Долгая задача"));
        const qint64 before = balance();
        const QString runId = enqueue(projectId, taskId, QStringLiteral("Подумай подольше [fail:slow]"));
        QVERIFY(!runId.isEmpty());
        QVERIFY(balance() < before);

        QTemporaryDir data;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_JOURNAL_CHILD"), QStringLiteral("program"));
        environment.insert(QStringLiteral("ORVANE_JOURNAL_API"), m_env.server.api());
        environment.insert(QStringLiteral("ORVANE_JOURNAL_DATA"), data.path());
        environment.insert(QStringLiteral("ORVANE_JOURNAL_ACCESS"), m_env.account.access);
        environment.insert(QStringLiteral("ORVANE_JOURNAL_REFRESH"), m_env.account.refresh);
        environment.insert(QStringLiteral("ORVANE_JOURNAL_EMAIL"), m_env.account.email);
        environment.insert(QStringLiteral("ORVANE_JOURNAL_FOLDER"), folder);
        environment.insert(QStringLiteral("ORVANE_JOURNAL_PROJECT"), projectId);
        program.setProcessEnvironment(environment);
        // Where the engine sits where the client looks for it.
        program.setWorkingDirectory(m_env.work.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForStarted());

        // The journal names the run and, once it runs, its engine.
        const RunJournal journal(data.path());
        QTRY_VERIFY_WITH_TIMEOUT(engineOf(journal, runId).has_value(), kLongWaitMs);
        const RunJournalEntry written = journal.read().first();
        QCOMPARE(written.serverProjectId, projectId);
        QCOMPARE(written.taskId, taskId);
        QCOMPARE(written.origin, QStringLiteral("queued"));
        QCOMPARE(written.folder, folder);
        QCOMPARE(written.program.pid, program.processId());
        const ProcessIdentity engine = *written.engine;
        QVERIFY(isProcessAlive(engine));

        program.kill();
        QVERIFY(program.waitForFinished());
        // The engine dies with its program, nobody left to read it.
        QTRY_VERIFY_WITH_TIMEOUT(!isProcessAlive(engine), kLongWaitMs);
        QCOMPARE(runStatus(projectId, runId), QStringLiteral("running"));
        QVERIFY(balance() < before);

        AppHome *home = restartAndSettle(data.path());
        QVERIFY(home);
        const QJsonObject run = serverRun(projectId, runId);
        QCOMPARE(run.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        QCOMPARE(run.value(QStringLiteral("error_message")).toString(), JournalSettler::kProgramClosedText);
        // The reserve is back; only what the model metered before the kill is charged.
        const qint64 charged = run.value(QStringLiteral("cost_rub")).toInteger();
        QVERIFY(charged < run.value(QStringLiteral("reserve_amount_rub")).toInteger());
        QCOMPARE(balance(), before - charged);
        QTRY_COMPARE_WITH_TIMEOUT(home->balance()->rub(), before - charged, kLongWaitMs);
        QVERIFY(journal.read().isEmpty());
        // The task's run says plainly what happened.
        const QJsonArray events = runEvents(projectId, runId);
        const bool closed = std::any_of(events.cbegin(), events.cend(), [](const QJsonValue &value) {
            const QJsonObject event = value.toObject();
            const QJsonObject payload = event.value(QStringLiteral("payload")).toObject();
            return event.value(QStringLiteral("event_type")).toString() == QLatin1String("desktop_orvane_failed")
                && payload.value(QStringLiteral("detail")).toString() == JournalSettler::kProgramClosedText;
        });
        QVERIFY(closed);

        // Settled once: a later pass finds nothing more to do.
        QSignalSpy settled(home->journalSettler(), &JournalSettler::runSettled);
        runToEnd(home->journalSettler()->settle());
        QCOMPARE(settled.count(), 0);
    }

    // A run that ends normally leaves nothing in the journal.
    void completedRunLeavesNoEntry()
    {
        QVERIFY(m_env.start());
        const LocalProject project = m_env.link(QStringLiteral("Обычный"));
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Быстрая"));
        const QString runId = enqueue(project.serverProjectId, taskId, QStringLiteral("Что в папке?"));
        QSignalSpy started(m_env.home->runs(), &Runs::runStarted);
        runToEnd(m_env.home->desktopQueue()->claimNext());
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kLongWaitMs);
        QVERIFY(m_env.waitForIdle());
        QCOMPARE(runStatus(project.serverProjectId, runId), QStringLiteral("completed"));
        const RunJournal journal(m_env.data->path());
        QVERIFY(journal.read().isEmpty());
        QVERIFY(!QFile::exists(journal.path()));
    }

    // A claimed run that waits for its folder is noted from its claim: its
    // backend run already holds a reserve. Stopped before its turn, its
    // entry goes with its completion.
    void claimWaitingForItsFolderIsNoted()
    {
        QVERIFY(m_env.start());
        const LocalProject project = m_env.link(QStringLiteral("Занятая папка"));
        const auto claimed = [&](const QString &prompt) {
            const Answer created = createLocalRun(m_env.http, m_env.server, m_env.account, project.serverProjectId,
                                                  localRunBody(prompt, 0));
            RunStart start;
            start.origin = RunOrigin::Queue;
            start.project = project;
            start.prompt = prompt;
            start.runMode = QStringLiteral("chat");
            start.continueAfterDrop = false;
            start.credentials = LocalRunCredentials::fromJson(
                Json::parse(created.raw.constData(), created.raw.constData() + created.raw.size()));
            return start;
        };
        LocalRun *first = m_env.home->runs()->start(claimed(QStringLiteral("Первый [fail:slow]")));
        LocalRun *second = m_env.home->runs()->start(claimed(QStringLiteral("Второй")));
        QVERIFY(second->isWaitingForFolder());
        const QString waitingRunId = second->runId();

        const RunJournal journal(m_env.data->path());
        QTRY_VERIFY_WITH_TIMEOUT(engineOf(journal, first->runId()).has_value(), kLongWaitMs);
        const QList<RunJournalEntry> entries = journal.read();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.last().runId, waitingRunId);
        QVERIFY(!entries.last().engine);

        second->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(journal.read().size(), 1, kLongWaitMs);
        QCOMPARE(runStatus(project.serverProjectId, waitingRunId), QStringLiteral("canceled"));
        first->cancel();
        QVERIFY(m_env.waitForIdle());
        QVERIFY(journal.read().isEmpty());
    }

    // The backend goes away during a run: the run's completion does not
    // reach it, so its entry stays after the run has ended here, and it is
    // settled once the backend is back.
    void completionTheBackendMissedKeepsItsEntry()
    {
        QVERIFY(m_env.start());
        const LocalProject project = m_env.link(QStringLiteral("Обрыв"));
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Со связью"));
        const QString runId = enqueue(project.serverProjectId, taskId, QStringLiteral("Долго [fail:slow]"));
        runToEnd(m_env.home->desktopQueue()->claimNext());
        const RunJournal journal(m_env.data->path());
        QTRY_VERIFY_WITH_TIMEOUT(engineOf(journal, runId).has_value(), kLongWaitMs);

        m_env.server.stop();
        QVERIFY(m_env.waitForIdle());
        const QList<RunJournalEntry> kept = journal.read();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().runId, runId);
        QVERIFY(kept.first().ended);

        QVERIFY(m_env.server.start({QStringLiteral("--proxy-slow-ms"), QStringLiteral("600000")}));
        ApiClient::setDefaultOptionsForTests(fastApiOptions(m_env.server.api()));
        QCOMPARE(runStatus(project.serverProjectId, runId), QStringLiteral("running"));
        QSignalSpy settled(m_env.home->journalSettler(), &JournalSettler::runSettled);
        runToEnd(m_env.home->session()->validateSession());
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, kLongWaitMs);
        const QJsonObject run = serverRun(project.serverProjectId, runId);
        QCOMPARE(run.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        QCOMPARE(run.value(QStringLiteral("error_message")).toString(), JournalSettler::kCompletionLostText);
        QVERIFY(journal.read().isEmpty());
    }

    // Killed at any moment of its writes, the journal still reads: each
    // write leaves the old or the new file.
    void killDuringWritesLeavesAReadableJournal()
    {
        QTemporaryDir data;
        const RunJournal journal(data.path());
        // Kill moments spread over the writer's loop.
        for (int killAfterUs = 1000; killAfterUs < 600000; killAfterUs += 27000) {
            QFile::remove(journal.path());
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ORVANE_JOURNAL_CHILD"), QStringLiteral("writer"));
            environment.insert(QStringLiteral("ORVANE_JOURNAL_DATA"), data.path());
            environment.insert(QStringLiteral("ORVANE_JOURNAL_KILL_AFTER_US"), QString::number(killAfterUs));
            writer.setProcessEnvironment(environment);
            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer.waitForFinished(kLongWaitMs));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            QFile file(journal.path());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            const QJsonDocument document = QJsonDocument::fromJson(text);
            QVERIFY2(document.isObject(), QByteArray::number(text.size()).constData());
            const QJsonArray runs = document.object().value(QStringLiteral("runs")).toArray();
            QVERIFY(!runs.isEmpty());
            QCOMPARE(RunJournal::parse(text).size(), runs.size());
        }
    }

    // An engine from the journal that still lives is stopped (killed when it
    // ignores the request); a process id now used by another process is
    // left alone. The runs are completed as failed either way.
    void journalledEngineIsStoppedOnlyWhenItIsTheSame_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("sameProcess");
        QTest::newRow("the engine") << QStringLiteral("python3") << QStringList{kFakeEngines + "hang.py"} << true;
        QTest::newRow("an engine that ignores the stop")
            << QStringLiteral("python3") << QStringList{kFakeEngines + "ignore_term.py"} << true;
        QTest::newRow("another process under its id")
            << QStringLiteral("sleep") << QStringList{QStringLiteral("60")} << false;
    }

    void journalledEngineIsStoppedOnlyWhenItIsTheSame()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, sameProcess);
        const auto [projectId, runId] = openRun(QStringLiteral("Чужой процесс"));
        QVERIFY(!runId.isEmpty());

        QProcess process;
        process.start(program, arguments);
        QVERIFY(process.waitForStarted());
        const std::optional<qint64> started = processStartTime(process.processId());
        QVERIFY(started);
        const ProcessIdentity living{process.processId(), *started};
        QTemporaryDir data;
        RunJournalEntry entry = entryFor(projectId, runId);
        // An id that was the engine's once and now belongs to this process:
        // its start time differs.
        entry.engine = ProcessIdentity{living.pid, sameProcess ? living.startTime : living.startTime - 1};
        writeJournal(data.path(), {entry});

        QVERIFY(restartAndSettle(data.path()));
        QCOMPARE(runStatus(projectId, runId), QStringLiteral("failed"));
        if (sameProcess) {
            QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, kLongWaitMs);
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        } else {
            QVERIFY(isProcessAlive(living));
            QCOMPARE(process.state(), QProcess::Running);
            process.kill();
            process.waitForFinished();
        }
    }

    // A start without a saved session (no credential storage kept it)
    // settles the journal once the user has signed in.
    void signInSettlesTheJournal()
    {
        const auto [projectId, runId] = openRun(QStringLiteral("После входа"));
        QTemporaryDir data;
        writeJournal(data.path(), {entryFor(projectId, runId)});
        auto home = std::make_unique<AppHome>(
            [path = data.path()] { return LocalStore::openIn(path, std::make_unique<MemorySecretStore>()); });
        QSignalSpy loaded(home.get(), &AppHome::loaded);
        home->start();
        QVERIFY(loaded.count() > 0 || loaded.wait(kLongWaitMs));
        QVERIFY(!home->session()->isSignedIn());

        QSignalSpy settled(home->journalSettler(), &JournalSettler::runSettled);
        home->session()->signIn(m_env.account.email, kPassword);
        QVERIFY(settled.wait(kLongWaitMs));
        QCOMPARE(runStatus(projectId, runId), QStringLiteral("failed"));
        QVERIFY(RunJournal(data.path()).read().isEmpty());
    }

    // An entry the backend does not answer stays and is tried again at the
    // next queue poll; one whose run the backend already ended is dropped.
    void unansweredEntryStaysForTheNextPoll()
    {
        const auto [projectId, openRunId] = openRun(QStringLiteral("Без связи"));
        const Answer second = createLocalRun(m_env.http, m_env.server, m_env.account, projectId);
        const QString endedRunId = second.object().value(QStringLiteral("run_id")).toString();
        const Answer completed = m_env.http.call(
            "PATCH", m_env.server.api() + QStringLiteral("/projects/%1/local-runs/%2").arg(projectId, endedRunId),
            QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                        {QStringLiteral("summary"), QStringLiteral("готово")}},
            m_env.account.access);
        QCOMPARE(completed.status, 200);
        QTemporaryDir data;
        writeJournal(data.path(), {entryFor(projectId, openRunId), entryFor(projectId, endedRunId)});
        const RunJournal journal(data.path());

        Timings polled = Timings::current();
        polled.desktopQueuePoll = std::chrono::milliseconds(100);
        Timings::setForTests(polled);
        AppHome *home = restartAndSettle(data.path());
        QVERIFY(home);
        QVERIFY(journal.read().isEmpty());
        QCOMPARE(runStatus(projectId, openRunId), QStringLiteral("failed"));
        QCOMPARE(runStatus(projectId, endedRunId), QStringLiteral("completed"));

        // Again, with the backend gone while the pass runs.
        const auto [laterProject, laterRunId] = openRun(QStringLiteral("Без связи 2"));
        writeJournal(data.path(), {entryFor(laterProject, laterRunId)});
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closed.serverPort());
        closed.close();
        ApiClient::setDefaultOptionsForTests(fastApiOptions(nowhere));
        QSignalSpy pass(m_env.home->journalSettler(), &JournalSettler::passFinished);
        QVERIFY(pass.wait(kLongWaitMs));
        QCOMPARE(journal.read().size(), 1);
        QCOMPARE(runStatus(laterProject, laterRunId), QStringLiteral("running"));

        // The backend answers again: the next poll settles it.
        QSignalSpy settled(m_env.home->journalSettler(), &JournalSettler::runSettled);
        ApiClient::setDefaultOptionsForTests(fastApiOptions(m_env.server.api()));
        QVERIFY(settled.wait(kLongWaitMs));
        QCOMPARE(settled.first().at(0).toString(), laterProject);
        QCOMPARE(runStatus(laterProject, laterRunId), QStringLiteral("failed"));
        QVERIFY(journal.read().isEmpty());
        Timings polledBack = Timings::current();
        polledBack.desktopQueuePoll = std::chrono::hours(1);
        Timings::setForTests(polledBack);
    }
};

int main(int argc, char **argv)
{
    const QByteArray role = qgetenv("ORVANE_JOURNAL_CHILD");
    if (role == "program") {
        return runProgramChild(argc, argv);
    }
    if (role == "writer") {
        return runWriterChild(argc, argv);
    }
    QGuiApplication app(argc, argv);
    TestRunJournal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_run_journal.moc"
