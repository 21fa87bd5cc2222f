#pragma once

#include "common.h"
#include "database.h"
#include "settings.h"
#include "wallet.h"

#include <QStringList>

namespace orvane::devserver {

// A run as the model proxy sees it: found by its proxy token, usable only while running.
struct ProxyRun {
    QString id;
    QString taskRunMode;
    QString workspacePath;
    qint64 reserve = 0;
    // Metered so far, input and output together.
    qint64 tokens = 0;
};

struct PlanStep {
    QString title;
    QString description;
    qint64 estimatedCostRub = 0;
};

// Projects, tasks, messages, plans, runs, events and desktop agents. Every call that takes a user id answers
// 404 "not found" for objects of other users, so nobody learns that they exist.
class Store
{
public:
    Store(Database &db, const Settings &settings)
        : m_db(db)
        , m_settings(settings)
        , m_wallets(db, settings)
    {
    }

    Json createProject(const QString &userId, const Json &body);
    Json listProjects(const QString &userId);
    // Also cancels the project's running and queued runs: they are charged what they used, the rest of their
    // reserves goes back and their proxy tokens stop working.
    void deleteProject(const QString &userId, const QString &projectId);

    Json createTask(const QString &userId, const QString &projectId, const Json &body);
    Json createStagedTask(const QString &userId, const QString &projectId, const QString &title,
                          const QString &description, const QString &status, const QList<PlanStep> &steps);
    Json listTasks(const QString &userId, const QString &projectId);
    Json getTask(const QString &userId, const QString &taskId);
    void deleteTask(const QString &userId, const QString &taskId);
    Json listMessages(const QString &userId, const QString &taskId);
    Json listSubtasks(const QString &userId, const QString &taskId);
    Json approveLocal(const QString &userId, const QString &taskId);
    void setTaskStatus(const QString &taskId, const QString &status);

    Json createLocalRun(const QString &userId, const QString &projectId, const Json &body, const QString &proxyBaseUrl);
    Json completeRun(const QString &userId, const QString &projectId, const QString &runId, const Json &body);
    Json addRunEvent(const QString &userId, const QString &projectId, const QString &runId, const Json &body);
    Json listRunEvents(const QString &userId, const QString &projectId, const QString &runId);
    Json getRun(const QString &userId, const QString &projectId, const QString &runId);
    Json enqueueRun(const QString &userId, const QString &projectId, const QString &taskId, const QString &prompt,
                    const QString &mode, const QString &title, qint64 reserve);

    Json registerAgent(const QString &userId, const Json &body);
    Json claim(const QString &userId, const Json &body, const QString &proxyBaseUrl);

    [[nodiscard]] std::optional<ProxyRun> runForProxyToken(const QString &token);
    // Input tokens count the cached ones too; the charge is on all of them.
    void meter(const QString &runId, qint64 inputTokens, qint64 outputTokens, qint64 cachedInputTokens = 0);

private:
    void requireProject(const QString &userId, const QString &projectId);
    void requireTask(const QString &userId, const QString &taskId, const QString &projectId = {});
    void requireRun(const QString &userId, const QString &projectId, const QString &runId);
    Json taskJson(const QString &taskId);
    Json runJson(const QString &runId);
    void addMessage(const QString &taskId, const QString &role, const QString &content, const QString &runId);
    // The agent id when the user registered that agent, else empty: runs never point at someone else's agent.
    [[nodiscard]] QString ownAgent(const QString &userId, const QString &agentId);
    void linkPlanSteps(const QString &taskId, const QString &runId, const QString &stepStatus);
    // Settles an open run and records how it ended; call inside a transaction. Returns the amount charged.
    qint64 closeRun(const QString &userId, const QString &runId, const QString &status,
                    const std::optional<QString> &summary, const Json &output, const QString &errorMessage);
    Json credentials(const QString &runId, const QString &proxyToken, const QString &proxyBaseUrl, qint64 reserve);

    Database &m_db;
    const Settings &m_settings;
    Wallets m_wallets;
};

} // namespace orvane::devserver
