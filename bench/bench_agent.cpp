// Engine output throughput: a fake engine floods 100 000 mixed lines through
// LocalAgent (translation, callback, uploads to a local server), beside the
// same flood read by a bare QProcess line reader in the same run.
// Goals: at least half the bare reader's rate, RSS growth under 64 MB, no line lost.

#include "agent/engine_home.h"
#include "agent/local_agent.h"
#include "agent/local_agent_uploader.h"
#include "api/api_client.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <future>

using namespace orvane;

namespace {

const QString kFlood = QStringLiteral(ORVANE_SOURCE_DIR "/tests/fake_engines/flood.py");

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

// Accepts every upload on its own thread, as a separate backend would.
class UploadServer
{
public:
    UploadServer()
    {
        std::promise<quint16> port;
        auto ready = port.get_future();
        m_thread.reset(QThread::create([this, &port] {
            QHttpServer server;
            server.setMissingHandler([this](const QHttpServerRequest &, QHttpServerResponder &&responder) {
                ++m_received;
                responder.write(QByteArrayLiteral("{}"), "application/json");
            });
            port.set_value(server.listen(QHostAddress::LocalHost, 0));
            QEventLoop loop;
            m_loop = &loop;
            loop.exec();
        }));
        m_thread->start();
        m_port = ready.get();
    }
    ~UploadServer()
    {
        while (!m_loop) {
            QThread::msleep(1);
        }
        QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        m_thread->wait();
    }
    [[nodiscard]] QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_port); }
    [[nodiscard]] qint64 received() const { return m_received; }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<QEventLoop *> m_loop{nullptr};
    std::atomic<qint64> m_received{0};
    quint16 m_port = 0;
};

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
    double seconds = 0;
    qint64 lines = 0;
    qint64 events = 0;
    double lastOutputAt = 0; // seconds from the start to the last output event
    QString status;
    QString error;
};

QCoro::Task<> runAgent(LocalAgent *agent, LocalProject project, int count, AgentResult *result)
{
    LocalRunCredentials credentials;
    credentials.runId = QStringLiteral("bench-run");
    credentials.proxyToken = QStringLiteral("bench");
    credentials.proxyBaseUrl = QStringLiteral("http://127.0.0.1:9");
    // A named callback: GCC 12 destroys a capturing temporary in a co_await expression twice.
    const auto timer = std::make_shared<QElapsedTimer>();
    LocalAgent::EventCallback onEvent = [result, timer](const ProcessEvent &event) {
        if (!timer->isValid()) {
            timer->start();
        }
        ++result->events;
        if (event.kind != QLatin1String("done")) {
            result->lastOutputAt = double(timer->nsecsElapsed()) / 1e9;
        }
    };
    try {
        const LocalAgentRunResult outcome =
            co_await agent->run(credentials, {}, onEvent, project, QString::number(count), QStringLiteral("chat"));
        result->status = outcome.status;
    } catch (const std::exception &error) {
        result->error = errorText(error);
    }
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
    LocalProject project;
    project.id = QStringLiteral("bench");
    project.title = QStringLiteral("bench");
    project.path = work.filePath(QStringLiteral("project"));
    project.serverProjectId = QStringLiteral("bench-project");
    // The flood engine has no warm-up command.
    QDir().mkpath(project.path + QStringLiteral("/.orvane-home/skills/.system"));

    UploadServer server;
    ApiClientOptions options;
    options.baseUrl = server.baseUrl();
    auto api = std::make_shared<ApiClient>(QStringLiteral("token"), QString(), ApiClient::SessionRefreshed{}, options);

    const BareResult bare = bareRead(count);

    resetPeakRss();
    const qint64 rssBefore = procStatusKb("VmRSS:");
    AgentResult agentResult;
    // BENCH_MAX_QUEUED sets the upload queue cap (default: the shipped one).
    LocalAgent::Options agentOptions;
    if (const int cap = qEnvironmentVariableIntValue("BENCH_MAX_QUEUED"); cap > 0) {
        agentOptions.maxQueuedUploads = std::size_t(cap);
    }
    LocalAgent agent(api, agentOptions);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(runAgent(&agent, project, count, &agentResult));
    agentResult.seconds = double(timer.nsecsElapsed()) / 1e9;
    agentResult.lines = agent.outputLineCount();
    const double agentCpu = cpuSeconds() - cpuBefore;
    const qint64 rssAfter = procStatusKb("VmRSS:");
    const qint64 peak = procStatusKb("VmHWM:");
    const auto uploader = agent.uploader();

    const double bareRate = double(bare.lines) / bare.seconds;
    const double agentRate = double(agentResult.lines) / agentResult.seconds;
    const double growthMb = double(qMax(peak, rssAfter) - rssBefore) / 1024.0;
    std::printf("bench agent: %d lines per flood\n", count);
    std::printf("  bare QProcess reader : %8.0f lines/s  (%lld lines, %.3f s)\n", bareRate, qint64(bare.lines),
                bare.seconds);
    std::printf("  LocalAgent           : %8.0f lines/s  (%lld lines, %lld events, %.3f s, status %s%s)\n", agentRate,
                qint64(agentResult.lines), qint64(agentResult.events), agentResult.seconds,
                qPrintable(agentResult.status), qPrintable(agentResult.error));
    // On a loaded machine the wall-clock rates mostly measure the scheduler; the
    // CPU time per line is what the reader itself costs.
    std::printf("  CPU per line         : bare %.1f us, LocalAgent %.1f us (this process only)\n",
                bare.cpu * 1e6 / double(qMax<qint64>(1, bare.lines)),
                agentCpu * 1e6 / double(qMax<qint64>(1, agentResult.lines)));
    std::printf("  last output event    : %.3f s after the start event\n", agentResult.lastOutputAt);
    std::printf("  ratio                : %.2f of the bare rate (goal >= 0.50)\n", agentRate / bareRate);
    std::printf("  RSS                  : before %.1f MB, after %.1f MB, peak %.1f MB, growth %.1f MB (goal < 64)\n",
                double(rssBefore) / 1024.0, double(rssAfter) / 1024.0, double(peak) / 1024.0, growthMb);
    std::printf("  uploads              : %lld sent, %lld failed, %lld not queued, %zu still queued, %lld received\n",
                uploader ? uploader->sent() : 0, uploader ? uploader->failed() : 0, uploader ? uploader->dropped() : 0,
                uploader ? uploader->queued() : std::size_t(0), qint64(server.received()));

    const bool noLineLost = agentResult.lines == count && bare.lines == count;
    const bool ok = noLineLost && agentRate >= bareRate / 2 && growthMb < 64 && agentResult.status == "completed";
    std::printf("  %s (no line lost: %s)\n", ok ? "PASS" : "FAIL", noLineLost ? "yes" : "no");
    return ok ? 0 : 1;
}
