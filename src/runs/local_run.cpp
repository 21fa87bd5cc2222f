/*
 * Carries one run from its start to finished(), with drive() as the coroutine that fixes the order
 * of steps. Each round of its loop gets a backend run, notes it in the journal, prepares the MCP
 * servers and the folder snapshot, and hands over to a LocalAgent; a dropped connection can lead
 * to a further round with a new backend run. cancel() sets a flag that drive() reads between its
 * steps, and passes the stop on to an agent if there is one. Results gather in members that
 * record() reads after the end.
 */
#include "runs/local_run.h"

#include "api/api_client.h"
#include "api/human_error.h"
#include "core/errors.h"
#include "core/logger.h"
#include "core/timings.h"
#include "runs/run_journal.h"
#include "runs/run_rules.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

namespace orvane {

namespace {

// Appears once in a title however many continuations follow, since each request starts again from
// start.title.
const QString kContinuationSuffix = QStringLiteral(" · продолжение");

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

} // namespace

LocalRun::LocalRun(RunStart start, RunServices services, QObject *parent)
    : QObject(parent)
    , m_start(std::move(start))
    , m_services(std::move(services))
{
    if (m_start.credentials) {
        m_runId = m_start.credentials->runId;
        // A claimed run exists on the backend before it may start (its folder may be busy).
        if (m_services.journal) {
            // drive() notes the same run again through JournalledRun; begin() replaces an entry
            // with the same run id, so the journal still holds one.
            m_services.journal->begin(journalEntryFor(m_start, *m_start.credentials));
        }
    }
}

LocalRun::~LocalRun() = default;

// Without a task the key follows m_runId, which is empty until credentials are known and changes
// when a continuation creates its own backend run.
QString LocalRun::key() const
{
    const QString task = m_start.taskId.trimmed();
    return task.isEmpty() ? m_runId : task;
}

void LocalRun::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    if (m_phase == Phase::WaitingForFolder) {
        // Its time counts from its turn, not from the wait before it.
        m_startedAt = Timestamp::nowLocal();
        // Leaves the waiting phase before the road begins, so isWaitingForFolder() is false from
        // here on.
        setPhase(Phase::Idle);
    }
    // The task is dropped on purpose: a QCoro task begins at once and goes on by itself. If
    // nothing suspends, for example after a cancel without given credentials, finished() is
    // emitted before this call returns.
    drive();
}

void LocalRun::waitForFolder()
{
    if (m_started) {
        return;
    }
    Logger::info(QStringLiteral("local run for task %1 waits for another run in %2 to end")
                     .arg(m_start.taskId, m_start.project.path));
    setPhase(Phase::WaitingForFolder);
}

void LocalRun::cancel()
{
    if (m_cancelled || hasEnded()) {
        return;
    }
    m_cancelled = true;
    // The owner may still call start() before the timer fires; m_started then turns the later call
    // into nothing.
    if (!m_started) {
        // Waiting for its folder: it ends on its own road, at the next turn
        // (the caller may be walking the list of runs).
        QTimer::singleShot(0, this, [this] { start(); });
        return;
    }
    if (m_agent) {
        m_agent->cancel();
    }
    // Waiting for the connection, creating the run: the road sees the flag
    // at its next step and completes the backend run itself.
}

void LocalRun::setPhase(Phase phase)
{
    if (phase != m_phase) {
        // Set before the signal, so a slot that asks phase() gets the new value.
        m_phase = phase;
        Q_EMIT phaseChanged();
    }
}

void LocalRun::emitEvent(const ProcessEvent &event)
{
    m_events.append(event);
    // The record keeps the latest kRunRecordEvents events: one event over the limit removes one
    // from the front. The signal below is not affected by this.
    if (m_events.size() > kRunRecordEvents) {
        m_events.remove(0, m_events.size() - kRunRecordEvents);
    }
    Q_EMIT eventArrived(event);
}

QCoro::Task<> LocalRun::drive()
{
    // The coroutine's frame can outlive the run. self turns null when the run is deleted during a
    // suspension, and from then on no member may be used.
    QPointer<LocalRun> self(this);
    // A copy in the coroutine's frame, which stays readable across suspensions even when the run
    // itself is gone.
    const RunStart start = m_start;
    const QString firstPrompt = start.prompt;
    QString currentPrompt = firstPrompt;
    std::optional<QString> pendingUserMessage;
    if (!start.userMessage.trimmed().isEmpty()) {
        // Kept until the backend is found to hold it. A first attempt that failed before the
        // message was stored therefore sends it again with the continuation.
        pendingUserMessage = start.userMessage;
    }
    std::optional<LocalRunCredentials> given = start.credentials;
    int attempt = 0;

    if (m_cancelled) {
        // Stopped before its turn: nothing was asked of the backend, except
        // for a queued run, whose backend run must end to give its reserve back.
        m_endedBeforeItsTurn = true;
        if (std::shared_ptr<ApiClient> api = given && m_services.api ? m_services.api() : nullptr) {
            const bool completed = co_await completeCanceled(api, *given);
            if (!self) {
                co_return;
            }
            if (m_services.journal) {
                // An end the backend did not take leaves the entry in the journal, so that a later
                // pass can settle it.
                m_services.journal->release(given->runId, completed);
            }
        }
        setPhase(Phase::Ended);
        Q_EMIT finished();
        co_return;
    }
    Logger::info(QStringLiteral("local run (%1) for task %2 in %3 begins")
                     .arg(journalOriginName(start.origin), start.taskId, start.project.path));

    // Continues after a dropped connection when the attempts allow it.
    const auto continueAfter = [&](bool transient, const QString &errorText) {
        // attempt is compared before it is raised: a limit of 3 would allow continuations 1, 2 and
        // 3 after the first try, four rounds in all. self is tested before m_cancelled, because
        // m_cancelled is read through the run.
        if (!(start.continueAfterDrop && transient && attempt < kReconnectLimit && self && !m_cancelled)) {
            return false;
        }
        ++attempt;
        const QString reason = shortReconnectReason(errorText);
        // Built from the first prompt, not from currentPrompt, so the reconnect texts of several
        // continuations do not nest.
        currentPrompt = buildReconnectPrompt(attempt, reason, firstPrompt);
        emitEvent(reconnectEvent(attempt, reason));
        return true;
    };

    // Stands before the loop, so a continuation does not approve the plan again.
    if (start.approvePlanFirst) {
        setPhase(Phase::Creating);
        if (std::shared_ptr<ApiClient> api = m_services.api ? m_services.api() : nullptr) {
            try {
                co_await api->approveTaskPlanLocal(start.taskId);
            } catch (...) {
                // The run goes on; the backend keeps the plan as it was.
            }
        }
        if (!self) {
            co_return;
        }
    }

    while (self && !m_cancelled) {
        // C++ allows no co_await inside a catch block, so the exception is kept here and dealt
        // with after the try.
        std::exception_ptr failure;
        bool again = false;
        // Given credentials serve the first round; a continuation asks for a backend run of its
        // own. Declared outside the try, so the failure branch can still complete the run.
        std::optional<LocalRunCredentials> credentials = attempt == 0 ? given : std::nullopt;
        try {
            // Noted from the moment the backend run exists until its end is taken.
            std::optional<JournalledRun> journalled;
            std::shared_ptr<ApiClient> api = m_services.api ? m_services.api() : nullptr;
            if (!api) {
                throw std::runtime_error("the program is closing");
            }
            if (attempt > 0) {
                setPhase(Phase::WaitingForConnection);
                co_await waitForConnection(api, attempt);
                // waitForConnection() also returns normally after a cancel, hence the check. A
                // continuation has no backend run yet at this point, so there is nothing to
                // complete.
                if (!self || m_cancelled) {
                    break;
                }
                if (pendingUserMessage) {
                    const bool stored = co_await serverAlreadyHasUserMessage(api, start.taskId, *pendingUserMessage);
                    if (!self) {
                        co_return;
                    }
                    if (stored) {
                        pendingUserMessage.reset();
                    }
                }
            }

            if (!credentials) {
                setPhase(Phase::Creating);
                LocalRunRequest request;
                request.desktopAgentId = start.desktopAgentId;
                request.projectId = start.project.serverProjectId;
                request.prompt = currentPrompt;
                // An amount set in the start wins; otherwise the run mode decides.
                request.reserveAmountRub = start.reserveRub.value_or(reserveForRunMode(start.runMode));
                request.taskId = start.taskId;
                request.taskRunMode = start.runMode;
                request.title = attempt > 0 ? start.title + kContinuationSuffix : start.title;
                request.workspacePath = start.project.path;
                // The prompt is for the engine and may be a reconnect text; this is what the user
                // wrote, or nothing once the backend has it.
                request.taskMessage = pendingUserMessage;
                credentials = co_await api->createLocalRun(request);
                if (!self) {
                    co_return;
                }
                emitEvent(ProcessEvent(QStringLiteral("running"), QStringLiteral("Прокси-сессия создана"),
                                       QStringLiteral("run ") + credentials->runId));
            }
            m_runId = credentials->runId;
            // Its destructor releases the entry as the try block is left, whether by break,
            // co_return or exception. Without an agent and without markCompleted() the entry
            // stays, marked as ended.
            journalled.emplace(m_services.journal, start, *credentials);

            QList<McpServerConfig> servers;
            // A cancel that came during the creation skips this step and the snapshot, and goes
            // straight to the completion below.
            if (m_services.resolveMcpServers && !m_cancelled) {
                servers = co_await m_services.resolveMcpServers();
                if (!self) {
                    co_return;
                }
            }
            // One snapshot serves all rounds, so the changes span the continuations too and not
            // just the last engine.
            if (!m_before && m_services.git.enabled && !m_cancelled) {
                m_before = co_await takeGitSnapshot(start.project.path, m_services.git);
                if (!self) {
                    co_return;
                }
            }
            // No co_await lies between this check and the new agent, so a cancel is either seen
            // here or finds that agent in m_agent.
            if (m_cancelled) {
                // Stopped before the engine started: nothing would stop the
                // backend run later, so it ends here and its reserve goes back.
                if (co_await completeCanceled(api, *credentials)) {
                    journalled->markCompleted();
                }
                break;
            }

            // Replaces the agent of an earlier round, whose journal entry was released when that
            // round left its try block. The agent outlives its own round, because journalled asks
            // it for the outcome on the way out.
            m_agent = std::make_unique<LocalAgent>(api, m_services.agentOptions);
            // Watched and connected before run(), so neither the engine's process id nor an early
            // event is missed.
            journalled->watch(m_agent.get());
            setPhase(Phase::Running);
            connect(m_agent.get(), &LocalAgent::eventArrived, this, &LocalRun::emitEvent);
            const LocalAgentRunResult result =
                co_await m_agent->run(*credentials, servers, start.project, currentPrompt, start.runMode);
            if (!self) {
                co_return;
            }
            m_result = result;
            const bool dropped = result.status == QLatin1String("failed") && result.error;
            // continueAfter() raises attempt, changes the prompt and emits an event when it
            // agrees, so it must be asked once per failure.
            if (dropped && continueAfter(isTransientConnectivityError(*result.error), *result.error)) {
                again = true;
            } else if (result.isConnectivityFailure() && !m_cancelled) {
                m_error = humanError(result.error.value_or(QString()));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (failure) {
            // The exception's own kind decides (a 503 carries its status, not
            // a transient word in its sentence).
            if (continueAfter(isTransientConnectivityError(failure), errorText(failure))) {
                // attempt has been raised already, so the next round starts by waiting for the
                // connection.
                continue;
            }
            if (credentials && m_cancelled && !m_agent) {
                // A cancel that met a failure before the engine: the backend
                // run must still end.
                if (std::shared_ptr<ApiClient> api = m_services.api ? m_services.api() : nullptr) {
                    co_await completeCanceled(api, *credentials);
                    if (!self) {
                        co_return;
                    }
                }
            }
            m_failureText = errorText(failure);
            Logger::warn(QStringLiteral("local run for task %1: %2").arg(start.taskId, *m_failureText));
            // A stopped run shows no error: m_error stays empty, and record() passes over
            // m_failureText when the run was cancelled.
            if (!m_cancelled) {
                m_error = humanError(failure);
            }
            break;
        }
        if (!again) {
            break;
        }
    }
    if (!self) {
        co_return;
    }
    if (m_before) {
        // Also after a stop or a failure: what the engine did so far stays on disk.
        m_changes = co_await compareWithSnapshot(start.project.path, *m_before, m_services.git);
        if (!self) {
            co_return;
        }
    }
    // finished() comes last, so a slot finds hasEnded() true and the changes in place, and can
    // take record() there.
    setPhase(Phase::Ended);
    Q_EMIT finished();
}

RunRecord LocalRun::record() const
{
    RunRecord record;
    record.taskId = m_start.taskId;
    record.runId = m_runId;
    if (m_result) {
        record.status = m_result->status;
    } else {
        record.status = m_cancelled ? QStringLiteral("canceled") : QStringLiteral("failed");
    }
    // The sentence made for the screen comes before the raw failure text, and that before the
    // engine's own error.
    if (m_error) {
        record.error = *m_error;
    } else if (m_failureText && !m_cancelled) {
        record.error = *m_failureText;
    } else if (m_result && m_result->error) {
        record.error = *m_result->error;
    }
    record.startedAt = m_startedAt;
    // The moment of this call, not a stored end: a record taken later shows a later end.
    record.endedAt = Timestamp::nowLocal();
    record.events = m_events;
    record.changes = m_changes;
    return record;
}

// Turns a failure into false, so callers need no try of their own. The parameters are values
// because the coroutine needs them after its suspension; the failure branch uses credentials alone
// and not the run's members.
QCoro::Task<bool> LocalRun::completeCanceled(std::shared_ptr<ApiClient> api, LocalRunCredentials credentials)
{
    try {
        co_await api->completeLocalRun(m_start.project.serverProjectId, credentials.runId, QStringLiteral("canceled"),
                                       LocalAgent::kCanceledSummary, Json::object());
        co_return true;
    } catch (...) {
        Logger::warn(QStringLiteral("local run %1: completing the stopped run failed: %2")
                         .arg(credentials.runId, errorText(std::current_exception())));
    }
    co_return false;
}

// Probes until the backend answers, with no limit on the number of probes; they do not count as
// attempts. A failure that is not transient is thrown on to drive(), since waiting would not cure
// it.
QCoro::Task<> LocalRun::waitForConnection(std::shared_ptr<ApiClient> api, int attempt)
{
    QPointer<LocalRun> self(this);
    while (self && !m_cancelled) {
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
            emitEvent(connectionRestoredEvent(attempt));
            co_return;
        }
        if (!isTransientConnectivityError(failure)) {
            std::rethrow_exception(failure);
        }
        // The sleep follows a failed probe, so the first probe goes out at once. A cancel during
        // the sleep is noticed when it ends.
        co_await QCoro::sleepFor(Timings::current().reconnectProbe);
    }
}

} // namespace orvane
