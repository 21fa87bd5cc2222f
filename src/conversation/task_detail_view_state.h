#pragma once

#include "conversation/focus_strip_model.h"
#include "conversation/plan_step_model.h"
#include "conversation/queued_message_model.h"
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

// The state of the task screen: the open task, its conversation and plan,
// kept current while it is open; the run of its task, watched in the home's
// Runs whoever started it (the events it shows are the task's live feed
// there); its prompts and sending. One object for the window's lifetime:
// setTask() opens another task and resets everything of the one before.
// Its implementation is split by concern: loading (task_detail_loading.cpp),
// the watched run (task_detail_run.cpp), prompts, sending and the plan's
// development (task_detail_sending.cpp).
//
// QML binds to the properties and calls the operations; it keeps only view
// state (the list's scroll position).
class TaskDetailViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the home builds the task screen's state")

    // The header: the open task ("" fields when none is open).
    Q_PROPERTY(QString taskId READ taskId NOTIFY headerChanged)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString description READ description NOTIFY headerChanged)
    // As the backend sends it: "discussion", "planning", "development", "testing", "done", "failed".
    Q_PROPERTY(QString status READ status NOTIFY headerChanged)
    // The same as a TaskStatus value; Other for a text the client does not know.
    Q_PROPERTY(int statusValue READ statusValue NOTIFY headerChanged)
    Q_PROPERTY(QString taskMode READ taskMode NOTIFY headerChanged)
    Q_PROPERTY(bool chatTask READ isChatTask NOTIFY headerChanged)
    // A visible load: the screen shows only a spinner.
    Q_PROPERTY(bool loading READ isLoading NOTIFY headerChanged)
    // The one error sentence under the header; "" for none.
    Q_PROPERTY(QString error READ error NOTIFY headerChanged)

    // The run: a run of this task is in progress (here, or a plan step on the backend).
    Q_PROPERTY(bool running READ isRunning NOTIFY runChanged)
    // While the task's run waits for another run in its folder to end: the
    // sentence that says so (the transcript's header shows it too); "" otherwise.
    Q_PROPERTY(QString runNotice READ runNotice NOTIFY runChanged)
    // Some plan step runs or waits on the backend.
    Q_PROPERTY(bool remoteRunActive READ hasRemoteActiveRun NOTIFY runChanged)
    // The run transcript is shown below the messages.
    Q_PROPERTY(bool showWorkProgress READ showWorkProgress NOTIFY runChanged)

    // The conversation: content arrived below while the user was scrolled up (the "Новые" button).
    Q_PROPERTY(bool hasUnseenBelow READ hasUnseenBelow NOTIFY conversationChanged)

    // The composer.
    Q_PROPERTY(bool composerEnabled READ isComposerEnabled NOTIFY composerChanged)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY composerChanged)
    // A queued message may be sent by hand ("Отправить"): no run goes on and
    // the task takes messages.
    Q_PROPERTY(bool canSendQueued READ canSendQueued NOTIFY composerChanged)
    // The composer's text; the view writes what the user types.
    Q_PROPERTY(QString composerText READ composerText WRITE setComposerText NOTIFY composerTextChanged)

    // The plan: its steps, and how many there are.
    Q_PROPERTY(int planStepCount READ planStepCount NOTIFY planChanged)
    // The plan's steps (title, description, cost) for the plan panel.
    Q_PROPERTY(PlanStepModel *plan READ plan CONSTANT)
    // A staged task with a plan that may go to development from here:
    // "Запустить разработку" and "Запланировать".
    Q_PROPERTY(bool canStartDevelopment READ canStartDevelopment NOTIFY planChanged)
    // The prompt a development run of the plan gets (the schedule dialog's default).
    Q_PROPERTY(QString developmentPrompt READ developmentPrompt NOTIFY planChanged)

    Q_PROPERTY(TaskMessageModel *messages READ messages CONSTANT)
    // The messages sent during the run, waiting below the conversation ("В очереди").
    Q_PROPERTY(QueuedMessageModel *queued READ queued CONSTANT)
    // Empty while a run is active.
    Q_PROPERTY(ComposerSuggestionModel *suggestions READ suggestions CONSTANT)
    Q_PROPERTY(TranscriptModel *transcript READ transcript CONSTANT)
    Q_PROPERTY(FocusStripModel *focusStrip READ focusStrip CONSTANT)
    // The files the last finished run changed, their diffs, the Markdown export.
    Q_PROPERTY(TaskReview *review READ review CONSTANT)

public:
    // A backend client with the tokens of the moment.
    using ApiSource = std::function<std::shared_ptr<ApiClient>()>;

    // `runs` is the home's: the screen starts its runs there and shows the
    // feed of its task. Without it (tests, previews) the screen keeps its
    // feed in a registry of its own and starts no run; without `api` it
    // loads nothing and shows what it is given.
    explicit TaskDetailViewState(Runs *runs = nullptr, ApiSource api = {}, QObject *parent = nullptr);
    ~TaskDetailViewState() override;

    // Opens a task: everything of the task before is dropped (its run goes
    // on in Runs); takes over a running run of the task, loads the
    // templates and the task (visibly), starts the 4-second refresh. The
    // same task again changes nothing.
    void setTask(const ServerTask &task, const LocalProject &project);
    // This desktop's agent id as it is now, read at each run start: the
    // desktop may register while a task is open.
    using DesktopAgentIdSource = std::function<std::optional<QString>()>;
    void setDesktopAgentIdSource(DesktopAgentIdSource source) { m_desktopAgentId = std::move(source); }
    // No task is open: the screen is empty and waits for nothing.
    void clearTask();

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
    [[nodiscard]] QueuedMessageModel *queued() { return &m_queuedModel; }
    [[nodiscard]] bool canSendQueued() const;
    [[nodiscard]] TranscriptModel *transcript() { return &m_transcript; }
    [[nodiscard]] FocusStripModel *focusStrip() { return &m_focusStrip; }
    [[nodiscard]] TaskReview *review() { return &m_review; }

    [[nodiscard]] const ServerTask &task() const { return m_task; }
    [[nodiscard]] const QList<TaskMessage> &messageList() const { return m_messages; }
    [[nodiscard]] const QList<TaskSubtask> &subtasks() const { return m_subtasks; }
    // The task's live feed in Runs.
    [[nodiscard]] QList<ProcessEvent> events() const;
    [[nodiscard]] const LocalProject &project() const { return m_project; }
    // The registry whose feeds the screen shows (its own without the home's).
    [[nodiscard]] Runs *runs() const { return m_runs; }
    [[nodiscard]] LocalRun *watchedRun() const { return m_run.data(); }
    [[nodiscard]] const QMap<QString, QString> &promptTemplates() const { return m_promptTemplates; }
    [[nodiscard]] bool initialRunStarted() const { return m_initialDiscussionStarted || m_initialChatStarted; }

    // Sends the composer's text. While the task's run goes on it is queued
    // instead, and goes as the next run when this one ends completed; a
    // blank text or a plan step running on the backend leave it in the composer.
    Q_INVOKABLE void sendMessage();
    // The queued message's text; a blank one removes it ("Изменить").
    Q_INVOKABLE void editQueued(const QString &id, const QString &text);
    // "Убрать".
    Q_INVOKABLE void removeQueued(const QString &id);
    // "Отправить": the queued message goes now, when no run goes on.
    Q_INVOKABLE void sendQueued(const QString &id);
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

    // Reload task, messages, plan and stored run events; never throws.
    QCoro::Task<> loadAll(bool silent = false);
    // Starts the task's run in the home's Runs (continued there after dropped
    // connections) and watches it; returns once it has started.
    QCoro::Task<> runLocalAgent(QString prompt, QString runMode, QString title, QString userMessage = {});

    // Tests and the screenshots tool: the state as if loaded, without a
    // backend (another task than the open one is opened first, loading nothing).
    void showForPreview(ServerTask task, QList<TaskMessage> messages, QList<TaskSubtask> subtasks,
                        QList<ProcessEvent> events, bool running, std::optional<QString> error = std::nullopt);
    // The screenshots tool: these messages wait in the task's queue; a run
    // shown as running counts as this desktop's own (the composer takes text).
    void showQueuedForPreview(const QStringList &texts);
    // The screenshots tool: the run shows as waiting for its folder.
    void showWaitingForPreview()
    {
        m_previewWaiting = true;
        publish();
    }

Q_SIGNALS:
    // What the screen draws, by concern (each at most once per batch of changes).
    void headerChanged();
    void runChanged();
    void conversationChanged();
    void composerChanged();
    void planChanged();
    void composerTextChanged();
    // The view scrolls the list to its end after the next frame (180 ms, ease-out).
    void scrollToEndRequested();
    // A suggestion replaced the composer's text: the caret goes to its end.
    void composerTextApplied();
    // Every load has ended (tests wait for it).
    void loadFinished();
    // The watched run has ended on every path (tests wait for it).
    void runFinished();

    // To the screen's owner.
    // A load brought a newer record of the open task.
    void taskChanged(const orvane::ServerTask &task);
    // The back button.
    void closeRequested();
    // The delete button: the owner deletes at once, without a confirmation.
    void deleteRequested(const QString &taskId);
    // The backend no longer knows the task (or the sign-in is gone).
    void taskMissing(const QString &taskId);
    // A schedule made on this screen.
    void scheduleAdded(const orvane::LocalTaskSchedule &schedule);

private:
    // A coroutine's hold on the screen: gone when the screen is, or when it
    // has opened another task since.
    struct Hold {
        QPointer<TaskDetailViewState> screen;
        quint64 generation = 0;
        [[nodiscard]] bool lost() const { return !screen || screen->m_generation != generation; }
    };
    [[nodiscard]] Hold hold() { return Hold{this, m_generation}; }
    // Everything of the open task goes back to its first state.
    void resetTaskState();
    // Loading.
    QCoro::Task<QList<ProcessEvent>> loadRunEvents(std::shared_ptr<ApiClient> api, QString projectId,
                                                   QList<TaskSubtask> subtasks);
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
    void scrollChatSoon(bool force = false);
    void setHasUnseenBelow(bool unseen);
    void refreshTick();
    // Hands the state to the models and notifies each concern that changed.
    void publish();

    // The run.
    void handleEventsAppended(const QString &taskId, const QList<ProcessEvent> &batch);
    void startLivenessTimer();
    void stopLivenessTimer();
    void livenessTick();

    // Prompts and sending.
    QCoro::Task<> loadPromptTemplates();
    QCoro::Task<> ensurePromptTemplates();
    void maybeStartInitialRun(const ServerTask &task, const QList<TaskMessage> &messages);
    QCoro::Task<> startInitialDiscussion();
    QCoro::Task<> startInitialChat(QString message);
    // Sends `text`, or the task's queued message `queuedId`, once the prompt templates are there.
    QCoro::Task<> sendText(QString text, QString queuedId = {});
    // The chat task, an ended task, or a discussion or planning takes messages.
    [[nodiscard]] bool takesMessages() const;
    // A run of this task goes on here (or is being started): messages wait.
    [[nodiscard]] bool localRunGoing() const;
    // After a completed run: the task's first queued message goes.
    void sendNextQueued();
    [[nodiscard]] struct PromptContext promptContext() const;

    // Without the home's (tests, previews): a registry of its own.
    std::unique_ptr<Runs> m_ownRuns;
    Runs *m_runs = nullptr;
    // The home's runs were given: runs may start here.
    bool m_canRun = false;
    ApiSource m_api;
    DesktopAgentIdSource m_desktopAgentId;
    // Counts the tasks opened: a coroutine of an earlier one leaves.
    quint64 m_generation = 0;

    // Everything below belongs to the open task; resetTaskState() clears it.
    ServerTask m_task;
    LocalProject m_project;
    QList<TaskMessage> m_messages;
    // The list the message model was last given (shares its data while unchanged).
    QList<TaskMessage> m_publishedMessages;
    QList<TaskSubtask> m_subtasks;
    bool m_loading = false;
    bool m_previewWaiting = false;
    bool m_previewRunHere = false;
    bool m_running = false;
    bool m_loadInFlight = false;
    std::optional<QString> m_error;
    // The run of this task in the home's Runs, from its start (or from the
    // task's opening) to its end; kept after "Стоп" until it has ended.
    QPointer<LocalRun> m_run;
    // A send waits for the templates: a second one would be lost.
    bool m_startingRun = false;
    // The user's message of the watched run until the backend has it: a
    // reload meanwhile (the run may wait for its folder) still shows it.
    std::optional<TaskMessage> m_pendingMessage;
    QTimer m_refreshTimer;
    QTimer m_livenessTimer;
    std::optional<QDateTime> m_runStartedAt;
    std::optional<QDateTime> m_lastEventAt;
    QString m_composerText;
    bool m_followChat = true;
    bool m_hasUnseenBelow = false;
    bool m_initialDiscussionStarted = false;
    bool m_initialChatStarted = false;
    QMap<QString, QString> m_promptTemplates;

    // What was last notified, by concern.
    struct Shown {
        QString taskId, title, description, status, taskMode, error;
        bool loading = false;
        bool running = false, remote = false, workProgress = false;
        QString runNotice;
        bool composerEnabled = false;
        bool canSendQueued = false;
        QString composerHint;
        int planSteps = 0;
        bool canStartDevelopment = false;
        QString developmentPrompt;
    };
    std::optional<Shown> m_shown;

    PlanStepModel m_planModel;
    TaskMessageModel m_messageModel;
    ComposerSuggestionModel m_suggestionModel;
    QueuedMessageModel m_queuedModel;
    TranscriptModel m_transcript;
    FocusStripModel m_focusStrip;
    TaskReview m_review;
};

} // namespace orvane
