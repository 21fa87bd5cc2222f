// The MCP settings against the real orvane-devserver: the marketplace comes
// from the backend, and servers set through the settings reach the run road,
// with a bearer token that travels only in the engine's environment and is
// written into no file and no log.

#include "api/api_client.h"
#include "app/home/app_home.h"
#include "app/settings/mcp_settings.h"
#include "core/local_store.h"
#include "core/logger.h"
#include "core/secret_store.h"
#include "core/timings.h"
#include "runs/runs.h"

#include "../support/file_helpers.h"
#include "../support/task_runner.h"
#include "test_devserver_harness.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kRealEngine = QStringLiteral(ORVANE_BIN_DIR "/orvane-cli");
const QString kRecordEngine = QStringLiteral(ORVANE_SOURCE_DIR "/tests/fake_engines/record.py");
const QString kToken = u"mcp-bearer-4f1c9e77-never-in-a-file"_s;
constexpr int kRunLimitMs = 120000;

ApiClientOptions optionsFor(const QString &baseUrl)
{
    ApiClientOptions o;
    o.baseUrl = baseUrl;
    o.retryPauses = {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                     std::chrono::milliseconds(1)};
    return o;
}

QJsonObject module(const QString &id, const QString &name, const QString &url, const QStringList &tools)
{
    QJsonArray toolList;
    for (const QString &tool : tools) {
        toolList.append(QJsonObject{{u"name"_s, tool}, {u"description"_s, u"Инструмент"_s}});
    }
    return QJsonObject{{u"id"_s, id},
                       {u"name"_s, name},
                       {u"description"_s, u"Модуль для тестов"_s},
                       {u"url"_s, url},
                       {u"tools"_s, toolList}};
}

// The credential storage of the machine: it outlives each home, as the OS's does.
class LastingSecrets : public SecretStore
{
public:
    explicit LastingSecrets(MemorySecretStore *store)
        : m_store(store)
    {
    }
    QCoro::Task<Result> read(QString key) override { return m_store->read(std::move(key)); }
    QCoro::Task<Result> write(QString key, QString value) override
    {
        return m_store->write(std::move(key), std::move(value));
    }
    QCoro::Task<Result> remove(QString key) override { return m_store->remove(std::move(key)); }

private:
    MemorySecretStore *m_store;
};

// Files under `root` whose bytes hold `needle`, except those named in `skip`.
QStringList filesHolding(const QString &root, const QByteArray &needle, const QStringList &skip = {})
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (skip.contains(it.fileName())) {
            continue;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
            found.append(path);
        }
    }
    return found;
}

} // namespace

class TestMcpSettingsRoad : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    QString m_previousDir;
    DevServer m_server;
    Http m_http;
    Account m_account;
    std::unique_ptr<QTemporaryDir> m_appData;
    std::unique_ptr<AppHome> m_home;
    MemorySecretStore m_secrets;
    int m_folders = 0;

    // A signed-in home whose data directory and log live in a folder of their
    // own (or in the same one again: a restart).
    AppHome *startHome(bool fresh = true)
    {
        m_home.reset();
        if (fresh || !m_appData) {
            m_appData = std::make_unique<QTemporaryDir>();
        }
        qputenv("APPDATA", m_appData->path().toUtf8());
        Logger::resetForTests();
        const QString dir = m_appData->path() + u"/Orvane Desktop"_s;
        MemorySecretStore *secrets = &m_secrets;
        m_home = std::make_unique<AppHome>(
            [dir, secrets] { return LocalStore::openIn(dir, std::make_unique<LastingSecrets>(secrets)); });
        QSignalSpy loaded(m_home.get(), &AppHome::loaded);
        m_home->start();
        if (loaded.count() == 0 && !loaded.wait(5000)) {
            return nullptr;
        }
        if (!m_home->session()->hasUsableToken()) {
            m_home->session()->restore(m_account.access, m_account.refresh, m_account.email);
        }
        return m_home.get();
    }

    // Opens the settings and waits for the marketplace's reload.
    bool openSettings()
    {
        McpSettings *settings = m_home->mcpSettings();
        QSignalSpy ready(settings, &McpSettings::ready);
        QSignalSpy loaded(settings, &McpSettings::marketplaceLoaded);
        settings->open();
        return (ready.count() > 0 || ready.wait(30000)) && (loaded.count() > 0 || loaded.wait(30000));
    }

    bool saveSettings()
    {
        QSignalSpy saved(m_home->mcpSettings(), &McpSettings::saved);
        m_home->mcpSettings()->save();
        return saved.count() > 0 || saved.wait(10000);
    }

    // Adds a server through the editor as the dialog does.
    void addServer(const QString &transport, const QString &name, const QString &target, const QString &args = {},
                   const QString &token = {})
    {
        McpSettings *settings = m_home->mcpSettings();
        settings->edit();
        McpServerEditor *editor = settings->editor();
        QVERIFY(editor);
        editor->setTransport(transport);
        editor->setName(name);
        if (transport == QLatin1String("http")) {
            editor->setUrl(target);
            editor->setBearerToken(token);
        } else {
            editor->setCommand(target);
            editor->setArgs(args);
        }
        QVERIFY2(editor->save(), qPrintable(editor->error()));
    }

    LocalProject linkFolder(const QString &title)
    {
        LocalProject project;
        project.id = u"local-%1"_s.arg(++m_folders);
        project.title = title;
        project.path = m_work.filePath(u"folder-%1"_s.arg(m_folders));
        project.serverProjectId = createProject(m_http, m_server, m_account, title);
        QDir().mkpath(project.path);
        orvane::testing::writeAll(project.path + u"/README.md"_s, "# " + title.toUtf8() + "\n");
        return project;
    }

    void useEngine(const QString &program)
    {
        const QString link = m_work.filePath(u"vendor/orvane-cli/orvane-cli"_s);
        QFile::remove(link);
        QVERIFY(QFile::link(program, link));
    }

    // One chat run of a new task on the home's road; returns it once ended.
    LocalRun *runOnce(const LocalProject &project, const QString &prompt)
    {
        const QString taskId = createTask(m_http, m_server, m_account, project.serverProjectId, u"MCP"_s);
        RunStart start;
        start.origin = RunOrigin::Screen;
        start.taskId = taskId;
        start.project = project;
        start.prompt = prompt;
        start.runMode = u"chat"_s;
        start.title = u"Чат Orvane: MCP"_s;
        start.userMessage = prompt;
        LocalRun *run = m_home->runs()->start(start);
        if (!run) {
            return nullptr;
        }
        QSignalSpy finished(run, &LocalRun::finished);
        if (!run->hasEnded() && !finished.wait(kRunLimitMs)) {
            return nullptr;
        }
        return run;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        m_previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work.path()));
        QVERIFY(QDir(m_work.path()).mkpath(u"vendor/orvane-cli"_s));
        const QJsonArray marketplace{
            module(u"site-copy"_s, u"Тексты сайта"_s, u"http://127.0.0.1:9/mcp"_s, {u"write_copy"_s, u" "_s}),
            module(u"no-url"_s, u" "_s, u"  "_s, {})};
        QVERIFY2(m_server.startWithConfig(QJsonObject{{u"marketplace"_s, marketplace}}),
                 m_server.lastOutput.constData());
        ApiClient::setDefaultOptionsForTests(optionsFor(m_server.api()));
        Timings fast;
        fast.balancePoll = fast.desktopQueuePoll = fast.schedulePoll = std::chrono::hours(1);
        fast.taskRefresh = std::chrono::hours(1);
        Timings::setForTests(fast);
        m_account = registerUser(m_http, m_server, u"mcp@example.org"_s);
        QVERIFY(!m_account.access.isEmpty());
    }

    void cleanup()
    {
        if (m_home) {
            runToEnd(m_home->stopRuns(std::chrono::seconds(20)));
        }
        m_home.reset();
        Logger::resetForTests();
        qunsetenv("APPDATA");
    }

    void cleanupTestCase()
    {
        Timings::setForTests(std::nullopt);
        ApiClient::setDefaultOptionsForTests(std::nullopt);
        QDir::setCurrent(m_previousDir);
    }

    // Opening the settings asks the backend for its modules; a module
    // switched on and saved joins the servers of the next run, one without
    // a URL never does. A backend that has gone keeps the last list.
    void marketplaceComesFromTheBackend()
    {
        QVERIFY(startHome());
        McpSettings *settings = m_home->mcpSettings();
        QAbstractItemModelTester tester(settings->marketplace(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(openSettings());
        QCOMPARE(settings->marketplaceCount(), 2);
        const McpTileModel::Row copy = settings->marketplace()->rows().at(0);
        QCOMPARE(copy.title, u"Тексты сайта"_s);
        QCOMPARE(copy.subtitle, u"Модуль для тестов\nwrite_copy"_s);
        QVERIFY(copy.usable);
        QVERIFY(!copy.on);
        const McpTileModel::Row bare = settings->marketplace()->rows().at(1);
        QCOMPARE(bare.title, u"no-url"_s);
        QVERIFY(!bare.usable);

        settings->toggleMarketplace(u"site-copy"_s, true);
        settings->toggleMarketplace(u"no-url"_s, true);
        QVERIFY(saveSettings());
        QList<McpServerConfig> servers = runToEnd(m_home->mcpServers()->resolveActiveMcpServersForRun()).value.value();
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.at(0).id, u"marketplace:site-copy"_s);
        QCOMPARE(servers.at(0).bearerTokenEnvVar, u"ORVANE_PROXY_TOKEN"_s);

        // A restart knows the choice but not the modules: the run's servers
        // are resolved by asking the backend first.
        QVERIFY(startHome(false));
        QVERIFY(m_home->mcpServers()->marketplace().isEmpty());
        servers = runToEnd(m_home->mcpServers()->resolveActiveMcpServersForRun()).value.value();
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.at(0).url, u"http://127.0.0.1:9/mcp"_s);

        // The backend goes away: opening still works and keeps the last list.
        QVERIFY(openSettings());
        QCOMPARE(m_home->mcpSettings()->marketplaceCount(), 2);
        ApiClient::setDefaultOptionsForTests(optionsFor(u"http://127.0.0.1:9/api/v1"_s));
        QVERIFY(openSettings());
        QCOMPARE(m_home->mcpSettings()->marketplaceCount(), 2);
        QVERIFY(m_home->mcpSettings()->marketplace()->rows().at(0).on);
        ApiClient::setDefaultOptionsForTests(optionsFor(m_server.api()));
    }

    // Servers added in the settings are what the run gets: the engine's
    // config.toml names them, the HTTP server's token reaches the engine
    // through its environment, and the token is in no file of the data
    // directory or the project folder and not in the log.
    void theRunGetsTheServersAndTheTokenOnlyInItsEnvironment()
    {
        QVERIFY(startHome());
        QVERIFY(openSettings());
        addServer(u"stdio"_s, u"echo"_s, u"node"_s, u"server.js\n--verbose"_s);
        addServer(u"http"_s, u"secured"_s, u"http://127.0.0.1:9/mcp"_s, {}, kToken);
        addServer(u"http"_s, u"open"_s, u"http://127.0.0.1:9/open"_s);
        QVERIFY(saveSettings());

        useEngine(kRecordEngine);
        const LocalProject project = linkFolder(u"Запись"_s);
        LocalRun *run = runOnce(project, u"Какие MCP серверы есть?"_s);
        QVERIFY(run);
        QVERIFY2(!run->failureText(), qPrintable(run->failureText().value_or(QString())));

        const QByteArray config = orvane::testing::readAll(project.path + u"/.orvane-home/config.toml"_s);
        QVERIFY2(config.contains("[mcp_servers.echo]\ncommand = \"node\"\nargs = [\"server.js\",\"--verbose\"]\n"),
                 config.constData());
        QVERIFY(config.contains("[mcp_servers.secured]\nurl = \"http://127.0.0.1:9/mcp\"\n"
                                "bearer_token_env_var = \"ORVANE_MCP_SECURED_TOKEN\"\n"));
        // Without a token, no variable.
        QVERIFY(config.endsWith("[mcp_servers.open]\nurl = \"http://127.0.0.1:9/open\"\n"));

        const QJsonObject record =
            QJsonDocument::fromJson(orvane::testing::readAll(project.path + u"/engine-record.json"_s)).object();
        const QJsonObject env = record.value(u"env"_s).toObject();
        QCOMPARE(env.value(u"ORVANE_MCP_SECURED_TOKEN"_s).toString(), kToken);
        QVERIFY(record.value(u"stdin"_s).toString().contains(u"- secured (HTTP): http://127.0.0.1:9/mcp"_s));
        QVERIFY(!record.value(u"stdin"_s).toString().contains(kToken));

        // The fake engine's own record of its environment is the only file that may hold it.
        QCOMPARE(filesHolding(project.path, kToken.toUtf8(), {u"engine-record.json"_s}), QStringList{});
        QCOMPARE(filesHolding(m_appData->path(), kToken.toUtf8()), QStringList{});
        QVERIFY(!Logger::read().isEmpty());
        QVERIFY(!Logger::read().contains(kToken));
        for (const ProcessEvent &event : m_home->runs()->taskEvents(run->taskId())) {
            QVERIFY(!event.title.contains(kToken) && !event.detail.value_or(QString()).contains(kToken));
        }

        // The token comes back from the credential storage after a restart.
        QVERIFY(startHome(false));
        const QList<McpServerConfig> saved = m_home->mcpServers()->list();
        QCOMPARE(saved.size(), 3);
        QCOMPARE(saved.at(1).bearerToken, kToken);
    }

    // The same servers with the real engine: the run completes, and neither
    // the engine's files, the client's files nor the backend's store hold the token.
    void aRealRunWithServersKeepsTheTokenOutOfEveryFile()
    {
        QVERIFY(startHome());
        QVERIFY(openSettings());
        addServer(u"stdio"_s, u"missing"_s, u"orvane-no-such-mcp-server"_s);
        addServer(u"http"_s, u"secured"_s, u"http://127.0.0.1:9/mcp"_s, {}, kToken);
        QVERIFY(saveSettings());

        useEngine(kRealEngine);
        const LocalProject project = linkFolder(u"Движок"_s);
        LocalRun *run = runOnce(project, u"Что в папке?"_s);
        QVERIFY(run);
        QVERIFY2(!run->failureText(), qPrintable(run->failureText().value_or(QString())));
        QVERIFY(run->result());
        QCOMPARE(run->result()->status, u"completed"_s);

        QCOMPARE(filesHolding(project.path, kToken.toUtf8()), QStringList{});
        QCOMPARE(filesHolding(m_appData->path(), kToken.toUtf8()), QStringList{});
        QCOMPARE(filesHolding(m_server.dataDir(), kToken.toUtf8()), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestMcpSettingsRoad)
#include "test_mcp_settings.moc"
