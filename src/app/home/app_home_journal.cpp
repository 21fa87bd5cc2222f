#include "app/home/app_home.h"

#include "app/projects/projects.h"

#include <QFileInfo>

namespace orvane {

void AppHome::wireRunJournal()
{
    JournalSettler::Options options;
    options.stopGracePeriod = m_timings.cancelGracePeriod;
    QPointer<AppHome> self(this);
    m_journalSettler = new JournalSettler(
        m_journal, [self]() -> std::shared_ptr<ApiClient> { return self ? self->api() : nullptr; }, options, this);
    connect(m_session, &Session::sessionValidated, this, [this] { settleRunJournal(true); });
    // What the backend did not answer is tried again at the next queue poll.
    connect(this, &AppHome::desktopQueuePollTicked, this, [this] { settleRunJournal(false); });
    // The task shows its failed run and the balance its returned reserve; a
    // project no longer linked here gets no task list.
    connect(m_journalSettler, &JournalSettler::runSettled, this, &AppHome::reloadAfterRun);
}

void AppHome::openRunJournal(const QString &statePath)
{
    const QString folder = QFileInfo(statePath).absolutePath();
    m_journal->setFolder(folder);
    // The snapshot stores and the kept changes lists live beside the state too.
    m_runs->setDataFolder(folder);
}

void AppHome::settleRunJournal(bool arm)
{
    if (arm) {
        m_journalSettler->arm();
    }
    if (m_journalSettler->isArmed() && hasSession()) {
        m_journalSettler->settle();
    }
}

} // namespace orvane
