#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace orvane {

class ApiClient;
class LocalRun;
class Runs;

// Sends a task's next queued message when its run ends completed and no
// screen shows the task (the screen that shows it sends it itself, on the
// conversation it has just reloaded). The prompt is built from the task,
// conversation, plan and templates as the backend has them then.
class QueuedMessageSender : public QObject
{
    Q_OBJECT

public:
    using ApiSource = std::function<std::shared_ptr<ApiClient>()>;
    // The id of the task a screen shows now ("" for none).
    using ShownTask = std::function<QString()>;

    QueuedMessageSender(Runs *runs, ApiSource api, ShownTask shownTask, QObject *parent = nullptr);

Q_SIGNALS:
    // A queued message was started as a run of the task (tests wait for it).
    void sent(const QString &taskId);

private:
    void handleRunFinished(LocalRun *run);
    QCoro::Task<> send(QString taskId, LocalRun *finished);

    QPointer<Runs> m_runs;
    ApiSource m_api;
    ShownTask m_shownTask;
    // Tasks whose next message is being built: one at a time each.
    QSet<QString> m_sending;
};

} // namespace orvane
