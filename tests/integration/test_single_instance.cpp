// One copy per data folder, with the real program started twice: a second
// start on one data folder brings the first window forward and leaves, a
// copy killed outright leaves a lock the next start takes over, and two data
// folders run side by side. Each copy's data folder is .orvane_desktop under
// its working directory.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QString kDesktop = QStringLiteral(ORVANE_BIN_DIR "/orvane-desktop");
const QString kStarted = QStringLiteral("App started");
const QString kBroughtForward = QStringLiteral("A second start on this data folder brought the window forward");
// Generous: CI runs on two busy cores, and the window compiles its QML.
constexpr int kLimitMs = 60000;

QString dataDir(const QString &workDir)
{
    return QDir(workDir).filePath(QStringLiteral(".orvane_desktop"));
}

QString appLog(const QString &workDir)
{
    QFile file(QDir(dataDir(workDir)).filePath(QStringLiteral("app.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int countIn(const QString &text, const QString &line)
{
    return int(text.count(line));
}

} // namespace

class TestSingleInstanceProcesses : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    std::vector<std::unique_ptr<QProcess>> m_processes;

    // A work directory of its own, with a home of its own so that nothing of
    // the person running the tests is read or written.
    QString newWorkDir(const QString &name)
    {
        const QString dir = m_root.filePath(name);
        QDir().mkpath(dir + QStringLiteral("/home"));
        return dir;
    }

    QProcess *start(const QString &workDir)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("APPDATA"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), workDir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), workDir + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), workDir + QStringLiteral("/home/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), workDir + QStringLiteral("/home/.local/share"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(workDir);
        process->start(kDesktop, {});
        m_processes.push_back(std::move(process));
        QProcess *started = m_processes.back().get();
        [&] { QVERIFY2(started->waitForStarted(kLimitMs), qPrintable(started->errorString())); }();
        return started;
    }

    // A start that finds its data folder held: it leaves at once with 0.
    static void expectHandedOver(QProcess *second)
    {
        QVERIFY2(second->waitForFinished(kLimitMs), "the second start did not leave");
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        const QString said = QString::fromUtf8(second->readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Orvane Desktop is already")), qPrintable(said));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY2(QFileInfo(kDesktop).isExecutable(), qPrintable(kDesktop));
    }

    void cleanup()
    {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kLimitMs);
            }
        }
        m_processes.clear();
    }

    void secondStartBringsTheFirstForward()
    {
        const QString work = newWorkDir(QStringLiteral("one"));
        QProcess *first = start(work);
        QTRY_VERIFY_WITH_TIMEOUT(appLog(work).contains(kStarted), kLimitMs);

        expectHandedOver(start(work));
        QTRY_VERIFY_WITH_TIMEOUT(appLog(work).contains(kBroughtForward), kLimitMs);
        QCOMPARE(first->state(), QProcess::Running);
        // The second start opened no log and built no home of its own.
        QCOMPARE(countIn(appLog(work), kStarted), 1);

        // And so does every later one.
        expectHandedOver(start(work));
        QTRY_COMPARE_WITH_TIMEOUT(countIn(appLog(work), kBroughtForward), 2, kLimitMs);
        QCOMPARE(first->state(), QProcess::Running);
    }

    // SIGKILL leaves the lock file and the socket behind, as a power cut
    // does: the next start takes both over and is itself found by the next.
    void killedCopyLeavesALockTheNextStartTakesOver()
    {
        const QString work = newWorkDir(QStringLiteral("killed"));
        QProcess *first = start(work);
        QTRY_VERIFY_WITH_TIMEOUT(appLog(work).contains(kStarted), kLimitMs);
        first->kill();
        QVERIFY(first->waitForFinished(kLimitMs));
        QVERIFY(QFileInfo::exists(QDir(dataDir(work)).filePath(QStringLiteral("orvane-desktop.lock"))));

        QProcess *next = start(work);
        QTRY_COMPARE_WITH_TIMEOUT(countIn(appLog(work), kStarted), 2, kLimitMs);
        QCOMPARE(next->state(), QProcess::Running);

        expectHandedOver(start(work));
        QTRY_VERIFY_WITH_TIMEOUT(appLog(work).contains(kBroughtForward), kLimitMs);
        QCOMPARE(next->state(), QProcess::Running);
        QCOMPARE(countIn(appLog(work), kStarted), 2);
    }

    void twoDataFoldersRunSideBySide()
    {
        const QString a = newWorkDir(QStringLiteral("a"));
        const QString b = newWorkDir(QStringLiteral("b"));
        QProcess *inA = start(a);
        QProcess *inB = start(b);
        QTRY_VERIFY_WITH_TIMEOUT(appLog(a).contains(kStarted), kLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(appLog(b).contains(kStarted), kLimitMs);

        // A second start in b reaches b's copy, not a's.
        expectHandedOver(start(b));
        QTRY_VERIFY_WITH_TIMEOUT(appLog(b).contains(kBroughtForward), kLimitMs);
        QVERIFY(!appLog(a).contains(kBroughtForward));
        QCOMPARE(inA->state(), QProcess::Running);
        QCOMPARE(inB->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceProcesses)
#include "test_single_instance.moc"
