#include "app/background/desktop_agent.h"

#include "api/api_client.h"
#include "app/home/session.h"
#include "core/json.h"

#include <QPointer>
#include <QSysInfo>

namespace orvane {

QString desktopAgentName(const std::optional<QString> &saved, const QString &hostName)
{
    if (saved && !saved->trimmed().isEmpty()) {
        return saved->trimmed();
    }
    const QString host = hostName.trimmed();
    return host.isEmpty() ? kDesktopAgentLabel : kDesktopAgentLabel + QStringLiteral(" · ") + host;
}

QString desktopPlatformName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QSysInfo::kernelType();
#endif
}

DesktopAgent::DesktopAgent(Session *session, SavedStateWait waitSaved, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_waitSaved(std::move(waitSaved))
{
}

void DesktopAgent::restore(std::optional<QString> id, std::optional<QString> name)
{
    m_id = std::move(id);
    m_name = std::move(name);
}

QCoro::Task<> DesktopAgent::registerAgent(QList<LocalProject> projects)
{
    if (!m_session->hasUsableToken()) {
        co_return;
    }
    QPointer<DesktopAgent> self(this);
    const QString name = desktopAgentName(m_name, QSysInfo::machineHostName());
    Json projectIds = Json::array();
    for (const LocalProject &project : projects) {
        if (!project.serverProjectId.trimmed().isEmpty()) {
            projectIds.push_back(toStd(project.serverProjectId));
        }
    }
    Json metadata = Json::object();
    metadata["platform"] = toStd(desktopPlatformName());
    metadata["projects"] = std::move(projectIds);
    try {
        const std::shared_ptr<ApiClient> api = m_session->api();
        const Json answer = co_await api->registerDesktopAgent(m_id, name, std::move(metadata));
        if (!self) {
            co_return;
        }
        const Json *id = json::member(answer, "id");
        if (!id || !id->is_string()) {
            co_return;
        }
        const QString trimmed = QString::fromStdString(id->get<std::string>()).trimmed();
        if (trimmed.isEmpty()) {
            co_return;
        }
        m_id = trimmed;
        m_name = name;
        Q_EMIT changed();
        co_await m_waitSaved();
    } catch (...) {
        // The next claim registers again while no id is known.
    }
}

} // namespace orvane
