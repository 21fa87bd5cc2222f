// One copy per data folder, within one process: the socket name of a folder,
// the lock, and the request a later start sends. Two real processes are in
// tests/integration/test_single_instance.cpp.

#include "app/platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace std::chrono_literals;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverName_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("same");
        QTest::newRow("two folders") << "/home/a/.orvane_desktop"
                                     << "/home/b/.orvane_desktop" << false << false;
        QTest::newRow("case counts on Unix") << "/home/A/.orvane_desktop"
                                             << "/home/a/.orvane_desktop" << false << false;
        QTest::newRow("case ignored on Windows") << "C:/Users/Anna/AppData/Roaming/Orvane Desktop"
                                                 << "c:/users/anna/appdata/roaming/orvane desktop" << true << true;
        QTest::newRow("Cyrillic case ignored") << "C:/Пользователи/Анна/Orvane Desktop"
                                               << "C:/пользователи/АННА/Orvane Desktop" << true << true;
    }

    void serverName()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, same);
        const QString nameA = singleInstanceServerName(a, ignoreCase);
        const QString nameB = singleInstanceServerName(b, ignoreCase);
        QCOMPARE(nameA == nameB, same);
    }

    // On Unix the name is a file in the temporary folder, whose path length
    // is limited: a deep folder still gives a short plain name.
    void serverNameIsShortAndPlain()
    {
        const QString deep = QStringLiteral("/") + QStringLiteral("очень длинная папка/").repeated(200);
        const QString name = singleInstanceServerName(deep, false);
        QVERIFY2(QRegularExpression(QStringLiteral("^orvane-desktop-[0-9a-f]{32}$")).match(name).hasMatch(),
                 qPrintable(name));
    }

    // The folder as the working directory spells it, through ".", ".." or
    // a link: one folder, one name.
    void spellingsOfOneFolderShareOneName()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = tmp.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/sub")));
        const QString link = tmp.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(dir, link));
        const QString name = SingleInstance(dir).serverName();
        QVERIFY(!name.isEmpty());
        QCOMPARE(SingleInstance(dir + QStringLiteral("/./")).serverName(), name);
        QCOMPARE(SingleInstance(dir + QStringLiteral("/sub/..")).serverName(), name);
        QCOMPARE(SingleInstance(link).serverName(), name);
        QVERIFY(SingleInstance(tmp.filePath(QStringLiteral("data/sub"))).serverName() != name);
    }

    // A first start on a new machine: the folder does not exist yet.
    void lockCreatesTheFolderAndIsHeldUntilReleased()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("deep/.orvane_desktop"));
        auto first = std::make_unique<SingleInstance>(dir);
        QCOMPARE(first->tryLock(), SingleInstance::Lock::Taken);
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY(QFileInfo::exists(first->lockPath()));
        QCOMPARE(first->tryLock(), SingleInstance::Lock::Taken);

        SingleInstance second(dir);
        QCOMPARE(second.serverName(), first->serverName());
        QCOMPARE(second.tryLock(), SingleInstance::Lock::HeldByAnother);
        // Only the holder may clear the name and listen on it.
        QVERIFY(!second.listen());
        // Held for days by a live copy, the lock is still held.
        QFile lockFile(first->lockPath());
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        lockFile.close();
        QCOMPARE(second.tryLock(), SingleInstance::Lock::HeldByAnother);

        first.reset();
        QVERIFY(!QFileInfo::exists(second.lockPath()));
        QCOMPARE(second.tryLock(), SingleInstance::Lock::Taken);
    }

    void laterStartReachesTheHolder()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral(".orvane_desktop"));
        SingleInstance first(dir);
        QCOMPARE(first.tryLock(), SingleInstance::Lock::Taken);
        QVERIFY(first.listen());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        SingleInstance second(dir);
        QCOMPARE(second.tryLock(), SingleInstance::Lock::HeldByAnother);
        // The holder shares this thread, so it cannot read before the wait
        // ends: the request lies in its socket, as with a holder that is
        // still starting.
        QCOMPARE(second.askHolderToShow(200ms), SingleInstance::HandOver::Sent);
        QVERIFY(asked.wait(20000));
        QCOMPARE(asked.size(), 1);
    }

    void holderNotListeningYetGetsNoAnswer()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral(".orvane_desktop"));
        SingleInstance first(dir);
        QCOMPARE(first.tryLock(), SingleInstance::Lock::Taken);
        SingleInstance second(dir);
        QCOMPARE(second.tryLock(), SingleInstance::Lock::HeldByAnother);
        QCOMPARE(second.askHolderToShow(200ms), SingleInstance::HandOver::NoAnswer);
    }

#ifdef Q_OS_UNIX
    // A crashed holder leaves its socket file; the next holder listens anyway.
    void socketFileLeftByACrashIsReplaced()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral(".orvane_desktop"));
        SingleInstance first(dir);
        QCOMPARE(first.tryLock(), SingleInstance::Lock::Taken);
        QFile leftOver(QDir(QDir::tempPath()).filePath(first.serverName()));
        QVERIFY(leftOver.open(QIODevice::WriteOnly));
        leftOver.close();
        QVERIFY(first.listen());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        SingleInstance second(dir);
        QCOMPARE(second.askHolderToShow(200ms), SingleInstance::HandOver::Sent);
        QVERIFY(asked.wait(20000));
    }
#endif

    // Anything else on the socket is dropped without bringing anything forward.
    void otherTextIsIgnored()
    {
        QTemporaryDir tmp;
        SingleInstance first(tmp.filePath(QStringLiteral(".orvane_desktop")));
        QCOMPARE(first.tryLock(), SingleInstance::Lock::Taken);
        QVERIFY(first.listen());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QLocalSocket socket;
        QSignalSpy closed(&socket, &QLocalSocket::disconnected);
        socket.connectToServer(first.serverName());
        QVERIFY(socket.waitForConnected(20000));
        socket.write("show me everything\n");
        QVERIFY(closed.wait(20000));
        QCOMPARE(asked.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
