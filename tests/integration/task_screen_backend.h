#pragma once

// What the task screen's integration tests stand on: the real orvane-devserver,
// the real orvane-cli found under the working directory, one signed-up
// account with one project, and the project's folder with a README.

#include "api/api_client.h"
#include "core/json.h"
#include "core/records.h"
#include "core/timings.h"

#include "../support/fast_api_options.h"
#include "test_devserver_harness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace orvane::testing {

class TaskScreenBackend
{
public:
    QTemporaryDir work;
    DevServer server;
    Http http;
    Account account;
    QString projectId;
    LocalProject project;

    // Starts it all; a failed step fails the calling test (check QTest::currentTestFailed()).
    void start(const QString &email, const QStringList &serverArguments = {})
    {
        QVERIFY(work.isValid());
        // The engine is looked up under the working directory.
        m_previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("vendor/orvane-cli")));
        QVERIFY(QFile::link(QStringLiteral(ORVANE_BIN_DIR "/orvane-cli"),
                            work.filePath(QStringLiteral("vendor/orvane-cli/orvane-cli"))));

        QVERIFY2(server.start(serverArguments), server.lastOutput.constData());
        ApiClient::setDefaultOptionsForTests(fastApiOptions(server.api()));
        Timings fast;
        fast.taskRefresh = std::chrono::hours(1); // loads are asked for by the tests
        fast.reconnectProbe = std::chrono::milliseconds(10);
        fast.liveEventFlush = std::chrono::milliseconds(20);
        Timings::setForTests(fast);

        account = registerUser(http, server, email);
        QVERIFY(!account.access.isEmpty());
        projectId = createProject(http, server, account, QStringLiteral("Shop"));
        QVERIFY(!projectId.isEmpty());
        project.id = QStringLiteral("local-shop");
        project.title = QStringLiteral("Shop");
        project.path = work.filePath(QStringLiteral("shop"));
        project.serverProjectId = projectId;
        QVERIFY(QDir().mkpath(project.path));
        QFile readme(project.path + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.write("# Магазин\nКорзина и оплата.\n");
    }

    void stop()
    {
        Timings::setForTests(std::nullopt);
        ApiClient::setDefaultOptionsForTests(std::nullopt);
        QDir::setCurrent(m_previousDir);
    }

    ServerTask createTask(const QString &title, const QString &mode = QStringLiteral("chat"))
    {
        const Answer answer =
            http.call("POST", server.api() + QStringLiteral("/projects/") + projectId + QStringLiteral("/tasks"),
                      QJsonObject{{QStringLiteral("title"), title},
                                  {QStringLiteral("description"), QString()},
                                  {QStringLiteral("task_mode"), mode}},
                      account.access);
        QJsonObject object = answer.object();
        if (object.contains(QStringLiteral("task"))) {
            object = object.value(QStringLiteral("task")).toObject();
        }
        return ServerTask::fromServerJson(
            Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
    }

    // The task's messages on the server, in their order, as it sends them.
    QJsonArray messages(const QString &taskId)
    {
        const Answer answer = http.call("GET", server.api() + QStringLiteral("/tasks/%1/messages").arg(taskId),
                                        QByteArray(), account.access);
        return answer.json.isArray() ? answer.array() : answer.object().value(QStringLiteral("messages")).toArray();
    }

    // The runs of a task on the server, oldest first, as the server stores them.
    QList<QJsonObject> runs(const QString &taskId)
    {
        QList<QJsonObject> result;
        const QJsonDocument listed =
            server.admin({QStringLiteral("list"), QStringLiteral("runs"), QStringLiteral("--email"), account.email});
        for (const auto &value : listed.array()) {
            const QJsonObject row = value.toObject();
            if (row.value(QStringLiteral("task_id")).toString() != taskId) {
                continue;
            }
            const Answer run = http.call("GET",
                                         server.api()
                                             + QStringLiteral("/projects/%1/local-runs/%2")
                                                   .arg(projectId, row.value(QStringLiteral("id")).toString()),
                                         QByteArray(), account.access);
            result << run.object();
        }
        return result;
    }

private:
    QString m_previousDir;
};

} // namespace orvane::testing
