#pragma once

#include "app/background/desktop_agent.h"
#include "core/records.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace orvane {

class Projects;
class Runs;
class Session;

// The server project ids of the linked projects, trimmed, blank ones and
// repeats dropped, in project order.
[[nodiscard]] QStringList queueProjectIds(const QList<LocalProject> &projects);
// The poll that claims runs queued for this desktop's linked projects (from
// another device, say) and runs them on the home's one run road.
class DesktopQueue : public QObject
{
    Q_OBJECT

public:
    DesktopQueue(Session *session, Projects *projects, Runs *runs, DesktopAgent *agent, QObject *parent = nullptr);

    // Claims the next queued run when signed in, no claim is in flight and
    // no local run of any origin exists.
    QCoro::Task<> claimNext();
    [[nodiscard]] bool isClaiming() const { return m_claiming; }
    // Requests sent so far (tests: nothing is asked without linked projects).
    [[nodiscard]] int claimRequests() const { return m_claimRequests; }

Q_SIGNALS:
    // A claim attempt has ended, with or without a run.
    void claimFinished();
    // A claimed run of the selected project failed: the sentence the home shows.
    void errorReported(const QString &message);

private:
    void runClaim(LocalProject project, DesktopLocalRunClaim claim);
    QCoro::Task<> failUnlinkedClaim(DesktopLocalRunClaim claim);

    Session *m_session;
    Projects *m_projects;
    Runs *m_runs;
    DesktopAgent *m_agent;
    bool m_claiming = false;
    int m_claimRequests = 0;
};

} // namespace orvane
