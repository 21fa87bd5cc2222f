#include "agent/local_agent.h"

#include "agent/engine_contract.h"
#include "agent/engine_environment.h"
#include "agent/engine_home.h"
#include "agent/engine_lifetime.h"
#include "agent/local_agent_lines.h"
#include "agent/local_agent_uploader.h"
#include "agent/mcp_config.h"
#include "agent/output_translator.h"
#include "api/api_client.h"
#include "core/errors.h"
#include "core/logger.h"
#include "core/text_clip.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <chrono>

namespace orvane {

const QString LocalAgent::kCanceledSummary = QStringLiteral("Локальный запуск Orvane остановлен.");

namespace {

const QString kCompletedSummary = QStringLiteral("Orvane завершил локальный запуск.");
const QString kFailedSummary = QStringLiteral("Orvane завершился с ошибкой.");
// Used in place of the failure summaries when the error counts as a transient connectivity
// problem.
const QString kResumeSummary = QStringLiteral("Соединение прервалось. Orvane продолжит после восстановления.");
const QString kNotRunSummary = QStringLiteral("Локальный запуск Orvane не удалось выполнить.");
const QString kConnectionLostTitle = QStringLiteral("Соединение прервалось");

// Longest wait for the engine process to start.
constexpr std::chrono::seconds kEngineStartLimit{30};
// Lines of each stream that go into the completion report; the lists themselves hold the whole
// run.
constexpr qsizetype kTailLines = 20;
constexpr qsizetype kMaxAnswer = 4000;
// Applied to the answer after it was already clipped to `kMaxAnswer`.
constexpr qsizetype kMaxSummary = 500;
constexpr qsizetype kMaxFailureMessage = 1000;
constexpr qsizetype kMaxFailureErrorLines = 8;

// With 25 lines the loop starts at index 5; with 3 lines the start of -17 is raised to 0. No lines
// give an empty array, not null.
Json tail(const QStringList &lines)
{
    Json list = Json::array();
    for (qsizetype i = qMax<qsizetype>(0, lines.size() - kTailLines); i < lines.size(); ++i) {
        list.push_back(toStd(lines[i]));
    }
    return list;
}

// What a run reports when its agent is deleted while it waits.
LocalAgentRunResult destroyedResult()
{
    // Returned rather than thrown, so `run()` hands it straight on and does not enter its failure
    // path.
    return {QStringLiteral("failed"), QStringLiteral("local agent was destroyed")};
}

// Output and error line events may be left out of the upload when the queue is full. Others, such
// as `desktop_orvane_start` and the closing event, must be queued even then, because they mark the
// course of the run.
bool isEssentialEventType(const QString &eventType)
{
    return eventType != QLatin1String("desktop_orvane_stdout") && eventType != QLatin1String("desktop_orvane_stderr");
}

} // namespace

LocalAgent::LocalAgent(std::shared_ptr<ApiClient> api, QObject *parent)
    : LocalAgent(std::move(api), Options{}, parent)
{
}

LocalAgent::LocalAgent(std::shared_ptr<ApiClient> api, Options options, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_options(options)
{
}

LocalAgent::~LocalAgent()
{
    if (m_process) {
        // Disconnecting comes first: killing and waiting can still deliver output signals, and
        // their slots would emit events from an object being destroyed.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            // Nobody is left to read it.
            m_process->kill();
            // Gives the killed process up to one second to end before the members are destroyed.
            m_process->waitForFinished(1000);
        }
    }
}

// Sets the flag whatever the state. `runEngine()` reads it once the engine runs, to carry out a
// stop asked for earlier, and again after the exit, to tell a stop from a failure. A call made
// before `run()` has no effect on that run, which clears the flag at its start.
void LocalAgent::cancel()
{
    m_cancelRequested = true;
    // A process still starting is stopped once it runs: a terminate now
    // would turn the stop into a failed start.
    if (!m_process || m_process->state() != QProcess::Running) {
        return;
    }
    Logger::info(QStringLiteral("local agent: stopping engine (pid %1)").arg(m_process->processId()));
    m_process->terminate();
    // An engine that ignores the request is killed: a stop must stop.
    QPointer<QProcess> process = m_process.get();
    // The timer holds the process it was started for instead of looking at `m_process` when it
    // fires, so it cannot kill the engine of a later run. With `this` as context, it does not fire
    // once the agent is gone.
    QTimer::singleShot(m_options.cancelGracePeriod, this, [process] {
        if (process && process->state() != QProcess::NotRunning) {
            Logger::warn(QStringLiteral("local agent: engine ignored the stop request, killing it"));
            process->kill();
        }
    });
}

QCoro::Task<LocalAgentRunResult> LocalAgent::run(LocalRunCredentials credentials, QList<McpServerConfig> servers,
                                                 LocalProject project, QString prompt, QString runMode)
{
    QPointer<LocalAgent> self(this);
    m_outputLines.clear();
    m_errorLines.clear();
    m_assistantTexts.clear();
    m_cancelRequested = false;
    m_completionAccepted = false;
    m_lastEventAt.reset();
    m_uploader = std::make_shared<RunEventUploader>(m_api, project.serverProjectId, credentials.runId,
                                                    m_options.maxQueuedUploads);

    std::exception_ptr failure;
    LocalAgentRunResult result;
    try {
        result = co_await runEngine(credentials, servers, project, prompt, runMode);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return result;
    }
    if (self) {
        co_await reportFailure(failure, credentials, project);
    }
    if (self) {
        forgetProcess();
        m_cancelRequested = false;
    }
    std::rethrow_exception(failure);
}

QCoro::Task<LocalAgentRunResult> LocalAgent::runEngine(LocalRunCredentials credentials, QList<McpServerConfig> servers,
                                                       LocalProject project, QString prompt, QString runMode)
{
    QPointer<LocalAgent> self(this);
    const QString folder = project.path;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        throw EngineError(QStringLiteral("Папка проекта не найдена: ") + folder);
    }
    const bool readOnly = engine::isReadOnlyRunMode(runMode);

    const QString lastMessageFile = prepareLastMessageFile(folder);
    const QString home = resolveOrvaneHome(folder);
    const EngineExecutable executable = resolveEngineExecutable(lastMessageFile, readOnly, folder);
    const QString engineDir = QFileInfo(executable.executablePath).absolutePath();
    const EnvironmentMap environment = isolatedEnvironment(engineDir, home, credentials, servers);
    co_await prepareCodexHome(home, executable.executablePath, credentials, environment, servers, readOnly, folder);
    if (!self) {
        co_return destroyedResult();
    }

    emitEvent(QStringLiteral("desktop_orvane_start"),
              ProcessEvent(QStringLiteral("running"), QStringLiteral("Orvane запущен"), folder,
                           Json{{"category", "lifecycle"}}));

    m_process = std::make_unique<QProcess>();
    QProcess *process = m_process.get();
    process->setProgram(executable.executablePath);
    process->setArguments(executable.arguments);
    process->setWorkingDirectory(executable.workingDirectory.isEmpty() ? folder : executable.workingDirectory);
    process->setProcessEnvironment(toProcessEnvironment(environment));
    m_outputSplitter =
        std::make_unique<LineSplitter>([this](const QString &line) { handleOutputLine(line); }, m_options.maxLineBytes);
    m_errorSplitter =
        std::make_unique<LineSplitter>([this](const QString &line) { handleErrorLine(line); }, m_options.maxLineBytes);
    connect(process, &QProcess::readyReadStandardOutput, this, &LocalAgent::readOutput);
    connect(process, &QProcess::readyReadStandardError, this, &LocalAgent::readErrors);

    Logger::info(
        QStringLiteral("local agent: starting engine for run %1 in %2 (%3)")
            .arg(credentials.runId, folder, readOnly ? QStringLiteral("read-only") : QStringLiteral("full access")));
    // One wake-up for whichever comes first: the start, a failed start, the
    // process deleted with its agent, or a start that never ends. Waiting for
    // `started` alone would sit out the whole limit when the start fails.
    QTimer startWake;
    startWake.setSingleShot(true);
    const auto wakeNow = [&startWake] { startWake.start(0); };
    connect(process, &QProcess::started, &startWake, wakeNow);
    connect(process, &QObject::destroyed, &startWake, wakeNow);
    connect(process, &QProcess::errorOccurred, &startWake, [wakeNow](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            wakeNow();
        }
    });
    startWake.start(kEngineStartLimit);
    tieToProgramLifetime(*process);
    process->start();
    if (process->state() == QProcess::Starting) {
        co_await qCoro(&startWake, &QTimer::timeout);
    }
    if (!self) {
        co_return destroyedResult();
    }
    if (process->state() != QProcess::Running) {
        throw EngineError(QStringLiteral("Не удалось запустить локальный движок Orvane: ") + process->errorString());
    }
    adoptStartedEngine(*process);
    Q_EMIT engineStarted(process->processId());
    if (!self) {
        co_return destroyedResult();
    }
    if (m_cancelRequested) {
        // A stop asked for while the engine was starting.
        m_cancelRequested = false;
        cancel();
    }

    process->write(promptWithRuntimeGuidance(servers, project, prompt).toUtf8());
    process->closeWriteChannel();

    co_await qCoro(process).waitForFinished(-1);
    if (!self) {
        co_return destroyedResult();
    }
    readOutput();
    readErrors();
    m_outputSplitter->finish();
    m_errorSplitter->finish();

    int exitCode = process->exitCode();
    if (process->exitStatus() == QProcess::CrashExit) {
        // Ended by a signal: report it the way shells do not confuse with an exit code.
        exitCode = exitCode > 0 ? -exitCode : -1;
    }
    Logger::info(QStringLiteral("local agent: engine for run %1 exited with %2 (%3 output lines)")
                     .arg(credentials.runId)
                     .arg(exitCode)
                     .arg(m_outputLines.size()));

    QString status;
    QString summary;
    std::optional<QString> error;
    if (exitCode == 0) {
        status = QStringLiteral("completed");
        summary = kCompletedSummary;
    } else if (m_cancelRequested) {
        status = QStringLiteral("canceled");
        summary = kCanceledSummary;
    } else {
        status = QStringLiteral("failed");
        summary = kFailedSummary;
        error = failureMessage(exitCode, m_outputLines, m_errorLines);
    }

    QString answer = readLastMessage(lastMessageFile);
    if (answer.isEmpty()) {
        answer = m_assistantTexts.join(QStringLiteral("\n\n"));
    }
    answer = clipText(answer.trimmed(), kMaxAnswer);
    if (!answer.isEmpty() && status == QLatin1String("completed")) {
        summary = compactClip(answer, kMaxSummary);
    }

    const bool resumePending = status == QLatin1String("failed") && error && isTransientConnectivityError(*error);

    Json output = Json::object();
    output["origin"] = "desktop-orvane";
    output["exit_code"] = exitCode;
    output["orvane_model"] = toStd(credentials.model);
    output["stdout_tail"] = tail(m_outputLines);
    output["stderr_tail"] = tail(m_errorLines);
    if (resumePending) {
        output["resume_pending"] = true;
    }
    if (!answer.isEmpty()) {
        output["assistant_response"] = toStd(answer);
    }
    const std::shared_ptr<ApiClient> api = m_api;
    co_await api->completeLocalRun(project.serverProjectId, credentials.runId, status,
                                   resumePending ? kResumeSummary : summary, std::move(output), error);
    if (!self) {
        co_return LocalAgentRunResult{status, error};
    }
    m_completionAccepted = true;

    QString kind = QStringLiteral("error");
    QString title = QStringLiteral("Orvane завершился с ошибкой");
    if (status == QLatin1String("completed")) {
        kind = QStringLiteral("done");
        title = QStringLiteral("Orvane завершил работу");
    } else if (resumePending) {
        kind = QStringLiteral("running");
        title = kConnectionLostTitle;
    }
    emitEvent(QStringLiteral("desktop_orvane_") + status, ProcessEvent(kind, title, error));

    forgetProcess();
    m_cancelRequested = false;
    co_return LocalAgentRunResult{status, error};
}

QCoro::Task<> LocalAgent::reportFailure(std::exception_ptr error, LocalRunCredentials credentials, LocalProject project)
{
    QPointer<LocalAgent> self(this);
    const QString text = errorText(error);
    const bool resumePending = isTransientConnectivityError(error);
    Logger::error(QStringLiteral("local agent: run %1 failed: %2").arg(credentials.runId, text));

    Json output = Json::object();
    output["origin"] = "desktop-orvane";
    output["error"] = toStd(text);
    if (resumePending) {
        output["resume_pending"] = true;
    }
    const std::shared_ptr<ApiClient> api = m_api;
    try {
        co_await api->completeLocalRun(project.serverProjectId, credentials.runId, QStringLiteral("failed"),
                                       resumePending ? kResumeSummary : kNotRunSummary, std::move(output), text);
        if (self) {
            m_completionAccepted = true;
        }
    } catch (...) {
        // The caller gets the original error; this one adds nothing.
    }
    if (!self) {
        co_return;
    }
    emitEvent(QStringLiteral("desktop_orvane_failed"),
              resumePending ? ProcessEvent(QStringLiteral("running"), kConnectionLostTitle, text)
                            : ProcessEvent(QStringLiteral("error"), QStringLiteral("Orvane не запустился"), text));
}

void LocalAgent::emitEvent(const QString &eventType, ProcessEvent event)
{
    // Uploads overlap and may be stored out of order; times that strictly
    // increase within the run keep the order readable from the events. Events
    // made within one microsecond, or after the clock stepped back, move ahead
    // by a microsecond.
    if (m_lastEventAt && !(*m_lastEventAt < event.createdAt)) {
        event.createdAt = Timestamp::fromUsecs(m_lastEventAt->usecsSinceEpoch() + 1, event.createdAt.isUtc());
    }
    m_lastEventAt = event.createdAt;
    // A receiver may end the run (and this agent) on an event.
    QPointer<LocalAgent> self(this);
    Q_EMIT eventArrived(event);
    if (!self || !m_uploader) {
        return;
    }
    const bool essential = isEssentialEventType(eventType);
    if (essential || m_uploader->hasRoom()) {
        m_uploader->enqueue(eventType, eventPayload(event), event.title, essential);
    } else {
        m_uploader->drop();
    }
}

// Called by the ready signal and once more after the exit. It takes all bytes available, which
// need not end at a line break; the splitter turns them into calls of `handleOutputLine()`.
void LocalAgent::readOutput()
{
    if (m_process && m_outputSplitter) {
        const QByteArray bytes = m_process->readAllStandardOutput();
        if (!bytes.isEmpty()) {
            m_outputSplitter->feed(bytes);
        }
    }
}

void LocalAgent::readErrors()
{
    if (m_process && m_errorSplitter) {
        const QByteArray bytes = m_process->readAllStandardError();
        if (!bytes.isEmpty()) {
            m_errorSplitter->feed(bytes);
        }
    }
}

// Keeps the raw line, because the report's tail and `failureMessage()` work on it, and gathers
// visible text for the fallback answer. Only immediate repeats are skipped: A, A, B, A is kept as
// A, B, A.
void LocalAgent::handleOutputLine(const QString &line)
{
    m_outputLines.append(line);
    AgentLineTranslation translation = translateAgentLine(line);
    const QString visible = translation.visibleText.trimmed();
    if (!visible.isEmpty() && (m_assistantTexts.isEmpty() || m_assistantTexts.last() != visible)) {
        m_assistantTexts.append(visible);
    }
    if (translation.event) {
        emitEvent(QStringLiteral("desktop_orvane_stdout"), std::move(*translation.event));
    }
}

// Unlike standard output, the cleaned text is stored, not the raw line. A line cleaned to nothing
// is left out of the list but may still yield an event.
void LocalAgent::handleErrorLine(const QString &line)
{
    AgentStderrTranslation translation = translateAgentStderr(line);
    if (!translation.cleanedText.isEmpty()) {
        m_errorLines.append(translation.cleanedText);
    }
    if (translation.event) {
        emitEvent(QStringLiteral("desktop_orvane_stderr"), std::move(*translation.event));
    }
}

void LocalAgent::forgetProcess()
{
    if (m_process) {
        m_process->disconnect(this);
        // Deletion is put off to the event loop because the coroutine may have been resumed from
        // one of the process's own signals, where deleting it at once would pull it from under its
        // caller. Disconnecting before that keeps late output away from the splitters reset below.
        m_process.release()->deleteLater();
    }
    m_outputSplitter.reset();
    m_errorSplitter.reset();
}

// With no usable server the prompt is returned unchanged. Otherwise the project, the server list
// and the rules for using them are put before the task, with extra advice for two servers known by
// name.
QString LocalAgent::promptWithRuntimeGuidance(const QList<McpServerConfig> &servers, const LocalProject &project,
                                              const QString &prompt)
{
    QList<McpServerConfig> usable;
    for (const McpServerConfig &server : servers) {
        if (server.isUsable()) {
            usable << server;
        }
    }
    if (usable.isEmpty()) {
        return prompt;
    }
    QStringList lines;
    lines << QStringLiteral("Контекст локального запуска Orvane:") << QStringLiteral("- Проект: ") + project.title
          << QStringLiteral("- Рабочая папка: ") + project.path << QString()
          << QStringLiteral("Доступные MCP серверы:");
    bool siteCopy = false;
    bool siteHtml = false;
    for (const McpServerConfig &server : usable) {
        lines << QStringLiteral("- ") + mcpServerSummary(server);
        const QString name = server.name.trimmed().toLower();
        // The comparison ignores case and surrounding spaces, so " Site-Copy " also matches.
        siteCopy = siteCopy || name == QLatin1String("site-copy");
        siteHtml = siteHtml || name == QLatin1String("site-html");
    }
    lines << QString() << QStringLiteral("Правила использования MCP:")
          << QStringLiteral("- Если задача просит получить, скачать или изучить сайт, URL, HTML, CSS/JS, референс или "
                            "типовые страницы, сначала используй подходящий MCP-инструмент.")
          << QStringLiteral("- Не делай ручной медленный обход через shell/curl/wget, пока доступен MCP, который "
                            "решает эту часть задачи.")
          << QStringLiteral("- Если указан только домен вроде example.com, используй https://example.com как "
                            "стартовый URL.");
    if (siteCopy) {
        lines << QStringLiteral("- Для типовых страниц сайта используй MCP site-copy: download_site_sample(url, "
                                "output_dir, max_pages). Он сохраняет HTML, CSS, JS, изображения, шрифты, "
                                "CSS-import/url() ассеты и manifest.json.");
    }
    if (siteHtml) {
        lines << QStringLiteral("- Для одной HTML-страницы используй MCP site-html: get_site_html(url, output_dir, "
                                "max_bytes). Он тоже сохраняет локальную копию страницы с ассетами.");
    }
    QString trimmedPrompt = prompt;
    qsizetype end = trimmedPrompt.size();
    // Only trailing space is removed, so the task keeps its leading indentation, which `trimmed()`
    // would strip. A prompt of spaces alone ends up empty.
    while (end > 0 && trimmedPrompt.at(end - 1).isSpace()) {
        --end;
    }
    trimmedPrompt.truncate(end);
    lines << QString() << QStringLiteral("Оригинальная задача:") << trimmedPrompt;

    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// An HTTP server named docs with target T gives "docs (HTTP): T", and without a target "docs
// (HTTP)". Any transport other than exactly `http` is labelled stdio.
QString LocalAgent::mcpServerSummary(const McpServerConfig &server)
{
    QString summary = server.name.trimmed() + QStringLiteral(" (")
        + (server.transport == QLatin1String("http") ? QStringLiteral("HTTP") : QStringLiteral("stdio"));
    const QString target = server.targetLabel().trimmed();
    return target.isEmpty() ? summary + QLatin1Char(')') : summary + QStringLiteral("): ") + target;
}

// Looks for the cause in three places: the last non-blank error message in the output lines, then
// the first non-blank error lines, then the bare exit code. The output is searched from its end,
// so a later message wins over earlier ones.
QString LocalAgent::failureMessage(int exitCode, const QStringList &outputLines, const QStringList &errorLines)
{
    for (qsizetype i = outputLines.size() - 1; i >= 0; --i) {
        const QStringList messages = agentErrorMessagesFromLine(outputLines[i]);
        for (qsizetype j = messages.size() - 1; j >= 0; --j) {
            if (!messages[j].trimmed().isEmpty()) {
                return clipText(humanAgentFailure(messages[j]), kMaxFailureMessage);
            }
        }
    }
    QStringList first;
    for (const QString &line : errorLines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        first << trimmed;
        // Blank lines do not count towards the eight.
        if (first.size() >= kMaxFailureErrorLines) {
            break;
        }
    }
    const QString joined = first.join(QLatin1Char('\n'));
    if (!joined.isEmpty()) {
        return clipText(humanAgentFailure(joined), kMaxFailureMessage);
    }
    return QStringLiteral("Orvane завершился с кодом %1.").arg(exitCode);
}

Json LocalAgent::eventPayload(const ProcessEvent &event)
{
    Json payload = Json::object();
    payload["kind"] = toStd(event.kind);
    payload["title"] = toStd(event.title);
    // An absent detail is sent as an explicit null, whereas empty metadata is left out altogether.
    payload["detail"] = event.detail ? Json(toStd(*event.detail)) : Json();
    if (event.metadata.is_object() && !event.metadata.empty()) {
        payload["metadata"] = event.metadata;
    }
    payload["created_at"] = toStd(event.createdAt.toIso());
    return payload;
}

} // namespace orvane
