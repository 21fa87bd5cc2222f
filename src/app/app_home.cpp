#include "app/app_home.h"

#include "core/local_store.h"
#include "core/logger.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>

#include <exception>

namespace orvane {

namespace {

// A QPointer, so it turns null when the entry's instance is destroyed and create() never hands out
// a dangling pointer.
QPointer<AppHome> s_sharedInstance;

QString buildApiBaseUrl()
{
    return QStringLiteral(ORVANE_API_BASE_URL);
}

bool notBlank(const std::optional<QString> &text)
{
    return text.has_value() && !text->trimmed().isEmpty();
}

} // namespace

AppHome::AppHome(StoreOpener openStore, Timings timings, QObject *parent)
    : QObject(parent)
    , m_openStore(std::move(openStore))
    , m_timings(timings)
{
    if (!m_openStore) {
        m_openStore = defaultStoreOpener();
    }
}

AppHome::StoreOpener AppHome::defaultStoreOpener()
{
    return [] { return LocalStore::open(); };
}

// Defined here because the header only forward-declares LocalStore, and the unique_ptr needs the
// full type to delete it. The child objects (m_runs, m_session and so on) are deleted later, by
// the QObject base destructor, when this class's own members are already gone; their destructors
// must not reach back into the home.
AppHome::~AppHome() = default;

void AppHome::setSharedInstance(AppHome *home)
{
    s_sharedInstance = home;
}

AppHome *AppHome::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(jsEngine)
    if (s_sharedInstance) {
        // Owned by the entry, not by the engine.
        QJSEngine::setObjectOwnership(s_sharedInstance.data(), QJSEngine::CppOwnership);
        return s_sharedInstance.data();
    }
    // Created without a parent: the QML engine takes ownership of a singleton that create()
    // returns, unless C++ ownership is set as above.
    auto *home = new AppHome(defaultStoreOpener());
    Q_UNUSED(qmlEngine)
    return home;
}

void AppHome::start(QQuickWindow *window)
{
    if (m_started) {
        return;
    }
    m_started = true;
    m_window = window;
    // Each step is started without waiting for the one before.
    initLogger();
    load();
    startBalancePolling();
    startDesktopQueuePolling();
    startLocalSchedulePolling();
}

void AppHome::initLogger()
{
    Logger::instance();
    Logger::info(QStringLiteral("App started, API_BASE_URL=") + buildApiBaseUrl());
}

QCoro::Task<> AppHome::load()
{
    QPointer<AppHome> self(this);
    std::unique_ptr<LocalStore> store = m_openStore();
    if (!store) {
        // No data directory: the progress indicator stays.
        Logger::error(QStringLiteral("Could not open the local store"));
        co_return;
    }
    AppSnapshot snapshot = co_await store->load();
    if (!self) {
        co_return;
    }
    m_store = std::move(store);
    applySnapshot(std::move(snapshot));

    applyDarkModeAfterNextFrame(m_darkMode);

    if (hasSession()) {
        Logger::info(
            QStringLiteral("Session restored from local store (%1)").arg(m_email.value_or(QStringLiteral("no email"))));
        validateSession();
        registerDesktopAgent();
        loadMarketplaceServers();
        claimNextDesktopRun();
    } else {
        Logger::info(QStringLiteral("No saved session found"));
    }
}

void AppHome::applySnapshot(AppSnapshot snapshot)
{
    m_token = std::move(snapshot.token);
    m_refreshToken = std::move(snapshot.refreshToken);
    m_email = std::move(snapshot.email);
    m_projects = std::move(snapshot.projects);
    m_messagesByProject = std::move(snapshot.messagesByProject);
    m_mcpServers = std::move(snapshot.mcpServers);
    m_enabledMarketplaceMcpServerIds = std::move(snapshot.enabledMarketplaceMcpServerIds);
    m_localSchedules = std::move(snapshot.localSchedules);
    m_desktopAgentId = std::move(snapshot.desktopAgentId);
    m_desktopAgentName = std::move(snapshot.desktopAgentName);
    m_tasksByProject = std::move(snapshot.tasksByProject);
    m_selectedProject = m_projects.isEmpty() ? std::nullopt : std::optional<LocalProject>(m_projects.first());
    m_darkMode = snapshot.darkMode;
    m_loading = false;

    // One state change: every field is set before anyone hears of it.
    Q_EMIT sessionChanged();
    Q_EMIT projectsChanged();
    Q_EMIT selectedProjectChanged();
    Q_EMIT darkModeChanged();
    Q_EMIT loadingChanged();
    Q_EMIT loaded();
}

void AppHome::applyDarkModeAfterNextFrame(bool dark)
{
    // The first frames stay light; the saved theme follows once a frame is up.
    auto apply = [this, dark] { Q_EMIT darkModeRequested(dark); };
    if (m_window) {
        // Queued: frameSwapped may come from the render thread.
        connect(m_window.data(), &QQuickWindow::frameSwapped, this, apply,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        m_window->update();
    } else {
        QTimer::singleShot(0, this, apply);
    }
}

AppSnapshot AppHome::buildSnapshot(std::optional<bool> darkModeOverride) const
{
    AppSnapshot snapshot;
    snapshot.apiBaseUrl = buildApiBaseUrl();
    snapshot.token = m_token;
    snapshot.refreshToken = m_refreshToken;
    snapshot.email = m_email;
    snapshot.projects = m_projects;
    snapshot.messagesByProject = m_messagesByProject;
    snapshot.tasksByProject = m_tasksByProject;
    snapshot.mcpServers = m_mcpServers;
    snapshot.enabledMarketplaceMcpServerIds = m_enabledMarketplaceMcpServerIds;
    snapshot.localSchedules = m_localSchedules;
    snapshot.darkMode = darkModeOverride.value_or(m_darkMode);
    snapshot.desktopAgentId = m_desktopAgentId;
    snapshot.desktopAgentName = m_desktopAgentName;
    return snapshot;
}

QCoro::Task<> AppHome::save(std::optional<bool> darkModeOverride)
{
    // True until load() has finished, and for good when the store could not be opened. The return
    // is silent: saved() is not emitted.
    if (!m_store) {
        co_return;
    }
    QPointer<AppHome> self(this);
    // The snapshot is built before the coroutine suspends, so changes made during the write are
    // not in it and need a save of their own. A write error leaves through this line and skips
    // saved().
    co_await m_store->save(buildSnapshot(darkModeOverride));
    if (self) {
        Q_EMIT saved();
    }
}

QCoro::Task<> AppHome::saveQuietly(std::optional<bool> darkModeOverride)
{
    QPointer<AppHome> self(this);
    try {
        co_await save(darkModeOverride);
    } catch (const std::exception &error) {
        // The state in memory stays; the next save writes it all again.
        Logger::warn(QStringLiteral("Saving the local state failed: %1").arg(QString::fromUtf8(error.what())));
    }
}

// The view changes at once and the file follows. The save is not awaited, and a failed one is only
// logged, so the new theme stays for this run of the program.
void AppHome::toggleDarkMode()
{
    const bool dark = !m_darkMode;
    m_darkMode = dark;
    Q_EMIT darkModeChanged();
    Q_EMIT darkModeRequested(dark);
    saveQuietly(dark);
}

void AppHome::setSession(const QString &token, const QString &refreshToken, const QString &email)
{
    adoptSession(token, refreshToken, email);
}

QCoro::Task<> AppHome::adoptSession(QString token, QString refreshToken, QString email)
{
    QPointer<AppHome> self(this);
    Logger::info(QStringLiteral("Session set for ") + email);
    m_token = std::move(token);
    m_refreshToken = std::move(refreshToken);
    m_email = std::move(email);
    m_error.reset();
    Q_EMIT sessionChanged();
    Q_EMIT errorChanged();
    co_await saveQuietly(std::nullopt);
    if (!self) {
        co_return;
    }
    startBalancePolling();
    fetchBalance();
    loadMarketplaceServers();
    claimNextDesktopRun();
}

// m_started stays true, so a later start() does not bring the polls back.
void AppHome::dispose()
{
    // Only the polls stop: running engines go on and nothing is saved.
    for (QTimer **timer : {&m_balanceTimer, &m_desktopQueueTimer, &m_scheduleTimer}) {
        if (*timer) {
            (*timer)->stop();
            delete *timer;
            *timer = nullptr;
        }
    }
}

// The returned pointer must replace the one passed in, which is deleted here. Restarting also
// drops the time already waited: with a 60 s period restarted after 40 s, the next tick comes 100
// s after the first start, not 60 s.
QTimer *AppHome::restartTimer(QTimer *existing, std::chrono::milliseconds period, std::function<void()> tick)
{
    if (existing) {
        existing->stop();
        delete existing;
    }
    auto *timer = new QTimer(this);
    timer->setInterval(period);
    timer->setSingleShot(false);
    connect(timer, &QTimer::timeout, this, std::move(tick));
    // The first tick comes one period after start.
    timer->start();
    return timer;
}

void AppHome::startBalancePolling()
{
    m_balanceTimer = restartTimer(m_balanceTimer, m_timings.balancePoll, [this] {
        Q_EMIT balancePollTicked();
        fetchBalance();
    });
}

void AppHome::startDesktopQueuePolling()
{
    m_desktopQueueTimer = restartTimer(m_desktopQueueTimer, m_timings.desktopQueuePoll, [this] {
        Q_EMIT desktopQueuePollTicked();
        claimNextDesktopRun();
    });
}

void AppHome::startLocalSchedulePolling()
{
    m_scheduleTimer = restartTimer(m_scheduleTimer, m_timings.schedulePoll, [this] {
        Q_EMIT schedulePollTicked();
        processDueLocalSchedules();
    });
}

bool AppHome::hasSession() const
{
    return notBlank(m_token);
}

void AppHome::validateSession()
{
    if (!hasSession()) {
        return;
    }
}

void AppHome::registerDesktopAgent()
{
    if (!hasSession()) {
        return;
    }
}

void AppHome::loadMarketplaceServers()
{
    if (!hasSession()) {
        return;
    }
}

void AppHome::claimNextDesktopRun()
{
    if (!hasSession()) {
        return;
    }
}

void AppHome::fetchBalance()
{
    if (!hasSession()) {
        return;
    }
}

void AppHome::processDueLocalSchedules()
{
    if (!hasSession()) {
        return;
    }
}

QStringList AppHome::projectTitles() const
{
    QStringList titles;
    titles.reserve(m_projects.size());
    for (const LocalProject &project : m_projects) {
        titles.append(project.title);
    }
    return titles;
}

int AppHome::selectedProjectIndex() const
{
    if (!m_selectedProject) {
        return -1;
    }
    for (qsizetype i = 0; i < m_projects.size(); ++i) {
        if (m_projects.at(i).id == m_selectedProject->id) {
            return int(i);
        }
    }
    return -1;
}

} // namespace orvane
