#pragma once

#include "app/home/saved_state.h"
#include "core/records.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace orvane {

class Session;

// The client label that starts this desktop's default agent name.
inline const QString kDesktopAgentLabel = QStringLiteral("Orvane Desktop");

// The name this desktop registers with: the saved one trimmed, else the
// label, " · " and the host name (the label alone without a host name).
[[nodiscard]] QString desktopAgentName(const std::optional<QString> &saved, const QString &hostName);
// "windows" on Windows, the operating system's kernel name elsewhere.
[[nodiscard]] QString desktopPlatformName();

// This desktop as an agent of the backend: the id the backend gave it and
// the name it registered with, both saved. Runs started here carry the id.
class DesktopAgent : public QObject
{
    Q_OBJECT

public:
    DesktopAgent(Session *session, SavedStateWait waitSaved, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<QString> &id() const { return m_id; }
    [[nodiscard]] const std::optional<QString> &name() const { return m_name; }
    // An id is known (blank ones do not count).
    [[nodiscard]] bool isRegistered() const { return m_id && !m_id->trimmed().isEmpty(); }

    // Registers this desktop with the linked projects (signed in only); a
    // failure is ignored, and a new id is saved before this resumes.
    QCoro::Task<> registerAgent(QList<LocalProject> projects);

    // Start-up: the saved id and name; nothing is saved.
    void restore(std::optional<QString> id, std::optional<QString> name);

Q_SIGNALS:
    // The saved id or name changed.
    void changed();

private:
    Session *m_session;
    SavedStateWait m_waitSaved;
    std::optional<QString> m_id;
    std::optional<QString> m_name;
};

} // namespace orvane
