#include "app/background/desktop_queue.h"

#include "api/api_client.h"
#include "api/human_error.h"
#include "app/home/app_home.h"
#include "core/errors.h"
#include "core/logger.h"
#include "runs/runs.h"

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

QStringList queueProjectIds(const QList<LocalProject> &projects)
{
    QStringList ids;
    for (const LocalProject &project : projects) {
        const QString id = project.serverProjectId.trimmed();
        if (!id.isEmpty() && !ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids;
}

QString desktopPlatformName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QSysInfo::kernelType();
#endif
}

DesktopQueue::DesktopQueue(AppHome *home)
    : QObject(home)
    , m_home(home)
{
}

QCoro::Task<> DesktopQueue::registerAgent()
{
    if (!m_home->hasSession()) {
        co_return;
    }
    QPointer<DesktopQueue> self(this);
    const QString name = desktopAgentName(m_home->m_desktopAgentName, QSysInfo::machineHostName());
    Json projects = Json::array();
    for (const LocalProject &project : m_home->projects()->list()) {
        if (!project.serverProjectId.trimmed().isEmpty()) {
            projects.push_back(toStd(project.serverProjectId));
        }
    }
    Json metadata = Json::object();
    metadata["platform"] = toStd(desktopPlatformName());
    metadata["projects"] = std::move(projects);
    try {
        const std::shared_ptr<ApiClient> api = m_home->api();
        const Json answer = co_await api->registerDesktopAgent(m_home->m_desktopAgentId, name, std::move(metadata));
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
        m_home->m_desktopAgentId = trimmed;
        m_home->m_desktopAgentName = name;
        co_await m_home->saveQuietly();
    } catch (...) {
        // The next claim registers again while no id is known.
    }
}

QCoro::Task<> DesktopQueue::claimNext()
{
    if (!m_home->hasSession() || m_claiming || m_home->runs()->isBusy()) {
        co_return;
    }
    const QStringList ids = queueProjectIds(m_home->projects()->list());
    if (ids.isEmpty()) {
        co_return;
    }
    QPointer<DesktopQueue> self(this);
    m_claiming = true;
    try {
        const std::optional<QString> &known = m_home->m_desktopAgentId;
        if (!known || known->trimmed().isEmpty()) {
            co_await registerAgent();
            if (!self) {
                co_return;
            }
        }
        ++m_claimRequests;
        const std::shared_ptr<ApiClient> api = m_home->api();
        const std::optional<DesktopLocalRunClaim> claim =
            co_await api->claimDesktopLocalRun(ids, m_home->m_desktopAgentId);
        if (!self) {
            co_return;
        }
        if (claim) {
            if (const std::optional<LocalProject> project = m_home->projects()->projectForServerId(claim->projectId)) {
                if (m_home->runs()->isBusy()) {
                    // A run began while the claim was asked for. The backend has
                    // handed this one to us: it is not dropped; in a busy folder
                    // it waits for its turn like any other run.
                    Logger::info(QStringLiteral("queued run %1 arrived while another local run is active")
                                     .arg(claim->credentials.runId));
                }
                runClaim(*project, *claim);
            } else {
                // Claimed but not runnable here: the run must not hold its
                // reserve for ever.
                co_await failUnlinkedClaim(*claim);
                if (!self) {
                    co_return;
                }
            }
        }
    } catch (...) {
        // Tried again at the next poll.
    }
    if (self) {
        m_claiming = false;
        Q_EMIT claimFinished();
    }
}

void DesktopQueue::runClaim(LocalProject project, DesktopLocalRunClaim claim)
{
    RunStart start;
    start.origin = RunOrigin::Queue;
    start.taskId = claim.taskId.trimmed();
    start.project = project;
    start.prompt = claim.prompt;
    start.runMode = claim.taskRunMode;
    start.credentials = claim.credentials;
    start.desktopAgentId = m_home->m_desktopAgentId;
    // Its backend run was made elsewhere: a new one is not made here.
    start.continueAfterDrop = false;
    LocalRun *run = m_home->runs()->start(std::move(start));
    QPointer<AppHome> home = m_home;
    const QString serverProjectId = project.serverProjectId;
    connect(run, &LocalRun::finished, m_home, [home, run, serverProjectId] {
        if (!home) {
            return;
        }
        if (run->failureText()) {
            const std::optional<LocalProject> &selected = home->projects()->selected();
            if (selected && selected->serverProjectId == serverProjectId) {
                home->setError(humanError(*run->failureText()));
            }
        }
        home->reloadAfterRun(serverProjectId);
    });
}

QCoro::Task<> DesktopQueue::failUnlinkedClaim(DesktopLocalRunClaim claim)
{
    const QString error = QStringLiteral("Проект не подключён на этом компьютере.");
    Logger::warn(
        QStringLiteral("queued run %1: project %2 is not linked here").arg(claim.credentials.runId, claim.projectId));
    try {
        const std::shared_ptr<ApiClient> api = m_home->api();
        Json output = Json::object();
        output["origin"] = "desktop-orvane";
        co_await api->completeLocalRun(claim.projectId.trimmed(), claim.credentials.runId, QStringLiteral("failed"),
                                       QStringLiteral("Локальный запуск Orvane не удалось выполнить."),
                                       std::move(output), error);
    } catch (...) {
        Logger::warn(QStringLiteral("queued run %1: completing it failed: %2")
                         .arg(claim.credentials.runId, errorText(std::current_exception())));
    }
}

} // namespace orvane
