#pragma once

#include "app/background/desktop_agent.h"
#include "app/background/desktop_queue.h"
#include "app/background/schedules.h"
#include "app/home/balance.h"
#include "app/home/session.h"
#include "app/home/usage.h"
#include "app/platform/run_notifications.h"
#include "app/projects/projects.h"
#include "app/settings/mcp_servers.h"
#include "app/settings/mcp_settings.h"
#include "core/app_snapshot.h"
#include "core/records.h"
#include "core/timings.h"
#include "runs/journal_settler.h"
#include "runs/run_journal.h"
#include "runs/runs.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace orvane {

class ApiClient;
class LocalStore;

// The home state, the window's composition root: builds the parts (each the
// owner of one truth), wires their signals, loads the state file at start and
// writes it back whenever a part announces a change of its saved data. It
// also runs the three polls. One instance per window; QML reaches it as the
// AppHome singleton.
class AppHome : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The start-up load has not finished.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    // The session and the sign-in screen's operations.
    Q_PROPERTY(Session *session READ session CONSTANT)
    // The linked projects, the selection and the cached task lists.
    Q_PROPERTY(Projects *projects READ projects CONSTANT)
    // Every local run of this desktop, whoever started it.
    Q_PROPERTY(Runs *runs READ runs CONSTANT)
    // Scheduled local runs.
    Q_PROPERTY(Schedules *schedules READ schedules CONSTANT)
    // The MCP settings dialogs' state.
    Q_PROPERTY(McpSettings *mcpSettings READ mcpSettings CONSTANT)
    // One sentence shown above the task list and on the sign-in screen.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The saved dark-mode choice (the window applies it through darkModeRequested).
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY darkModeChanged)
    // The user folded the sidebar to its rail (not saved; a narrow window folds it anyway).
    Q_PROPERTY(bool sidebarCollapsed READ isSidebarCollapsed NOTIFY sidebarCollapsedChanged)
    // The wallet balance as the sidebar shows it.
    Q_PROPERTY(Balance *balance READ balance CONSTANT)
    // What each task has cost, for the usage dialog.
    Q_PROPERTY(Usage *usage READ usage CONSTANT)
    // Desktop notifications when a run ends, and the user's switch for them.
    Q_PROPERTY(RunNotifications *runNotifications READ runNotifications CONSTANT)

public:
    using StoreOpener = std::function<std::unique_ptr<LocalStore>()>;

    // An empty opener means defaultStoreOpener(). Deliberately not default
    // constructible, so that QML takes the instance from create().
    explicit AppHome(StoreOpener openStore, Timings timings = Timings::current(), QObject *parent = nullptr);
    ~AppHome() override;

    // The instance QML gets; set by the entry before the window loads.
    static void setSharedInstance(AppHome *home);
    // The state file of the data directory, secrets in the OS credential storage.
    [[nodiscard]] static StoreOpener defaultStoreOpener();
    static AppHome *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Start-up: log, load, the three polls. Runs once; later calls do nothing.
    // The saved dark mode reaches the window after its next frame.
    // A call with the window after the start gives the window to a start
    // made without one.
    Q_INVOKABLE void start(QQuickWindow *window = nullptr);
    // The start before the window exists: the saved state is read while the
    // window is being built, and the saved dark mode waits for the window.
    void startBeforeWindow();
    // Closing the window: cancels the polls. Running work goes on; nothing is saved.
    Q_INVOKABLE void dispose();
    // Before the program quits: stops every engine and completes its backend
    // run as "canceled", waiting at most `limit` for them.
    QCoro::Task<> stopRuns(std::chrono::milliseconds limit);
    // Flips the theme, tells the window and saves the choice.
    Q_INVOKABLE void toggleDarkMode();
    Q_INVOKABLE void toggleSidebar();

    // A backend client of the session (Session::api).
    [[nodiscard]] std::shared_ptr<ApiClient> api() const;

    // Writes the whole saved state; `darkModeOverride` is written instead of
    // the current choice when given. Does nothing before loading has finished.
    // Throws when the file cannot be written.
    QCoro::Task<> save(std::optional<bool> darkModeOverride = std::nullopt);

    [[nodiscard]] bool isLoading() const { return m_loading; }
    // The one sentence above the task list and on the sign-in screen; none clears it.
    void setError(std::optional<QString> error);

    [[nodiscard]] Session *session() const { return m_session; }
    [[nodiscard]] Projects *projects() const { return m_projects; }
    [[nodiscard]] Runs *runs() const { return m_runs; }
    [[nodiscard]] Schedules *schedules() const { return m_schedules; }
    [[nodiscard]] McpSettings *mcpSettings() const { return m_mcpSettings; }
    [[nodiscard]] McpServers *mcpServers() const { return m_mcpServers; }
    [[nodiscard]] Balance *balance() const { return m_balance; }
    [[nodiscard]] DesktopAgent *desktopAgent() const { return m_desktopAgent; }
    [[nodiscard]] Usage *usage() const { return m_usage; }
    [[nodiscard]] RunNotifications *runNotifications() const { return m_runNotifications; }
    [[nodiscard]] DesktopQueue *desktopQueue() const { return m_queue; }
    // Settles the runs an earlier start left open.
    [[nodiscard]] JournalSettler *journalSettler() const { return m_journalSettler; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool darkMode() const { return m_darkMode; }
    [[nodiscard]] bool isSidebarCollapsed() const { return m_sidebarCollapsed; }
    [[nodiscard]] LocalStore *store() const { return m_store.get(); }

    // The polls; null before start and after dispose.
    [[nodiscard]] const QTimer *balanceTimer() const { return m_balanceTimer; }
    [[nodiscard]] const QTimer *desktopQueueTimer() const { return m_desktopQueueTimer; }
    [[nodiscard]] const QTimer *scheduleTimer() const { return m_scheduleTimer; }

Q_SIGNALS:
    void loadingChanged();
    void errorChanged();
    void darkModeChanged();
    void sidebarCollapsedChanged();
    // The window's dark-mode choice should become `dark`.
    void darkModeRequested(bool dark);
    // The start-up load has finished and its fields are set.
    void loaded();
    // The start-up load has read the state file: the face it will most likely
    // show ("homeFrame" or "loginScreen"), known before the secrets are read.
    void faceLikely(const QString &page);
    // A save has written the state file.
    void saved();
    // Emitted by each poll tick, before it checks for a session.
    void balancePollTicked();
    void desktopQueuePollTicked();
    void schedulePollTicked();

private:
    // Resumes a coroutine once the writes asked for before it have ended.
    struct SaveWait {
        AppHome *home;
        quint64 target;
        [[nodiscard]] bool await_ready() const noexcept { return home->m_savesEnded >= target; }
        void await_suspend(std::coroutine_handle<> waiting) { home->m_saveWaiters.emplace_back(target, waiting); }
        void await_resume() const noexcept { }
    };

    void wireParts();
    void initLogger();
    QCoro::Task<> load();
    void applySnapshot(AppSnapshot snapshot);
    void applyDarkModeAfterNextFrame(bool dark);
    // Work the window's first frame does not need, run once that frame is up
    // (at once when no window is coming, at the next queue poll at the latest).
    void afterFirstFrame(std::function<void()> work);
    // save() that logs a failure instead of throwing; what every change of a
    // part's saved data calls.
    QCoro::Task<> saveQuietly(std::optional<bool> darkModeOverride = std::nullopt);
    // Resumes once every saveQuietly() asked for so far has ended.
    QCoro::Task<> waitSaved();
    // Parts report the sentence shown above the task list; empty clears it.
    void reportError(const QString &message);
    // After a sign-in: the balance poll restarts, the balance, marketplace and
    // queue are asked at once.
    void sessionStarted();
    // A stale session: projects, task lists, chats, MCP settings and the
    // marketplace choice go; schedules, the desktop agent and the theme stay.
    void sessionExpired(const QString &message);
    void stopBalancePolling();
    [[nodiscard]] AppSnapshot buildSnapshot(std::optional<bool> darkModeOverride) const;
    [[nodiscard]] bool hasSession() const;

    QTimer *restartTimer(QTimer *existing, std::chrono::milliseconds period, std::function<void()> tick);
    void startBalancePolling();
    void startDesktopQueuePolling();
    void startLocalSchedulePolling();

    // A run ended (or the journal settled one): its project's tasks, when
    // the project is linked here, and the balance are read again.
    void reloadAfterRun(const QString &serverProjectId);
    // The run journal lives beside the state file; its leftovers are settled
    // once the session is confirmed (or new), and again at each queue poll
    // while some stay.
    void wireRunJournal();
    void openRunJournal(const QString &statePath);
    void settleRunJournal(bool arm);

    StoreOpener m_openStore;
    Timings m_timings;
    QPointer<QQuickWindow> m_window;
    bool m_started = false;
    bool m_windowExpected = false;
    std::optional<bool> m_darkModeForWindow;
    // Work waiting for the window, and all work waiting for a first frame.
    std::vector<std::function<void()>> m_untilWindow;
    std::vector<std::function<void()>> m_untilFirstFrame;

    std::unique_ptr<LocalStore> m_store;
    bool m_loading = true;
    // Before m_runs, whose runs note themselves in it.
    std::shared_ptr<RunJournal> m_journal = std::make_shared<RunJournal>();
    JournalSettler *m_journalSettler = nullptr;
    // Built in this order, each from those before it.
    Runs *m_runs = nullptr;
    Session *m_session = nullptr;
    Balance *m_balance = nullptr;
    McpServers *m_mcpServers = nullptr;
    DesktopAgent *m_desktopAgent = nullptr;
    Projects *m_projects = nullptr;
    Schedules *m_schedules = nullptr;
    DesktopQueue *m_queue = nullptr;
    McpSettings *m_mcpSettings = nullptr;
    Usage *m_usage = nullptr;
    RunNotifications *m_runNotifications = nullptr;
    std::optional<QString> m_error;
    bool m_darkMode = false;
    bool m_sidebarCollapsed = false;
    quint64 m_savesAsked = 0;
    quint64 m_savesEnded = 0;
    std::vector<std::pair<quint64, std::coroutine_handle<>>> m_saveWaiters;

    QTimer *m_balanceTimer = nullptr;
    QTimer *m_desktopQueueTimer = nullptr;
    QTimer *m_scheduleTimer = nullptr;
};

} // namespace orvane
