#pragma once

#include "agent/local_agent.h"
#include "conversation/focus_strip_model.h"
#include "conversation/plan_step_model.h"
#include "conversation/task_message_model.h"
#include "conversation/task_review.h"
#include "conversation/transcript_model.h"
#include "core/records.h"
#include "runs/local_run.h"
#include "runs/runs.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class ApiClient;

// The state of one open task screen: the task, its conversation, its plan
// and the events of its runs, kept current while the screen is open; the
// run of its task, watched in the home's Runs whoever started it; its
// prompts and sending. One object per open task; the home builds a new one
// for another task. Its implementation is split by concern: loading and
// merging (task_detail_loading.cpp), the watched run (task_detail_run.cpp),
// prompts, sending and the plan's development (task_detail_sending.cpp).
//
// QML binds to the properties and calls the operations; it keeps only view
// state (the list's scroll position).
class TaskDetailViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the home builds the task screen's state")

    Q_PROPERTY(QString taskId READ taskId NOTIFY viewChanged)
    Q_PROPERTY(QString title READ title NOTIFY viewChanged)
    Q_PROPERTY(QString description READ description NOTIFY viewChanged)
    // As the backend sends it: "discussion", "planning", "development", "testing", "done", "failed".
    Q_PROPERTY(QString status READ status NOTIFY viewChanged)
    // The same as a TaskStatus value; Other for a text the client does not know.
    Q_PROPERTY(int statusValue READ statusValue NOTIFY viewChanged)
    Q_PROPERTY(QString taskMode READ taskMode NOTIFY viewChanged)
    Q_PROPERTY(bool chatTask READ isChatTask NOTIFY viewChanged)
    // A visible load: the screen shows only a spinner.
    Q_PROPERTY(bool loading READ isLoading NOTIFY viewChanged)
    // A run of this task is in progress (here, or a plan step on the backend).
    Q_PROPERTY(bool running READ isRunning NOTIFY viewChanged)
    // While the task's run waits for another run in its folder to end: the
    // sentence that says so (the transcript's header shows it too); "" otherwise.
    Q_PROPERTY(QString runNotice READ runNotice NOTIFY viewChanged)
    // The one error sentence under the header; "" for none.
    Q_PROPERTY(QString error READ error NOTIFY viewChanged)
    // Some plan step runs or waits on the backend.
    Q_PROPERTY(bool remoteRunActive READ hasRemoteActiveRun NOTIFY viewChanged)
    // The run transcript is shown below the messages.
    Q_PROPERTY(bool showWorkProgress READ showWorkProgress NOTIFY viewChanged)
    Q_PROPERTY(bool composerEnabled READ isComposerEnabled NOTIFY viewChanged)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY viewChanged)
    // The composer's text; the view writes what the user types.
    Q_PROPERTY(QString composerText READ composerText WRITE setComposerText NOTIFY composerTextChanged)
    // Content arrived below while the user was scrolled up: the "Новые" button.
    Q_PROPERTY(bool hasUnseenBelow READ hasUnseenBelow NOTIFY viewChanged)
    // Plan steps, and how many are done.
    Q_PROPERTY(int planStepCount READ planStepCount NOTIFY viewChanged)

    // The plan's steps (title, description, cost) for the plan panel.
    Q_PROPERTY(PlanStepModel *plan READ plan CONSTANT)
    // A staged task with a plan that may go to development from here:
    // "Запустить разработку" and "Запланировать".
    Q_PROPERTY(bool canStartDevelopment READ canStartDevelopment NOTIFY viewChanged)
    // The prompt a development run of the plan gets (the schedule dialog's default).
    Q_PROPERTY(QString developmentPrompt READ developmentPrompt NOTIFY viewChanged)

    Q_PROPERTY(TaskMessageModel *messages READ messages CONSTANT)
    // Empty while a run is active.
    Q_PROPERTY(ComposerSuggestionModel *suggestions READ suggestions CONSTANT)
    Q_PROPERTY(TranscriptModel *transcript READ transcript CONSTANT)
    Q_PROPERTY(FocusStripModel *focusStrip READ focusStrip CONSTANT)
    // The files the last finished run changed, their diffs, the Markdown export.
    Q_PROPERTY(TaskReview *review READ review CONSTANT)

public:
    // What the home gives the screen. Every callback may be empty.
    struct Host {
        // A backend client with the tokens of the moment.
        std::function<std::shared_ptr<ApiClient>()> api;
        LocalProject project;
        std::optional<QString> desktopAgentId;
        // The home's runs: the screen starts its runs there and watches the
        // run of its task, whoever started it. None in previews.
        QPointer<Runs> runs;
        std::function<void(const ServerTask &)> onTaskChanged;
        std::function<void()> onClose;
        std::function<void(const QString &taskId)> onDelete;
        std::function<void(const QString &taskId)> onTaskMissing;
        std::function<void()> onBalanceChanged;
        // A schedule made on this screen.
        std::function<void(const LocalTaskSchedule &schedule)> onScheduleAdded;
    };

    // Opens the screen: takes over a running agent of the task, loads the
    // templates and the task (visibly), starts the 4-second refresh.
    TaskDetailViewState(Host host, ServerTask task, QList<ProcessEvent> cachedEvents, QObject *parent = nullptr);
    ~TaskDetailViewState() override;

    [[nodiscard]] QString taskId() const { return m_task.id; }
    [[nodiscard]] QString title() const { return m_task.title; }
    [[nodiscard]] QString description() const { return m_task.description; }
    [[nodiscard]] QString status() const { return m_task.status; }
    [[nodiscard]] int statusValue() const { return int(m_task.statusValue()); }
    [[nodiscard]] QString taskMode() const { return m_task.taskMode; }
    [[nodiscard]] bool isChatTask() const;
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] QString runNotice() const;
    [[nodiscard]] bool hasRemoteActiveRun() const;
    [[nodiscard]] bool showWorkProgress() const;
    [[nodiscard]] bool isComposerEnabled() const;
    [[nodiscard]] QString composerHint() const;
    [[nodiscard]] QString composerText() const { return m_composerText; }
    void setComposerText(const QString &text);
    [[nodiscard]] bool hasUnseenBelow() const { return m_hasUnseenBelow; }
    [[nodiscard]] bool followsChat() const { return m_followChat; }
    [[nodiscard]] int planStepCount() const { return int(m_subtasks.size()); }

    [[nodiscard]] PlanStepModel *plan() { return &m_planModel; }
    [[nodiscard]] bool canStartDevelopment() const;
    [[nodiscard]] QString developmentPrompt() const;
    [[nodiscard]] TaskMessageModel *messages() { return &m_messageModel; }
    [[nodiscard]] ComposerSuggestionModel *suggestions() { return &m_suggestionModel; }
    [[nodiscard]] TranscriptModel *transcript() { return &m_transcript; }
    [[nodiscard]] FocusStripModel *focusStrip() { return &m_focusStrip; }
    [[nodiscard]] TaskReview *review() { return &m_review; }

    [[nodiscard]] const ServerTask &task() const { return m_task; }
    [[nodiscard]] const QList<TaskMessage> &messageList() const { return m_messages; }
    [[nodiscard]] const QList<TaskSubtask> &subtasks() const { return m_subtasks; }
    [[nodiscard]] const QList<ProcessEvent> &events() const { return m_events; }
    // The engine of the watched run, while one runs.
    [[nodiscard]] LocalAgent *agent() const { return m_run ? m_run->agent() : nullptr; }
    [[nodiscard]] LocalRun *watchedRun() const { return m_run.data(); }
    [[nodiscard]] const QMap<QString, QString> &promptTemplates() const { return m_promptTemplates; }
    [[nodiscard]] bool initialRunStarted() const { return m_initialDiscussionStarted || m_initialChatStarted; }

    // Sends the composer's text; a blank text, a run in progress or a plan
    // step running on the backend leave it in the composer.
    Q_INVOKABLE void sendMessage();
    // The "Стоп" button.
    Q_INVOKABLE void cancelRun();
    // "Запустить разработку": approves the plan for local work and runs its
    // development now, as a due schedule does.
    Q_INVOKABLE void startDevelopment();
    // The schedule dialog: `kind` is "once", "daily" or "weekly"; a blank
    // prompt means the development prompt.
    Q_INVOKABLE void scheduleDevelopment(const QDateTime &at, const QString &kind, const QString &prompt);
    // The back button.
    Q_INVOKABLE void close();
    // The delete button: the home deletes at once, without a confirmation.
    Q_INVOKABLE void deleteTask();
    // Puts a suggestion's text into the composer; sends nothing.
    Q_INVOKABLE void applySuggestion(const QString &text);
    // The view reports each scroll: whether the list is near its end (the
    // distance is the view's, which measures it).
    Q_INVOKABLE void chatScrolled(bool nearBottom);
    // The "Новые" button: follow new content again and scroll to the end.
    Q_INVOKABLE void showNewContent();

    // A live event of the run in progress (the agent's event callback): it
    // joins the list at the next flush, at most one every 250 ms.
    void queueEvent(const ProcessEvent &event);

    // The home's cache of the task's events changed.
    void updateFromHome(QList<ProcessEvent> cachedEvents);

    // Reload task, messages, plan and stored run events; never throws.
    QCoro::Task<> loadAll(bool silent = false);
    // Starts the task's run in the home's Runs (continued there after dropped
    // connections) and watches it; returns once it has started.
    QCoro::Task<> runLocalAgent(QString prompt, QString runMode, QString title, QString userMessage = {});

    // Tests and the screenshots tool: the state as if loaded, without a backend.
    void showForPreview(ServerTask task, QList<TaskMessage> messages, QList<TaskSubtask> subtasks,
                        QList<ProcessEvent> events, bool running, std::optional<QString> error = std::nullopt);
    // The screenshots tool: the run shows as waiting for its folder.
    void showWaitingForPreview()
    {
        m_previewWaiting = true;
        publish();
    }

Q_SIGNALS:
    // Any change of what the screen draws (one per batch of changes).
    void viewChanged();
    void composerTextChanged();
    // The view scrolls the list to its end after the next frame (180 ms, ease-out).
    void scrollToEndRequested();
    // A suggestion replaced the composer's text: the caret goes to its end.
    void composerTextApplied();
    // Every load has ended (tests wait for it).
    void loadFinished();
    // The watched run has ended on every path (tests wait for it).
    void runFinished();

private:
    // Loading and merging.
    QCoro::Task<QList<ProcessEvent>> loadRunEvents(std::shared_ptr<ApiClient> api, QList<TaskSubtask> subtasks);
    void setEvents(QList<ProcessEvent> events);
    // A run starts here: running, no error, its times now, one "preparing" event.
    void beginRunHere();
    // Watches a run of this task: its events, its end.
    void attachRun(LocalRun *run);
    void handleRunEnded(LocalRun *run);
    // The watched run goes on and was not stopped here.
    [[nodiscard]] bool runActive() const;
    // The run's start and newest-event times, when unset, from the events (or now).
    void fillRunTimes();
    // "done" or "failed": the task takes follow-up requests.
    [[nodiscard]] bool hasEnded() const { return m_task.isDone() || m_task.isFailed(); }
    // Some plan step runs or waits on the backend.
    [[nodiscard]] static bool hasActiveStep(const QList<TaskSubtask> &steps);
    void notifyEventsChanged();
    void scrollChatSoon(bool force = false);
    void refreshTick();
    void publish();

    // The run.
    void flushQueuedEvents();
    void startLivenessTimer();
    void stopLivenessTimer();
    void livenessTick();

    // Prompts and sending.
    QCoro::Task<> loadPromptTemplates();
    QCoro::Task<> ensurePromptTemplates();
    void maybeStartInitialRun(const ServerTask &task, const QList<TaskMessage> &messages);
    QCoro::Task<> startInitialDiscussion();
    QCoro::Task<> startInitialChat(QString message);
    QCoro::Task<> sendText(QString text);
    [[nodiscard]] struct PromptContext promptContext() const;

    Host m_host;
    ServerTask m_task;
    QList<TaskMessage> m_messages;
    // The list the message model was last given (shares its data while unchanged).
    QList<TaskMessage> m_publishedMessages;
    QList<TaskSubtask> m_subtasks;
    QList<ProcessEvent> m_events;
    QList<ProcessEvent> m_queuedEvents;
    bool m_loading = true;
    bool m_previewWaiting = false;
    bool m_running = false;
    bool m_loadInFlight = false;
    std::optional<QString> m_error;
    // The run of this task in the home's Runs, from its start (or from the
    // screen's opening) to its end; kept after "Стоп" until it has ended.
    QPointer<LocalRun> m_run;
    // A send waits for the templates: a second one would be lost.
    bool m_startingRun = false;
    // The user's message of the watched run until the backend has it: a
    // reload meanwhile (the run may wait for its folder) still shows it.
    std::optional<TaskMessage> m_pendingMessage;
    QTimer m_refreshTimer;
    QTimer m_flushTimer;
    QTimer m_livenessTimer;
    std::optional<QDateTime> m_runStartedAt;
    std::optional<QDateTime> m_lastEventAt;
    QString m_composerText;
    bool m_followChat = true;
    bool m_hasUnseenBelow = false;
    bool m_initialDiscussionStarted = false;
    bool m_initialChatStarted = false;
    QMap<QString, QString> m_promptTemplates;

    PlanStepModel m_planModel;
    TaskMessageModel m_messageModel;
    ComposerSuggestionModel m_suggestionModel;
    TranscriptModel m_transcript;
    FocusStripModel m_focusStrip;
    TaskReview m_review;
};

} // namespace orvane
