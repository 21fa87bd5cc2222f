#pragma once

#include "core/app_snapshot.h"
#include "core/records.h"
#include "core/timings.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace orvane {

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
    // An access token is held.
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY sessionChanged)
    // E-mail of the signed-in user; empty when unknown.
    Q_PROPERTY(QString email READ emailText NOTIFY sessionChanged)
    // One sentence shown above the task list and on the sign-in screen.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The saved dark-mode choice (the window applies it through darkModeRequested).
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY darkModeChanged)
    // Titles of the linked projects, newest first.
    Q_PROPERTY(QStringList projectTitles READ projectTitles NOTIFY projectsChanged)
    // Index of the selected project in projectTitles; -1 for none.
    Q_PROPERTY(int selectedProjectIndex READ selectedProjectIndex NOTIFY selectedProjectChanged)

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
    Q_INVOKABLE void start(QQuickWindow *window = nullptr);
    // Closing the window: cancels the polls. Running work goes on; nothing is saved.
    Q_INVOKABLE void dispose();
    // Flips the theme, tells the window and saves the choice.
    Q_INVOKABLE void toggleDarkMode();
    // Adopts a new session from the sign-in screen and saves it.
    Q_INVOKABLE void setSession(const QString &token, const QString &refreshToken, const QString &email);

    // Writes the whole saved state; `darkModeOverride` is written instead of
    // the current choice when given. Does nothing before loading has finished.
    // Throws when the file cannot be written.
    QCoro::Task<> save(std::optional<bool> darkModeOverride = std::nullopt);

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isSignedIn() const { return m_token.has_value(); }
    [[nodiscard]] QString emailText() const { return m_email.value_or(QString()); }
    [[nodiscard]] const std::optional<QString> &token() const { return m_token; }
    [[nodiscard]] const std::optional<QString> &refreshToken() const { return m_refreshToken; }
    [[nodiscard]] const std::optional<QString> &email() const { return m_email; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool darkMode() const { return m_darkMode; }
    [[nodiscard]] const QList<LocalProject> &projects() const { return m_projects; }
    [[nodiscard]] const std::optional<LocalProject> &selectedProject() const { return m_selectedProject; }
    [[nodiscard]] QStringList projectTitles() const;
    [[nodiscard]] int selectedProjectIndex() const;
    [[nodiscard]] const QMap<QString, QList<ServerTask>> &tasksByProject() const { return m_tasksByProject; }
    [[nodiscard]] const QMap<QString, QList<ChatMessage>> &messagesByProject() const { return m_messagesByProject; }
    [[nodiscard]] const QList<McpServerConfig> &mcpServers() const { return m_mcpServers; }
    [[nodiscard]] const QSet<QString> &enabledMarketplaceMcpServerIds() const
    {
        return m_enabledMarketplaceMcpServerIds;
    }
    [[nodiscard]] const QList<LocalTaskSchedule> &localSchedules() const { return m_localSchedules; }
    [[nodiscard]] const std::optional<QString> &desktopAgentId() const { return m_desktopAgentId; }
    [[nodiscard]] const std::optional<QString> &desktopAgentName() const { return m_desktopAgentName; }
    [[nodiscard]] LocalStore *store() const { return m_store.get(); }

    // The polls; null before start and after dispose.
    [[nodiscard]] const QTimer *balanceTimer() const { return m_balanceTimer; }
    [[nodiscard]] const QTimer *desktopQueueTimer() const { return m_desktopQueueTimer; }
    [[nodiscard]] const QTimer *scheduleTimer() const { return m_scheduleTimer; }

Q_SIGNALS:
    void loadingChanged();
    void sessionChanged();
    void errorChanged();
    void darkModeChanged();
    void projectsChanged();
    void selectedProjectChanged();
    // The window's dark-mode choice should become `dark`.
    void darkModeRequested(bool dark);
    // The start-up load has finished and its fields are set.
    void loaded();
    // A save has written the state file.
    void saved();
    // Emitted by each poll tick, before it checks for a session.
    void balancePollTicked();
    void desktopQueuePollTicked();
    void schedulePollTicked();

private:
    void initLogger();
    QCoro::Task<> load();
    void applySnapshot(AppSnapshot snapshot);
    void applyDarkModeAfterNextFrame(bool dark);
    QCoro::Task<> saveQuietly(std::optional<bool> darkModeOverride);
    QCoro::Task<> adoptSession(QString token, QString refreshToken, QString email);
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
    void loadMarketplaceServers();
    void claimNextDesktopRun();
    void fetchBalance();
    void processDueLocalSchedules();

    StoreOpener m_openStore;
    Timings m_timings;
    QPointer<QQuickWindow> m_window;
    bool m_started = false;

    std::unique_ptr<LocalStore> m_store;
    bool m_loading = true;
    std::optional<QString> m_token;
    std::optional<QString> m_refreshToken;
    std::optional<QString> m_email;
    QList<LocalProject> m_projects;
    std::optional<LocalProject> m_selectedProject;
    QMap<QString, QList<ServerTask>> m_tasksByProject;
    QMap<QString, QList<ChatMessage>> m_messagesByProject;
    QList<McpServerConfig> m_mcpServers;
    QList<McpMarketplaceServer> m_marketplaceServers;
    QSet<QString> m_enabledMarketplaceMcpServerIds;
    std::optional<QString> m_error;
    bool m_darkMode = false;
    std::optional<QString> m_desktopAgentId;
    std::optional<QString> m_desktopAgentName;
    QList<LocalTaskSchedule> m_localSchedules;

    QTimer *m_balanceTimer = nullptr;
    QTimer *m_desktopQueueTimer = nullptr;
    QTimer *m_scheduleTimer = nullptr;
};

} // namespace orvane
