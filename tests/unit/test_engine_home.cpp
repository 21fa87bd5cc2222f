// The engine home in the project folder: config.toml (golden files), the
// move of the older home, the one-time skills warm-up, the image skill
// removal and the last message file.

#include "agent/engine_home.h"
#include "engine_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "../support/task_runner.h"

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(LocalRunCredentials)
Q_DECLARE_METATYPE(QList<McpServerConfig>)

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

LocalRunCredentials creds(const QString &model, const QString &baseUrl)
{
    LocalRunCredentials c;
    c.runId = QStringLiteral("run-7");
    c.proxyToken = QStringLiteral("proxy-secret");
    c.proxyBaseUrl = baseUrl;
    c.model = model;
    return c;
}

McpServerConfig server(const QString &name, const QString &transport)
{
    McpServerConfig s;
    s.name = name;
    s.transport = transport;
    return s;
}

// A stand-in engine for the warm-up: records its call, then does what the
// real one's warm-up leaves behind (or only records, or hangs).
QString writeFakeEngine(const QString &dir, const QByteArray &body)
{
    const QString path = QDir(dir).filePath(QStringLiteral("fake-engine.sh"));
    writeFile(path,
              "#!/bin/sh\n"
              "printf '%s|' \"$@\" >> \"$CODEX_HOME/warmup.log\"\n"
              "echo >> \"$CODEX_HOME/warmup.log\"\n"
              "pwd > \"$CODEX_HOME/warmup.cwd\"\n"
              "env > \"$CODEX_HOME/warmup.env\"\n"
                  + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

int warmupCount(const QString &home)
{
    return int(readFile(QDir(home).filePath("warmup.log")).count('\n'));
}

} // namespace

class TestEngineHome : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    void goldenConfig_data()
    {
        QTest::addColumn<QString>("golden");
        QTest::addColumn<LocalRunCredentials>("credentials");
        QTest::addColumn<QList<McpServerConfig>>("servers");
        QTest::addColumn<bool>("readOnly");

        QTest::newRow("no mcp server") << "config_no_mcp.toml" << creds("orvane", "https://proxy.example/api//")
                                       << QList<McpServerConfig>{} << true;

        auto github = server("GitHub Tools", "stdio");
        github.command = " npx ";
        github.args = {"-y", "@modelcontextprotocol/server-github", "--root=C:\\work", " "};
        github.env = {{"GITHUB_TOKEN", "ghp x"}, {"1BAD", "no"}, {"MY-VAR", "no"}, {"MY_VAR", " keep spaces "}};
        auto dotted = server("my.server", "http");
        dotted.url = " https://mcp.example/sse ";
        dotted.bearerToken = " secret ";
        auto off = server("GitHub Tools", "http");
        off.url = "https://off.example";
        off.enabled = false;
        auto second = server("GitHub Tools", "http");
        second.url = "https://mcp.example/gh";
        second.bearerTokenEnvVar = "GH_PAT";
        auto fs = server("fs.local", "stdio");
        fs.command = "mcp-fs";
        fs.env = {{"1X", "y"}};
        QTest::newRow("stdio and http servers")
            << "config_servers.toml" << creds("deep\"seek\\chat", "http://127.0.0.1:8080/api/v1/proxy///")
            << QList{github, dotted, off, second, fs} << false;

        McpMarketplaceServer module;
        module.id = "site-copy";
        module.name = "Копия сайта";
        module.url = "https://market.example/mcp/site-copy";
        QTest::newRow("marketplace module")
            << "config_marketplace.toml" << creds("orvane", "") << QList{module.toConfig()} << false;

        // TOML takes no raw control character in a string, DEL included.
        auto controls = server("ctl", "stdio");
        controls.command = QStringLiteral("srv\u007f");
        controls.args = {QStringLiteral("a\tb"), QStringLiteral("\u0001\u001f\u007f"), QStringLiteral("line\nbreak")};
        controls.env = {{"DEL", QStringLiteral("x\u007fy")}, {"NUL", QString(QChar(0)) + u'z'}};
        QTest::newRow("control characters")
            << "config_control.toml" << creds(QStringLiteral("m\u007f"), "https://p.example/\u007f") << QList{controls}
            << true;
    }

    // The exact file, also as written to disk over an older, longer one.
    void goldenConfig()
    {
        QFETCH(QString, golden);
        QFETCH(LocalRunCredentials, credentials);
        QFETCH(QList<McpServerConfig>, servers);
        QFETCH(bool, readOnly);
        const QByteArray expected = readFile(QStringLiteral(ORVANE_TEST_DATA_DIR "/engine/") + golden);
        QCOMPARE(engineConfigText(credentials, servers, readOnly).toUtf8(), expected);

        QTemporaryDir dir;
        const QString home = dir.filePath("deep/project/.orvane-home");
        writeFile(home + "/config.toml", QByteArray(8192, '#'));
        writeEngineConfig(home, credentials, servers, readOnly);
        QCOMPARE(readFile(home + "/config.toml"), expected);
        QVERIFY(!readFile(home + "/config.toml").contains("secret"));
        // The engine can read it.
        QCOMPARE(engine::loadEngineConfig(home, {}).model, credentials.model);
    }

    // What the client writes, the engine's own reader (toml++) reads back
    // the same: every character a text can hold, in every kind of value.
    void valuesReadBackByTheEngine_data()
    {
        QTest::addColumn<QString>("text");
        QString controls;
        for (char16_t c = 1; c < 0x20; ++c) {
            controls += QChar(c);
        }
        QTest::newRow("delete") << QStringLiteral("a\u007fb");
        QTest::newRow("controls") << controls + QChar(0x7F);
        QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("x");
        QTest::newRow("quotes and backslashes") << QStringLiteral("\"C:\\dir\\\" '' \\u0041");
        QTest::newRow("beyond ascii") << QStringLiteral("Мир \u0080\u00a0\u2028 😀");
    }

    void valuesReadBackByTheEngine()
    {
        QFETCH(QString, text);
        const QString value = u'<' + text + u'>'; // the writer trims, the brackets keep the edges
        auto stdio = server("stdio", "stdio");
        stdio.command = value;
        stdio.args = {value};
        stdio.env = {{"VALUE", value}};
        auto http = server(value, "http");
        http.url = value;
        QTemporaryDir dir;
        const QString home = dir.filePath(".orvane-home");
        writeEngineConfig(home, creds(value, "https://p.example/" + value), {stdio, http}, true);

        const engine::EngineConfig config = engine::loadEngineConfig(home, {});
        QCOMPARE(config.model, value);
        QCOMPARE(config.baseUrl, "https://p.example/" + value + "/v1");
        QCOMPARE(config.mcpServers.size(), std::size_t(2));
        // The engine keeps the sections in its own order.
        const bool stdioFirst = !config.mcpServers[0].command.isEmpty();
        const engine::McpServerSection &readStdio = config.mcpServers[stdioFirst ? 0 : 1];
        QCOMPARE(readStdio.command, value);
        QCOMPARE(readStdio.args, QStringList{value});
        QCOMPARE(readStdio.env, (QList<QPair<QString, QString>>{{"VALUE", value}}));
        QCOMPARE(config.mcpServers[stdioFirst ? 1 : 0].url, value);
    }

    void baseUrl_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "https://p.example/api"
                               << "https://p.example/api/v1";
        QTest::newRow("one slash") << "https://p.example/api/"
                                   << "https://p.example/api/v1";
        QTest::newRow("several slashes") << "https://p.example/api///"
                                         << "https://p.example/api/v1";
        QTest::newRow("already v1") << "https://p.example/v1"
                                    << "https://p.example/v1/v1";
        QTest::newRow("empty") << ""
                               << "/v1";
        QTest::newRow("only slashes") << "///"
                                      << "/v1";
    }

    void baseUrl()
    {
        QFETCH(QString, proxy);
        QFETCH(QString, expected);
        QCOMPARE(engineBaseUrl(proxy), expected);
    }

    void configFailureIsAnError()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("blocker"), "a file where the home should go");
        QVERIFY_THROWS_EXCEPTION(EngineError,
                                 writeEngineConfig(dir.filePath("blocker/.orvane-home"), creds("m", ""), {}, true));
    }

    void resolveHome_data()
    {
        QTest::addColumn<bool>("homeExists");
        QTest::addColumn<bool>("legacyExists");
        QTest::addColumn<QByteArray>("homeMarker"); // marker file content inside the resolved home
        QTest::addColumn<bool>("legacyLeft");
        QTest::newRow("older home moved") << false << true << QByteArray("legacy") << false;
        QTest::newRow("both exist: older left alone") << true << true << QByteArray("current") << true;
        QTest::newRow("only current") << true << false << QByteArray("current") << false;
        QTest::newRow("neither: nothing created") << false << false << QByteArray("<unreadable>") << false;
    }

    void resolveHome()
    {
        QFETCH(bool, homeExists);
        QFETCH(bool, legacyExists);
        QFETCH(QByteArray, homeMarker);
        QFETCH(bool, legacyLeft);
        QTemporaryDir project;
        if (homeExists) {
            writeFile(project.filePath(".orvane-home/marker"), "current");
        }
        if (legacyExists) {
            writeFile(project.filePath(".orvane-codex-home/marker"), "legacy");
        }
        const QString home = resolveOrvaneHome(project.path());
        QCOMPARE(QDir::cleanPath(home), QDir::cleanPath(project.filePath(".orvane-home")));
        QCOMPARE(readFile(home + "/marker"), homeMarker);
        QCOMPARE(QFileInfo::exists(project.filePath(".orvane-codex-home")), legacyLeft);
        QCOMPARE(QFileInfo::exists(home), homeExists || legacyExists);
    }

    // First run: warm-up with the isolated environment in the project folder,
    // image skill removed. Second run: no warm-up, a reappeared image skill
    // removed again.
    void warmupOncePerProject()
    {
        QTemporaryDir project;
        QTemporaryDir tools;
        const QString engine = writeFakeEngine(tools.path(),
                                               "mkdir -p \"$CODEX_HOME/skills/.system/imagegen/x\" "
                                               "\"$CODEX_HOME/skills/.system/review\"\n");
        const QString home = resolveOrvaneHome(project.path());
        qputenv("OPENAI_API_KEY", "sk-should-not-leak");
        const EnvironmentMap env = isolatedEnvironment(tools.path(), home, creds("m", "http://p"), {});
        qunsetenv("OPENAI_API_KEY");

        QCoro::waitFor(prepareCodexHome(home, engine, creds("m", "http://p"), env, {}, false, project.path()));
        QVERIFY(QFileInfo::exists(home + "/config.toml"));
        QCOMPARE(warmupCount(home), 1);
        QCOMPARE(readFile(home + "/warmup.log"), QByteArray("debug|prompt-input|skill warmup|\n"));
        QCOMPARE(QDir::cleanPath(QString::fromUtf8(readFile(home + "/warmup.cwd").trimmed())),
                 QFileInfo(project.path()).canonicalFilePath());
        const QByteArray engineEnv = readFile(home + "/warmup.env");
        QVERIFY(engineEnv.contains("ORVANE_PROXY_TOKEN=proxy-secret\n"));
        QVERIFY(engineEnv.contains(("CODEX_HOME=" + home + "\n").toUtf8()));
        QVERIFY(!engineEnv.contains("sk-should-not-leak"));
        QVERIFY(!QFileInfo::exists(home + "/skills/.system/imagegen"));
        QVERIFY(QFileInfo::exists(home + "/skills/.system/review"));

        QVERIFY(QDir().mkpath(home + "/skills/.system/imagegen/y"));
        QCoro::waitFor(prepareSystemSkills(home, engine, env, project.path()));
        QCOMPARE(warmupCount(home), 1);
        QVERIFY(!QFileInfo::exists(home + "/skills/.system/imagegen"));
        QVERIFY(QFileInfo::exists(home + "/skills/.system/review"));
    }

    // An engine whose warm-up leaves no skills is asked again at the next run;
    // one that cannot start wakes the run at once; a hung one is stopped.
    void warmupFailuresAreIgnored()
    {
        QTemporaryDir project;
        QTemporaryDir tools;
        const QString home = project.filePath(".orvane-home");
        QVERIFY(QDir().mkpath(home));
        const EnvironmentMap env = isolatedEnvironment(tools.path(), home, creds("m", ""), {});

        const QString quiet = writeFakeEngine(tools.path(), "exit 3\n");
        QCoro::waitFor(prepareSystemSkills(home, quiet, env, project.path()));
        QCoro::waitFor(prepareSystemSkills(home, quiet, env, project.path()));
        QCOMPARE(warmupCount(home), 2);

        // Far beyond the wait below: only the failed start itself can end it in time.
        const auto missing =
            runToEnd(prepareSystemSkills(home, tools.filePath("missing-engine"), env, project.path(), 10min), 30000);
        QVERIFY(missing.finished);

        // The limit leaves `sh` ample time to start and log its call on a busy
        // machine; the wait, far below the engine's minute, shows the limit ended it.
        const QString hung = writeFakeEngine(tools.path(), "exec sleep 60\n");
        const auto stopped = runToEnd(prepareSystemSkills(home, hung, env, project.path(), 2s), 30000);
        QVERIFY(stopped.finished);
        QCOMPARE(warmupCount(home), 3);
    }

    // A run that starts while another run's warm-up of the same home is still
    // going waits for it and does not start a second one.
    void concurrentRunsShareOneWarmup()
    {
        QTemporaryDir project;
        QTemporaryDir tools;
        const QString home = project.filePath(".orvane-home");
        QVERIFY(QDir().mkpath(home));
        const EnvironmentMap env = isolatedEnvironment(tools.path(), home, creds("m", ""), {});
        const QString slow = writeFakeEngine(tools.path(), "sleep 0.5\nmkdir -p \"$CODEX_HOME/skills/.system\"\n");

        bool firstDone = false;
        auto startFirst = [&]() -> QCoro::Task<> {
            co_await prepareSystemSkills(home, slow, env, project.path());
            firstDone = true;
        };
        auto first = startFirst(); // runs up to its first wait: the warm-up is under way
        QVERIFY(!firstDone);
        bool secondSawSkills = false;
        auto second = [&]() -> QCoro::Task<> {
            co_await prepareSystemSkills(home, slow, env, project.path());
            secondSawSkills = QFileInfo(home + "/skills/.system").isDir();
        };
        const auto outcome = runToEnd(second(), 30000);
        QVERIFY(outcome.finished);
        QVERIFY(secondSawSkills);
        QTRY_VERIFY(firstDone);
        QCOMPARE(warmupCount(home), 1);
    }

    // Removal never reaches outside the home, whatever links lie on the way.
    void imageSkillStaysInsideHome()
    {
        QTemporaryDir project;
        QTemporaryDir outside;
        const QString home = project.filePath(".orvane-home");
        writeFile(outside.filePath("keep/file.txt"), "precious");
        writeFile(outside.filePath("imagegen/file.txt"), "precious too");

        // imagegen itself a link to a folder outside: only the link goes.
        QVERIFY(QDir().mkpath(home + "/skills/.system"));
        QVERIFY(QFile::link(outside.filePath("keep"), home + "/skills/.system/imagegen"));
        QVERIFY(removeImageSkill(home));
        QVERIFY(!QFileInfo(home + "/skills/.system/imagegen").isSymLink());
        QCOMPARE(readFile(outside.filePath("keep/file.txt")), QByteArray("precious"));

        // skills/.system a link to outside: nothing there is touched.
        QVERIFY(QDir(home + "/skills/.system").removeRecursively());
        QVERIFY(QFile::link(outside.path(), home + "/skills/.system"));
        QVERIFY(!removeImageSkill(home));
        QCOMPARE(readFile(outside.filePath("imagegen/file.txt")), QByteArray("precious too"));

        // Nothing to remove.
        QVERIFY(!removeImageSkill(project.filePath("no-home")));
    }

    // An answer left over from an earlier run is never read as the next one's.
    void lastMessageFile()
    {
        QTemporaryDir project;
        const QString leftover = project.filePath(".orvane-runtime/last-message.txt");
        writeFile(leftover, "old answer");
        const QString path = prepareLastMessageFile(project.path());
        QCOMPARE(QDir::cleanPath(path), QDir::cleanPath(leftover));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(readLastMessage(path), QString());

        writeFile(path, "\n  Готово: два файла.  \r\n");
        QCOMPARE(readLastMessage(path), QStringLiteral("Готово: два файла."));

        // Fresh project: the runtime folder is created.
        QTemporaryDir fresh;
        QVERIFY(QFileInfo(QFileInfo(prepareLastMessageFile(fresh.path())).absolutePath()).isDir());
    }

    void lastMessageFileFailures()
    {
        QTemporaryDir project;
        // A directory in the file's place can neither be deleted nor emptied: go on silently.
        QVERIFY(QDir().mkpath(project.filePath(".orvane-runtime/last-message.txt/sub")));
        const QString path = prepareLastMessageFile(project.path());
        QCOMPARE(readLastMessage(path), QString());

        // No runtime folder possible: the run cannot go on.
        QTemporaryDir blocked;
        writeFile(blocked.filePath(".orvane-runtime"), "a file");
        QVERIFY_THROWS_EXCEPTION(EngineError, (void)prepareLastMessageFile(blocked.path()));
    }
};

QTEST_GUILESS_MAIN(TestEngineHome)
#include "test_engine_home.moc"
