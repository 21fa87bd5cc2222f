#pragma once

// A signed-in AppHome against the real orvane-devserver and the real
// orvane-cli, for the tests of runs that start without a screen: a scratch
// working folder where the engine sits where the client looks for it, an
// account, and project folders linked to it.

#include "api/api_client.h"
#include "app/background/desktop_queue.h"
#include "app/home/app_home.h"
#include "app/home/session.h"
#include "app/projects/projects.h"
#include "core/local_store.h"
#include "core/secret_store.h"
#include "core/timings.h"
#include "runs/runs.h"

#include "../support/fast_api_options.h"
#include "../support/task_runner.h"
#include "test_devserver_harness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace orvane::testing {

class SignedInHome
{
public:
    QTemporaryDir work;
    DevServer server;
    Http http;
    Account account;
    std::unique_ptr<QTemporaryDir> data;
    std::unique_ptr<AppHome> home;

    // The runs of a task on the server, oldest first, as the server shows them.
    QList<QJsonObject> serverRuns(const QString &projectId, const QString &taskId)
    {
        QList<QJsonObject> found;
        const QJsonDocument listed =
            server.admin({QStringLiteral("list"), QStringLiteral("runs"), QStringLiteral("--email"), account.email});
        for (const auto &value : listed.array()) {
            const QJsonObject row = value.toObject();
            if (row.value(QStringLiteral("task_id")).toString() == taskId) {
                found << serverRun(projectId, row.value(QStringLiteral("id")).toString());
            }
        }
        return found;
    }

    QJsonObject serverRun(const QString &projectId, const QString &runId)
    {
        return http
            .call("GET", server.api() + QStringLiteral("/projects/%1/local-runs/%2").arg(projectId, runId),
                  QByteArray(), account.access)
            .object();
    }

    // From initTestCase: the working folder with the engine, the server
    // started with `serverArguments`, and an account for `email`. On false,
    // server.lastOutput says why when the server did not come up.
    [[nodiscard]] bool setUp(const QString &email, const QStringList &serverArguments = {})
    {
        if (!work.isValid()) {
            return false;
        }
        m_previousDir = QDir::currentPath();
        if (!QDir::setCurrent(work.path()) || !QDir(work.path()).mkpath(QStringLiteral("vendor/orvane-cli"))
            || !QFile::link(QStringLiteral(ORVANE_BIN_DIR "/orvane-cli"),
                            work.filePath(QStringLiteral("vendor/orvane-cli/orvane-cli")))) {
            return false;
        }
        if (!server.start(serverArguments)) {
            return false;
        }
        ApiClient::setDefaultOptionsForTests(fastApiOptions(server.api()));
        account = registerUser(http, server, email);
        return !account.access.isEmpty();
    }

    // From cleanupTestCase.
    void tearDown()
    {
        stop();
        Timings::setForTests(std::nullopt);
        ApiClient::setDefaultOptionsForTests(std::nullopt);
        QDir::setCurrent(m_previousDir);
    }

    // A home with a data directory of its own (or `dir` again: a restart),
    // signed in with the account.
    AppHome *start(const QString &dir = {})
    {
        home.reset();
        QString path = dir;
        if (path.isEmpty()) {
            data = std::make_unique<QTemporaryDir>();
            path = data->path();
        }
        home = std::make_unique<AppHome>(
            [path] { return LocalStore::openIn(path, std::make_unique<MemorySecretStore>()); });
        QSignalSpy loaded(home.get(), &AppHome::loaded);
        home->start();
        if (loaded.count() == 0 && !loaded.wait(5000)) {
            return nullptr;
        }
        if (!home->session()->hasUsableToken()) {
            home->session()->restore(account.access, account.refresh, account.email);
        }
        return home.get();
    }

    // Ends the home's runs (one left going would outlive the test) and drops it.
    void stop()
    {
        if (home) {
            runToEnd(home->stopRuns(std::chrono::seconds(20)));
        }
        home.reset();
    }

    // A new empty folder in the working folder, named by `pattern` and a counter.
    QString newFolder(const QString &pattern = QStringLiteral("folder-%1"))
    {
        const QString path = work.filePath(pattern.arg(++m_folders));
        QDir().mkpath(path);
        return path;
    }

    // A local project over `path` for the server project (a new one named
    // `title` when none is given); not linked yet.
    LocalProject project(const QString &title, const QString &path, QString serverProjectId = {})
    {
        if (serverProjectId.isEmpty()) {
            serverProjectId = createProject(http, server, account, title);
        }
        LocalProject project;
        project.id = QStringLiteral("local-%1").arg(m_folders);
        project.title = title;
        project.path = path;
        project.serverProjectId = serverProjectId;
        return project;
    }

    // Links the project. Linking asks the queue at once; that claim ends
    // before the test's own work.
    void addProject(const LocalProject &project)
    {
        runToEnd(home->projects()->addProject(project));
        QDeadlineTimer deadline(10000);
        while (home->desktopQueue()->isClaiming() && !deadline.hasExpired()) {
            QTest::qWait(10);
        }
    }

    // A server project linked to a new folder holding a README.
    LocalProject link(const QString &title, const QString &serverProjectId = {})
    {
        const LocalProject linked = project(title, newFolder(), serverProjectId);
        QFile readme(linked.path + QStringLiteral("/README.md"));
        if (readme.open(QIODevice::WriteOnly)) {
            readme.write("# " + title.toUtf8() + "\n");
        }
        addProject(linked);
        return linked;
    }

    // Waits until no run of the home goes on.
    bool waitForIdle(int limitMs = 120000)
    {
        QDeadlineTimer deadline(limitMs);
        while (home->runs()->isBusy() && !deadline.hasExpired()) {
            QTest::qWait(20);
        }
        return !home->runs()->isBusy();
    }

private:
    QString m_previousDir;
    int m_folders = 0;
};

} // namespace orvane::testing
