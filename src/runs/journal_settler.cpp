/*
 * Reports the runs left over in the journal to the backend as failed and drops them from the
 * journal. settle walks the leftovers one at a time; settleEntry stops an engine that still lives,
 * posts a closing event, then completes the run. An entry is removed once the backend accepts the
 * completion or refuses it for good, and otherwise stays for a later pass. The object may be
 * destroyed during a wait, so a QPointer is checked after a co_await before members are touched
 * again.
 */
#include "runs/journal_settler.h"

#include "agent/local_agent.h"
#include "api/api_client.h"
#include "core/errors.h"
#include "core/logger.h"

#include <QPointer>

#include <QCoro/QCoroTimer>

namespace orvane {

const QString JournalSettler::kProgramClosedText =
    QStringLiteral("Программа была закрыта во время запуска; запуск прерван.");
const QString JournalSettler::kCompletionLostText =
    QStringLiteral("Сервер не получил завершение запуска; запуск прерван.");
const QString JournalSettler::kClosingTitle = QStringLiteral("Запуск прерван");

namespace {

// How often a stopped engine is looked at while it ends; it is no child of
// this program, so no signal tells when it is gone.
constexpr std::chrono::milliseconds kEngineEndCheck{50};

// An answer that asking again will not change: the run is unknown, not ours
// or no longer open. A 401 is not: a later session may settle it.
bool isFinalRefusal(const std::exception_ptr &error)
{
    return readException(error, false, [](const std::exception &e) {
        const auto *api = dynamic_cast<const ApiException *>(&e);
        if (!api) {
            return false;
        }
        const int status = api->statusCode();
        // A 404 or 409 is final; a 503, a timeout (408) and rate limiting (429) are worth another
        // try.
        return status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
    });
}

// True once the process is gone, false when it still lives after `limit`.
QCoro::Task<bool> waitForProcessEnd(QPointer<JournalSettler> owner, ProcessIdentity process,
                                    std::chrono::milliseconds limit)
{
    // A limit of 200 ms gives checks at 0, 50, 100 and 150 ms and a last one after the loop.
    for (std::chrono::milliseconds waited{0}; waited < limit; waited += kEngineEndCheck) {
        if (!isProcessAlive(process)) {
            co_return true;
        }
        co_await QCoro::sleepFor(kEngineEndCheck);
        if (!owner) {
            // The owner is gone: true only ends the wait here, and stopEngine then returns without
            // a forced stop.
            co_return true;
        }
    }
    co_return !isProcessAlive(process);
}

} // namespace

JournalSettler::JournalSettler(std::shared_ptr<RunJournal> journal, std::function<std::shared_ptr<ApiClient>()> api,
                               Options options, QObject *parent)
    : QObject(parent)
    , m_journal(std::move(journal))
    , m_api(std::move(api))
    , m_options(options)
{
}

QCoro::Task<> JournalSettler::settle()
{
    // A second call during a pass returns at once and emits nothing; a pass that finds no
    // leftovers still emits passFinished.
    if (m_settling || !m_journal) {
        co_return;
    }
    const QList<RunJournalEntry> entries = m_journal->leftovers();
    if (entries.isEmpty()) {
        Q_EMIT passFinished();
        co_return;
    }
    QPointer<JournalSettler> self(this);
    m_settling = true;
    QStringList ids;
    for (const RunJournalEntry &entry : entries) {
        ids << entry.runId;
    }
    // Repeated passes over the same unsettled runs log this line once.
    if (ids != m_lastReported) {
        m_lastReported = ids;
        Logger::info(QStringLiteral("Run journal: settling %1 run(s) whose end the backend does not have: %2")
                         .arg(entries.size())
                         .arg(ids.join(QStringLiteral(", "))));
    }
    for (const RunJournalEntry &entry : entries) {
        // Taken on by a run of this program meanwhile.
        if (m_journal->isLive(entry.runId)) {
            continue;
        }
        // The result is not needed: an entry that could not be settled stays in the journal, and
        // the pass moves on to the next.
        co_await settleEntry(entry);
        if (!self) {
            co_return;
        }
    }
    m_settling = false;
    Q_EMIT passFinished();
}

void JournalSettler::reportWaiting(const QString &runId, const std::exception_ptr &failure)
{
    if (!m_reportedWaiting.contains(runId)) {
        m_reportedWaiting.insert(runId);
        Logger::warn(QStringLiteral("Run journal: run %1 stays for the next try: %2").arg(runId, errorText(failure)));
    }
}

QCoro::Task<> JournalSettler::stopEngine(ProcessIdentity engine, QString runId)
{
    QPointer<JournalSettler> self(this);
    Logger::info(QStringLiteral("Run journal: stopping the engine of run %1 (pid %2)").arg(runId).arg(engine.pid));
    // The flag false asks the engine to end, true below forces it. Each step waits up to
    // stopGracePeriod; nothing is returned, so settleEntry goes on either way.
    stopProcess(engine, false);
    const bool ended = co_await waitForProcessEnd(self, engine, m_options.stopGracePeriod);
    if (ended || !self) {
        co_return;
    }
    Logger::warn(QStringLiteral("Run journal: the engine of run %1 ignored the stop request, killing it").arg(runId));
    stopProcess(engine, true);
    co_await waitForProcessEnd(self, engine, m_options.stopGracePeriod);
}

QCoro::Task<bool> JournalSettler::settleEntry(RunJournalEntry entry)
{
    QPointer<JournalSettler> self(this);
    // Done first, so that the run is not reported as over while its engine is still being stopped.
    if (entry.engine && isProcessAlive(*entry.engine)) {
        co_await stopEngine(*entry.engine, entry.runId);
        if (!self) {
            co_return false;
        }
    }
    // With no client the entry stays for a later pass, its engine already dealt with.
    const std::shared_ptr<ApiClient> api = m_api ? m_api() : nullptr;
    if (!api) {
        co_return false;
    }
    const QString text = entry.ended ? kCompletionLostText : kProgramClosedText;

    std::exception_ptr failure;
    // The mark is set once the event is accepted, so if the completion then fails, the next pass
    // skips the event and does not post it twice.
    if (!entry.closingEventSent) {
        const ProcessEvent event(QStringLiteral("error"), kClosingTitle, text, Json{{"category", "lifecycle"}});
        try {
            co_await api->addLocalRunEvent(entry.serverProjectId, entry.runId, QStringLiteral("desktop_orvane_failed"),
                                           LocalAgent::eventPayload(event), event.title);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return false;
        }
        if (!failure) {
            m_journal->markClosingEventSent(entry.runId);
        } else if (!isFinalRefusal(failure)) {
            reportWaiting(entry.runId, failure);
            co_return false;
        }
        // A final refusal here: the completion below says whether the run is still open.
        failure = nullptr;
    }

    Json output = Json::object();
    output["origin"] = "desktop-orvane";
    output["error"] = toStd(text);
    output["interrupted"] = true;
    try {
        co_await api->completeLocalRun(entry.serverProjectId, entry.runId, QStringLiteral("failed"), text,
                                       std::move(output), text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    // Success and a final refusal both reach the removal below; a run the backend does not hold
    // open would be refused again on each pass.
    if (!failure) {
        Logger::info(QStringLiteral("Run journal: run %1 completed as failed").arg(entry.runId));
    } else if (isFinalRefusal(failure)) {
        Logger::info(QStringLiteral("Run journal: run %1 is not open on the backend (%2); its entry is dropped")
                         .arg(entry.runId, errorText(failure)));
    } else {
        reportWaiting(entry.runId, failure);
        co_return false;
    }
    m_reportedWaiting.remove(entry.runId);
    m_journal->remove(entry.runId);
    // Emitted after the removal, so a listener that looks at the journal no longer finds the
    // entry.
    Q_EMIT runSettled(entry.serverProjectId, entry.taskId);
    co_return true;
}

} // namespace orvane
