#pragma once

#include "app/background/desktop_queue.h"
#include "app/background/schedules.h"
#include "app/home/session.h"
#include "app/home/usage.h"
#include "app/platform/run_notifications.h"
#include "app/projects/projects.h"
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
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace orvane {

class ApiClient;
class LocalStore;

// The home state: owns the session and the saved data for the life of the
// window, loads the state file at start and writes it back on every change of
// saved data. One instance per window; QML reaches it as the AppHome singleton.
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
    // Wallet balance in hundredths of a ruble, and whether a read is in flight.
    Q_PROPERTY(qint64 balanceRub READ balanceRub NOTIFY balanceChanged)
    Q_PROPERTY(bool balanceLoading READ isBalanceLoading NOTIFY balanceLoadingChanged)
    // A balance has been read for this session; until then the view says it is loading.
    Q_PROPERTY(bool balanceKnown READ isBalanceKnown NOTIFY balanceChanged)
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

    // A backend client of the session: it sends the session's tokens of the
    // moment of each request, and a 401 waits for the session's one renewal
    // at a time. Every client shares the window's one network access manager.
    [[nodiscard]] std::shared_ptr<ApiClient> api();
    // A client without tokens, for signing in.
    [[nodiscard]] std::shared_ptr<ApiClient> anonymousApi();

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
    [[nodiscard]] Usage *usage() const { return m_usage; }
    [[nodiscard]] RunNotifications *runNotifications() const { return m_runNotifications; }
    [[nodiscard]] DesktopQueue *desktopQueue() const { return m_queue; }
    // Settles the runs an earlier start left open.
    [[nodiscard]] JournalSettler *journalSettler() const { return m_journalSettler; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool darkMode() const { return m_darkMode; }
    [[nodiscard]] bool isSidebarCollapsed() const { return m_sidebarCollapsed; }
    [[nodiscard]] qint64 balanceRub() const { return m_balanceRub; }
    [[nodiscard]] bool isBalanceLoading() const { return m_balanceLoading; }
    [[nodiscard]] bool isBalanceKnown() const { return m_balanceKnown; }
    // Reads the wallet; one read at a time, only with a session.
    QCoro::Task<> fetchBalance();
    [[nodiscard]] const QList<McpServerConfig> &mcpServers() const { return m_mcpServers; }
    [[nodiscard]] const QSet<QString> &enabledMarketplaceMcpServerIds() const
    {
        return m_enabledMarketplaceMcpServerIds;
    }
    // The modules last loaded from the backend.
    [[nodiscard]] const QList<McpMarketplaceServer> &marketplaceServers() const { return m_marketplaceServers; }
    [[nodiscard]] const QList<LocalTaskSchedule> &localSchedules() const { return m_schedules->list(); }
    [[nodiscard]] const std::optional<QString> &desktopAgentId() const { return m_desktopAgentId; }
    // The MCP servers a run gets: the user's own, then the enabled
    // marketplace modules that are usable.
    [[nodiscard]] QList<McpServerConfig> activeMcpServers() const;
    // The same, after loading the marketplace when enabled modules are not known yet.
    QCoro::Task<QList<McpServerConfig>> resolveActiveMcpServersForRun();
    [[nodiscard]] const std::optional<QString> &desktopAgentName() const { return m_desktopAgentName; }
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
    // The balance's value changed.
    void balanceChanged();
    // A balance read started or ended; on its own it changes nothing shown.
    void balanceLoadingChanged();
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
    // The session's operations reach the home state's timers, saved state
    // and session-bound data.
    friend class Session;
    friend class Projects;
    friend class DesktopQueue;
    friend class Schedules;
    friend class McpSettings;
    friend class RunNotifications;

    void initLogger();
    QCoro::Task<> load();
    void applySnapshot(AppSnapshot snapshot);
    void applyDarkModeAfterNextFrame(bool dark);
    // Work the window's first frame does not need, run once that frame is up
    // (at once when no window is coming, at the next queue poll at the latest).
    void afterFirstFrame(std::function<void()> work);
    // save() that logs a failure instead of throwing.
    QCoro::Task<> saveQuietly(std::optional<bool> darkModeOverride = std::nullopt);
    // After a sign-in: the balance poll restarts, the balance, marketplace and
    // queue are asked at once.
    void sessionStarted();
    // A stale session: projects, task lists, chats, MCP settings and the
    // marketplace choice go; schedules, the desktop agent and the theme stay.
    void dropSessionData();
    void stopBalancePolling();
    [[nodiscard]] AppSnapshot buildSnapshot(std::optional<bool> darkModeOverride) const;
    [[nodiscard]] bool hasSession() const;

    QTimer *restartTimer(QTimer *existing, std::chrono::milliseconds period, std::function<void()> tick);
    void startBalancePolling();
    void startDesktopQueuePolling();
    void startLocalSchedulePolling();

    // Work started from here and filled in by the session, queue, schedule,
    // balance and marketplace code. Each checks for a session itself.
    void validateSession();
    void registerDesktopAgent();
    QCoro::Task<> loadMarketplaceServers();
    void claimNextDesktopRun();
    // A run without a screen ended: its project's tasks and the balance are read again.
    void reloadAfterRun(const QString &serverProjectId);
    QCoro::Task<> handleBalanceError(std::exception_ptr error);
    void setBalance(qint64 balanceRub);
    // The session ended: 0 and no balance read yet.
    void resetBalance();
    void processDueLocalSchedules();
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
    Runs *m_runs;
    Session *m_session;
    Projects *m_projects;
    DesktopQueue *m_queue;
    Schedules *m_schedules;
    McpSettings *m_mcpSettings;
    Usage *m_usage;
    RunNotifications *m_runNotifications;
    QList<McpServerConfig> m_mcpServers;
    QList<McpMarketplaceServer> m_marketplaceServers;
    QSet<QString> m_enabledMarketplaceMcpServerIds;
    std::optional<QString> m_error;
    bool m_darkMode = false;
    bool m_sidebarCollapsed = false;
    qint64 m_balanceRub = 0;
    bool m_balanceLoading = false;
    bool m_balanceKnown = false;
    std::optional<QString> m_desktopAgentId;
    std::optional<QString> m_desktopAgentName;

    QTimer *m_balanceTimer = nullptr;
    QTimer *m_desktopQueueTimer = nullptr;
    QTimer *m_scheduleTimer = nullptr;
};

} // namespace orvane
