#pragma once

#include "runs/run_journal.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace orvane {

class ApiClient;

// Settles what the run journal holds of runs that no longer go on: an engine
// still alive from an earlier start is stopped, and each backend run is
// completed as "failed" with a closing event that says why, so its reserve
// goes back. An entry the backend does not answer stays for the next pass.
class JournalSettler : public QObject
{
    Q_OBJECT

public:
    struct Options {
        // How long a stopped engine may take to end before it is killed.
        std::chrono::milliseconds stopGracePeriod{std::chrono::seconds(5)};
    };

    // The closing texts: the program ended during the run; the run ended
    // here but its completion never reached the backend.
    static const QString kProgramClosedText;
    static const QString kCompletionLostText;
    static const QString kClosingTitle;

    JournalSettler(std::shared_ptr<RunJournal> journal, std::function<std::shared_ptr<ApiClient>()> api,
                   Options options, QObject *parent = nullptr);

    // One pass over the leftovers; a pass asked for while one goes on is skipped.
    QCoro::Task<> settle();
    // Passes from now on: once the session has been checked.
    void arm() { m_armed = true; }
    [[nodiscard]] bool isArmed() const { return m_armed; }
    [[nodiscard]] bool isSettling() const { return m_settling; }
    [[nodiscard]] const std::shared_ptr<RunJournal> &journal() const { return m_journal; }

Q_SIGNALS:
    // The backend has the run's end (or no longer has the run open).
    void runSettled(const QString &serverProjectId, const QString &taskId);
    void passFinished();

private:
    QCoro::Task<> stopEngine(ProcessIdentity engine, QString runId);
    // True when the entry is done with (settled, or the backend will never take it).
    QCoro::Task<bool> settleEntry(RunJournalEntry entry);
    // Once per run until it is settled.
    void reportWaiting(const QString &runId, const std::exception_ptr &failure);

    std::shared_ptr<RunJournal> m_journal;
    std::function<std::shared_ptr<ApiClient>()> m_api;
    Options m_options;
    bool m_armed = false;
    bool m_settling = false;
    // What the log has said already: a backend that stays away is retried at
    // every poll, and the log need not say so every time.
    QStringList m_lastReported;
    QSet<QString> m_reportedWaiting;
};

} // namespace orvane
