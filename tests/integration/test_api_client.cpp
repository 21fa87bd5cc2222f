// ApiClient against a scripted HTTP server on a loopback port: repeats and
// pauses, session renewal, error and success bodies, charsets, time limits,
// dropped and refused connections, and every endpoint's request on the wire.

#include "api/api_client.h"
#include "core/errors.h"
#include "core/logger.h"

#include "../support/scripted_http_server.h"
#include "../support/task_runner.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

using Call = std::function<QCoro::Task<>(ApiClient &)>;
// Both types serve as columns of the data tables below, which Qt Test stores and fetches by
// metatype: Call in endpointRequests_data, QList<int> in repeats_data. The macro has to stand
// outside any namespace and ahead of the first use as a column.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Turns a request's outcome into one word that a data row can name. Handlers are tried from top to
// bottom and the first that fits gives the word, so a base class must not be moved above a class
// derived from it.
QString kindOf(const std::exception_ptr &error)
{
    // A null pointer means that nothing was thrown. It has to be sorted out first, since
    // std::rethrow_exception needs a real exception.
    if (!error) {
        return QStringLiteral("ok");
    }
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &) {
        return QStringLiteral("api");
    } catch (const TimeoutError &) {
        return QStringLiteral("timeout");
    } catch (const ConnectionError &) {
        return QStringLiteral("connection");
    } catch (const TransportError &) {
        return QStringLiteral("transport");
    } catch (const DecodeError &) {
        return QStringLiteral("decode");
    } catch (const RecordParseError &) {
        return QStringLiteral("record");
    } catch (...) {
        // No test expects this word, so an exception of an unlisted type shows up as a failed
        // comparison with the word in the message.
        return QStringLiteral("other");
    }
}

// How a request left running ends.
struct Pending {
    // Set last, after `error`, so whoever sees true can read the final outcome.
    bool finished = false;
    // Stays null when the request succeeds, which kindOf reads as "ok".
    std::exception_ptr error;
};

// GET /me on `api`, recorded in `out`; the caller may delete the client meanwhile.
QCoro::Task<> getMe(ApiClient *api, Pending *out)
{
    // Everything thrown is caught, because the tests hold this task without awaiting it and learn
    // the outcome from `out` alone. `out` must therefore outlive the coroutine, while `api` is not
    // touched again once the await has ended.
    try {
        co_await api->get(QStringLiteral("/me"));
    } catch (...) {
        out->error = std::current_exception();
    }
    // Reached after success and failure alike, so a wait on this flag ends either way.
    out->finished = true;
}

// The ApiException the error holds, if it is one.
std::optional<ApiException> apiError(const std::exception_ptr &error)
{
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr. Any other exception is
        // swallowed below and gives nullopt.
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        // Returned as a copy, so the caller can use it after the handler has ended.
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// "503", "200", "204", "429" ...: that status; "hang", "drop", "cut": faults.
ScriptedReply step(const QString &word)
{
    // The three fault words come first because they are no numbers; what is left is read as a
    // status.
    if (word == u"hang") {
        return ScriptedReply::withFault(ScriptedReply::Fault::Hang);
    }
    if (word == u"drop") {
        return ScriptedReply::withFault(ScriptedReply::Fault::Drop);
    }
    if (word == u"cut") {
        return ScriptedReply::withFault(ScriptedReply::Fault::DropMidBody);
    }
    // toInt() gives 0 for a word that is no number, so a new fault word needs a branch of its own
    // above. clientDroppedWhileWaiting picks out its word "renewed" before it calls this function.
    const int status = word.toInt();
    // A 204 answer carries no body by the rules of HTTP; every other status gets a small object
    // that the client can parse.
    return ScriptedReply::json(status, status == 204 ? QByteArray() : QByteArray("{\"ok\":true}"));
}

// `offset` is the length of the whole log text, taken by the test just before its request. Cutting
// there leaves the lines written since, so what earlier tests logged does not enter the counts.
QStringList logLinesSince(qsizetype offset)
{
    // With nothing new in the log the rest is empty, and skipping empty parts turns it into an
    // empty list rather than a list of one empty line.
    return Logger::read().mid(offset).split(u'\n', Qt::SkipEmptyParts);
}

// Counts lines, not occurrences: a line that holds the needle twice adds one.
int countContaining(const QStringList &lines, const QString &needle)
{
    int count = 0;
    for (const QString &line : lines) {
        count += line.contains(needle) ? 1 : 0;
    }
    return count;
}

} // namespace

// Qt Test runs the private slots as tests, feeding each from the slot of the same name ending in
// _data where there is one. Each test scripts its own ScriptedHttpServer, builds an ApiClient
// through optionsFor or options of its own, drives it with runToEnd, and then compares the
// outcome, the requests received, the recorded pauses and often the log. The log and m_pauses are
// shared between tests: the first is read from an offset, the second is emptied before each row.
class TestApiClient : public QObject
{
    Q_OBJECT

private:
    // The folder that APPDATA names for the whole run. QTemporaryDir deletes it when the test
    // object is destroyed.
    QTemporaryDir m_appData;
    // The pauses that clients made with optionsFor asked for, in order. It stays empty for a
    // client with a pause function of its own, or with none, as in realPauses.
    std::vector<std::chrono::milliseconds> m_pauses;

    // Options for a client of the scripted server, with the wait between tries replaced by a note
    // in m_pauses. The full series of 1, 2, 5 and 8 seconds would otherwise cost 16 seconds per
    // row. The limit stays real, so a "hang" does take that long.
    ApiClientOptions optionsFor(const ScriptedHttpServer &server, std::chrono::milliseconds limit = 5s)
    {
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        options.exchangeLimit = limit;
        // The vector belongs to the test object, which outlives the clients made in its tests, so
        // the pointer stays good however long a client keeps this function.
        auto *pauses = &m_pauses;
        options.pause = [pauses](std::chrono::milliseconds pause) -> QCoro::Task<> {
            // Nothing is awaited here, so the pause is over as soon as it is noted and the next
            // try follows without a wait.
            pauses->push_back(pause);
            co_return;
        };
        return options;
    }

    // The recorded pauses as plain milliseconds, 1s becoming 1000, so that they compare directly
    // with the QList<int> columns and literals.
    [[nodiscard]] QList<int> pausesMs() const
    {
        QList<int> result;
        for (const auto pause : m_pauses) {
            result.append(static_cast<int>(pause.count()));
        }
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_appData.isValid());
        // The order counts: the folder has to be valid before its path is handed out, and the
        // variable is set before the logger is reset and asked for again, so that the new logger
        // starts under the scratch folder.
        qputenv("APPDATA", m_appData.path().toUtf8());
        Logger::resetForTests();
        // Many tests count log lines. A failure here ends the run at once, instead of showing up
        // later as wrong counts all over the place.
        QVERIFY(Logger::instance() != nullptr);
    }

    // Runs while m_appData still exists, so the logger is let go before its folder is deleted.
    void cleanupTestCase() { Logger::resetForTests(); }

    // Qt Test calls this before every data row as well as before every plain test, so each row
    // starts with no recorded pauses.
    void init() { m_pauses.clear(); }

    // Each row scripts the server's answers in the words of step() and states what must come of
    // them. The number of sends has no column, because repeats() derives it from the pauses.
    void repeats_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("outcome");
        // Compared when the outcome is "api"; the other rows carry a 0 that is not looked at.
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("pauses");
        // A timeout or a broken connection that is followed by another try leaves one such
        // warning. A repeated status such as 503 leaves none.
        QTest::addColumn<int>("transientWarnings");
        QTest::addColumn<int>("errorLines");

        // Four pauses mean at most five sends: the first try and one after each pause.
        const QList<int> all{1000, 2000, 5000, 8000};
        // The last send still allowed succeeds, so the four failures before it leave neither a
        // warning nor an error line.
        QTest::newRow("GET 503 four times, then 200")
            << "GET"
            << "/me" << QStringList{"503", "503", "503", "503", "200"} << "ok" << 0 << all << 0 << 0;
        // The same series with a fifth 503: no pause is left, so that answer becomes the request's
        // error.
        QTest::newRow("GET 503 five times")
            << "GET"
            << "/me" << QStringList{"503", "503", "503", "503", "503"} << "api" << 503 << all << 0 << 1;
        // Together with the 503 rows this covers the five repeated statuses. Four of them use up
        // exactly the four pauses before the 204.
        QTest::newRow("DELETE through every repeated status")
            << "DELETE"
            << "/tasks/t1" << QStringList{"408", "429", "502", "504", "204"} << "ok" << 0 << all << 0 << 0;
        QTest::newRow("GET 500 is not repeated")
            << "GET"
            << "/me" << QStringList{"500"} << "api" << 500 << QList<int>{} << 0 << 1;
        // The 200 in the script must stay unused. Sending a POST again could create a second task,
        // so the first 503 is final.
        QTest::newRow("POST to a task path 503 fails at once")
            << "POST"
            << "/projects/p1/tasks" << QStringList{"503", "200"} << "api" << 503 << QList<int>{} << 0 << 1;
        QTest::newRow("POST dropped connection fails at once")
            << "POST"
            << "/projects" << QStringList{"drop", "200"} << "connection" << 0 << QList<int>{} << 0 << 1;
        // The refresh endpoint is the exception among the POST requests here: it is repeated like
        // a read. Both hangs run into the 3 second limit of repeats(), which gives the two
        // warnings.
        QTest::newRow("POST refresh timing out is repeated")
            << "POST"
            << "/auth/refresh" << QStringList{"hang", "hang", "200"} << "ok" << 0 << QList<int>{1000, 2000} << 2 << 0;
        // The pauses go on from 2000 to 5000 when the kind of failure changes from a timeout to a
        // 503. A counter for each kind would start again at 1000.
        QTest::newRow("GET timeouts and 503s share one counter")
            << "GET"
            << "/me" << QStringList{"hang", "hang", "503", "503", "200"} << "ok" << 0 << all << 2 << 0;
        // The cut connection is the fifth failure, so it is logged as an error and not as a third
        // warning. The trailing 200 is never asked for.
        QTest::newRow("GET fifth failure is final")
            << "GET"
            << "/me" << QStringList{"hang", "hang", "503", "503", "cut", "200"} << "connection" << 0 << all << 2 << 1;
        QTest::newRow("PATCH body cut off midway is repeated")
            << "PATCH"
            << "/projects/p1/local-runs/r1" << QStringList{"cut", "200"} << "ok" << 0 << QList<int>{1000} << 1 << 0;
        // A repeat ends with the first answer that is not to be repeated: the error carries 404,
        // not the 503 that came before it.
        QTest::newRow("GET 503 answer repeated, then refused by a 404")
            << "GET"
            << "/me" << QStringList{"503", "404"} << "api" << 404 << QList<int>{1000} << 0 << 1;
    }

    void repeats()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QStringList, script);
        QFETCH(QString, outcome);
        QFETCH(int, status);
        QFETCH(QList<int>, pauses);
        QFETCH(int, transientWarnings);
        QFETCH(int, errorLines);

        ScriptedHttpServer server;
        QVERIFY(server.isListening());
        for (const QString &word : script) {
            server.enqueue(step(word));
        }
        // "hang" ends by the limit; every other answer must come well within
        // it, even on a busy machine, or the counts below would be off.
        ApiClient client(QStringLiteral("tok"), {}, {}, optionsFor(server, 3s));
        // Taken before the request is sent, so that the log checks at the end see this row's lines
        // alone.
        const qsizetype logStart = Logger::read().size();

        OutcomeOf<Json> result;
        if (method == u"GET") {
            result = runToEnd(client.get(path));
        } else if (method == u"POST") {
            // The last argument says whether a 401 may lead to a session renewal; it is off for
            // the refresh request itself.
            result = runToEnd(client.post(path, Json::object(), path != u"/auth/refresh"));
        } else if (method == u"PATCH") {
            result = runToEnd(client.patch(path, Json::object()));
        } else {
            // A DELETE is run for its outcome alone, so just the two fields that the checks below
            // need are copied into the common result.
            const auto done = runToEnd(client.del(path));
            result.finished = done.finished;
            result.error = done.error;
        }
        // Asked first, because a request that never ended would have no error either and would
        // read as "ok" on the next line.
        QVERIFY(result.finished);
        QCOMPARE(kindOf(result.error), outcome);
        if (outcome == u"api") {
            // The comparison above has already established an ApiException, so the optional holds
            // a value here.
            QCOMPARE(apiError(result.error)->statusCode(), status);
        }
        QCOMPARE(pausesMs(), pauses);
        // One send to begin with and one after each pause, capped by the length of the script. For
        // "GET fifth failure is final" that is min(6, 4 + 1) = 5, so the sixth answer must remain
        // unsent.
        const qsizetype expectedSends = std::min<qsizetype>(script.size(), pauses.size() + 1);
        QCOMPARE(server.requestCount(), expectedSends);

        const QStringList lines = logLinesSince(logStart);
        // The text stops before the attempt number, so warnings of every attempt are counted
        // together.
        QCOMPARE(countContaining(lines, QStringLiteral(" transient error (attempt ")), transientWarnings);
        QCOMPARE(countContaining(lines, QStringLiteral("] ERROR ")), errorLines);
        // Each send writes a request line of its own, so repeats have to show up in the log as
        // often as they reached the server.
        QCOMPARE(countContaining(lines, QStringLiteral("INFO  ") + method + u' ' + server.baseUrl() + path),
                 int(expectedSends));
        if (errorLines == 1) {
            // The one error line has to name the method and path of the request, not merely exist.
            QCOMPARE(countContaining(lines, QStringLiteral("ERROR ") + method + u' ' + path + QStringLiteral(" -> ")),
                     1);
        }
        // Rows that start with a timeout also pin the wording of the first warning. Attempts are
        // counted from 1, and the failure is named TimeoutException.
        if (script.first() == u"hang") {
            QCOMPARE(countContaining(lines,
                                     QStringLiteral("WARN  ") + method + u' ' + path
                                         + QStringLiteral(" transient error (attempt 1): TimeoutException: ")),
                     1);
        }
    }

    // The shipped pauses and limit, and one real pause on a real timer.
    void realPauses()
    {
        // Options built with nothing changed show the values that every other test in this class
        // overrides in part.
        const ApiClientOptions shipped;
        QCOMPARE(shipped.exchangeLimit, std::chrono::milliseconds(30s));
        const std::array<std::chrono::milliseconds, 4> expected{1s, 2s, 5s, 8s};
        QCOMPARE(shipped.retryPauses, expected);
        // Empty by default: without a function of its own the client waits on a real timer, which
        // the rest of this test measures.
        QVERIFY(!shipped.pause);

        ScriptedHttpServer server;
        server.enqueue({step("503"), step("200")});
        // optionsFor is not used here, since its pause function would skip the wait. A single 503
        // keeps the test to the shortest pause, about one second.
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        ApiClient client({}, {}, {}, options);
        QElapsedTimer clock;
        clock.start();
        const auto result = runToEnd(client.get(QStringLiteral("/me")));
        QVERIFY(result.ok());
        // The pause is 1000 ms, but Qt's coarse timers may fire up to 5 percent early, which makes
        // 950 the lowest honest reading.
        QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(server.requestCount(), 2);
    }

    // Each row starts from a 401 and describes what the renewal answers and what follows. A status
    // of 0 means that this step must not be reached and gets no scripted answer; an empty
    // adoptedAccess means that the callback must not be called.
    void renewal_data()
    {
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<int>("refreshStatus");
        QTest::addColumn<QByteArray>("refreshBody");
        QTest::addColumn<int>("resendStatus");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("adoptedAccess");
        QTest::addColumn<QString>("adoptedRefresh");
        QTest::addColumn<QString>("userEmail");

        // The answer's tokens have blanks around them and are adopted without them. The three
        // sends are the request, the renewal and the request again.
        QTest::newRow("both tokens and a user")
            << "old-r" << 200
            << QByteArray(
                   "{\"access_token\":\" new-a \",\"refresh_token\":\" new-r \",\"user\":{\"email\":\"u@x.ru\"}}")
            << 200 << "ok" << 3 << "new-a"
            << "new-r"
            << "u@x.ru";
        // Without a new refresh token the old one is kept, trimmed to "old-r". A user that is not
        // an object counts as no user and does not spoil the renewal.
        QTest::newRow("token instead of access_token, no refresh_token")
            << " old-r " << 200 << QByteArray("{\"token\":\"tok-b\",\"user\":\"not an object\"}") << 200 << "ok" << 3
            << "tok-b"
            << "old-r"
            << "";
        QTest::newRow("access_token wins over token")
            << "old-r" << 200 << QByteArray("{\"access_token\":\"a1\",\"token\":\"a2\"}") << 200 << "ok" << 3 << "a1"
            << "old-r"
            << "";
        // The renewal itself succeeds, so its token is adopted although the resent request fails.
        // One renewal per request keeps two 401 answers from going round in circles.
        QTest::newRow("a second 401 is not renewed again")
            << "old-r" << 200 << QByteArray("{\"access_token\":\"new-a\"}") << 401 << "api" << 3 << "new-a"
            << "old-r"
            << "";
        // The refused renewal ends the matter after two sends: the first request is not sent again
        // and no token is adopted.
        QTest::newRow("renewal refused") << "old-r" << 401 << QByteArray("{\"error\":\"expired\"}") << 0 << "api" << 2
                                         << ""
                                         << ""
                                         << "";
        // A token of nothing but blanks counts as none, so the answer is treated like a refusal in
        // spite of its 200.
        QTest::newRow("renewal answer without a token")
            << "old-r" << 200 << QByteArray("{\"access_token\":\"   \"}") << 0 << "api" << 2 << ""
            << ""
            << "";
        // A token of the wrong type is a malformed answer and surfaces as a decode error. The list
        // in the next row, by contrast, is read as an answer without a token.
        QTest::newRow("renewal answer with a number for a token")
            << "old-r" << 200 << QByteArray("{\"access_token\":5}") << 0 << "decode" << 2 << ""
            << ""
            << "";
        QTest::newRow("renewal answer that is a list")
            << "old-r" << 200 << QByteArray("[\"x\"]") << 0 << "api" << 2 << ""
            << ""
            << "";
        // A blank refresh token leaves nothing to renew with, so the 401 is final after a single
        // send.
        QTest::newRow("no refresh token") << "  " << 0 << QByteArray() << 0 << "api" << 1 << ""
                                          << ""
                                          << "";
    }

    void renewal()
    {
        QFETCH(QString, refreshToken);
        QFETCH(int, refreshStatus);
        QFETCH(QByteArray, refreshBody);
        QFETCH(int, resendStatus);
        QFETCH(QString, outcome);
        QFETCH(int, sends);
        QFETCH(QString, adoptedAccess);
        QFETCH(QString, adoptedRefresh);
        QFETCH(QString, userEmail);

        ScriptedHttpServer server;
        // The answer that sets off the renewal; the next two are queued only if the row expects
        // the client to get that far.
        server.enqueue(ScriptedReply::json(401, "{\"error\":\"invalid token\"}"));
        if (refreshStatus != 0) {
            server.enqueue(ScriptedReply::json(refreshStatus, refreshBody));
        }
        if (resendStatus != 0) {
            server.enqueue(ScriptedReply::json(resendStatus, "{\"email\":\"u@x.ru\"}"));
        }

        // What the callback was given, and how many requests the server had seen when it began and
        // when it ended. The counts start at -1, so a callback that never ran cannot pass for one
        // that ran at the right time.
        struct Seen {
            int calls = 0;
            QString access;
            QString refresh;
            std::optional<Json> user;
            qsizetype requestsBefore = -1;
            qsizetype requestsAfterWait = -1;
        } seen;
        ScriptedHttpServer *serverPtr = &server;
        auto onRefreshed = [&seen, serverPtr](QString access, QString refresh,
                                              std::optional<Json> user) -> QCoro::Task<> {
            ++seen.calls;
            seen.access = access;
            seen.refresh = refresh;
            seen.user = user;
            // Two requests are due by now: the one refused with 401 and the renewal.
            seen.requestsBefore = serverPtr->requestCount();
            // The client must wait for this before it sends again.
            co_await QCoro::sleepFor(50ms);
            // Still two if the client waits for the callback; a client that resent the request
            // meanwhile would have made it three during the 50 ms.
            seen.requestsAfterWait = serverPtr->requestCount();
        };

        ApiClient client(QStringLiteral("old-a"), refreshToken, onRefreshed, optionsFor(server));
        const qsizetype logStart = Logger::read().size();
        const auto result = runToEnd(client.get(QStringLiteral("/me")));
        QVERIFY(result.finished);
        QCOMPARE(kindOf(result.error), outcome);
        QCOMPARE(server.requestCount(), sends);
        // A renewal and the send after it are not repeats: they follow at once and use up none of
        // the four pauses.
        QVERIFY(m_pauses.empty());

        const auto &requests = server.requests();
        QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer old-a"));
        if (sends >= 2) {
            const ScriptedRequest &renew = requests.at(1);
            QCOMPARE(renew.method, QByteArray("POST"));
            QCOMPARE(renew.path, QByteArray("/auth/refresh"));
            // The renewal goes out without the access token that has just been refused; the
            // refresh token in the body stands for the session.
            QVERIFY(!renew.hasHeader("Authorization"));
            QCOMPARE(renew.header("Content-Type"), QByteArray("application/json"));
            // The refresh token is sent exactly as the client was given it. In the " old-r " row
            // the blanks are on the wire, although the token adopted afterwards is trimmed.
            QCOMPARE(renew.body, QByteArray("{\"refresh_token\":\"") + refreshToken.toUtf8() + "\"}");
            QVERIFY(logLinesSince(logStart).join(u'\n').contains(QStringLiteral("INFO  refreshing session...")));
            // The renewal is not logged as a request of its own.
            QCOMPARE(countContaining(logLinesSince(logStart), QStringLiteral("INFO  POST ")), 0);
        }
        if (refreshStatus == 401) {
            QCOMPARE(countContaining(logLinesSince(logStart), QStringLiteral("WARN  session refresh failed: HTTP 401")),
                     1);
        }
        // Whichever way the renewal fell through, be it a refusal, no usable token or a second
        // 401, the user gets the same text about the expired session under status 401.
        if (outcome == u"api") {
            const auto api = apiError(result.error);
            QCOMPARE(api->statusCode(), 401);
            QCOMPARE(api->message(), QStringLiteral("Сессия истекла. Войдите в аккаунт ещё раз."));
        }

        // Nothing was adopted in these rows, so the callback must have stayed silent and there is
        // no third request to look at.
        if (adoptedAccess.isEmpty()) {
            QCOMPARE(seen.calls, 0);
            return;
        }
        QCOMPARE(seen.calls, 1);
        QCOMPARE(seen.access, adoptedAccess);
        QCOMPARE(seen.refresh, adoptedRefresh);
        QCOMPARE(seen.requestsBefore, 2);
        QCOMPARE(seen.requestsAfterWait, 2);
        QCOMPARE(seen.user.has_value(), !userEmail.isEmpty());
        if (seen.user) {
            QCOMPARE(QString::fromStdString((*seen.user)["email"].get<std::string>()), userEmail);
        }
        // Every row that adopts a token expects three sends, so the third request exists, and it
        // must already carry the new token.
        QCOMPARE(requests.at(2).header("Authorization"), "Bearer " + adoptedAccess.toUtf8());
        // The client takes over the new pair as well, so later requests do not begin with the old
        // token again.
        QCOMPARE(client.accessToken(), std::optional<QString>(adoptedAccess));
        QCOMPARE(client.refreshToken(), std::optional<QString>(adoptedRefresh));
    }

    // The renewal's own exchange is not repeated, but its transport failure
    // counts as a failure of the request that needed it.
    void renewalTimeoutRepeatsTheRequest()
    {
        ScriptedHttpServer server;
        // Answers are handed out in the order of the requests: the first /me gets the 401, the
        // renewal hangs until the limit of 3 seconds, and the repeated /me gets the 200.
        server.enqueue({ScriptedReply::json(401, "{}"), ScriptedReply::withFault(ScriptedReply::Fault::Hang),
                        ScriptedReply::json(200, "{\"email\":\"u\"}")});
        ApiClient client(QStringLiteral("a"), QStringLiteral("r"), {}, optionsFor(server, 3s));
        const auto result = runToEnd(client.get(QStringLiteral("/me")));
        QVERIFY(result.ok());
        QCOMPARE(server.requestCount(), 3);
        // The third request is /me and not the renewal again, which shows that the whole request
        // was repeated after the one pause of 1000 ms.
        QCOMPARE(server.requests().at(2).path, QByteArray("/me"));
        QCOMPARE(pausesMs(), QList<int>{1000});
    }

    // The refresh endpoint is never renewed, whatever the caller asks.
    void refreshPathIsNeverRenewed()
    {
        ScriptedHttpServer server;
        server.enqueue(ScriptedReply::json(401, "{\"error\":\"invalid token\"}"));
        ApiClient client(QStringLiteral("a"), QStringLiteral("r"), {}, optionsFor(server));
        // The client has a refresh token and the last argument allows a renewal, so nothing but
        // the path holds it back. Otherwise the 401 would lead to a second request.
        const auto result = runToEnd(client.post(QStringLiteral("/auth/refresh"), Json::object(), true));
        QCOMPARE(kindOf(result.error), QStringLiteral("api"));
        QCOMPARE(server.requestCount(), 1);
    }

    // rawMessage is the text taken from the answer, as it goes to the log; message is what the
    // exception shows to the user after known texts and statuses were put into Russian.
    void errorBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("rawMessage");
        QTest::addColumn<QString>("message");

        // 12 + 200 + 14 = 226 characters, well over the 120 that are kept. The expected text is
        // therefore the opening tags, 108 times x, and three dots.
        const QByteArray html = "<html><body>" + QByteArray(200, 'x') + "</body></html>";
        const QString htmlCut = QString::fromLatin1(html.left(120)) + QStringLiteral("...");
        QTest::newRow("error text") << 400 << QByteArray("application/json")
                                    << QByteArray("{\"error\": \"invalid credentials\"}") << "invalid credentials"
                                    << "Неверный email или пароль.";
        // An error that is not a string is not used as the message; the body is quoted as it came,
        // with the blank after the colon.
        QTest::newRow("error is a number")
            << 418 << QByteArray("application/json") << QByteArray("{\"error\": 5}") << "{\"error\": 5}"
            << "{\"error\": 5}";
        QTest::newRow("HTML cut at 120") << 418 << QByteArray("text/html") << html << htmlCut << htmlCut;
        // The boundary itself: exactly 120 characters stay whole and get no dots.
        QTest::newRow("120 characters are not cut")
            << 418 << QByteArray("text/plain") << QByteArray(120, 'y') << QString(120, u'y') << QString(120, u'y');
        // A null error says nothing, so the status stands in for the text, and the user's message
        // is then chosen by the status.
        QTest::newRow("null error keeps the status")
            << 409 << QByteArray("application/json") << QByteArray("{\"error\": null}") << "HTTP 409"
            << "Действие сейчас недоступно из-за текущего состояния объекта.";
        QTest::newRow("empty 503") << 503 << QByteArray() << QByteArray() << "HTTP 503"
                                   << "Внутренняя ошибка сервера. Попробуйте позже или обратитесь в поддержку.";
        // Unlike 503 above, 418 has no user text of its own, so the raw "HTTP 418" is shown as it
        // is.
        QTest::newRow("empty 418") << 418 << QByteArray() << QByteArray() << "HTTP 418"
                                   << "HTTP 418";
        // A message that the server already wrote in Russian reaches the user unchanged.
        QTest::newRow("Russian message passes through")
            << 500 << QByteArray("application/json; charset=utf-8")
            << QStringLiteral("{\"error\":\"Проект архивирован\"}").toUtf8() << "Проект архивирован"
            << "Проект архивирован";
        QTest::newRow("JSON list body keeps the status")
            << 403 << QByteArray("application/json") << QByteArray("[1]") << "HTTP 403"
            << "Недостаточно прав для этого действия.";
    }

    void errorBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, rawMessage);
        QFETCH(QString, message);

        ScriptedHttpServer server;
        server.enqueue(ScriptedReply::raw(status, contentType, body));
        ApiClient client({}, {}, {}, optionsFor(server));
        const qsizetype logStart = Logger::read().size();
        // A POST to this path is not repeated, so the single scripted answer is enough even for
        // the row with a 503.
        const auto result = runToEnd(client.post(QStringLiteral("/projects"), Json::object()));
        const auto api = apiError(result.error);
        QVERIFY2(api.has_value(), qPrintable(errorText(result.error)));
        QCOMPARE(api->statusCode(), status);
        QCOMPARE(api->path(), QStringLiteral("/projects"));
        QCOMPARE(api->message(), message);
        QCOMPARE(api->toString(), QStringLiteral("[/projects] ") + message);
        const QStringList lines = logLinesSince(logStart);
        // The log keeps the server's own wording, cut if it is long, while the exception above
        // carries the text for the user.
        QCOMPARE(countContaining(lines, QStringLiteral("WARN  /projects -> %1 ").arg(status) + rawMessage), 1);
    }

    // json is the compact text of the value that the client returns. Rows that end in "decode"
    // leave it empty, as there is no value to compare.
    void successBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("json");

        // An answer with nothing in it, here or with blanks alone in the next row, reads as an
        // empty object, so callers need no case for a body that is not there.
        QTest::newRow("204 empty") << 204 << QByteArray() << QByteArray() << "ok"
                                   << "{}";
        QTest::newRow("blank body") << 200 << QByteArray("application/json") << QByteArray(" \n ") << "ok"
                                    << "{}";
        // A bare number or string is valid JSON but neither an object nor a list; it is dropped
        // and reads as an empty object.
        QTest::newRow("number") << 200 << QByteArray("application/json") << QByteArray("7") << "ok"
                                << "{}";
        QTest::newRow("text") << 200 << QByteArray("application/json") << QByteArray("\"hi\"") << "ok"
                              << "{}";
        QTest::newRow("list") << 200 << QByteArray("application/json") << QByteArray("[1,{\"a\":2}]") << "ok"
                              << "[1,{\"a\":2}]";
        // z comes before a in the body and must do so in the result: the parser may not sort the
        // members.
        QTest::newRow("object keeps member order")
            << 201 << QByteArray("application/json") << QByteArray("{\"z\":1,\"a\":[true,null]}") << "ok"
            << "{\"z\":1,\"a\":[true,null]}";
        // Byte E9 is é in Latin-1 but would be malformed here as UTF-8, so this passes only if the
        // named charset beats the default for JSON.
        QTest::newRow("latin-1 named") << 200 << QByteArray("application/json; charset=ISO-8859-1")
                                       << QByteArray("{\"n\":\"\xe9t\xe9\"}") << "ok"
                                       << "{\"n\":\"été\"}";
        QTest::newRow("quoted charset") << 200 << QByteArray("application/json; charset=\"latin1\"")
                                        << QByteArray("{\"n\":\"\xe9\"}") << "ok"
                                        << "{\"n\":\"é\"}";
        QTest::newRow("JSON defaults to UTF-8")
            << 200 << QByteArray("application/json") << QByteArray("{\"n\":\"\xc3\xa9\"}") << "ok"
            << "{\"n\":\"é\"}";
        // The same two bytes as in the row above, C3 A9. Read as Latin-1 they are two characters,
        // Ã and ©, instead of one é.
        QTest::newRow("other types default to Latin-1")
            << 200 << QByteArray("text/plain") << QByteArray("{\"n\":\"\xc3\xa9\"}") << "ok"
            << "{\"n\":\"Ã©\"}";
        QTest::newRow("no content type is Latin-1") << 200 << QByteArray() << QByteArray("{\"n\":\"\xe9\"}") << "ok"
                                                    << "{\"n\":\"é\"}";
        // FF and FE do not occur in valid UTF-8. The answer is refused instead of being filled up
        // with replacement characters.
        QTest::newRow("malformed UTF-8 in JSON")
            << 200 << QByteArray("application/json") << QByteArray("{\"n\":\"\xff\xfe\"}") << "decode"
            << "";
        // C3 opens a two-byte sequence, but a quote follows it. Naming UTF-8 makes the check just
        // as strict for a type that is not JSON.
        QTest::newRow("malformed named UTF-8")
            << 200 << QByteArray("text/plain; charset=utf-8") << QByteArray("{\"n\":\"\xc3\"}") << "decode"
            << "";
        QTest::newRow("not JSON") << 200 << QByteArray("application/json") << QByteArray("{oops") << "decode"
                                  << "";
        // The body is decoded before the status is turned into an error, so a 500 with unreadable
        // text ends as a decode error and not as an ApiException.
        QTest::newRow("malformed bytes in an error answer")
            << 500 << QByteArray("text/html; charset=utf-8") << QByteArray("\xff oops") << "decode"
            << "";
    }

    void successBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(QString, json);

        ScriptedHttpServer server;
        server.enqueue(ScriptedReply::raw(status, contentType, body));
        ApiClient client({}, {}, {}, optionsFor(server));
        const auto result = runToEnd(client.get(QStringLiteral("/usage")));
        QVERIFY(result.finished);
        QCOMPARE(kindOf(result.error), outcome);
        // An answer that cannot be read is final: a GET is repeated after transport failures and
        // certain statuses, but not after a decode error.
        QCOMPARE(server.requestCount(), 1);
        if (result.ok()) {
            QCOMPARE(QString::fromStdString(result.value->dump()), json);
        }
    }

    // A compressed answer is longer on the wire than once unpacked: its stated
    // length is the wire's, and the unpacked body is read whole.
    void compressedAnswerIsReadWhole()
    {
        const QByteArray plain("{\"ok\":true}");
        // qCompress gives a zlib stream behind a 4-byte length: the stream is "deflate".
        ScriptedReply reply = ScriptedReply::raw(200, "application/json", qCompress(plain).mid(4));
        // A precondition of the test: 11 bytes are too few to gain from packing, and zlib adds its
        // header and checksum. Were the packed form shorter, a client that trusts the stated
        // length would not be put to the test.
        QVERIFY(reply.body.size() > plain.size());
        // Tells the client that the body is packed; without it the zlib bytes would be taken for
        // the JSON text itself.
        reply.headers.insert("Content-Encoding", "deflate");
        ScriptedHttpServer server;
        server.enqueue(reply);
        ApiClient client({}, {}, {}, optionsFor(server));
        const auto result = runToEnd(client.get(QStringLiteral("/usage")));
        QVERIFY(result.finished);
        QCOMPARE(kindOf(result.error), QStringLiteral("ok"));
        QCOMPARE(QString::fromStdString(result.value->dump()), QStringLiteral("{\"ok\":true}"));
    }

    // Every read that needs an object fails on a list, as a record that
    // cannot be read.
    void objectReadsRejectLists()
    {
        ScriptedHttpServer server;
        // The fallback answers every request for which nothing is queued, so all five calls get
        // the same list.
        server.setFallback(ScriptedReply::json(200, "[1]"));
        ApiClient client({}, {}, {}, optionsFor(server));
        QCOMPARE(kindOf(runToEnd(client.post(QStringLiteral("/projects"), Json::object())).error),
                 QStringLiteral("record"));
        QCOMPARE(kindOf(runToEnd(client.patch(QStringLiteral("/x"), Json::object())).error), QStringLiteral("record"));
        QCOMPARE(kindOf(runToEnd(client.me()).error), QStringLiteral("record"));
        QCOMPARE(kindOf(runToEnd(client.getUsage()).error), QStringLiteral("record"));
        QCOMPARE(kindOf(runToEnd(client.getTask(QStringLiteral("t1"))).error), QStringLiteral("record"));
        // One request for each call: a record that cannot be read is not asked for again.
        QCOMPARE(server.requestCount(), 5);
    }

    // The limit covers the whole exchange: a body that keeps trickling in
    // never stays idle long, yet fails once the limit is over.
    void timeLimit_data()
    {
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("tickMs");
        QTest::addColumn<QString>("outcome");
        // 34 body bytes at 100 ms each take over 3 s: a timeout well before
        // that shows the limit cut the exchange, however busy the machine.
        QTest::newRow("slower than the limit") << 400 << 100 << "timeout";
        // At 25 ms a byte the body takes about a second, far inside the 10 second limit, so a slow
        // machine does not turn this row into a timeout.
        QTest::newRow("within the limit") << 10000 << 25 << "ok";
    }

    void timeLimit()
    {
        QFETCH(int, limitMs);
        QFETCH(int, tickMs);
        QFETCH(QString, outcome);

        ScriptedHttpServer server;
        server.enqueue(ScriptedReply::withFault(ScriptedReply::Fault::Slow, tickMs));
        ApiClient client({}, {}, {}, optionsFor(server, std::chrono::milliseconds(limitMs)));
        QElapsedTimer clock;
        clock.start();
        // A POST, because it is not repeated: a GET would answer the timeout with further tries,
        // and the time measured below would no longer be that of one exchange.
        const auto result = runToEnd(client.post(QStringLiteral("/projects"), Json::object()));
        QVERIFY(result.finished);
        QCOMPARE(kindOf(result.error), outcome);
        if (outcome == u"timeout") {
            // The upper bound lies below the time that the whole body needs, so passing it shows
            // that the client did not wait for the end.
            QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
            // Callers sort failures with this function, and running out of time has to count as a
            // lost connection does, not as a refusal by the server.
            QVERIFY(isTransientConnectivityError(result.error));
        } else {
            QCOMPARE(QString::fromStdString((*result.value)["slow"].get<std::string>()),
                     QStringLiteral("body that arrives a byte at a time"));
        }
    }

    void refusedConnection()
    {
        quint16 port = 0;
        {
            // Listening on port 0 lets the system pick a free port. The inner block closes the
            // listener again, which leaves a port number at which connections are refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        // Lends its address to optionsFor and nothing more; the next lines put the closed port in
        // its place.
        ScriptedHttpServer placeholder;
        ApiClientOptions options = optionsFor(placeholder);
        options.baseUrl = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port);
        ApiClient client({}, {}, {}, options);

        const auto posted = runToEnd(client.post(QStringLiteral("/projects"), Json::object()));
        QCOMPARE(kindOf(posted.error), QStringLiteral("connection"));
        QVERIFY(isTransientConnectivityError(posted.error));
        // Checked between the two calls, because m_pauses is not emptied within a test and the GET
        // below fills it.
        QVERIFY(m_pauses.empty());

        const auto read = runToEnd(client.get(QStringLiteral("/me")));
        QCOMPARE(kindOf(read.error), QStringLiteral("connection"));
        // A refused connection uses up the full series for a GET, whereas the POST above gave up
        // after its first try.
        QCOMPARE(pausesMs(), (QList<int>{1000, 2000, 5000, 8000}));
    }

    void headersAndRequestLine_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("authorization");
        // A token with something in it is sent as given: its leading blank follows the one after
        // Bearer, hence two blanks in the expected header.
        QTest::newRow("token") << " tok-1" << QByteArray("Bearer  tok-1");
        // Blanks alone count as no token, and the request goes out without the header rather than
        // with an empty one.
        QTest::newRow("blank token counts as none") << " \t " << QByteArray();
        QTest::newRow("no token") << "" << QByteArray();
    }

    void headersAndRequestLine()
    {
        QFETCH(QString, token);
        QFETCH(QByteArray, authorization);

        ScriptedHttpServer server;
        server.enqueue(ScriptedReply::json(200, "{}"));
        ApiClient client(token, {}, {}, optionsFor(server));
        const qsizetype logStart = Logger::read().size();
        QVERIFY(runToEnd(client.me()).ok());
        const ScriptedRequest &request = server.requests().at(0);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), authorization);
        const QStringList lines = logLinesSince(logStart);
        const QString requestLine = QStringLiteral("INFO  GET ") + server.baseUrl() + QStringLiteral("/me");
        QCOMPARE(countContaining(lines, requestLine + QStringLiteral(" (auth)")), authorization.isEmpty() ? 0 : 1);
        // This text is also the beginning of the line with " (auth)", so the count is one with and
        // without a token: the request is logged once, in one of the two forms.
        QCOMPARE(countContaining(lines, requestLine), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("INFO  /me -> 200")), 1);
    }

    // One row per endpoint method, with special inputs where the method trims, drops or fills in
    // something. Bodies are written out byte for byte, so the order of the members is part of what
    // is expected.
    void endpointRequests_data()
    {
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");

        // Wraps the literals in QByteArray, because Qt Test stores a bare literal as a QString,
        // which does not match these columns.
        const auto row = [](const char *name, const QString &refresh, Call call, const char *method, const char *path,
                            const QByteArray &body) {
            QTest::newRow(name) << refresh << call << QByteArray(method) << QByteArray(path) << body;
        };

        row(
            "login", {},
            [](ApiClient &c) -> QCoro::Task<> {
                co_await c.login(QStringLiteral("пользователь@x.ru"), QStringLiteral("p\"w"));
            },
            "POST", "/auth/login",
            QStringLiteral("{\"email\":\"пользователь@x.ru\",\"password\":\"p\\\"w\"}").toUtf8());
        row(
            "register", {},
            [](ApiClient &c) -> QCoro::Task<> {
                co_await c.registerAccount(QStringLiteral("a@b.c"), QStringLiteral("pw"));
            },
            "POST", "/auth/register", "{\"email\":\"a@b.c\",\"password\":\"pw\"}");
        row(
            "forgotPassword", {},
            [](ApiClient &c) -> QCoro::Task<> { co_await c.forgotPassword(QStringLiteral("a@b.c")); }, "POST",
            "/auth/forgot-password", "{\"email\":\"a@b.c\"}");
        // A value passed in wins over the client's own token and is sent with its blanks.
        row(
            "refreshAuthToken with a value", QStringLiteral("own"),
            [](ApiClient &c) -> QCoro::Task<> { co_await c.refreshAuthToken(QStringLiteral(" r1 ")); }, "POST",
            "/auth/refresh", "{\"refresh_token\":\" r1 \"}");
        row(
            "refreshAuthToken with the client's token", QStringLiteral("own-r"),
            [](ApiClient &c) -> QCoro::Task<> { co_await c.refreshAuthToken(); }, "POST", "/auth/refresh",
            "{\"refresh_token\":\"own-r\"}");
        row(
            "refreshAuthToken without any token", {},
            [](ApiClient &c) -> QCoro::Task<> { co_await c.refreshAuthToken(); }, "POST", "/auth/refresh", "{}");
        // A blank value is not the same as no value: the client's "own-r" does not step in, and
        // the body stays empty.
        row(
            "refreshAuthToken with a blank value", QStringLiteral("own-r"),
            [](ApiClient &c) -> QCoro::Task<> { co_await c.refreshAuthToken(QStringLiteral("  ")); }, "POST",
            "/auth/refresh", "{}");
        row("me", {}, [](ApiClient &c) -> QCoro::Task<> { co_await c.me(); }, "GET", "/me", {});
        row("getUsage", {}, [](ApiClient &c) -> QCoro::Task<> { co_await c.getUsage(); }, "GET", "/usage", {});
        // The caller gives a title and a description, sent untrimmed; the method adds the type
        // itself.
        row(
            "createProject", {},
            [](ApiClient &c) -> QCoro::Task<> {
                co_await c.createProject(QStringLiteral("Сайт"), QStringLiteral(" d "));
            },
            "POST", "/projects",
            QStringLiteral("{\"title\":\"Сайт\",\"description\":\" d \",\"type\":\"local_windows_app\"}").toUtf8());
        row("deleteProject", {}, [](ApiClient &c) -> QCoro::Task<> { co_await c.deleteProject(QStringLiteral("p1")); },
            "DELETE", "/projects/p1", {});
        row("listTasks", {}, [](ApiClient &c) -> QCoro::Task<> { co_await c.listTasks(QStringLiteral("p1")); }, "GET",
            "/projects/p1/tasks", {});
        // No mode is passed, so "chat" is the default. The line break in the description is
        // escaped as \n.
        row(
            "createTask", {},
            [](ApiClient &c) -> QCoro::Task<> {
                co_await c.createTask(QStringLiteral("p1"), QStringLiteral("T"), QStringLiteral("line\nnext"));
            },
            "POST", "/projects/p1/tasks", "{\"title\":\"T\",\"description\":\"line\\nnext\",\"task_mode\":\"chat\"}");
        row("deleteTask", {}, [](ApiClient &c) -> QCoro::Task<> { co_await c.deleteTask(QStringLiteral("t1")); },
            "DELETE", "/tasks/t1", {});
        row("getTask", {}, [](ApiClient &c) -> QCoro::Task<> { co_await c.getTask(QStringLiteral("t1")); }, "GET",
            "/tasks/t1", {});
        row("listTaskMessages", {},
            [](ApiClient &c) -> QCoro::Task<> { co_await c.listTaskMessages(QStringLiteral("t1")); }, "GET",
            "/tasks/t1/messages", {});
        row("listTaskSubtasks", {},
            [](ApiClient &c) -> QCoro::Task<> { co_await c.listTaskSubtasks(QStringLiteral("t1")); }, "GET",
            "/tasks/t1/subtasks", {});
        row("listRunEvents", {},
            [](ApiClient &c) -> QCoro::Task<> { co_await c.listRunEvents(QStringLiteral("p1"), QStringLiteral("r1")); },
            "GET", "/projects/p1/agent-runs/r1/events", {});
        row("getTaskPrompts", {}, [](ApiClient &c) -> QCoro::Task<> { co_await c.getTaskPrompts(); }, "GET",
            "/task-prompts", {});
        // With nothing to say, the POST still sends an empty object and not an empty body.
        row(
            "approveTaskPlanLocal", {},
            [](ApiClient &c) -> QCoro::Task<> { co_await c.approveTaskPlanLocal(QStringLiteral("t1")); }, "POST",
            "/tasks/t1/plan/approve-local", "{}");
        row("listMcpMarketplace", {}, [](ApiClient &c) -> QCoro::Task<> { co_await c.listMcpMarketplace(); }, "GET",
            "/mcp/marketplace", {});
        // The ids, the mode, the title and the task message lose their outer blanks, while the
        // prompt keeps them. The budget of "3.00" and the 24 turns are added by the method, as the
        // request sets neither.
        row(
            "createLocalRun with every member", {},
            [](ApiClient &c) -> QCoro::Task<> {
                const LocalRunRequest request{.desktopAgentId = QStringLiteral(" a1 "),
                                              .projectId = QStringLiteral("p1"),
                                              .prompt = QStringLiteral(" do it "),
                                              .reserveAmountRub = 15000,
                                              .taskId = QStringLiteral(" t1 "),
                                              .taskRunMode = QStringLiteral(" chat "),
                                              .title = QStringLiteral(" T "),
                                              .workspacePath = QStringLiteral("C:\\work"),
                                              .taskMessage = QStringLiteral(" m ")};
                co_await c.createLocalRun(request);
            },
            "POST", "/projects/p1/local-runs",
            "{\"prompt\":\" do it "
            "\",\"workspace_path\":\"C:\\\\work\",\"reserve_amount_rub\":15000,\"max_budget_usd\":\"3.00\","
            "\"max_turns\":24,\"title\":\"T\",\"task_id\":\"t1\",\"task_message\":\"m\",\"task_run_mode\":\"chat\","
            "\"desktop_agent_id\":\"a1\"}");
        // Optional texts that are blank or unset leave no member behind. A reserve of 0 is a real
        // value and is still sent.
        row(
            "createLocalRun with blanks left out", {},
            [](ApiClient &c) -> QCoro::Task<> {
                const LocalRunRequest request{.desktopAgentId = QStringLiteral("  "),
                                              .projectId = QStringLiteral("p1"),
                                              .prompt = QStringLiteral("p"),
                                              .reserveAmountRub = 0,
                                              .taskId = QStringLiteral(" "),
                                              .taskRunMode = QString(),
                                              .title = QStringLiteral("   "),
                                              .workspacePath = QStringLiteral("/w"),
                                              .taskMessage = std::nullopt};
                co_await c.createLocalRun(request);
            },
            "POST", "/projects/p1/local-runs",
            "{\"prompt\":\"p\",\"workspace_path\":\"/"
            "w\",\"reserve_amount_rub\":0,\"max_budget_usd\":\"3.00\",\"max_turns\":24}");
        // A null inside the payload is passed on as null: the payload is the caller's and is not
        // cleaned like the optional members of a run.
        row(
            "addLocalRunEvent", {},
            [](ApiClient &c) -> QCoro::Task<> {
                Json payload = Json::object();
                payload["kind"] = "running";
                payload["title"] = "Запуск";
                payload["detail"] = nullptr;
                payload["created_at"] = "2024-05-01T10:00:00.000";
                co_await c.addLocalRunEvent(QStringLiteral("p1"), QStringLiteral("r1"),
                                            QStringLiteral("desktop_orvane_start"), payload, QStringLiteral("Запуск"));
            },
            "POST", "/projects/p1/local-runs/r1/events",
            QStringLiteral(
                "{\"event_type\":\"desktop_orvane_start\",\"payload\":{\"kind\":\"running\",\"title\":\"Запуск\","
                "\"detail\":null,\"created_at\":\"2024-05-01T10:00:00.000\"},\"summary\":\"Запуск\"}")
                .toUtf8());
        // An error with text in it keeps its blanks. token_usage is sent as an empty object
        // although the caller gave none.
        row(
            "completeLocalRun with an error", {},
            [](ApiClient &c) -> QCoro::Task<> {
                Json output = Json::object();
                output["answer"] = "a";
                co_await c.completeLocalRun(QStringLiteral("p1"), QStringLiteral("r1"), QStringLiteral("failed"),
                                            QStringLiteral("s"), output, QStringLiteral(" boom "));
            },
            "PATCH", "/projects/p1/local-runs/r1",
            "{\"status\":\"failed\",\"summary\":\"s\",\"output\":{\"answer\":\"a\"},\"token_usage\":{},\"error_"
            "message\":\" boom \"}");
        // A blank error leaves error_message out altogether, so a completed run does not carry an
        // empty error.
        row(
            "completeLocalRun with a blank error", {},
            [](ApiClient &c) -> QCoro::Task<> {
                co_await c.completeLocalRun(QStringLiteral("p1"), QStringLiteral("r1"), QStringLiteral("completed"),
                                            QStringLiteral("s"), Json::object(), QStringLiteral("  "));
            },
            "PATCH", "/projects/p1/local-runs/r1",
            "{\"status\":\"completed\",\"summary\":\"s\",\"output\":{},\"token_usage\":{}}");
        // The id is sent trimmed; kind and version come from the method and not from the caller.
        row(
            "registerDesktopAgent with an id", {},
            [](ApiClient &c) -> QCoro::Task<> {
                Json metadata = Json::object();
                metadata["platform"] = "linux";
                metadata["projects"] = Json::array({"p1"});
                co_await c.registerDesktopAgent(QStringLiteral(" ag1 "), QStringLiteral("PC"), metadata);
            },
            "POST", "/desktop/agents/register",
            "{\"id\":\"ag1\",\"name\":\"PC\",\"kind\":\"desktop\",\"version\":\"1.0.0\",\"metadata\":{\"platform\":"
            "\"linux\",\"projects\":[\"p1\"]}}");
        row(
            "registerDesktopAgent with a blank id", {},
            [](ApiClient &c) -> QCoro::Task<> {
                co_await c.registerDesktopAgent(QStringLiteral("  "), QStringLiteral("PC"), Json::object());
            },
            "POST", "/desktop/agents/register",
            "{\"name\":\"PC\",\"kind\":\"desktop\",\"version\":\"1.0.0\",\"metadata\":{}}");
        // Ids are trimmed before they are compared: " p1 ", an empty one, "p1" and "p2" come down
        // to p1 and p2, in the order in which they first appear.
        row(
            "claimDesktopLocalRun", {},
            [](ApiClient &c) -> QCoro::Task<> {
                const QStringList ids{QStringLiteral(" p1 "), QString(), QStringLiteral("p1"), QStringLiteral("p2")};
                co_await c.claimDesktopLocalRun(ids, QStringLiteral(" ag "));
            },
            "POST", "/desktop/local-runs/claim", "{\"project_ids\":[\"p1\",\"p2\"],\"agent_id\":\"ag\"}");
        row(
            "claimDesktopLocalRun without an agent", {},
            [](ApiClient &c) -> QCoro::Task<> {
                const QStringList ids{QStringLiteral("p1")};
                co_await c.claimDesktopLocalRun(ids, std::nullopt);
            },
            "POST", "/desktop/local-runs/claim", "{\"project_ids\":[\"p1\"]}");
    }

    void endpointRequests()
    {
        QFETCH(QString, refreshToken);
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);

        ScriptedHttpServer server;
        // An empty object satisfies every method in the table, the ones that read lists included,
        // so a single answer serves all rows.
        server.setFallback(ScriptedReply::json(200, "{}"));
        ApiClient client(QStringLiteral("tok"), refreshToken, {}, optionsFor(server));
        const auto result = runToEnd(call(client));
        QVERIFY(result.finished);
        QVERIFY2(!result.error, qPrintable(errorText(result.error)));
        QCOMPARE(server.requestCount(), 1);
        const ScriptedRequest &request = server.requests().at(0);
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, path);
        // Compares the raw bytes, so a changed member order or an added blank fails here even if
        // the JSON means the same.
        QCOMPARE(request.body, body);
    }

    // What the endpoint methods make of the server's answers, with one client for the whole
    // sequence. Each answer is queued just before the call that consumes it; an extra request in
    // between would shift all the later ones.
    void answerReading()
    {
        ScriptedHttpServer server;
        ApiClient client(QStringLiteral("tok"), {}, {}, optionsFor(server));

        // Wallets come as a list, of which the first entry counts: the balance is 12345 and not 1.
        server.enqueue(ScriptedReply::json(200, "[{\"id\":\"w\",\"balance_rub\":12345},{\"balance_rub\":1}]"));
        const auto wallet = runToEnd(client.getWallet());
        QVERIFY(wallet.ok());
        QCOMPARE(wallet.value->balanceRub, 12345);

        // An empty list and an object in place of the list both mean that there is no wallet. The
        // 404 is made by the client itself, since the server answered 200.
        for (const QByteArray &missing : {QByteArray("[]"), QByteArray("{\"balance_rub\":5}")}) {
            server.enqueue(ScriptedReply::json(200, missing));
            const auto none = runToEnd(client.getWallet());
            const auto api = apiError(none.error);
            QVERIFY(api.has_value());
            QCOMPARE(api->message(), QStringLiteral("Wallet not found"));
            QCOMPARE(api->statusCode(), 404);
            QCOMPARE(api->path(), QStringLiteral("/wallet"));
        }

        // An object where a list of tasks is due reads as no tasks, not as a failure.
        server.enqueue(ScriptedReply::json(200, "{\"id\":\"t1\"}"));
        const auto noTasks = runToEnd(client.listTasks(QStringLiteral("p1")));
        QVERIFY(noTasks.ok());
        QVERIFY(noTasks.value->isEmpty());

        // The first task checks that a staged one is not taken for a chat, the second that a task
        // without a status is given "discussion".
        server.enqueue(ScriptedReply::json(200, "[{\"id\":\"t1\",\"task_mode\":\"staged\"},{\"id\":\"t2\"}]"));
        const auto tasks = runToEnd(client.listTasks(QStringLiteral("p1")));
        QVERIFY(tasks.ok());
        QCOMPARE(tasks.value->size(), 2);
        QCOMPARE(tasks.value->at(0).id, QStringLiteral("t1"));
        QVERIFY(!tasks.value->at(0).isChatMode());
        QCOMPARE(tasks.value->at(1).status, QStringLiteral("discussion"));

        // One entry that is not an object makes the whole list of messages fail; a conversation
        // with a silent gap is not returned.
        server.enqueue(ScriptedReply::json(200, "[{\"id\":\"m1\",\"content\":\"hi\"},\"stray\"]"));
        QCOMPARE(kindOf(runToEnd(client.listTaskMessages(QStringLiteral("t1"))).error), QStringLiteral("record"));

        // Values that are not strings are turned into their JSON text, 1 into "1" and true into
        // "true".
        server.enqueue(ScriptedReply::json(200, "{\"a\":1,\"b\":\"x\",\"c\":true}"));
        const auto prompts = runToEnd(client.getTaskPrompts());
        QVERIFY(prompts.ok());
        const QMap<QString, QString> expectedPrompts{{QStringLiteral("a"), QStringLiteral("1")},
                                                     {QStringLiteral("b"), QStringLiteral("x")},
                                                     {QStringLiteral("c"), QStringLiteral("true")}};
        QCOMPARE(*prompts.value, expectedPrompts);

        server.enqueue(ScriptedReply::json(200, "[1]"));
        const auto noPrompts = runToEnd(client.getTaskPrompts());
        QVERIFY(noPrompts.ok());
        QVERIFY(noPrompts.value->isEmpty());

        server.enqueue(ScriptedReply::json(200, "{\"servers\":[]}"));
        const auto noMarket = runToEnd(client.listMcpMarketplace());
        QVERIFY(noMarket.ok());
        QVERIFY(noMarket.value->isEmpty());

        // The stray 7 among the tools is left out and the server entry survives with one tool,
        // unlike the strict reading of messages above.
        server.enqueue(ScriptedReply::json(
            200,
            "[{\"id\":\"gh\",\"name\":\"GitHub\",\"url\":\"https://mcp/gh\",\"tools\":[{\"name\":\"search\"},7]}]"));
        const auto market = runToEnd(client.listMcpMarketplace());
        QVERIFY(market.ok());
        QCOMPARE(market.value->size(), 1);
        QCOMPARE(market.value->at(0).tools.size(), 1);

        // The server's codex_model is what ends up in the field `model`.
        server.enqueue(ScriptedReply::json(
            200,
            "{\"run_id\":\"r1\",\"proxy_token\":\"pt\",\"proxy_base_url\":\"http://proxy\",\"codex_model\":\"m2\"}"));
        const auto credentials = runToEnd(client.createLocalRun({.projectId = QStringLiteral("p1")}));
        QVERIFY(credentials.ok());
        QCOMPARE(credentials.value->runId, QStringLiteral("r1"));
        QCOMPARE(credentials.value->model, QStringLiteral("m2"));

        // The claimed run sits under "run" and holds the job and its credentials side by side. It
        // names no mode here, which gives "message".
        server.enqueue(ScriptedReply::json(200,
                                           "{\"run\":{\"project_id\":\"p1\",\"prompt\":\"go\",\"task_id\":\"t1\",\"run_"
                                           "id\":\"r9\",\"proxy_token\":\"pt\"}}"));
        const auto claim = runToEnd(client.claimDesktopLocalRun({QStringLiteral("p1")}, std::nullopt));
        QVERIFY(claim.ok());
        QVERIFY(claim.value->has_value());
        QCOMPARE((*claim.value)->prompt, QStringLiteral("go"));
        QCOMPARE((*claim.value)->taskRunMode, QStringLiteral("message"));
        QCOMPARE((*claim.value)->credentials.runId, QStringLiteral("r9"));

        // A null run means that nothing is waiting: a normal answer and an empty optional, not an
        // error.
        server.enqueue(ScriptedReply::json(200, "{\"run\":null}"));
        const auto noClaim = runToEnd(client.claimDesktopLocalRun({QStringLiteral("p1")}, std::nullopt));
        QVERIFY(noClaim.ok());
        QVERIFY(!noClaim.value->has_value());

        // With blank ids alone there is no project to ask for, so the call must come back empty
        // without a request; the count taken here shows that.
        const qsizetype before = server.requestCount();
        const auto nothingToAsk =
            runToEnd(client.claimDesktopLocalRun({QStringLiteral("  "), QString()}, QStringLiteral("ag")));
        QVERIFY(nothingToAsk.ok());
        QVERIFY(!nothingToAsk.value->has_value());
        QCOMPARE(server.requestCount(), before);
    }

    // A client dropped while its request waits must not bring the program
    // down; the request ends with a connection failure.
    void clientDroppedMidRequest()
    {
        ScriptedHttpServer server;
        server.enqueue(ScriptedReply::withFault(ScriptedReply::Fault::Hang));
        // Created with new so that the test can delete it at a chosen moment. The limit of 10
        // seconds is longer than the 5 second wait below, so the request cannot end in time by
        // running out of it.
        auto *client = new ApiClient({}, {}, {}, optionsFor(server, 10s));
        Pending state;
        auto task = getMe(client, &state);
        // Deleting the client before the request has reached the server would test another case,
        // so the test waits for its arrival.
        QTRY_COMPARE(server.requestCount(), 1);
        delete client;
        QTRY_VERIFY_WITH_TIMEOUT(state.finished, 5000);
        // "connection" and not "timeout": the request was ended by the deletion. A GET would
        // normally be repeated after such a failure, but here no pause may follow.
        QCOMPARE(kindOf(state.error), QStringLiteral("connection"));
        QVERIFY(m_pauses.empty());
    }

    // A client deleted while a request of its own waits in a repeat pause, in
    // its renewal exchange or in the renewal callback: the request ends with a
    // connection failure and sends nothing more, and the pause or callback
    // still running keeps what it captured (the client's copy is gone).
    void clientDroppedWhileWaiting_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("waitsIn"); // "pause", "callback" or "exchange"
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("sends");
        QTest::newRow("pause after a 503") << QStringList{"503"} << "pause" << 10000 << 1;
        // The hang ends by the short limit whatever the load: a timeout is certain.
        QTest::newRow("pause after a timeout") << QStringList{"hang"} << "pause" << 500 << 1;
        // The 401 starts a renewal, which then hangs: the client goes while its second request is
        // open. No gate is involved.
        QTest::newRow("renewal exchange") << QStringList{"401", "hang"} << "exchange" << 10000 << 2;
        QTest::newRow("renewal callback") << QStringList{"401", "renewed"} << "callback" << 10000 << 2;
    }

    void clientDroppedWhileWaiting()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, waitsIn);
        QFETCH(int, limitMs);
        QFETCH(int, sends);

        ScriptedHttpServer server;
        for (const QString &word : script) {
            // "renewed" is known here alone: it is the answer that makes a renewal succeed, which
            // leads into the callback.
            server.enqueue(word == u"renewed" ? ScriptedReply::json(200, "{\"access_token\":\"new-a\"}") : step(word));
        }
        // Any further request would be answered at once and so counted, which lets the count at
        // the end prove that none was sent.
        server.setFallback(ScriptedReply::json(200, "{}"));

        // The pause or the callback waits until the gate is released. The
        // marker lives as long as the function that captured it.
        struct Gate {
            QTimer release;
            // Raised when the pause or the callback has begun, which tells the test that the
            // request is waiting at the intended spot.
            int entered = 0;
        } gate;
        gate.release.setSingleShot(true);
        // Stands for what a caller's function may capture. The weak pointer shows whether that is
        // still alive without keeping it alive.
        auto marker = std::make_shared<int>(0);
        const std::weak_ptr<int> watched = marker;

        ApiClientOptions options = optionsFor(server, std::chrono::milliseconds(limitMs));
        ApiClient::SessionRefreshed onRefreshed;
        // In the "exchange" row neither function is replaced: the recording pause of optionsFor
        // stays and there is no callback.
        if (waitsIn == u"pause") {
            options.pause = [&gate, marker](std::chrono::milliseconds) -> QCoro::Task<> {
                (void)marker;
                ++gate.entered;
                co_await qCoro(&gate.release, &QTimer::timeout);
            };
        } else if (waitsIn == u"callback") {
            onRefreshed = [&gate, marker](QString, QString, std::optional<Json>) -> QCoro::Task<> {
                (void)marker;
                ++gate.entered;
                co_await qCoro(&gate.release, &QTimer::timeout);
            };
        }
        // From here on the marker is held by the captured copies alone, so the weak pointer
        // follows the life of the function.
        marker.reset();
        // Both are moved rather than copied: a copy left in the test would hold the marker too,
        // and the check after the deletion would prove nothing.
        auto *client =
            new ApiClient(QStringLiteral("old-a"), QStringLiteral("old-r"), std::move(onRefreshed), std::move(options));
        Pending state;
        auto task = getMe(client, &state);

        if (waitsIn == u"exchange") {
            QTRY_COMPARE(server.requestCount(), qsizetype(sends));
            delete client;
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(gate.entered, 1, 10000);
            delete client;
            // The request cannot have ended yet, as the function it waits for is held by the gate.
            // What that function captured must have survived the client.
            QVERIFY(!state.finished);
            QVERIFY2(!watched.expired(), "the function still running was freed with the client");
            // A timer of 0 ms fires on the next turn of the event loop and lets the held function
            // run to its end.
            gate.release.start(0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(state.finished, 10000);
        QCOMPARE(kindOf(state.error), QStringLiteral("connection"));
        QCOMPARE(server.requestCount(), qsizetype(sends));
        // Waits, because the function may be released a moment after the request has ended. In the
        // "exchange" row nothing captured the marker, so it has been gone since the reset.
        QTRY_VERIFY(watched.expired());
    }

    // Every client goes through one long-lived manager, the program's shared
    // one unless it is handed another; only the tokens stay per client.
    void clientsShareOneManager()
    {
        ScriptedHttpServer server;
        server.setFallback(ScriptedReply::json(200, "{}"));
        ApiClient first(QStringLiteral("tok-1"), {}, {}, optionsFor(server));
        ApiClient second(QStringLiteral("tok-2"), {}, {}, optionsFor(server));
        QVERIFY(first.network() != nullptr);
        QCOMPARE(first.network(), ApiClient::sharedNetwork());
        QCOMPARE(second.network(), first.network());

        // Declared before the clients that use it, so it is destroyed after them.
        QNetworkAccessManager windowNetwork;
        QSignalSpy windowFinished(&windowNetwork, &QNetworkAccessManager::finished);
        // Each manager reports its finished replies, so the two spies show which of them carried a
        // request.
        QSignalSpy sharedFinished(ApiClient::sharedNetwork(), &QNetworkAccessManager::finished);
        ApiClientOptions handed = optionsFor(server);
        handed.network = &windowNetwork;
        ApiClient third(QStringLiteral("tok-3"), {}, {}, handed);
        ApiClient fourth(QStringLiteral("tok-4"), {}, {}, handed);
        QCOMPARE(third.network(), &windowNetwork);
        QVERIFY(runToEnd(third.me()).ok());
        QVERIFY(runToEnd(fourth.me()).ok());
        // Both requests of the clients with a manager of their own went through it, and none
        // slipped over to the shared one.
        QCOMPARE(windowFinished.size(), 2);
        QCOMPARE(sharedFinished.size(), 0);

        QVERIFY(runToEnd(first.me()).ok());
        QVERIFY(runToEnd(second.me()).ok());
        QCOMPARE(sharedFinished.size(), 2);
        QStringList authorizations;
        for (const ScriptedRequest &request : server.requests()) {
            authorizations << QString::fromLatin1(request.header("Authorization"));
        }
        // The order is that of the sends, third and fourth client first. Each request carries its
        // own client's token although two clients at a time share a manager.
        QCOMPARE(authorizations,
                 (QStringList{QStringLiteral("Bearer tok-3"), QStringLiteral("Bearer tok-4"),
                              QStringLiteral("Bearer tok-1"), QStringLiteral("Bearer tok-2")}));
    }

    // A client dropped while its request and another client's wait on the same
    // manager ends only its own request.
    void droppedClientAbortsOnlyItsOwnRequests()
    {
        ScriptedHttpServer server;
        // Answers go out in the order of the requests, so the client to be dropped has to send
        // first; hence the wait for its request before the second one starts.
        server.enqueue(ScriptedReply::withFault(ScriptedReply::Fault::Hang));
        // The other answer trickles in, so it is still on its way when the first client goes.
        server.enqueue(ScriptedReply::withFault(ScriptedReply::Fault::Slow, 10));
        auto *dropped = new ApiClient({}, {}, {}, optionsFor(server, 10s));
        ApiClient kept({}, {}, {}, optionsFor(server, 10s));
        QCOMPARE(dropped->network(), kept.network());
        struct State {
            bool finished = false;
            std::exception_ptr error;
            Json answer;
        };
        // Both states are declared before the tasks that write to them through pointers, so they
        // outlive the tasks.
        State droppedState;
        State keptState;
        // Takes what it needs as parameters and captures nothing: a coroutine keeps its parameters
        // in its own frame, whereas captures stay in the lambda object.
        auto fetch = [](ApiClient *api, State *out) -> QCoro::Task<> {
            try {
                out->answer = co_await api->get(QStringLiteral("/me"));
            } catch (...) {
                out->error = std::current_exception();
            }
            out->finished = true;
        };
        auto droppedTask = fetch(dropped, &droppedState);
        QTRY_COMPARE(server.requestCount(), 1);
        auto keptTask = fetch(&kept, &keptState);
        QTRY_COMPARE(server.requestCount(), 2);

        delete dropped;
        QTRY_VERIFY_WITH_TIMEOUT(droppedState.finished, 5000);
        QCOMPARE(kindOf(droppedState.error), QStringLiteral("connection"));
        // The other answer must still be on its way here. Had it already ended, the test would say
        // nothing about a request in flight.
        QVERIFY(!keptState.finished);
        QTRY_VERIFY_WITH_TIMEOUT(keptState.finished, 10000);
        QCOMPARE(kindOf(keptState.error), QStringLiteral("ok"));
        QCOMPARE(QString::fromStdString(keptState.answer["slow"].get<std::string>()),
                 QStringLiteral("body that arrives a byte at a time"));
        // The kept request came through on its first try; a repeat after a broken exchange would
        // have left a pause here.
        QVERIFY(m_pauses.empty());
    }

    // No token, old or renewed, and no password reaches the log.
    void noSecretInLog()
    {
        // Three answers for the first me(), with a 401, a renewal and the resend; one for the
        // failing login; and two for the last me(), whose renewal is refused.
        ScriptedHttpServer server;
        server.enqueue(
            {ScriptedReply::json(401, "{\"error\":\"invalid token\"}"),
             ScriptedReply::json(200, "{\"access_token\":\"acc-SECRET-3\",\"refresh_token\":\"ref-SECRET-4\"}"),
             ScriptedReply::json(200, "{\"email\":\"u\"}"),
             ScriptedReply::json(400, "{\"error\":\"invalid credentials\"}"), ScriptedReply::json(401, "{}"),
             ScriptedReply::json(401, "{}")});
        // All five secrets contain the same word, so a single search covers them, and the number
        // tells which one it was if the search ever finds something.
        ApiClient client(QStringLiteral("acc-SECRET-1"), QStringLiteral("ref-SECRET-2"), {}, optionsFor(server));
        QVERIFY(runToEnd(client.me()).ok());
        QVERIFY(!runToEnd(client.login(QStringLiteral("a@b.c"), QStringLiteral("pw-SECRET-5"))).ok());
        // Runs the path of a failed renewal too, since that one writes a warning of its own.
        QVERIFY(!runToEnd(client.me()).ok());

        const QString log = Logger::read();
        // Shows that the log was written and that the renewal is in it; in an empty log the next
        // check would pass without meaning anything.
        QVERIFY(log.contains(QStringLiteral("refreshing session...")));
        QVERIFY(!log.contains(QStringLiteral("SECRET")));
    }
};

// Runs the tests under a QCoreApplication, which gives the sockets and timers their event loop and
// needs no display. The moc file is included below because the class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
