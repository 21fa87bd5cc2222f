// Engine output throughput and event uploads against the real orvane-devserver on a free loopback port: a fake
// engine floods 100 000 mixed lines through LocalAgent (translation, callback, uploads), beside the same flood read
// by a bare QProcess line reader in the same run; before the flood, a run of ordinary size.
// Goals: at least half the bare reader's rate, RSS growth under 64 MB, no line lost, at least 1 000 event uploads
// per second, and every event of the ordinary run stored, in an order its event times give back.
// An absolute upload rate moves with the machine, so the same run also measures what the devserver ingests from a
// plain client (a bare QNetworkAccessManager posting the same event bodies, as many at once as the uploader, as fast
// as the devserver answers); the uploader's rate is compared with it (goal: at least half).

#include "agent/local_agent.h"
#include "agent/local_agent_uploader.h"
#include "api/api_client.h"
#include "core/errors.h"

#include "../tests/integration/test_devserver_harness.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kFlood = QStringLiteral(ORVANE_SOURCE_DIR "/tests/fake_engines/flood.py");
// Standard-output lines of the ordinary run: about as many events, below the
// thousand the devserver lists for one run.
constexpr int kOrdinaryLines = 800;
constexpr int kDrainLimitMs = 180000;
// Posts of the plain client's turn before the flood: enough that the rate is not a handful of requests.
constexpr int kPlainPosts = 3000;

qint64 procStatusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// Loopback TCP connections with the backend's port at either end: the ones open
// from this side, and the closed ones still waiting out their TIME_WAIT.
struct Connections {
    int open = -1;
    int closed = -1;
};

Connections backendConnections(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return {};
    }
    Connections result{0, 0};
    const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 4) {
            continue;
        }
        const bool localIsBackend = fields[1].endsWith(':' + hexPort);
        const bool remoteIsBackend = fields[2].endsWith(':' + hexPort);
        if (fields[3] == "01" && remoteIsBackend) {
            ++result.open;
        } else if (fields[3] == "06" && (localIsBackend || remoteIsBackend)) {
            ++result.closed;
        }
    }
    return result;
}

struct BareResult {
    double seconds = 0;
    double cpu = 0;
    qint64 lines = 0;
};

BareResult bareRead(int count)
{
    BareResult result;
    QProcess process;
    QByteArray pending;
    auto drain = [&] {
        pending += process.readAllStandardOutput();
        qsizetype start = 0;
        for (qsizetype at; (at = pending.indexOf('\n', start)) >= 0; start = at + 1) {
            ++result.lines;
        }
        pending.remove(0, start);
        process.readAllStandardError();
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, drain);
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] { process.readAllStandardError(); });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    process.start(kFlood, {});
    process.write(QByteArray::number(count));
    process.closeWriteChannel();
    loop.exec();
    drain();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.cpu = cpuSeconds() - cpuBefore;
    return result;
}

struct AgentResult {
    qint64 lines = 0;
    std::vector<ProcessEvent> events; // kept only when asked
    qint64 eventCount = 0;
    double lastOutputAt = 0; // seconds from the start to the last output event
    QString status;
    QString error;
};

QCoro::Task<> runAgent(LocalAgent *agent, LocalRunCredentials credentials, LocalProject project, int count,
                       bool keepEvents, AgentResult *result)
{
    const auto timer = std::make_shared<QElapsedTimer>();
    QObject::connect(agent, &LocalAgent::eventArrived, agent, [result, timer, keepEvents](const ProcessEvent &event) {
        if (!timer->isValid()) {
            timer->start();
        }
        ++result->eventCount;
        if (keepEvents) {
            result->events.push_back(event);
        }
        if (event.kind != QLatin1String("done")) {
            result->lastOutputAt = double(timer->nsecsElapsed()) / 1e9;
        }
    });
    try {
        const LocalAgentRunResult outcome =
            co_await agent->run(credentials, {}, project, QString::number(count), QStringLiteral("chat"));
        result->status = outcome.status;
    } catch (const std::exception &error) {
        result->error = errorText(error);
    }
}

// Runs the event loop until the uploader has nothing left to send, or the limit passes.
bool waitForDrain(const RunEventUploader &uploader)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(50);
    while (!uploader.idle() && clock.elapsed() < kDrainLimitMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return uploader.idle();
}

struct PlainResult {
    qint64 sent = 0;
    qint64 failed = 0;
    double seconds = 0;
    [[nodiscard]] double rate() const { return seconds > 0 ? double(sent) / seconds : 0; }
};

// What the devserver ingests from a plain client: `count` posts of `bodies` (in turn) to one run's events, `window`
// at a time, each answered post starting the next. No retries, no coroutines, no logging: the floor of one upload.
PlainResult plainUploads(const QString &url, const QString &token, const std::vector<QByteArray> &bodies, int count,
                         int window)
{
    PlainResult result;
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    int started = 0;
    int running = 0;
    QEventLoop loop;
    std::function<void()> next = [&] {
        while (running < window && started < count) {
            QNetworkReply *reply = network.post(request, bodies[std::size_t(started) % bodies.size()]);
            ++started;
            ++running;
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                ++(reply->error() == QNetworkReply::NoError && status / 100 == 2 ? result.sent : result.failed);
                reply->deleteLater();
                --running;
                next();
                if (running == 0) {
                    loop.quit();
                }
            });
        }
    };
    QElapsedTimer timer;
    timer.start();
    next();
    if (running > 0) {
        loop.exec();
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

// `count` of these events (in turn) through a RunEventUploader with room for all of them, queued at once; the
// time runs until its queue has drained.
PlainResult uploaderAlone(std::shared_ptr<ApiClient> api, const QString &projectId, const QString &runId,
                          const std::vector<ProcessEvent> &events, int count)
{
    auto uploader = std::make_shared<RunEventUploader>(std::move(api), projectId, runId, std::size_t(count) + 1);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const ProcessEvent &event = events[std::size_t(i) % events.size()];
        uploader->enqueue(QStringLiteral("desktop_orvane_stdout"), LocalAgent::eventPayload(event), event.title);
    }
    waitForDrain(*uploader);
    PlainResult result;
    result.sent = uploader->sent();
    result.failed = uploader->failed();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

// The bodies the uploader sends for these events.
std::vector<QByteArray> uploadBodies(const std::vector<ProcessEvent> &events)
{
    std::vector<QByteArray> bodies;
    for (const ProcessEvent &event : events) {
        Json body = Json::object();
        body["event_type"] = "desktop_orvane_stdout";
        body["payload"] = LocalAgent::eventPayload(event);
        body["summary"] = event.title.toStdString();
        const std::string text = body.dump();
        bodies.emplace_back(text.data(), qsizetype(text.size()));
    }
    return bodies;
}

// A run the devserver has created, as the client receives it.
LocalRunCredentials createRun(Http &http, const DevServer &server, const Account &session, const QString &projectId,
                              const QString &workspace)
{
    const Answer answer =
        http.call("POST", server.api() + QStringLiteral("/projects/%1/local-runs").arg(projectId),
                  localRunBody(QStringLiteral("bench"), 0, {}, {}, QStringLiteral("chat"), workspace), session.access);
    LocalRunCredentials credentials;
    credentials.runId = answer.object().value(QStringLiteral("run_id")).toString();
    credentials.proxyToken = answer.object().value(QStringLiteral("proxy_token")).toString();
    credentials.proxyBaseUrl = answer.object().value(QStringLiteral("proxy_base_url")).toString();
    return credentials;
}

struct StoredCheck {
    qint64 stored = 0;
    qint64 outOfOrder = 0;  // stored in another place than the one they were made in
    bool bracketed = false; // the start event arrived first and the closing event last
    bool orderFromTimes = false;
};

// Puts the stored events in the order of their own times and compares them with
// the events as the run made them.
StoredCheck checkStored(ApiClient &api, const QString &projectId, const QString &runId,
                        const std::vector<ProcessEvent> &made)
{
    StoredCheck check;
    std::vector<Json> stored = QCoro::waitFor(api.listRunEvents(projectId, runId));
    std::reverse(stored.begin(), stored.end()); // the list comes newest first
    check.stored = qint64(stored.size());
    if (stored.empty()) {
        return check;
    }
    check.bracketed = stored.front().value("event_type", std::string()) == "desktop_orvane_start"
        && stored.back().value("event_type", std::string()) == "desktop_orvane_completed";

    const auto timeOf = [](const Json &event) {
        return Timestamp::parse(QString::fromStdString(event["payload"].value("created_at", std::string())))
            .value_or(Timestamp());
    };
    std::vector<std::pair<Timestamp, std::size_t>> byTime;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        byTime.emplace_back(timeOf(stored[i]), i);
    }
    std::stable_sort(byTime.begin(), byTime.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0; i < byTime.size(); ++i) {
        check.outOfOrder += byTime[i].second != i ? 1 : 0;
    }
    bool kept = stored.size() == made.size();
    for (std::size_t i = 0; kept && i < made.size(); ++i) {
        const Json &event = stored[byTime[i].second];
        kept = (i == 0 || made[i - 1].createdAt < made[i].createdAt) && byTime[i].first == made[i].createdAt
            && QString::fromStdString(event["payload"].value("title", std::string())) == made[i].title;
    }
    check.orderFromTimes = kept;
    return check;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir work;
    const QString engineDir = work.filePath(QStringLiteral("vendor/orvane-cli"));
    QDir().mkpath(engineDir);
    QFile::link(kFlood, engineDir + QStringLiteral("/orvane-cli"));
    QDir::setCurrent(work.path());

    DevServer server;
    server.discardRequestLog = true;
    if (!server.start()) {
        std::fprintf(stderr, "orvane-devserver did not start: %s\n", server.lastOutput.constData());
        return 1;
    }
    Http http;
    const Account session = registerUser(http, server, QStringLiteral("bench@example.org"));
    LocalProject project;
    project.id = QStringLiteral("bench");
    project.title = QStringLiteral("bench");
    project.path = work.filePath(QStringLiteral("project"));
    project.serverProjectId = createProject(http, server, session, QStringLiteral("Bench"));
    // The flood engine has no warm-up command.
    QDir().mkpath(project.path + QStringLiteral("/.orvane-home/skills/.system"));
    const LocalRunCredentials ordinaryRun = createRun(http, server, session, project.serverProjectId, project.path);
    const LocalRunCredentials floodRun = createRun(http, server, session, project.serverProjectId, project.path);
    const LocalRunCredentials plainRun = createRun(http, server, session, project.serverProjectId, project.path);
    const LocalRunCredentials aloneRun = createRun(http, server, session, project.serverProjectId, project.path);
    if (ordinaryRun.runId.isEmpty() || floodRun.runId.isEmpty() || plainRun.runId.isEmpty()
        || aloneRun.runId.isEmpty()) {
        std::fprintf(stderr, "could not create the runs on %s\n", qPrintable(server.api()));
        return 1;
    }

    // The program's shared network access manager, as every client uses it.
    ApiClientOptions options;
    options.baseUrl = server.api();
    auto api = std::make_shared<ApiClient>(session.access, session.refresh, ApiClient::SessionRefreshed{}, options);

    // An ordinary run: every event must reach the backend.
    AgentResult ordinary;
    QElapsedTimer ordinaryClock;
    std::shared_ptr<RunEventUploader> ordinaryUploader;
    {
        LocalAgent agent(api);
        ordinaryClock.start();
        QCoro::waitFor(runAgent(&agent, ordinaryRun, project, kOrdinaryLines, true, &ordinary));
        ordinaryUploader = agent.uploader();
    }
    const bool ordinaryDrained = waitForDrain(*ordinaryUploader);
    const double ordinarySeconds = double(ordinaryClock.nsecsElapsed()) / 1e9;
    const StoredCheck stored = checkStored(*api, project.serverProjectId, ordinaryRun.runId, ordinary.events);

    const BareResult bare = bareRead(count);

    // What the devserver ingests from a plain client posting the ordinary run's event bodies, before the flood.
    const QString plainUrl =
        server.api() + QStringLiteral("/projects/%1/local-runs/%2/events").arg(project.serverProjectId, plainRun.runId);
    const std::vector<QByteArray> plainBodies = uploadBodies(ordinary.events);
    constexpr int kPlainWindow = RunEventUploader::kDefaultWindow;
    const PlainResult plainBefore = plainUploads(plainUrl, session.access, plainBodies, kPlainPosts, kPlainWindow);
    // The uploader alone right after it, the same events all queued at once: what its own way of sending costs.
    const PlainResult alone = uploaderAlone(api, project.serverProjectId, aloneRun.runId, ordinary.events, kPlainPosts);

    resetPeakRss();
    const qint64 rssBefore = procStatusKb("VmRSS:");
    AgentResult flood;
    // BENCH_MAX_QUEUED sets the upload queue cap (default: the shipped one).
    LocalAgent::Options agentOptions;
    if (const int cap = qEnvironmentVariableIntValue("BENCH_MAX_QUEUED"); cap > 0) {
        agentOptions.maxQueuedUploads = std::size_t(cap);
    }
    LocalAgent agent(api, agentOptions);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(runAgent(&agent, floodRun, project, count, false, &flood));
    const double agentSeconds = double(timer.nsecsElapsed()) / 1e9;
    flood.lines = agent.outputLineCount();
    const double agentCpu = cpuSeconds() - cpuBefore;
    const qint64 rssAfter = procStatusKb("VmRSS:");
    const qint64 peak = procStatusKb("VmHWM:");
    const auto uploader = agent.uploader();
    const std::size_t queuedAtEnd = uploader->queued();
    const bool floodDrained = waitForDrain(*uploader);
    const double uploadSeconds = double(timer.nsecsElapsed()) / 1e9;
    const Connections connections = backendConnections(quint16(QUrl(server.api()).port()));

    // The plain client again, right after the flood, as many posts as the flood's uploads: the reference, with the
    // database as the flood left it and the machine as busy as it was a moment ago.
    const PlainResult plainAfter = plainUploads(plainUrl, session.access, plainBodies,
                                                int(qMax<qint64>(uploader->sent(), kPlainPosts)), kPlainWindow);
    const PlainResult &plain = plainAfter;

    const double bareRate = double(bare.lines) / bare.seconds;
    const double agentRate = double(flood.lines) / agentSeconds;
    const double growthMb = double(qMax(peak, rssAfter) - rssBefore) / 1024.0;
    const double uploadRate = double(uploader->sent()) / uploadSeconds;
    std::printf("bench agent: %d lines per flood, uploads to orvane-devserver at %s\n", count,
                qPrintable(server.api()));
    std::printf("  bare QProcess reader : %8.0f lines/s  (%lld lines, %.3f s)\n", bareRate, qint64(bare.lines),
                bare.seconds);
    std::printf("  LocalAgent           : %8.0f lines/s  (%lld lines, %lld events, %.3f s, status %s%s)\n", agentRate,
                qint64(flood.lines), qint64(flood.eventCount), agentSeconds, qPrintable(flood.status),
                qPrintable(flood.error));
    // On a loaded machine the wall-clock rates mostly measure the scheduler; the
    // CPU time per line is what the reader itself costs.
    std::printf("  CPU per line         : bare %.1f us, LocalAgent %.1f us (this process only)\n",
                bare.cpu * 1e6 / double(qMax<qint64>(1, bare.lines)),
                agentCpu * 1e6 / double(qMax<qint64>(1, flood.lines)));
    std::printf("  last output event    : %.3f s after the start event\n", flood.lastOutputAt);
    std::printf("  ratio                : %.2f of the bare rate (goal >= 0.50)\n", agentRate / bareRate);
    std::printf("  RSS                  : before %.1f MB, after %.1f MB, peak %.1f MB, growth %.1f MB (goal < 64)\n",
                double(rssBefore) / 1024.0, double(rssAfter) / 1024.0, double(peak) / 1024.0, growthMb);
    std::printf("  uploads              : %lld sent, %lld failed, %lld not queued, %zu queued when the run ended, "
                "%zu left\n",
                uploader->sent(), uploader->failed(), uploader->dropped(), queuedAtEnd, uploader->queued());
    std::printf("  upload rate          : %8.0f events/s  (%lld sent in %.3f s, from the start of the run until "
                "the queue drained; 1000 where the plain client does 2000)\n",
                uploadRate, uploader->sent(), uploadSeconds);
    std::printf("  plain client         : %8.0f events/s  (%lld sent in %.3f s right after the flood; before it "
                "%.0f/s; a bare QNetworkAccessManager, %d posts at once; %lld failed)\n",
                plain.rate(), plain.sent, plain.seconds, plainBefore.rate(), kPlainWindow,
                plainBefore.failed + plainAfter.failed);
    std::printf("  upload ratio         : %.2f of the plain client's rate right after the flood (goal >= 0.50)\n",
                uploadRate / plain.rate());
    std::printf("  uploader alone       : %8.0f events/s  (%lld sent, %lld failed, queued at once right after the "
                "plain client's turn before the flood: %.2f of its rate)\n",
                alone.rate(), alone.sent, alone.failed, alone.rate() / plainBefore.rate());
    std::printf("  connections          : %d open (the setup's one included), %d closed with the backend after %lld "
                "uploads of both runs\n",
                connections.open, connections.closed, ordinaryUploader->sent() + uploader->sent());
    std::printf("  ordinary run         : %d lines, %lld events, %lld sent, %lld failed, %lld not queued, %lld stored "
                "(%lld put back in order by their times), %.0f events/s, status %s%s\n",
                kOrdinaryLines, qint64(ordinary.eventCount), ordinaryUploader->sent(), ordinaryUploader->failed(),
                ordinaryUploader->dropped(), stored.stored, stored.outOfOrder,
                double(ordinaryUploader->sent()) / ordinarySeconds, qPrintable(ordinary.status),
                qPrintable(ordinary.error));
    std::printf("  ordinary run order   : start first and closing last on arrival: %s, order from times: %s\n",
                stored.bracketed ? "yes" : "no", stored.orderFromTimes ? "kept" : "LOST");

    const bool noLineLost = flood.lines == count && bare.lines == count;
    const bool ordinaryComplete = ordinaryDrained && ordinary.status == QLatin1String("completed")
        && ordinaryUploader->sent() == ordinary.eventCount && stored.stored == ordinary.eventCount && stored.bracketed
        && stored.orderFromTimes;
    const bool uploadsOk = floodDrained && uploader->failed() == 0 && plainBefore.failed + plainAfter.failed == 0
        && uploadRate >= 0.5 * plain.rate();
    const bool ok = noLineLost && agentRate >= bareRate / 2 && growthMb < 64 && flood.status == "completed" && uploadsOk
        && ordinaryComplete;
    std::printf("  %s (no line lost: %s, ordinary run fully stored: %s)\n", ok ? "PASS" : "FAIL",
                noLineLost ? "yes" : "no", ordinaryComplete ? "yes" : "no");
    return ok ? 0 : 1;
}
