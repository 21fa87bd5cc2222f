/*
 * Keeps one text per key, either in the system keychain or in a hash held in memory. A keychain
 * operation first asks storageReachable(), then fills in a QtKeychain job and awaits runJob(), and
 * turns the JobOutcome it gets into a Result; failures come back as Unavailable with a text.
 * runJob() decides who deletes the job and makes sure that the wait ends even if the storage stays
 * silent. The in-memory store gives the same kinds of answer, with a pause and refusals that its
 * owner can switch on.
 */
#include "core/secret_store.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace orvane {

namespace {

using Result = SecretStore::Result;
using Status = SecretStore::Status;

struct JobOutcome {
    bool finished = false;
    bool abandoned = false; // timed out: the job deletes itself when it ends
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Runs one QtKeychain job to its end or to the time limit. The outcome is
// copied out of the job as it finishes; a job that timed out deletes itself
// whenever it ends. The wait is on a timer of this call's own that fires once
// (the limit, or at once when the job ends): awaiting the job's own signal is
// not safe, since a job that reports twice would queue a call that arrives
// after this wait has ended, into freed memory.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    // Shared with the handler below, which may still run after a time-out, when this coroutine's
    // frame is gone. The caller gets a copy, so a late answer changes nothing it holds.
    auto outcome = std::make_shared<JobOutcome>();
    auto wake = std::make_unique<QTimer>();
    wake->setSingleShot(true);
    // After a time-out the handler outlives the timer; this pointer then reads as null instead of
    // pointing at freed memory.
    QPointer<QTimer> waking(wake.get());
    // Deletion is decided here instead: by this coroutine when the job ended in time, by the
    // handler when it ended too late. With auto-delete on, the job would be deleted twice over.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, waking](QKeychain::Job *finishedJob) {
        // Only the first report counts; a repeated one must not overwrite the outcome or start the
        // timer again.
        if (outcome->finished) {
            return;
        }
        outcome->finished = true;
        outcome->error = finishedJob->error();
        outcome->errorString = finishedJob->errorString();
        if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(finishedJob)) {
            outcome->text = reader->textData();
        }
        if (outcome->abandoned) {
            finishedJob->deleteLater();
        } else if (waking) {
            // Restarting the same timer replaces what is left of the limit. With a limit of 5000
            // ms and an answer after 40 ms, the wait ends on the next turn of the event loop, not
            // 4960 ms later.
            waking->start(0);
        }
    });
    QPointer<QKeychain::Job> guard(job);
    wake->start(timeout);
    job->start();
    // A job that reports from within start() has already filled in the outcome, so there is
    // nothing to wait for.
    if (!outcome->finished) {
        co_await qCoro(wake.get(), &QTimer::timeout);
    }
    if (outcome->finished) {
        if (guard) {
            guard->deleteLater();
        }
    } else {
        // From here on the handler owns the deletion of the job. The error has to be set as well:
        // it still holds NoError, which read() would turn into Ok with an empty text.
        outcome->abandoned = true;
        outcome->error = QKeychain::OtherError;
        outcome->errorString = QStringLiteral("no answer within %1 ms").arg(timeout.count());
    }
    co_return *outcome;
}

Result unavailable(const JobOutcome &outcome)
{
    return Result{
        Status::Unavailable, {}, QStringLiteral("error %1: %2").arg(int(outcome.error)).arg(outcome.errorString)};
}

Result noSessionBus()
{
    return Result{Status::Unavailable, {}, QStringLiteral("no D-Bus session bus")};
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{
}

bool KeychainSecretStore::storageReachable(const QString &busAddress, const QString &runtimeDir, const QString &display)
{
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    // One hint is enough. With no address and a runtime directory of "/run/user/1000", the file
    // "/run/user/1000/bus" has to exist; an address or a display counts as soon as it is not
    // empty, without trying to connect.
    return !busAddress.isEmpty() || (!runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus")))
        || !display.isEmpty();
#else
    Q_UNUSED(busAddress)
    Q_UNUSED(runtimeDir)
    Q_UNUSED(display)
    return true;
#endif
}

bool KeychainSecretStore::storageReachable()
{
    return storageReachable(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("XDG_RUNTIME_DIR"),
                            qEnvironmentVariable("DISPLAY"));
}

QCoro::Task<Result> KeychainSecretStore::read(QString key)
{
    // Checked before the job is created, so an early return leaves nothing to delete.
    if (!storageReachable()) {
        co_return noSessionBus();
    }
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, m_timeout);
    if (outcome.error == QKeychain::NoError) {
        co_return Result{Status::Ok, outcome.text, {}};
    }
    // A missing entry is an answer of the storage, not a failure, so it carries no error text and
    // stays distinct from Unavailable.
    if (outcome.error == QKeychain::EntryNotFound) {
        co_return Result{Status::NotFound, {}, {}};
    }
    co_return unavailable(outcome);
}

QCoro::Task<Result> KeychainSecretStore::write(QString key, QString value)
{
    if (!storageReachable()) {
        co_return noSessionBus();
    }
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = co_await runJob(job, m_timeout);
    if (outcome.error == QKeychain::NoError) {
        co_return Result{};
    }
    co_return unavailable(outcome);
}

QCoro::Task<Result> KeychainSecretStore::remove(QString key)
{
    if (!storageReachable()) {
        co_return noSessionBus();
    }
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, m_timeout);
    // The goal is that no entry is left, so one that was never there counts as removed and a
    // repeated removal succeeds.
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound) {
        co_return Result{};
    }
    co_return unavailable(outcome);
}

QCoro::Task<Result> MemorySecretStore::read(QString key)
{
    // Counted before the pause, so operationCount() includes operations that are still waiting or
    // will be refused.
    ++m_operations;
    if (m_delay.count() > 0) {
        co_await QCoro::sleepFor(m_delay);
    }
    // Looked at after the pause: a setAvailable() call made during the wait decides this operation
    // too.
    if (!m_available) {
        co_return Result{Status::Unavailable, {}, QStringLiteral("no storage (operation %1)").arg(m_operations)};
    }
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        co_return Result{Status::NotFound, {}, {}};
    }
    co_return Result{Status::Ok, *it, {}};
}

QCoro::Task<Result> MemorySecretStore::write(QString key, QString value)
{
    ++m_operations;
    if (m_delay.count() > 0) {
        co_await QCoro::sleepFor(m_delay);
    }
    if (!m_available) {
        co_return Result{Status::Unavailable, {}, QStringLiteral("no storage (operation %1)").arg(m_operations)};
    }
    // The key and value are parameters by value, held in the coroutine's frame, so they are still
    // alive here after the pause. An existing entry is replaced.
    m_entries.insert(key, value);
    co_return Result{};
}

QCoro::Task<Result> MemorySecretStore::remove(QString key)
{
    ++m_operations;
    if (m_delay.count() > 0) {
        co_await QCoro::sleepFor(m_delay);
    }
    if (!m_available || m_removalsRefused) {
        co_return Result{Status::Unavailable, {}, QStringLiteral("no storage (operation %1)").arg(m_operations)};
    }
    m_entries.remove(key);
    co_return Result{};
}

// Looks straight into the hash: no pause, no availability check and no counting, unlike read().
std::optional<QString> MemorySecretStore::value(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace orvane
