// The engine home prepared with our real engine (orvane-cli) as the client
// finds it beside itself: configuration, one-time warm-up in the isolated
// environment, and the image skill removed afterwards.

#include "agent/engine_contract.h"
#include "agent/engine_environment.h"
#include "agent/engine_home.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace orvane;

class TestEngineWarmup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void realEngineWarmup()
    {
        const QString binDir = QStringLiteral(ORVANE_BIN_DIR);
        const auto engine = locateEngine(binDir, binDir, engine::hostPlatform(),
                                         [](const QString &path) { return QFileInfo(path).isFile(); });
        QVERIFY2(engine, "orvane-cli is not where the client looks for it");

        QTemporaryDir project;
        QVERIFY(project.isValid());
        LocalRunCredentials credentials;
        credentials.runId = QStringLiteral("run-1");
        credentials.proxyToken = QStringLiteral("token");
        credentials.proxyBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1/proxy/");

        const QString lastMessage = prepareLastMessageFile(project.path());
        const QString home = resolveOrvaneHome(project.path());
        const EnvironmentMap env = isolatedEnvironment(QFileInfo(*engine).absolutePath(), home, credentials, {});
        QCoro::waitFor(prepareCodexHome(home, *engine, credentials, env, {}, true, project.path()));

        QVERIFY(QFileInfo(home + "/config.toml").isFile());
        QVERIFY(QFileInfo(home + "/skills/.system").isDir());
        QVERIFY(!QFileInfo::exists(home + "/skills/.system/imagegen"));
        QVERIFY(!QFileInfo::exists(lastMessage));
        // Nothing of the engine's lands in the user's own profile: only the project folder changed.
        const QStringList entries =
            QDir(project.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(QSet<QString>(entries.begin(), entries.end()), QSet<QString>({".orvane-home", ".orvane-runtime"}));
    }
};

QTEST_GUILESS_MAIN(TestEngineWarmup)
#include "test_engine_warmup.moc"
