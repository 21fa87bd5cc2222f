// orvane-devserver's model proxy driving the real stand-in engine orvane-cli in a real project folder.
#include "test_devserver_harness.h"

#include "../support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace orvane::testing;

// Takes a local run from creation to billing, once for each data row. The server, user and project
// are set up once and shared, while each row gets its own task, workspace folder and engine home.
// The run's creation answer supplies the model name, proxy address and token, which reach the
// engine through a config file and its environment. The engine's final message is then checked,
// sent back to complete the run and looked up in the task's messages, so each step depends on the
// one before it.
class DevServerEngineTest : public QObject
{
    Q_OBJECT

private:
    DevServer m_server;
    Http m_http;
    Account m_session;
    QString m_projectId;

    static QString engineBinary() { return QStringLiteral(ORVANE_BIN_DIR "/orvane-cli"); }

private Q_SLOTS:
    void initTestCase()
    {
        // ./dev test builds it: a missing engine is a failure, not a skip.
        QVERIFY2(QFile::exists(engineBinary()), "orvane-cli is not built");
        // A failed check here keeps the rows from running. lastOutput holds what the server
        // printed if it started but never reported its address.
        QVERIFY2(m_server.start(), m_server.lastOutput.constData());
        // registerUser and createProject don't check the HTTP status, so a refusal leaves empty
        // strings here and shows up later as a failed run creation.
        m_session = registerUser(m_http, m_server, QStringLiteral("engine@example.org"));
        m_projectId = createProject(m_http, m_server, m_session, QStringLiteral("Движок"));
    }

    // Qt Test pairs this with the test by the _data suffix, and the column names must match the
    // QFETCH names. The "message" row expects no hello.txt although its prompt asks for one,
    // because it runs with the read-only sandbox.
    void engineRunsTheScriptedConversation_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("sandbox");
        QTest::addColumn<bool>("fileExpected");
        QTest::addColumn<QString>("answerHas");
        QTest::newRow("chat writes the file") << "chat"
                                              << "danger-full-access" << true << "Создал файл hello.txt.";
        QTest::newRow("message run only reads") << "message"
                                                << "read-only" << false << "только читает проект";
    }

    void engineRunsTheScriptedConversation()
    {
        QFETCH(QString, mode);
        QFETCH(QString, sandbox);
        QFETCH(bool, fileExpected);
        QFETCH(QString, answerHas);
        QTemporaryDir folder;
        QTemporaryDir home;
        // The title appears only in this file, not in the prompt, so finding it in the answer
        // shows that the engine read the workspace.
        orvane::testing::writeAll(folder.filePath(QStringLiteral("README.md")), "# Проект Альфа\n");
        const QString taskId = createTask(m_http, m_server, m_session, m_projectId, QStringLiteral("Задача ") + mode);
        const QString prompt = QStringLiteral("Посмотри проект и создай файл hello.txt с текстом «мир»");
        // The prompt is also passed as the task message. The reserve of 25000 is above
        // kSmallestReserve, so localRunBody sends it unchanged.
        const Answer created =
            m_http.call("POST", m_server.api() + QStringLiteral("/projects/%1/local-runs").arg(m_projectId),
                        localRunBody(prompt, 25000, taskId, prompt, mode, folder.path()), m_session.access);
        QCOMPARE(created.status, 201);
        const QJsonObject credentials = created.object();

        // The three values are filled in by one arg() call, so a percent sign inside one of them
        // isn't taken for another placeholder. The file only names the token's variable; the token
        // itself goes into the environment below.
        orvane::testing::writeAll(
            home.filePath(QStringLiteral("config.toml")),
            QStringLiteral(
                "model = \"%1\"\nmodel_provider = \"orvane\"\napproval_policy = \"never\"\nsandbox_mode = \"%2\"\n\n"
                "[model_providers.orvane]\nname = \"Orvane\"\nbase_url = \"%3/v1\"\n"
                "env_key = \"ORVANE_PROXY_TOKEN\"\nwire_api = \"responses\"\n")
                .arg(credentials.value(QStringLiteral("orvane_model")).toString(), sandbox,
                     credentials.value(QStringLiteral("proxy_base_url")).toString())
                .toUtf8());

        QProcess engine;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces any inherited value, so settings on the developer's machine don't affect the
        // result.
        environment.insert(QStringLiteral("CODEX_HOME"), home.path());
        environment.insert(QStringLiteral("ORVANE_PROXY_TOKEN"),
                           credentials.value(QStringLiteral("proxy_token")).toString());
        engine.setProcessEnvironment(environment);
        engine.setWorkingDirectory(folder.path());
        const QString lastMessage = home.filePath(QStringLiteral("last-message.txt"));
        engine.start(engineBinary(),
                     {QStringLiteral("exec"), QStringLiteral("--json"), QStringLiteral("--cd"), folder.path(),
                      QStringLiteral("--sandbox"), sandbox, QStringLiteral("--output-last-message"), lastMessage,
                      prompt});
        // Also false if the engine could not be started. Leaving early destroys the QProcess
        // first, which kills a running engine before the temporary folders are removed.
        QVERIFY(engine.waitForFinished(60000));
        QVERIFY2(engine.exitCode() == 0, engine.readAllStandardError().constData());

        QVERIFY(QFile::exists(lastMessage));
        const QString answer = QString::fromUtf8(orvane::testing::readAll(lastMessage));
        QVERIFY2(answer.contains(QStringLiteral("Проект Альфа")), qPrintable(answer));
        QVERIFY2(answer.contains(answerHas), qPrintable(answer));
        const QString written = folder.filePath(QStringLiteral("hello.txt"));
        // Checks both directions: the file must exist in the "chat" row and must be absent in the
        // "message" row.
        QCOMPARE(QFile::exists(written), fileExpected);
        if (fileExpected) {
            // The file ends with a newline that the prompt's text doesn't have.
            QCOMPARE(QString::fromUtf8(orvane::testing::readAll(written)), QStringLiteral("мир\n"));
        }

        // Completing the run stores the answer and charges the metered tokens.
        const QString runPath = QStringLiteral("/projects/%1/local-runs/%2")
                                    .arg(m_projectId, credentials.value(QStringLiteral("run_id")).toString());
        const Answer done = m_http.call(
            "PATCH", m_server.api() + runPath,
            QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                        {QStringLiteral("summary"), QStringLiteral("ok")},
                        {QStringLiteral("output"), QJsonObject{{QStringLiteral("assistant_response"), answer}}},
                        {QStringLiteral("token_usage"), QJsonObject{}}},
            m_session.access);
        QCOMPARE(done.status, 200);
        // The completion request carries an empty token_usage, so a positive charge can't come
        // from figures sent by the client.
        QVERIFY(done.object().value(QStringLiteral("charged_rub")).toInteger() > 0);
        const QJsonArray messages = m_http
                                        .call("GET", m_server.api() + QStringLiteral("/tasks/%1/messages").arg(taskId),
                                              QByteArray(), m_session.access)
                                        .array();
        // One message for the prompt and one for the answer, in that order. The answer was sent
        // untrimmed but is expected back without surrounding whitespace.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(), answer.trimmed());
    }
};

// Creates a QCoreApplication, which network replies and signal waits need, without requiring a
// display.
QTEST_GUILESS_MAIN(DevServerEngineTest)
#include "test_devserver_engine.moc"
