// A run of the agent started from the task screen: the backend run, the
// engine, live events in small batches, continuation after a dropped
// connection, and stopping.

#include "agent/local_agent.h"
#include "api/api_client.h"
#include "api/human_error.h"
#include "conversation/event_merge.h"
#include "conversation/task_detail_view_state.h"
#include "core/errors.h"
#include "core/logger.h"
#include "runs/run_rules.h"

#include <QCoro/QCoroTimer>

namespace orvane {

namespace {

// Whether the backend already stored the user's message (a continuation
// must not send it twice). Any failure counts as no.
QCoro::Task<bool> serverAlreadyHasUserMessage(std::shared_ptr<ApiClient> api, QString taskId, QString text)
{
    if (text.trimmed().isEmpty()) {
        co_return false;
    }
    try {
        const QList<TaskMessage> messages = co_await api->listTaskMessages(taskId);
        co_return messagesHoldUserMessage(messages, text);
    } catch (...) {
        co_return false;
    }
}

const QString kContinuationSuffix = QStringLiteral(" · продолжение");

} // namespace

// Tells a resumed coroutine whether its run is still the current one. The flags alone are not
// enough: if run 3 is cancelled and run 4 starts, both flags are true again, but run 3 sees 4 in
// m_runGeneration and gives up.
bool TaskDetailViewState::runStillWanted(quint64 generation) const
{
    return m_running && m_runActiveHere && m_runGeneration == generation;
}

// Drives a run from the screen; each pass of the loop aims at one backend run and one engine, and
// another pass follows only after a dropped connection. The screen may vanish or the run be
// stopped during a co_await, so self or wanted() is checked before members are used again.
QCoro::Task<> TaskDetailViewState::runLocalAgent(QString prompt, QString runMode, QString title, QString userMessage)
{
    if (m_running) {
        co_return;
    }
    QPointer<TaskDetailViewState> self(this);
    // The run outlives the screen: what it needs after the screen is gone is
    // copied here.
    const Host host = m_host;
    const QString taskId = m_task.id;
    const quint64 generation = ++m_runGeneration;

    const QDateTime now = QDateTime::currentDateTime();
    m_running = true;
    m_runActiveHere = true;
    m_error.reset();
    m_runStartedAt = now;
    m_lastEventAt = now;
    m_events = {ProcessEvent(QStringLiteral("running"), QStringLiteral("Готовлю локальный запуск"), host.project.path)};
    const QString userText = userMessage.trimmed();
    if (!userText.isEmpty()) {
        // Shows the user's text in the chat at once, under a local id, before the backend has
        // received it.
        TaskMessage message;
        message.id = newLocalId();
        message.taskId = taskId;
        message.role = QStringLiteral("user");
        message.content = userText;
        message.createdAt = Timestamp::nowLocal();
        m_messages.append(message);
    }
    publish();
    startLivenessTimer();
    notifyEventsChanged();
    scrollChatSoon(!userText.isEmpty());

    std::optional<QString> pendingUserMessage;
    if (!userText.isEmpty()) {
        pendingUserMessage = userMessage;
    }
    QString currentPrompt = prompt;
    // Counts continuations over the whole run and is not reset when the connection returns. With a
    // limit of 8 the loop makes at most nine passes: the first one and attempts 1 to 8.
    int attempt = 0;
    // The newest agent lives until the home has been told that it ended.
    std::unique_ptr<LocalAgent> agent;

    const auto wanted = [&] { return self && self->runStillWanted(generation); };
    // Continues after a dropped connection when the attempts allow it.
    const auto continueAfter = [&](const QString &errorText) {
        // wanted() is part of the test, so an engine that fails because the user stopped it is not
        // started again.
        if (!(isTransientConnectivityError(errorText) && attempt < kReconnectLimit && wanted())) {
            return false;
        }
        ++attempt;
        const QString reason = shortReconnectReason(errorText);
        // Built from the first prompt, not from currentPrompt; otherwise the third continuation
        // would quote the texts of the first two around the task.
        currentPrompt = buildReconnectPrompt(attempt, reason, prompt);
        self->queueEvent(reconnectEvent(attempt, reason));
        return true;
    };

    while (wanted()) {
        std::exception_ptr failure;
        bool again = false;
        try {
            std::shared_ptr<ApiClient> api = host.api();
            if (!api) {
                break; // the program is closing
            }
            if (attempt > 0) {
                co_await self->waitForConnectionRecovery(api, attempt, generation);
                if (!wanted()) {
                    break;
                }
                if (pendingUserMessage) {
                    // The drop may have come before or after the backend stored the message, so it
                    // is asked. Once the message is found, it is left out of the later attempts as
                    // well.
                    const bool stored = co_await serverAlreadyHasUserMessage(api, taskId, *pendingUserMessage);
                    if (stored) {
                        pendingUserMessage.reset();
                    }
                }
            }

            LocalRunRequest request;
            request.desktopAgentId = host.desktopAgentId;
            request.projectId = host.project.serverProjectId;
            request.prompt = currentPrompt;
            // Each continuation is a new backend run and asks for the full reserve of its mode
            // again.
            request.reserveAmountRub = reserveForRunMode(runMode);
            request.taskId = taskId;
            request.taskRunMode = runMode;
            request.title = attempt > 0 ? title + kContinuationSuffix : title;
            request.workspacePath = host.project.path;
            request.taskMessage = pendingUserMessage;
            const LocalRunCredentials credentials = co_await api->createLocalRun(request);

            QList<McpServerConfig> servers;
            if (host.resolveMcpServers) {
                servers = co_await host.resolveMcpServers();
            }
            if (self) {
                self->queueEvent(ProcessEvent(QStringLiteral("running"), QStringLiteral("Прокси-сессия создана"),
                                              QStringLiteral("run ") + credentials.runId));
            }
            if (!wanted()) {
                // Stopped before the engine started: nothing would stop it
                // later, so the run ends here and its reserve goes back.
                co_await api->completeLocalRun(host.project.serverProjectId, credentials.runId,
                                               QStringLiteral("canceled"), LocalAgent::kCanceledSummary,
                                               Json::object());
                break;
            }

            // Destroys the agent of the previous pass, if there was one; m_agent was already
            // cleared when that pass ended.
            agent = std::make_unique<LocalAgent>(api);
            // From here on cancelRun() can reach the engine; before this a stop is noticed only by
            // the wanted() checks.
            self->m_agent = agent.get();
            if (host.onAgentStarted) {
                host.onAgentStarted(taskId, agent.get());
            }
            // Holds the screen weakly: the engine may outlive it, and events that arrive
            // afterwards are dropped.
            LocalAgent::EventCallback onEvent = [self](const ProcessEvent &event) {
                if (self) {
                    self->queueEvent(event);
                }
            };
            const LocalAgentRunResult result =
                co_await agent->run(credentials, servers, std::move(onEvent), host.project, currentPrompt, runMode);
            if (self) {
                // After a stop, a newer run may have put its own agent here, and that pointer must
                // stay.
                if (self->m_agent == agent.get()) {
                    self->m_agent = nullptr;
                }
                // Shows the last events now instead of at the next timer tick, before the reload
                // below or a continuation.
                self->flushQueuedEvents();
            }

            // A drop arrives either as a failed result here or as an exception below; both go
            // through continueAfter() and use up the same attempts.
            if (result.status == QLatin1String("failed") && result.error && continueAfter(*result.error)) {
                again = true;
            } else {
                if (result.isConnectivityFailure() && wanted()) {
                    self->m_error = humanError(result.error.value_or(QString()));
                    self->publish();
                }
                if (self) {
                    co_await self->loadAll(true);
                }
                // Called through the copied host, so the balance is refreshed even when the screen
                // closed during the run.
                if (host.onBalanceChanged) {
                    host.onBalanceChanged();
                }
            }
        } catch (...) {
            // A catch handler cannot contain co_await, so the exception is carried out and dealt
            // with below, where loadAll() is awaited.
            failure = std::current_exception();
        }
        if (failure) {
            if (self && self->m_agent == agent.get()) {
                self->m_agent = nullptr;
            }
            if (continueAfter(errorText(failure))) {
                // The reload and the balance update are left to the pass that ends the run.
                continue;
            }
            Logger::warn(QStringLiteral("task run: ") + errorText(failure));
            if (wanted()) {
                self->m_error = humanError(failure);
                self->publish();
            }
            if (self) {
                co_await self->loadAll(true);
            }
            if (host.onBalanceChanged) {
                host.onBalanceChanged();
            }
            break;
        }
        if (!again) {
            break;
        }
    }

    // If a newer run has started since, the flags and the liveness timer belong to it, and this
    // one leaves them alone.
    if (self && self->m_runGeneration == generation) {
        self->m_running = false;
        self->m_runActiveHere = false;
        self->m_agent = nullptr;
        self->stopLivenessTimer();
        self->publish();
    }
    // Reached without the screen too. The agent is null when no engine was created; for a run
    // stopped while its engine worked, this call follows the one cancelRun() made at once.
    if (host.onAgentFinished) {
        host.onAgentFinished(taskId, agent.get());
    }
    if (self) {
        Q_EMIT self->runFinished();
    }
}

// Probes the backend until it answers or the run is no longer wanted. Probes do not count as
// attempts: three failures and then a success still belong to the one attempt. The caller checks
// wanted() afterwards, because a stopped run also returns normally.
QCoro::Task<> TaskDetailViewState::waitForConnectionRecovery(std::shared_ptr<ApiClient> api, int attempt,
                                                             quint64 generation)
{
    QPointer<TaskDetailViewState> self(this);
    while (self && runStillWanted(generation)) {
        std::exception_ptr failure;
        try {
            co_await api->me();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (!failure) {
            queueEvent(connectionRestoredEvent(attempt));
            co_return;
        }
        // Waiting helps only against a lost connection; other errors go to runLocalAgent(), whose
        // catch block takes them.
        if (!isTransientConnectivityError(failure)) {
            std::rethrow_exception(failure);
        }
        co_await QCoro::sleepFor(Timings::current().reconnectProbe);
    }
}

// Ends the run for the screen at once, without waiting for the engine. The lowered flags make
// wanted() false, so runLocalAgent() does not continue when it resumes; if no engine had started,
// it completes a backend run it has just created as canceled.
void TaskDetailViewState::cancelRun()
{
    // Kept in a local because m_agent is cleared before the host is given the pointer.
    LocalAgent *agent = m_agent.data();
    if (agent) {
        agent->cancel();
    }
    m_running = false;
    m_runActiveHere = false;
    m_agent = nullptr;
    stopLivenessTimer();
    publish();
    if (m_host.onAgentFinished) {
        m_host.onAgentFinished(m_task.id, agent);
    }
    queueEvent(ProcessEvent(QStringLiteral("error"), QStringLiteral("Остановка"),
                            QStringLiteral("Процесс остановлен пользователем")));
    // Not awaited: a QCoro task starts at once and runs on after its handle is dropped.
    loadAll(true);
}

void TaskDetailViewState::queueEvent(const ProcessEvent &event)
{
    m_queuedEvents.append(event);
    // The first event of a batch starts the timer and later ones do not restart it, so a steady
    // stream cannot put off the flush.
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

void TaskDetailViewState::flushQueuedEvents()
{
    // runLocalAgent() also calls this directly; stopping the timer avoids a second, empty flush.
    m_flushTimer.stop();
    if (m_queuedEvents.isEmpty()) {
        return;
    }
    // Empties the queue before publish() and the notifications, so an event queued during them
    // goes into the next batch.
    const QList<ProcessEvent> taken = std::exchange(m_queuedEvents, {});
    m_lastEventAt = taken.last().createdAt.dateTime();
    m_events = appendLiveEvents(m_events, taken);
    publish();
    notifyEventsChanged();
    scrollChatSoon();
}

void TaskDetailViewState::startLivenessTimer()
{
    m_livenessTimer.start();
}

void TaskDetailViewState::stopLivenessTimer()
{
    m_livenessTimer.stop();
    // The transcript goes back to its own clock.
    m_transcript.setNow({});
}

void TaskDetailViewState::livenessTick()
{
    // A tick after the run has ended must not take back the clock that stopLivenessTimer()
    // released.
    if (m_running) {
        m_transcript.setNow(QDateTime::currentDateTime());
    }
}

} // namespace orvane
