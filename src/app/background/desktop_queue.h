#pragma once

#include "core/records.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace orvane {

class AppHome;

// The client label that starts this desktop's default agent name.
inline const QString kDesktopAgentLabel = QStringLiteral("Orvane Desktop");

// The name this desktop registers with: the saved one trimmed, else the
// label, " · " and the host name (the label alone without a host name).
[[nodiscard]] QString desktopAgentName(const std::optional<QString> &saved, const QString &hostName);
// The server project ids of the linked projects, trimmed, blank ones and
// repeats dropped, in project order.
[[nodiscard]] QStringList queueProjectIds(const QList<LocalProject> &projects);
// "windows" on Windows, the operating system's kernel name elsewhere.
[[nodiscard]] QString desktopPlatformName();

// This desktop as an agent of the backend: its registration, and the poll
// that claims runs queued for its linked projects (from another device, say)
// and runs them on the home's one run road.
class DesktopQueue : public QObject
{
    Q_OBJECT

public:
    explicit DesktopQueue(AppHome *home);

    // Registers this desktop (signed in only); a failure is ignored.
    QCoro::Task<> registerAgent();
    // Claims the next queued run when signed in, no claim is in flight and
    // no local run of any origin exists.
    QCoro::Task<> claimNext();
    [[nodiscard]] bool isClaiming() const { return m_claiming; }
    // Requests sent so far (tests: nothing is asked without linked projects).
    [[nodiscard]] int claimRequests() const { return m_claimRequests; }

Q_SIGNALS:
    // A claim attempt has ended, with or without a run.
    void claimFinished();

private:
    void runClaim(LocalProject project, DesktopLocalRunClaim claim);
    QCoro::Task<> failUnlinkedClaim(DesktopLocalRunClaim claim);

    AppHome *m_home;
    bool m_claiming = false;
    int m_claimRequests = 0;
};

} // namespace orvane
