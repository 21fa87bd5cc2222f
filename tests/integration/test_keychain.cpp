#include "core/local_store.h"
#include "core/logger.h"
#include "core/secret_store.h"

#include "../support/file_helpers.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstdio>

using namespace orvane;
using orvane::testing::readAll;
using orvane::testing::writeAll;

namespace {

const char *statusName(SecretStore::Status status)
{
    switch (status) {
    case SecretStore::Status::Ok:
        return "ok";
    case SecretStore::Status::NotFound:
        return "not-found";
    case SecretStore::Status::Unavailable:
        return "unavailable";
    }
    return "?";
}

// Child mode: one read from the OS storage, its status and how long it took.
// The limit is long, so that an answer well within it was not the limit firing.
int probe()
{
    KeychainSecretStore store(QStringLiteral("Orvane Desktop test"), std::chrono::seconds(20));
    QElapsedTimer timer;
    timer.start();
    const SecretStore::Result result = QCoro::waitFor(store.read(QStringLiteral("probe")));
    std::printf("%s %lld\n", statusName(result.status), static_cast<long long>(timer.elapsed()));
    return 0;
}

} // namespace

// Runs against the real credential storage: a Secret Service in a private
// D-Bus session (run_with_keyring.sh sets ORVANE_PRIVATE_KEYRING), and no
// storage at all.
class TestKeychain : public QObject
{
    Q_OBJECT

private:
    // Entries of this run only, so that a shared keyring is left clean.
    QString m_service =
        QStringLiteral("Orvane Desktop test %1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));

    // The storage's answer to a first read; empty when it answers.
    QString secretServiceFailure()
    {
        KeychainSecretStore store(m_service);
        const SecretStore::Result result = QCoro::waitFor(store.read(QStringLiteral("availability")));
        return result.status == SecretStore::Status::Unavailable ? result.error : QString();
    }

// A macro, not a function: QSKIP and QVERIFY leave only the function they are in.
// Never the user's own keyring; inside the private session the storage must
// answer, since a silent skip would pass a broken keyring set-up.
#define REQUIRE_SECRET_SERVICE()                                                                                       \
    do {                                                                                                               \
        if (!qEnvironmentVariableIsSet("ORVANE_PRIVATE_KEYRING")) {                                                    \
            QSKIP("runs only in a private keyring session (tests/integration/run_with_keyring.sh)");                   \
        }                                                                                                              \
        const QString failure = secretServiceFailure();                                                                \
        QVERIFY2(failure.isEmpty(),                                                                                    \
                 qPrintable(QStringLiteral("no Secret Service answers in the private keyring session: ") + failure));  \
    } while (false)

private Q_SLOTS:
    void readWriteRemove()
    {
        REQUIRE_SECRET_SERVICE();
        KeychainSecretStore store(m_service);
        const QString key = QStringLiteral("state-test/token");
        QCOMPARE(QCoro::waitFor(store.read(key)).status, SecretStore::Status::NotFound);

        QCOMPARE(QCoro::waitFor(store.write(key, QStringLiteral("секрет-1"))).status, SecretStore::Status::Ok);
        SecretStore::Result read = QCoro::waitFor(store.read(key));
        QCOMPARE(read.status, SecretStore::Status::Ok);
        QCOMPARE(read.value, QStringLiteral("секрет-1"));

        QCOMPARE(QCoro::waitFor(store.write(key, QStringLiteral("секрет-2"))).status, SecretStore::Status::Ok);
        QCOMPARE(QCoro::waitFor(store.read(key)).value, QStringLiteral("секрет-2"));

        QCOMPARE(QCoro::waitFor(store.remove(key)).status, SecretStore::Status::Ok);
        QCOMPARE(QCoro::waitFor(store.read(key)).status, SecretStore::Status::NotFound);
        // Removing what is not there is not a failure.
        QCOMPARE(QCoro::waitFor(store.remove(key)).status, SecretStore::Status::Ok);
    }

    // An old file's tokens move into the storage; the next run restores the
    // session from there; sign-out clears it.
    void migrationThroughTheRealStorage()
    {
        REQUIRE_SECRET_SERVICE();
        QTemporaryDir dir;
        auto store = LocalStore::openIn(dir.path(), std::make_unique<KeychainSecretStore>(m_service));
        QVERIFY(store);
        writeAll(store->path(), R"({"token": "tok-old", "refresh_token": "ref-old", "email": "a@b",
                                    "mcp_servers": [{"id": "s1", "bearer_token": "bt-old"}]})");
        AppSnapshot loaded = QCoro::waitFor(store->load());
        QCOMPARE(loaded.token, std::optional<QString>(QStringLiteral("tok-old")));
        QCoro::waitFor(store->save(loaded));
        QVERIFY(store->secretStorageAvailable());
        const QByteArray file = readAll(store->path());
        QVERIFY(!file.contains("tok-old"));
        QVERIFY(!file.contains("ref-old"));
        QVERIFY(!file.contains("bt-old"));

        store = LocalStore::openIn(dir.path(), std::make_unique<KeychainSecretStore>(m_service));
        AppSnapshot again = QCoro::waitFor(store->load());
        QCOMPARE(again.token, std::optional<QString>(QStringLiteral("tok-old")));
        QCOMPARE(again.refreshToken, std::optional<QString>(QStringLiteral("ref-old")));
        QCOMPARE(again.mcpServers.value(0).bearerToken, QStringLiteral("bt-old"));

        again.token.reset();
        again.refreshToken.reset();
        again.mcpServers.clear();
        QCoro::waitFor(store->save(again));
        KeychainSecretStore raw(m_service);
        QCOMPARE(QCoro::waitFor(raw.read(store->tokenKey())).status, SecretStore::Status::NotFound);
        QCOMPARE(QCoro::waitFor(raw.read(store->refreshTokenKey())).status, SecretStore::Status::NotFound);
        QCOMPARE(QCoro::waitFor(raw.read(store->mcpBearerTokenKey(QStringLiteral("s1")))).status,
                 SecretStore::Status::NotFound);
        QCOMPARE(QCoro::waitFor(raw.read(store->mcpIndexKey())).status, SecretStore::Status::NotFound);
    }

    // Without any D-Bus session the storage answers "unavailable" at once
    // instead of stalling start-up.
    void noStorageAnswersQuickly_data()
    {
        QTest::addColumn<QString>("busAddress");
        QTest::newRow("no session bus") << QString();
        QTest::newRow("dead session bus") << QStringLiteral("unix:path=/nonexistent/orvane-bus");
    }

    // Where no storage can be reached, none is asked.
    void reachableOnlyWithASessionBus_data()
    {
        QTest::addColumn<QString>("busAddress");
        QTest::addColumn<bool>("busSocket");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("address") << QStringLiteral("unix:path=/run/user/1000/bus") << false << QString() << true;
        QTest::newRow("socket in the runtime directory") << QString() << true << QString() << true;
        QTest::newRow("X11 display") << QString() << false << QStringLiteral(":0") << true;
        QTest::newRow("none") << QString() << false << QString() << false;
    }

    void reachableOnlyWithASessionBus()
    {
        QFETCH(QString, busAddress);
        QFETCH(bool, busSocket);
        QFETCH(QString, display);
        QFETCH(bool, reachable);
        QTemporaryDir runtime;
        if (busSocket) {
            writeAll(runtime.filePath(QStringLiteral("bus")), QByteArray());
        }
        QCOMPARE(KeychainSecretStore::storageReachable(busAddress, runtime.path(), display), reachable);
    }

    void noStorageAnswersQuickly()
    {
        QFETCH(QString, busAddress);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (!busAddress.isEmpty()) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
        QVERIFY(child.waitForFinished(60000));
        const QList<QByteArray> answer = child.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(answer.size(), 2);
        QCOMPARE(answer[0], QByteArray("unavailable"));
        QVERIFY2(answer[1].toLongLong() < 10000, answer[1].constData());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--probe") == 0) {
        return probe();
    }
    TestKeychain test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychain.moc"
