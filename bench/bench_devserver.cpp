// Sustained run-event uploads against the real orvane-devserver on loopback: events per second and p99 latency,
// next to a baseline of bare GET /health requests in the same run; then GET /health latency while four clients
// loop failed logins, once with the failed-login limits at their defaults and once with them out of reach (every
// login hashed). Bounded in count and in time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRequests = 3000;
constexpr int kInFlight = 6; // the client keeps up to six connections per host
// Checked only before a request is launched. Requests already in flight when it passes are still
// waited for, so a drive can last somewhat longer than this.
constexpr qint64 kTimeLimitMs = 60000;
constexpr int kFloodClients = 4;
// One GET /health every 10 ms or so for ten seconds: long enough for the default limits to cut in.
constexpr int kHealthDuringFlood = 1000;
// Counted from one answer to the next request, so the real interval is this pause plus the latency
// of the request.
constexpr int kHealthPauseMs = 10;
// Bounds the probing when /health answers slowly: the flood then ends with fewer than
// kHealthDuringFlood samples.
constexpr qint64 kFloodTimeLimitMs = 30000;

// Failed requests leave a latency too, so latenciesMs holds done + failed entries, in order of
// completion until percentile() sorts them.
struct Result {
    int done = 0;
    int failed = 0;
    qint64 elapsedMs = 0;
    std::vector<double> latenciesMs;

    // Counts successful requests only, over the whole elapsed time: 3000 done in 1500 ms give 2000
    // per second. Zero elapsed time gives 0 instead of a division by zero.
    [[nodiscard]] double perSecond() const { return elapsedMs > 0 ? done * 1000.0 / elapsedMs : 0; }
    // Sorts latenciesMs in place, which is why it is not const. p must lie between 0 and 1; no
    // samples give 0, and that check also keeps size() - 1 from wrapping around.
    [[nodiscard]] double percentile(double p)
    {
        if (latenciesMs.empty())
            return 0;
        std::sort(latenciesMs.begin(), latenciesMs.end());
        // The index is rounded down, with no interpolation between neighbours: for 3000 samples
        // and p = 0.99, 0.99 * 2999 = 2969.01 picks element 2969.
        const auto index = static_cast<size_t>(p * (latenciesMs.size() - 1));
        return latenciesMs[index];
    }
};

// Sends one request and blocks until it has finished, running the event loop inside the spy's
// wait. An error is printed but not thrown: the caller gets whatever JSON object the body held, or
// an empty one, and has to notice the missing member itself.
QJsonObject callJson(QNetworkAccessManager &nam, const QByteArray &method, const QString &url, const QJsonObject &body,
                     const QString &token = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = nam.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QSignalSpy spy(reply, &QNetworkReply::finished);
    // A reply that had finished before the spy was attached would not signal again, and the wait
    // would then last its full 30 seconds.
    if (!reply->isFinished())
        spy.wait(30000);
    const QByteArray raw = reply->readAll();
    const QJsonObject answer = QJsonDocument::fromJson(raw).object();
    if (reply->error() != QNetworkReply::NoError)
        std::fprintf(stderr, "%s %s: %s %s\n", method.constData(), qPrintable(url), qPrintable(reply->errorString()),
                     raw.constData());
    reply->deleteLater();
    return answer;
}

// Keeps kInFlight requests going until kRequests are done or the time limit passes.
Result drive(const std::function<QNetworkReply *(int)> &send)
{
    Result result;
    QElapsedTimer clock;
    clock.start();
    int started = 0;
    int active = 0;
    QEventLoop loop;
    // Tops the window up to kInFlight. It is called once directly and then from each finished
    // handler, so an answer starts the next request. The handlers hold references to this
    // function's locals, which stay alive because the loop below does not end until active is back
    // to 0.
    std::function<void()> launch = [&] {
        while (active < kInFlight && started < kRequests && clock.elapsed() < kTimeLimitMs) {
            // Taken before send() runs, so the latency includes building the request body.
            const qint64 sentAt = clock.nsecsElapsed();
            QNetworkReply *reply = send(started++);
            ++active;
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, sentAt] {
                result.latenciesMs.push_back((clock.nsecsElapsed() - sentAt) / 1e6);
                if (reply->error() == QNetworkReply::NoError)
                    ++result.done;
                else
                    ++result.failed;
                reply->deleteLater();
                // The order matters: the slot is freed first so that launch() can reuse it, and
                // only if launch() started nothing and no other request is running was this the
                // last answer.
                --active;
                launch();
                if (active == 0)
                    loop.quit();
            });
        }
    };
    launch();
    // With nothing in flight no handler would ever call quit(), and exec() would not return.
    if (active > 0)
        loop.exec();
    result.elapsedMs = clock.elapsed();
    return result;
}

// health holds the GET /health probes; the three counters sort the login answers by HTTP status.
struct Flood {
    Result health;
    int unauthorized = 0;
    int limited = 0;
    int other = 0;
};

// kFloodClients connections each send a failed login as soon as the last one is answered, while one more asks
// for GET /health every kHealthPauseMs.
Flood healthDuringLoginFlood(const QString &api)
{
    Flood flood;
    // Two managers keep separate connection pools, so a probe does not queue behind the logins for
    // a connection on the client side and its latency reflects the server.
    QNetworkAccessManager attackers;
    QNetworkAccessManager visitor;
    QElapsedTimer clock;
    clock.start();
    // Cleared by visit when probing ends; from then on an answered login starts no new one.
    bool measuring = true;
    bool visiting = false;
    int sent = 0;
    QEventLoop loop;
    // Declared before attack, whose handler calls it, and assigned further down. That is early
    // enough, because the handlers run only once the event loop does.
    std::function<void()> visit;
    std::function<void(int)> attack = [&](int client) {
        QNetworkRequest request{QUrl(api + QStringLiteral("/auth/login"))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Cycles through 16 accounts, nobody0 to nobody15, so login number 17 (sent = 16) uses
        // nobody0 again. None of them is registered by this program.
        const QJsonObject body{{QStringLiteral("email"), QStringLiteral("nobody%1@example.org").arg(sent++ % 16)},
                               {QStringLiteral("password"), QStringLiteral("Wr0ng-Passw0rd!")}};
        QNetworkReply *reply = attackers.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, client] {
            // A login that got no HTTP answer has no status attribute, so toInt() gives 0 and it
            // is counted under other.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            (status == 401 ? flood.unauthorized : status == 429 ? flood.limited : flood.other)++;
            reply->deleteLater();
            if (!measuring)
                return;
            attack(client);
            // The first answer shows the flood is under way: /health is measured from then on.
            if (!visiting) {
                visiting = true;
                visit();
            }
        });
    };
    visit = [&] {
        // The only place where the measurement ends: enough samples, failed ones included, or the
        // time limit. The limit is looked at between probes, not during one.
        if (flood.health.latenciesMs.size() >= size_t(kHealthDuringFlood) || clock.elapsed() > kFloodTimeLimitMs) {
            measuring = false;
            loop.quit();
            return;
        }
        const qint64 sentAt = clock.nsecsElapsed();
        QNetworkReply *reply = visitor.get(QNetworkRequest(QUrl(api + QStringLiteral("/health"))));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, sentAt] {
            flood.health.latenciesMs.push_back((clock.nsecsElapsed() - sentAt) / 1e6);
            (reply->error() == QNetworkReply::NoError ? flood.health.done : flood.health.failed)++;
            reply->deleteLater();
            // Scheduled only after the answer, so there is one probe at a time and a slow answer
            // delays the next probe instead of piling up requests.
            QTimer::singleShot(kHealthPauseMs, &loop, visit);
        });
    };
    // Each call starts a chain that renews itself on every answer, so the number of logins in
    // flight stays at kFloodClients while measuring.
    for (int client = 0; client < kFloodClients; ++client)
        attack(client);
    loop.exec();
    flood.health.elapsedMs = clock.elapsed();
    // Let the logins still in flight end before their manager goes.
    while (attackers.findChildren<QNetworkReply *>().size() > 0 && clock.elapsed() < kFloodTimeLimitMs + 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return flood;
}

// Starts orvane-devserver with these config members on a free port; returns its API base or an empty text.
QString startServer(QProcess &server, const QTemporaryDir &data, const QJsonObject &config = {})
{
    // Port 0 lets the system pick a free port; the address actually used is read back from the
    // server's output below.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data.path()};
    if (!config.isEmpty()) {
        QFile file(data.filePath(QStringLiteral("config.json")));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QJsonDocument(config).toJson());
        // Closing flushes the buffered text to disk before the server starts and reads the file.
        file.close();
        arguments << QStringLiteral("--config") << file.fileName();
    }
    // The request log is not read here; keep it from filling a pipe.
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-devserver"), arguments);
    // Output can arrive in pieces, so it is collected until a full line is there. The wait also
    // ends when the process exits or the time runs out, and the marker is then usually missing.
    QByteArray out;
    QElapsedTimer startClock;
    startClock.start();
    while (!out.contains('\n') && startClock.elapsed() < 20000 && server.waitForReadyRead(20000))
        out += server.readAllStandardOutput();
    const qsizetype at = out.indexOf("listening on ");
    if (at < 0) {
        std::fprintf(stderr, "orvane-devserver did not start\n");
        return {};
    }
    // 13 is the length of "listening on "; trimming drops the line end after the address.
    return QString::fromUtf8(out.mid(at + 13)).trimmed();
}

void stopServer(QProcess &server)
{
    // Asks for a normal exit first and kills only after 5 seconds. The last wait collects the
    // killed process and returns at once if it has already ended.
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    server.waitForFinished(5000);
}

// Takes the flood by non-const reference because percentile() sorts its samples.
void printFlood(const char *label, Flood &flood)
{
    std::printf("GET /health during login flood (%s): %d ok, %d failed, p50 %.2f ms, p99 %.2f ms; logins answered "
                "401 %d, 429 %d, other %d\n",
                label, flood.health.done, flood.health.failed, flood.health.percentile(0.5),
                flood.health.percentile(0.99), flood.unauthorized, flood.limited, flood.other);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    // Declared after the directory and therefore destroyed before it: on an early return the
    // process is ended before its data is removed.
    QProcess server;
    const QString api = startServer(server, data);
    if (api.isEmpty())
        return 1;

    QNetworkAccessManager nam;
    // The three setup calls build on each other: the token authorises the project, and the project
    // id is part of the run's URL.
    const QString token = callJson(nam, "POST", api + QStringLiteral("/auth/register"),
                                   {{QStringLiteral("email"), QStringLiteral("bench@example.org")},
                                    {QStringLiteral("password"), QStringLiteral("Load-Passw0rd!")}})
                              .value(QStringLiteral("access_token"))
                              .toString();
    const QString projectId = callJson(nam, "POST", api + QStringLiteral("/projects"),
                                       {{QStringLiteral("title"), QStringLiteral("Bench")}}, token)
                                  .value(QStringLiteral("project"))
                                  .toObject()
                                  .value(QStringLiteral("id"))
                                  .toString();
    const QString runId =
        callJson(nam, "POST", api + QStringLiteral("/projects/%1/local-runs").arg(projectId),
                 {{QStringLiteral("prompt"), QStringLiteral("bench")}, {QStringLiteral("reserve_amount_rub"), 1500}},
                 token)
            .value(QStringLiteral("run_id"))
            .toString();
    // One check covers all three steps, since a failed step leaves an empty value that makes the
    // later ones fail too.
    if (runId.isEmpty()) {
        server.kill();
        server.waitForFinished(5000);
        std::fprintf(stderr, "setup failed against %s (token %s, project %s)\n", qPrintable(api),
                     token.isEmpty() ? "missing" : "ok", qPrintable(projectId));
        return 1;
    }

    const QUrl health(api + QStringLiteral("/health"));
    // Same driver, window and manager as the event posts below, so the two rates can be divided by
    // each other.
    Result baseline = drive([&](int) { return nam.get(QNetworkRequest(health)); });

    const QUrl events(api + QStringLiteral("/projects/%1/local-runs/%2/events").arg(projectId, runId));
    // The index only makes the titles differ; the other fields are the same in every event.
    Result posts = drive([&](int i) {
        QNetworkRequest request(events);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        const QJsonObject payload{
            {QStringLiteral("kind"), QStringLiteral("running")},
            {QStringLiteral("title"), QStringLiteral("Команда %1").arg(i)},
            {QStringLiteral("detail"), QStringLiteral("ls -la && cat README.md")},
            {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("category"), QStringLiteral("command")}}},
            {QStringLiteral("created_at"), QStringLiteral("2026-12-15T08:00:00.000")}};
        const QJsonObject body{{QStringLiteral("event_type"), QStringLiteral("desktop_orvane_stdout")},
                               {QStringLiteral("payload"), payload},
                               {QStringLiteral("summary"), payload.value(QStringLiteral("title"))}};
        return nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    });

    std::printf("baseline GET /health: %d ok, %d failed, %.0f req/s, p50 %.2f ms, p99 %.2f ms\n", baseline.done,
                baseline.failed, baseline.perSecond(), baseline.percentile(0.5), baseline.percentile(0.99));
    std::printf("event POST:           %d ok, %d failed, %.0f req/s, p50 %.2f ms, p99 %.2f ms\n", posts.done,
                posts.failed, posts.perSecond(), posts.percentile(0.5), posts.percentile(0.99));
    std::printf("event POST throughput / baseline: %.2f\n",
                baseline.perSecond() > 0 ? posts.perSecond() / baseline.perSecond() : 0.0);

    Flood limited = healthDuringLoginFlood(api);
    printFlood("failed-login limits at their defaults", limited);
    // Stopped before the second server starts, so that the two do not compete for the machine.
    stopServer(server);

    // A fresh directory, so the second server starts without the accounts, events and login
    // failures of the first.
    QTemporaryDir openData;
    QProcess open;
    const QString openApi = startServer(open, openData,
                                        {{QStringLiteral("login_failures_per_account"), 1000000},
                                         {QStringLiteral("login_failures_per_address"), 1000000}});
    if (openApi.isEmpty())
        return 1;
    Flood hashed = healthDuringLoginFlood(openApi);
    printFlood("limits out of reach, every login hashed", hashed);
    stopServer(open);

    // Only failed requests decide the exit code, along with at least one stored post; the rates,
    // latencies and login counts are printed for the reader.
    const bool healthKept = limited.health.failed == 0 && hashed.health.failed == 0;
    return posts.failed == 0 && posts.done > 0 && healthKept ? 0 : 1;
}
