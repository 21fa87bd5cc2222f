// Usage and balance against the real orvane-devserver: the usage rows after
// charged runs agree with what the server charged and metered (cache tokens
// included), the balance follows a charge within one poll and stays quiet
// between polls, and a missing wallet or user is told apart.

#include "api/api_client.h"
#include "app/home/app_home.h"
#include "core/local_store.h"
#include "core/secret_store.h"
#include "presentation/usage_numbers.h"

#include "../support/scripted_http_server.h"
#include "../support/task_runner.h"
#include "test_devserver_harness.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Points a client at `baseUrl` and sets its four retry pauses to one millisecond each, so a
// request that is retried adds almost no waiting to a test.
ApiClientOptions optionsFor(const QString &baseUrl)
{
    ApiClientOptions o;
    o.baseUrl = baseUrl;
    o.retryPauses = {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                     std::chrono::milliseconds(1)};
    return o;
}

// One user message in the shape the tests put into the proxy's "input" array.
QJsonObject userText(const QString &text)
{
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}};
}

} // namespace

// One server and one registered account serve the whole class, while each test makes its own home
// through startHome and cleanup() takes it down again. Expected figures come over plain HTTP from
// the server, and the home's figures are compared with them.
class TestUsage : public QObject
{
    Q_OBJECT

private:
    DevServer m_server;
    Http m_http;
    // chargedRun makes its runs with this account, so a home that is to show those runs must be
    // signed in with it too.
    Account m_account;
    // Declared before m_home on purpose: members are destroyed in reverse order, so the home goes
    // while its folder still exists.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<AppHome> m_home;

    // A home signed in as `account`, with the given balance poll.
    bool startHome(const Account &account, std::chrono::milliseconds balancePoll = std::chrono::hours(1))
    {
        // The old home must go first, because replacing m_data deletes the folder that home was
        // working in.
        m_home.reset();
        m_data = std::make_unique<QTemporaryDir>();
        const QString dir = m_data->path();
        Timings timings;
        timings.balancePoll = balancePoll;
        // The other two polls are put off to an hour, so within a test's lifetime just the balance
        // poll can tick, and that too only when the caller passes a short interval.
        timings.desktopQueuePoll = timings.schedulePoll = std::chrono::hours(1);
        // The lambda holds its own copy of the path, so it does not depend on this function's
        // locals whenever the home calls it.
        m_home = std::make_unique<AppHome>(
            [dir] { return LocalStore::openIn(dir, std::make_unique<MemorySecretStore>()); }, timings);
        // The spy is set up before start() so that a `loaded` emitted inside that call is counted.
        // wait() sees only later emissions, which is why the count is looked at first.
        QSignalSpy loaded(m_home.get(), &AppHome::loaded);
        m_home->start();
        if (loaded.count() == 0 && !loaded.wait(5000)) {
            return false;
        }
        // The data folder is new and holds no saved sign-in, so the tokens are handed over here,
        // once loading has ended.
        m_home->session()->restore(account.access, account.refresh, account.email);
        return true;
    }

    // Asks the server directly, past the home being tested, to get an independent figure. Reads
    // the first wallet of the list; an empty list or a missing field gives -1, which differs from
    // a real balance of 0.
    qint64 serverBalance(const Account &account)
    {
        const Answer wallet =
            m_http.call("GET", m_server.api() + QStringLiteral("/wallet"), QByteArray(), account.access);
        return wallet.array().at(0).toObject().value(QStringLiteral("balance_rub")).toInteger(-1);
    }

    // A run of the task that asks the model twice (the second time with the first call's answer, which the
    // model reads from its cache) and is completed; returns the completion's answer.
    QJsonObject chargedRun(const QString &projectId, const QString &taskId, const QString &prompt)
    {
        const Answer created =
            createLocalRun(m_http, m_server, m_account, projectId, localRunBody(prompt, 20000, taskId, prompt));
        const QJsonObject run = created.object();
        const QString runId = run.value(QStringLiteral("run_id")).toString();
        // An empty object is how this helper reports failure. The caller checks for it, and the
        // raw answer goes to the log to show why.
        if (runId.isEmpty()) {
            qWarning() << created.raw;
            return {};
        }
        const QJsonArray first{userText(prompt)};
        const Answer step = askProxy(m_http, run, QJsonObject{{QStringLiteral("input"), first}});
        // The tool call is expected as the second output item, index 1. It is sent back whole in
        // the next request, and its call_id ties the tool's output to it.
        const QJsonObject call = step.object().value(QStringLiteral("output")).toArray().at(1).toObject();
        // The second request repeats the first message and then appends the call and its output.
        // Keeping that beginning unchanged matters, since it is the part the model can read from
        // its cache.
        QJsonArray second = first;
        second.append(call);
        second.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call_output")},
                                  {QStringLiteral("call_id"), call.value(QStringLiteral("call_id"))},
                                  {QStringLiteral("output"), QStringLiteral("README.md\nsrc\n")}});
        const Answer last = askProxy(m_http, run, QJsonObject{{QStringLiteral("input"), second}});
        const QJsonObject usage = last.object().value(QStringLiteral("usage")).toObject();
        // Stops here if nothing was cached; a missing field also reads as 0. Otherwise the
        // caller's check of the row's cache tokens would fail later, without the answer that
        // explains it.
        if (usage.value(QStringLiteral("input_tokens_details"))
                .toObject()
                .value(QStringLiteral("cached_tokens"))
                .toInteger()
            <= 0) {
            qWarning() << "no cached tokens reported" << last.raw;
            return {};
        }
        // token_usage is sent empty, so the token counts in the answer's "run" come from the
        // server's own metering and not from this request. The caller also reads "charged_rub"
        // from the same answer.
        const Answer done =
            m_http.call("PATCH", m_server.api() + QStringLiteral("/projects/%1/local-runs/%2").arg(projectId, runId),
                        QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                                    {QStringLiteral("summary"), QStringLiteral("ok")},
                                    {QStringLiteral("output"),
                                     QJsonObject{{QStringLiteral("assistant_response"), QStringLiteral("Готово.")}}},
                                    {QStringLiteral("token_usage"), QJsonObject()}},
                        m_account.access);
        return done.object();
    }

private Q_SLOTS:
    // The default options are set before any home exists, so the homes' clients reach this server.
    // If a check fails here, Qt Test runs none of the test functions.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), m_server.lastOutput.constData());
        ApiClient::setDefaultOptionsForTests(optionsFor(m_server.api()));
        m_account = registerUser(m_http, m_server, QStringLiteral("usage@example.org"));
        QVERIFY(!m_account.access.isEmpty());
    }

    // Runs after each test and each data row, failed ones included. The home goes before the
    // options change, and the options are set again because missingWalletOrUser points them at a
    // server of its own.
    void cleanup()
    {
        m_home.reset();
        ApiClient::setDefaultOptionsForTests(optionsFor(m_server.api()));
    }

    void cleanupTestCase() { ApiClient::setDefaultOptionsForTests(std::nullopt); }

    // The dialog's rows after two charged runs: one row per task, with the
    // price the server charged and every metered token, cached ones in "Cache".
    void rowsAgreeWithWhatWasCharged()
    {
        QVERIFY(startHome(m_account));
        Usage *usage = m_home->usage();
        // Stays attached for the whole test, so the model's signals are also checked while the
        // rows are loaded, emptied by close() and loaded again.
        QAbstractItemModelTester tester(usage->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString projectId = createProject(m_http, m_server, m_account, QStringLiteral("Магазин"));
        const QString pay = createTask(m_http, m_server, m_account, projectId, QStringLiteral("Оплата картой"));
        const QString filters = createTask(m_http, m_server, m_account, projectId, QStringLiteral("Фильтры"));

        const QJsonObject first = chargedRun(projectId, pay, QStringLiteral("Что в папке?"));
        const QJsonObject second =
            chargedRun(projectId, filters, QStringLiteral("Посмотри проект подробно, пожалуйста"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());

        // Created before open(), which starts the load. That isLoading() is already true on the
        // next line shows the load begins within the call.
        QSignalSpy finished(usage, &Usage::loadFinished);
        usage->open();
        QVERIFY(usage->isLoading());
        QVERIFY(finished.wait(10000));
        QVERIFY(!usage->isLoading());
        QCOMPARE(usage->error(), QString());
        QCOMPARE(usage->rows()->rowCount(), 2);

        qint64 chargedTotal = 0;
        for (const QJsonObject &done : {first, second}) {
            const QJsonObject run = done.value(QStringLiteral("run")).toObject();
            const QString taskId = run.value(QStringLiteral("task_id")).toString();
            // Rows are matched by title, which works because the two tasks have different ones.
            const QString title = taskId == pay ? QStringLiteral("Оплата картой") : QStringLiteral("Фильтры");
            const qint64 charged = done.value(QStringLiteral("charged_rub")).toInteger();
            QVERIFY(charged > 0);
            chargedTotal += charged;
            // Cached tokens are not added on top: with 900 input and 100 output tokens metered,
            // the row must show 1000 in total, however many of the 900 came from the cache.
            const qint64 metered = run.value(QStringLiteral("input_tokens")).toInteger()
                + run.value(QStringLiteral("output_tokens")).toInteger();
            // Counting the matches catches both a missing row (0) and a task split over two rows
            // (2).
            int found = 0;
            for (const UsageRow &row : usage->rows()->rows()) {
                if (row.taskTitle != title) {
                    continue;
                }
                ++found;
                QCOMPARE(row.projectTitle, QStringLiteral("Магазин"));
                QCOMPARE(row.runs, qint64(1));
                QCOMPARE(row.costRub, charged);
                QVERIFY(row.cacheTokens > 0);
                QVERIFY(row.inputTokens > 0);
                QCOMPARE(row.totalTokens, metered);
            }
            QCOMPARE(found, 1);
        }
        qint64 shownTotal = 0;
        for (const UsageRow &row : usage->rows()->rows()) {
            shownTotal += row.costRub;
        }
        QCOMPARE(shownTotal, chargedTotal);

        // Closing forgets a load under way: only the next opening's answer arrives.
        usage->load();
        // Called while the load from the line before is still under way; the rows and the loading
        // flag must be reset at once, without waiting for its answer.
        usage->close();
        QCOMPARE(usage->rows()->rowCount(), 0);
        QVERIFY(!usage->isLoading());
        // The spy still holds the first opening's signal, which would spoil the count of 1 below.
        finished.clear();
        usage->open();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(usage->rows()->rowCount(), 2);
    }

    // A charge shows with the next poll; polls that find the same balance announce nothing.
    void balanceFollowsAChargeWithinOnePoll()
    {
        // An account of its own, so that the runs charged in other tests do not touch this
        // balance.
        const Account payer = registerUser(m_http, m_server, QStringLiteral("payer@example.org"));
        QVERIFY(startHome(payer, std::chrono::milliseconds(150)));
        QTRY_COMPARE_WITH_TIMEOUT(m_home->balance()->rub(), serverBalance(payer), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->balance()->isLoading(), 10000);

        // The spies start after the first balance has arrived, so that change is not counted.
        // Three ticks, about 450 ms at this interval, followed by the end of any read under way,
        // give an unwanted signal time to show up before the count is compared with 0.
        QSignalSpy values(m_home->balance(), &Balance::rubChanged);
        QSignalSpy ticks(m_home.get(), &AppHome::balancePollTicked);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->balance()->isLoading(), 10000);
        QCOMPARE(values.count(), 0);

        const QString projectId = createProject(m_http, m_server, payer, QStringLiteral("Счёт"));
        const Answer created = createLocalRun(m_http, m_server, payer, projectId);
        const QString runId = created.object().value(QStringLiteral("run_id")).toString();
        QVERIFY(!runId.isEmpty());
        // One model call gives the run something to be charged for; its answer is not needed.
        askProxy(m_http, created.object(),
                 QJsonObject{{QStringLiteral("input"), QJsonArray{userText(QStringLiteral("x"))}}});
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->balance()->isLoading(), 10000);
        const Answer done =
            m_http.call("PATCH", m_server.api() + QStringLiteral("/projects/%1/local-runs/%2").arg(projectId, runId),
                        QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                                    {QStringLiteral("output"), QJsonObject()}},
                        payer.access);
        QCOMPARE(done.status, 200);
        // Read once the completion has been answered, so it already includes the charge. Nothing
        // else spends from this account, so the value stays a fixed target.
        const qint64 after = serverBalance(payer);
        QVERIFY(after < 100000);
        // Ticks during the two HTTP calls above do not count; the limit of two applies from here.
        ticks.clear();
        QTRY_COMPARE_WITH_TIMEOUT(m_home->balance()->rub(), after, 10000);
        // The read that shows it began at the first or second tick after the charge.
        QVERIFY2(ticks.count() <= 2, qPrintable(QString::number(ticks.count())));
    }

    // The wallet is missing: a user without one gets the sentence and 0; a
    // user who is gone too ends the session.
    void missingWalletOrUser_data()
    {
        // The status scripted for /me sets the two cases apart and also selects the expectations
        // at the end of the test.
        QTest::addColumn<int>("meStatus");
        QTest::newRow("wallet only") << 200;
        QTest::newRow("user too") << 401;
    }

    void missingWalletOrUser()
    {
        QFETCH(int, meStatus);
        ScriptedHttpServer scripted;
        QVERIFY(scripted.isListening());
        // Must come before startHome, so that the home's clients talk to the scripted server;
        // cleanup() switches back.
        ApiClient::setDefaultOptionsForTests(optionsFor(scripted.baseUrl()));
        // Replies are chosen by path as requests come in, so the test does not depend on the order
        // or number of the home's requests.
        scripted.setObserver([&scripted, meStatus](const ScriptedRequest &request) {
            if (request.path == "/wallet") {
                // A missing wallet is a successful answer with an empty list, not an HTTP error,
                // so it takes the answer to /me to tell whether the user still exists.
                scripted.enqueue(ScriptedReply::json(200, "[]"));
            } else if (request.path == "/me") {
                scripted.enqueue(meStatus == 200 ? ScriptedReply::json(200, "{\"email\": \"gone@example.org\"}")
                                                 : ScriptedReply::json(401, "{\"error\": \"invalid token\"}"));
            } else if (request.path == "/auth/refresh") {
                // Refused as well, so that a 401 from /me cannot be cured by renewing the tokens
                // and the session has to end.
                scripted.enqueue(ScriptedReply::json(401, "{\"error\": \"invalid token\"}"));
            } else {
                scripted.enqueue(ScriptedReply::json(200, "{}"));
            }
        });
        QVERIFY(startHome(
            Account{QStringLiteral("access"), QStringLiteral("refresh"), QStringLiteral("gone@example.org")}));
        // Drives the fetch to its end, so the flag and the balance can be checked straight away.
        // The sign-out further down is waited for instead, as it may come later.
        runToEnd(m_home->balance()->fetch());
        QVERIFY(!m_home->balance()->isLoading());
        QCOMPARE(m_home->balance()->rub(), qint64(0));
        if (meStatus == 200) {
            QCOMPARE(m_home->error(),
                     QStringLiteral("Кошелёк для текущего пользователя не найден. Попробуйте войти "
                                    "заново или зарегистрировать аккаунт."));
            QVERIFY(m_home->session()->isSignedIn());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!m_home->session()->isSignedIn(), 10000);
            QCOMPARE(m_home->error(),
                     QStringLiteral("Локальная сессия устарела: текущая база не содержит вашего "
                                    "пользователя и кошелёк. Войдите заново."));
        }
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestUsage)
#include "test_usage.moc"
