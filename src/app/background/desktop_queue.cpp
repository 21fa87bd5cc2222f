#include "app/background/desktop_queue.h"

#include "api/api_client.h"
#include "api/human_error.h"
#include "app/home/session.h"
#include "app/projects/projects.h"
#include "core/errors.h"
#include "core/logger.h"
#include "runs/runs.h"

#include <QPointer>

namespace orvane {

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

DesktopQueue::DesktopQueue(Session *session, Projects *projects, Runs *runs, DesktopAgent *agent, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_projects(projects)
    , m_runs(runs)
    , m_agent(agent)
{
}

QCoro::Task<> DesktopQueue::claimNext()
{
    if (!m_session->hasUsableToken() || m_claiming || m_runs->isBusy()) {
        co_return;
    }
    const QStringList ids = queueProjectIds(m_projects->list());
    if (ids.isEmpty()) {
        co_return;
    }
    QPointer<DesktopQueue> self(this);
    m_claiming = true;
    try {
        if (!m_agent->isRegistered()) {
            co_await m_agent->registerAgent(m_projects->list());
            if (!self) {
                co_return;
            }
        }
        ++m_claimRequests;
        const std::shared_ptr<ApiClient> api = m_session->api();
        const std::optional<DesktopLocalRunClaim> claim = co_await api->claimDesktopLocalRun(ids, m_agent->id());
        if (!self) {
            co_return;
        }
        if (claim) {
            if (const std::optional<LocalProject> project = m_projects->projectForServerId(claim->projectId)) {
                if (m_runs->isBusy()) {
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
    start.desktopAgentId = m_agent->id();
    // Its backend run was made elsewhere: a new one is not made here.
    start.continueAfterDrop = false;
    LocalRun *run = m_runs->start(std::move(start));
    const QString serverProjectId = project.serverProjectId;
    // The reload after the run is the home's, as for every run.
    connect(run, &LocalRun::finished, this, [this, run, serverProjectId] {
        if (run->failureText()) {
            const std::optional<LocalProject> &selected = m_projects->selected();
            if (selected && selected->serverProjectId == serverProjectId) {
                Q_EMIT errorReported(humanError(*run->failureText()));
            }
        }
    });
}

QCoro::Task<> DesktopQueue::failUnlinkedClaim(DesktopLocalRunClaim claim)
{
    const QString error = QStringLiteral("Проект не подключён на этом компьютере.");
    Logger::warn(
        QStringLiteral("queued run %1: project %2 is not linked here").arg(claim.credentials.runId, claim.projectId));
    try {
        const std::shared_ptr<ApiClient> api = m_session->api();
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
