#pragma once

#include "core/json.h"
#include "core/records.h"
#include "core/timings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace orvane {

class ApiClient;
class LineSplitter;
class RunEventUploader;

// Runs the agent engine once for one run the backend has already created:
// prepares the engine home and environment in the project folder, starts the
// engine there, feeds it the prompt, turns each output line into a progress
// event (signalled at once and uploaded without waiting) and completes the
// run on the backend. One instance serves one run.
class LocalAgent : public QObject
{
    Q_OBJECT

public:
    // What tests and benchmarks change; the shipped program uses the defaults.
    struct Options {
        // After a cancel, how long the engine may take to end before it is killed.
        std::chrono::milliseconds cancelGracePeriod = Timings::current().cancelGracePeriod;
        // Longest line kept from either stream (bytes); the rest of it is skipped.
        qsizetype maxLineBytes = 1024 * 1024;
        // Events waiting for upload beyond this are not uploaded.
        std::size_t maxQueuedUploads = 5000;
    };

    // The summary a stopped run is completed with.
    static const QString kCanceledSummary;

    explicit LocalAgent(std::shared_ptr<ApiClient> api, QObject *parent = nullptr);
    LocalAgent(std::shared_ptr<ApiClient> api, Options options, QObject *parent = nullptr);
    ~LocalAgent() override;

    // Returns the outcome of the run; throws (after telling the backend) when
    // the engine could not be prepared or started, or the completion failed.
    QCoro::Task<LocalAgentRunResult> run(LocalRunCredentials credentials, QList<McpServerConfig> servers,
                                         LocalProject project, QString prompt, QString runMode);

    // Asks the running engine to stop; returns at once. An engine that does not
    // end within the grace period is killed.
    void cancel();

    [[nodiscard]] bool isRunning() const { return m_process != nullptr; }
    [[nodiscard]] bool cancelRequested() const { return m_cancelRequested; }
    // The backend has taken the run's completion (of either outcome): the
    // run has ended there too.
    [[nodiscard]] bool completionAccepted() const { return m_completionAccepted; }
    // Standard-output lines seen by the current (or last) run.
    [[nodiscard]] qint64 outputLineCount() const { return m_outputLines.size(); }
    [[nodiscard]] const std::shared_ptr<RunEventUploader> &uploader() const { return m_uploader; }

    // The text written to the engine: the prompt alone, or, when usable MCP
    // servers are given, wrapped in the run's context and MCP rules.
    [[nodiscard]] static QString promptWithRuntimeGuidance(const QList<McpServerConfig> &servers,
                                                           const LocalProject &project, const QString &prompt);
    // "name (HTTP): url" / "name (stdio): command args" / "name (stdio)".
    [[nodiscard]] static QString mcpServerSummary(const McpServerConfig &server);
    // The failure text of a run that exited with `exitCode`: the engine's last
    // error object, else its first error lines, else the exit code.
    [[nodiscard]] static QString failureMessage(int exitCode, const QStringList &outputLines,
                                                const QStringList &errorLines);
    // The run event payload of an event.
    [[nodiscard]] static Json eventPayload(const ProcessEvent &event);

Q_SIGNALS:
    // The engine process runs, under this process id.
    void engineStarted(qint64 pid);
    // One progress event of the run, as it happens (before its upload).
    void eventArrived(const orvane::ProcessEvent &event);

private:
    QCoro::Task<LocalAgentRunResult> runEngine(LocalRunCredentials credentials, QList<McpServerConfig> servers,
                                               LocalProject project, QString prompt, QString runMode);
    QCoro::Task<> reportFailure(std::exception_ptr error, LocalRunCredentials credentials, LocalProject project);
    void emitEvent(const QString &eventType, ProcessEvent event);
    void handleOutputLine(const QString &line);
    void handleErrorLine(const QString &line);
    void readOutput();
    void readErrors();
    void forgetProcess();

    std::shared_ptr<ApiClient> m_api;
    Options m_options;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<LineSplitter> m_outputSplitter;
    std::unique_ptr<LineSplitter> m_errorSplitter;
    std::shared_ptr<RunEventUploader> m_uploader;
    // The time of the run's last event; the next one is stamped later.
    std::optional<Timestamp> m_lastEventAt;
    bool m_cancelRequested = false;
    bool m_completionAccepted = false;
    QStringList m_outputLines;
    QStringList m_errorLines;
    QStringList m_assistantTexts;
};

} // namespace orvane
