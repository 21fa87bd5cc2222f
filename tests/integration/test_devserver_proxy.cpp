// The model proxy of orvane-devserver: its scripted conversation, run for real in a folder, and its failure markers.
#include "test_devserver_harness.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace orvane::testing;

// Talks to the proxy as an engine would, while one server, account and project serve all the
// cases. initTestCase creates these; each row then opens a run with startRun and posts to the
// model route with ask, using the address and token found in the run's answer. The conversation
// case carries the exchange on to its end by executing the commands it is given, while the others
// look at a single answer. A run of its own per row keeps token counts from mixing.
class DevServerProxyTest : public QObject
{
    Q_OBJECT

private:
    // The four members live for the whole program run. If initTestCase fails, Qt Test runs none of
    // the cases, so they may rely on all four being filled.
    DevServer m_server;
    Http m_http;
    Account m_session;
    QString m_projectId;

    // Returns the answer's body without checking the status; a refused run shows up as a missing
    // proxy_token. Each run takes 100 from the one shared wallet, so the 20 rows below use 2000
    // together.
    QJsonObject startRun(const QString &mode, const QString &workspace = {})
    {
        const Answer answer = m_http.call(
            "POST", m_server.api() + QStringLiteral("/projects/%1/local-runs").arg(m_projectId),
            localRunBody(QStringLiteral("x"), 100, QString(), QString(), mode, workspace), m_session.access);
        return answer.object();
    }

    // Sends one model request with the run's proxy token, not the session token. Members of extra
    // are added last and replace a default of the same name.
    Answer ask(const QJsonObject &credentials, const QJsonArray &input, const QJsonObject &extra = {})
    {
        QJsonObject request{{QStringLiteral("model"), QStringLiteral("orvane")}, {QStringLiteral("input"), input}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            request.insert(it.key(), it.value());
        return m_http.call(
            "POST", credentials.value(QStringLiteral("proxy_base_url")).toString() + QStringLiteral("/v1/responses"),
            request, credentials.value(QStringLiteral("proxy_token")).toString());
    }

    // Gives the content as a plain string. The other accepted form, a list of parts, is covered by
    // the "content parts" row.
    static QJsonObject userItem(const QString &text)
    {
        return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The 400 here is the delay that failureMarkers measures for its slow row; change both
        // together.
        QVERIFY2(m_server.start({QStringLiteral("--proxy-slow-ms"), QStringLiteral("400")}),
                 m_server.lastOutput.constData());
        m_session = registerUser(m_http, m_server, QStringLiteral("proxy@example.org"));
        m_projectId = createProject(m_http, m_server, m_session, QStringLiteral("Модель"));
    }

    // Plays the engine: runs each shell call in the folder and feeds the output back until the model answers.
    void conversationRunsInARealFolder_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("withReadme");
        QTest::addColumn<QString>("prompt");
        // The first word of each command, in the order the commands must arrive.
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QString>("answerHas");
        QTest::addColumn<QString>("fileWritten");
        // Two commands and then the answer, which has to quote the heading of the README that the
        // case wrote.
        QTest::newRow("listing and README") << "chat" << true << "Посмотри проект" << QStringList{"ls", "cat"}
                                            << "В README.md сказано: «Калькулятор на Qt»" << QString();
        QTest::newRow("no README") << "message" << false << "Что тут есть?" << QStringList{"ls"}
                                   << "README в папке нет." << QString();
        // The longest row: ls, cat and sh take three turns and the answer a fourth, well inside
        // the limit of 8.
        QTest::newRow("create a file") << "chat" << true << "Создай файл notes.txt с текстом «привет, мир»"
                                       << QStringList{"ls", "cat", "sh"} << "Создал файл notes.txt."
                                       << "привет, мир\n";
        // Asks for a file in the other mode, so the model may look around but must explain itself
        // and issue no writing command.
        QTest::newRow("read-only run writes nothing") << "message" << false << "create file notes.txt"
                                                      << QStringList{"ls"} << "только читает проект" << QString();
        // The mode allows writing here; what rules the request out is the path, which climbs out
        // of the folder.
        QTest::newRow("path outside the folder") << "chat" << false << "создай файл ../escape.txt" << QStringList{"ls"}
                                                 << "относительным путём" << QString();
    }

    // Keeps the whole history in input and sends it again each turn. A turn brings either a shell
    // call, which is run and appended together with its output, or a message, which ends the loop.
    void conversationRunsInARealFolder()
    {
        QFETCH(QString, mode);
        QFETCH(bool, withReadme);
        QFETCH(QString, prompt);
        QFETCH(QStringList, programs);
        QFETCH(QString, answerHas);
        QFETCH(QString, fileWritten);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Present in every row, because the final answer is expected to name main.cpp whatever the
        // prompt was.
        QFile source(folder.filePath(QStringLiteral("main.cpp")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("int main() {}\n");
        source.close();
        if (withReadme) {
            // The block ends the life of this QFile, and its destructor closes and flushes the
            // file before any command reads it.
            QFile readme(folder.filePath(QStringLiteral("README.md")));
            QVERIFY(readme.open(QIODevice::WriteOnly));
            readme.write("# Калькулятор на Qt\n\nСчитает.\n");
        }
        const QJsonObject credentials = startRun(mode);
        // Catches a run that was refused, before the loop fails in a less obvious way.
        QVERIFY(!credentials.value(QStringLiteral("proxy_token")).toString().isEmpty());

        QJsonArray input{userItem(prompt)};
        QStringList seen;
        QString answer;
        // The limit stops a model that never answers. In that case answer stays empty and the
        // check for answerHas fails after the loop.
        for (int turn = 0; turn < 8 && answer.isEmpty(); ++turn) {
            const Answer reply = ask(credentials, input, QJsonObject{{QStringLiteral("workdir"), folder.path()}});
            QCOMPARE(reply.status, 200);
            const QJsonArray output = reply.object().value(QStringLiteral("output")).toArray();
            // Each turn has exactly two items, the reasoning first and then the call or message,
            // which is why the code below reads index 1.
            QCOMPARE(output.size(), 2);
            QCOMPARE(output.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("reasoning"));
            QVERIFY(!output.at(0)
                         .toObject()
                         .value(QStringLiteral("summary"))
                         .toArray()
                         .at(0)
                         .toObject()
                         .value(QStringLiteral("text"))
                         .toString()
                         .isEmpty());
            const QJsonObject item = output.at(1).toObject();
            if (item.value(QStringLiteral("type")).toString() == QLatin1String("message")) {
                answer = item.value(QStringLiteral("content"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("text"))
                             .toString();
                QCOMPARE(item.value(QStringLiteral("content"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("type"))
                             .toString(),
                         QStringLiteral("output_text"));
                break;
            }
            QCOMPARE(item.value(QStringLiteral("type")).toString(), QStringLiteral("function_call"));
            QCOMPARE(item.value(QStringLiteral("name")).toString(), QStringLiteral("shell"));
            // The arguments are JSON inside a JSON string, so they need a second parse. Text that
            // does not parse gives an empty object and fails the workdir check.
            const QJsonObject arguments =
                QJsonDocument::fromJson(item.value(QStringLiteral("arguments")).toString().toUtf8()).object();
            QCOMPARE(arguments.value(QStringLiteral("workdir")).toString(), folder.path());
            QStringList command;
            for (const QJsonValue &word : arguments.value(QStringLiteral("command")).toArray())
                command.append(word.toString());
            // Guards the first() calls below, which need a list that is not empty.
            QVERIFY(!command.isEmpty());
            seen.append(command.first());
            QProcess process;
            process.setWorkingDirectory(arguments.value(QStringLiteral("workdir")).toString());
            // Joins standard error to the output, so the message of a failing command is fed back
            // too. It has to be set before the start.
            process.setProcessChannelMode(QProcess::MergedChannels);
            // The program is started directly with its words as arguments; no shell splits or
            // expands them unless the command itself is sh.
            process.start(command.first(), command.mid(1));
            QVERIFY(process.waitForFinished(10000));
            // The call goes in ahead of its output, and both carry the same call_id, which is what
            // ties them together. The reasoning item is not sent back.
            input.append(item);
            input.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call_output")},
                                     {QStringLiteral("call_id"), item.value(QStringLiteral("call_id"))},
                                     {QStringLiteral("output"), QString::fromUtf8(process.readAll())}});
        }
        // Compares the order and the number of commands, so one needless extra call fails as well.
        QCOMPARE(seen, programs);
        QVERIFY2(answer.contains(answerHas), qPrintable(answer));
        QVERIFY2(answer.contains(QStringLiteral("main.cpp")), qPrintable(answer));
        QFile written(folder.filePath(QStringLiteral("notes.txt")));
        // An empty column means that the file must not exist, not that it should be empty.
        if (fileWritten.isEmpty()) {
            QVERIFY(!written.exists());
        } else {
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(written.readAll()), fileWritten);
        }
        // Looks beside the temporary folder, where ../escape.txt would have landed.
        QVERIFY(!QFile::exists(QDir(folder.path()).filePath(QStringLiteral("../escape.txt"))));
    }

    void workdirComesFromTheEngineOrTheRun_data()
    {
        QTest::addColumn<QJsonArray>("input");
        QTest::addColumn<QString>("runWorkspace");
        QTest::addColumn<QString>("workdir");
        // Both sources are given and differ, which shows that the cwd line in the conversation
        // wins over the run's workspace.
        QTest::newRow("developer cwd line")
            << QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("developer")},
                                      {QStringLiteral("content"), QStringLiteral("Окружение\ncwd: /srv/site\n")}},
                          userItem(QStringLiteral("hi"))}
            << "/opt/other"
            << "/srv/site";
        QTest::newRow("run's workspace") << QJsonArray{userItem(QStringLiteral("hi"))} << "/home/u/proj"
                                         << "/home/u/proj";
        // With neither source the command still needs a folder, and "." leaves it to whoever runs
        // the command.
        QTest::newRow("nothing known") << QJsonArray{userItem(QStringLiteral("hi"))} << QString() << ".";
        // Covers three variations at once: content as a list of parts, the label workdir in place
        // of cwd, and a Windows path whose backslash must survive.
        QTest::newRow("content parts") << QJsonArray{QJsonObject{
            {QStringLiteral("role"), QStringLiteral("user")},
            {QStringLiteral("content"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("input_text")},
                                    {QStringLiteral("text"), QStringLiteral("workdir: C:\\proj")}}}}}}
                                       << QString() << "C:\\proj";
    }

    // One turn is enough, as the first call already names the folder. ask gets no extra member
    // here, because a workdir in the request would hide the sources being compared.
    void workdirComesFromTheEngineOrTheRun()
    {
        QFETCH(QJsonArray, input);
        QFETCH(QString, runWorkspace);
        QFETCH(QString, workdir);
        const Answer reply = ask(startRun(QStringLiteral("chat"), runWorkspace), input);
        QCOMPARE(reply.status, 200);
        const QJsonObject call = reply.object().value(QStringLiteral("output")).toArray().at(1).toObject();
        const QJsonObject arguments =
            QJsonDocument::fromJson(call.value(QStringLiteral("arguments")).toString().toUtf8()).object();
        QCOMPARE(arguments.value(QStringLiteral("command")).toArray(),
                 QJsonArray({QStringLiteral("ls"), QStringLiteral("-la")}));
        QCOMPARE(arguments.value(QStringLiteral("workdir")).toString(), workdir);
    }

    void failureMarkers_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("dropped");
        // The marker is found at the end of the prompt in this row and at the start in the next.
        QTest::newRow("429") << "Сделай [fail:429]" << 429 << "rate limit exceeded" << false;
        QTest::newRow("503") << "[fail:503] сделай" << 503 << "model temporarily unavailable" << false;
        // The expected status is 0 because the connection closes before any HTTP status arrives.
        QTest::newRow("drop") << "обрыв [fail:drop]" << 0 << QString() << true;
        QTest::newRow("slow") << "медленно [fail:slow]" << 200 << QString() << false;
    }

    void failureMarkers()
    {
        QFETCH(QString, prompt);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, dropped);
        const QJsonObject credentials = startRun(QStringLiteral("chat"));
        QElapsedTimer timer;
        // Started before the request, so the measured time includes the round trip. Only a lower
        // bound can be checked, since a busy machine adds to it.
        timer.start();
        const Answer reply = ask(credentials, QJsonArray{userItem(prompt)});
        QCOMPARE(reply.status, status);
        if (dropped) {
            QCOMPARE(reply.error, QNetworkReply::RemoteHostClosedError);
            QVERIFY(reply.raw.isEmpty());
        } else if (status != 200) {
            QCOMPARE(reply.errorText(), error);
        } else {
            // Of the four rows only the slow one has status 200, so only that one is timed.
            QVERIFY(timer.elapsed() >= 400);
            QCOMPARE(reply.object().value(QStringLiteral("output")).toArray().size(), 2);
        }
        // A failed answer meters nothing; the run stays usable.
        const QJsonObject run =
            m_http
                .call("GET",
                      m_server.api()
                          + QStringLiteral("/projects/%1/local-runs/%2")
                                .arg(m_projectId, credentials.value(QStringLiteral("run_id")).toString()),
                      QByteArray(), m_session.access)
                .object();
        // Compares two truth values: tokens were counted exactly when the answer was 200. For the
        // 429 row that is 0 > 0, false, against false.
        QCOMPARE(run.value(QStringLiteral("input_tokens")).toInteger() > 0, status == 200);
        // The new request holds only its own item, so the earlier marker is not sent again and
        // cannot trigger a second time.
        QCOMPARE(ask(credentials, QJsonArray{userItem(QStringLiteral("снова"))}).status, 200);
    }

    // RUN and SESSION are placeholders that the case swaps for real tokens, since the run's token
    // exists only after the row has started its run.
    void badProxyRequests_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // A request with nothing wrong in it, so the first two rows can fail only by their token.
        const QByteArray good = R"({"model":"orvane","input":[{"role":"user","content":"hi"}]})";
        QTest::newRow("no token") << good << QString() << 401 << "missing bearer token";
        QTest::newRow("session token is no proxy token") << good << "SESSION" << 401 << "invalid token";
        QTest::newRow("broken json") << QByteArray(R"({"input":[)") << "RUN" << 400 << "invalid json";
        QTest::newRow("input missing") << QByteArray(R"({"model":"orvane"})") << "RUN" << 400 << "input must be a list";
        QTest::newRow("item not an object")
            << QByteArray(R"({"input":[5]})") << "RUN" << 400 << "input items must be objects";
        QTest::newRow("type not a text") << QByteArray(R"({"input":[{"type":5}]})") << "RUN" << 400
                                         << "invalid request";
        // Here arguments is an object, while the protocol carries it as text, as the conversation
        // case shows by parsing it.
        QTest::newRow("arguments not a text")
            << QByteArray(R"({"input":[{"type":"function_call","call_id":"c","arguments":{}}]})") << "RUN" << 400
            << "invalid request";
    }

    // Posts raw bytes itself, because ask can build only well-formed requests and always sends the
    // run's token.
    void badProxyRequests()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QJsonObject credentials = startRun(QStringLiteral("chat"));
        // QFETCH made a local copy, so writing to token leaves the table unchanged. A word other
        // than these two, such as the empty one, is sent as it is.
        if (token == QLatin1String("RUN"))
            token = credentials.value(QStringLiteral("proxy_token")).toString();
        else if (token == QLatin1String("SESSION"))
            token = m_session.access;
        const Answer reply = m_http.call(
            "POST", credentials.value(QStringLiteral("proxy_base_url")).toString() + QStringLiteral("/v1/responses"),
            body, token);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.errorText(), error);
    }
};

// The cases need an event loop for the network but no windows, and this macro supplies a
// QCoreApplication for that.
QTEST_GUILESS_MAIN(DevServerProxyTest)
#include "test_devserver_proxy.moc"
