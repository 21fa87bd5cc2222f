#include "app/home/app_home.h"

#include "api/api_client.h"
#include "core/local_store.h"
#include "core/logger.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QWindow>

#include <exception>
#include <utility>

namespace orvane {

namespace {

QPointer<AppHome> s_sharedInstance;

QString buildApiBaseUrl()
{
    return QStringLiteral(ORVANE_API_BASE_URL);
}

QCoro::Task<QList<McpServerConfig>> noServers()
{
    co_return QList<McpServerConfig>{};
}

QCoro::Task<> nothingToWaitFor()
{
    co_return;
}

// The road takes its clients and servers from the parts of the moment; the
// runs are built first, so they reach them through the home.
RunServices runServices(AppHome *home, std::shared_ptr<RunJournal> journal)
{
    QPointer<AppHome> self(home);
    RunServices services;
    services.journal = std::move(journal);
    services.api = [self]() -> std::shared_ptr<ApiClient> {
        return self && self->session() ? self->session()->api() : nullptr;
    };
    services.resolveMcpServers = [self]() -> QCoro::Task<QList<McpServerConfig>> {
        return self && self->mcpServers() ? self->mcpServers()->resolveActiveMcpServersForRun() : noServers();
    };
    return services;
}

// The client lives in the frame until its answer is in.
QCoro::Task<Json> fetchUsage(std::shared_ptr<ApiClient> client)
{
    co_return co_await client->getUsage();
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
    QPointer<AppHome> self(this);
    const SavedStateWait waitSaved = [self] { return self ? self->waitSaved() : nothingToWaitFor(); };
    m_runs = new Runs(runServices(this, m_journal), this);
    m_session = new Session(waitSaved, this);
    m_balance = new Balance(m_session, this);
    m_mcpServers = new McpServers(m_session, waitSaved, this);
    m_desktopAgent = new DesktopAgent(m_session, waitSaved, this);
    m_projects = new Projects(m_session, m_runs, m_desktopAgent, waitSaved, this);
    m_schedules = new Schedules(m_session, m_projects, m_runs, m_desktopAgent, waitSaved, this);
    m_queue = new DesktopQueue(m_session, m_projects, m_runs, m_desktopAgent, this);
    m_mcpSettings = new McpSettings(m_mcpServers, this);
    m_usage = new Usage([this] { return fetchUsage(api()); }, this);
    m_runNotifications = new RunNotifications(m_projects, m_runs, this);
    m_runNotifications->setWindow(
        RunNotifications::windowOf([self]() -> QWindow * { return self ? self->m_window.data() : nullptr; }));
    wireParts();
    wireRunJournal();
}

void AppHome::wireParts()
{
    // Every change of saved data writes the whole state.
    const auto save = [this] { saveQuietly(); };
    connect(m_session, &Session::changed, this, save);
    connect(m_projects, &Projects::changed, this, save);
    connect(m_mcpServers, &McpServers::changed, this, save);
    connect(m_desktopAgent, &DesktopAgent::changed, this, save);
    connect(m_schedules, &Schedules::changed, this, save);
    connect(m_runNotifications, &RunNotifications::changed, this, save);
    connect(m_runs->messageQueue(), &MessageQueue::changed, this, save);

    connect(m_session, &Session::signedIn, this, [this] {
        setError(std::nullopt);
        sessionStarted();
    });
    connect(m_session, &Session::signedOut, this, [this] {
        // The balance poll stays stopped until the next sign-in.
        stopBalancePolling();
        m_projects->clearSelection();
        m_balance->reset();
    });
    connect(m_session, &Session::expired, this, &AppHome::sessionExpired);
    connect(m_session, &Session::validationFinished, this, [this] { m_balance->fetch(); });
    connect(m_session, &Session::pairRenewed, this, [this] { m_mcpServers->loadMarketplace(); });

    connect(m_balance, &Balance::errorReported, this, &AppHome::reportError);
    connect(m_projects, &Projects::errorReported, this, &AppHome::reportError);
    connect(m_queue, &DesktopQueue::errorReported, this, &AppHome::reportError);

    connect(m_projects, &Projects::projectLinked, this, [this] { m_queue->claimNext(); });
    connect(m_projects, &Projects::scheduleAdded, this,
            [this](const LocalTaskSchedule &schedule) { m_schedules->add(schedule); });

    // The one reload after a run, whoever started it.
    connect(m_runs, &Runs::runFinished, this,
            [this](LocalRun *run) { reloadAfterRun(run->startInfo().project.serverProjectId); });
}

AppHome::StoreOpener AppHome::defaultStoreOpener()
{
    return [] { return LocalStore::open(); };
}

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
    auto *home = new AppHome(defaultStoreOpener());
    Q_UNUSED(qmlEngine)
    return home;
}

void AppHome::startBeforeWindow()
{
    m_windowExpected = true;
    start();
}

void AppHome::start(QQuickWindow *window)
{
    if (window && !m_window) {
        m_window = window;
        if (const std::optional<bool> dark = std::exchange(m_darkModeForWindow, std::nullopt)) {
            applyDarkModeAfterNextFrame(*dark);
        }
        for (std::function<void()> &once : std::exchange(m_untilWindow, {})) {
            // Queued: frameSwapped may come from the render thread.
            connect(m_window.data(), &QQuickWindow::frameSwapped, this, std::move(once),
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
        m_window->update();
    }
    if (m_started) {
        return;
    }
    m_started = true;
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
    connect(store.get(), &LocalStore::fileRead, this, [this](const AppSnapshot &read) {
        // The e-mail is dropped with the session on sign-out: a saved one
        // means a session in the file or in the credential storage.
        const bool session = Session::isUsableToken(read.token) || (read.email && !read.email->isEmpty());
        Q_EMIT faceLikely(session ? QStringLiteral("homeFrame") : QStringLiteral("loginScreen"));
    });
    AppSnapshot snapshot = co_await store->load();
    if (!self) {
        co_return;
    }
    m_store = std::move(store);
    openRunJournal(m_store->path());
    applySnapshot(std::move(snapshot));

    applyDarkModeAfterNextFrame(m_darkMode);

    if (hasSession()) {
        Logger::info(QStringLiteral("Session restored from local store (%1)")
                         .arg(m_session->email().value_or(QStringLiteral("no email"))));
        // The saved frame is drawn first: the backend's answers (and the
        // network's own start) come after it.
        afterFirstFrame([this] {
            m_session->validateSession();
            m_desktopAgent->registerAgent(m_projects->list());
            m_mcpServers->loadMarketplace();
            m_queue->claimNext();
        });
    } else {
        Logger::info(QStringLiteral("No saved session found"));
    }
}

void AppHome::applySnapshot(AppSnapshot snapshot)
{
    m_session->restore(std::move(snapshot.token), std::move(snapshot.refreshToken), std::move(snapshot.email));
    m_projects->restore(std::move(snapshot.projects), std::move(snapshot.tasksByProject),
                        std::move(snapshot.messagesByProject));
    m_mcpServers->restore(std::move(snapshot.mcpServers), std::move(snapshot.enabledMarketplaceMcpServerIds));
    m_schedules->restore(std::move(snapshot.localSchedules));
    m_desktopAgent->restore(std::move(snapshot.desktopAgentId), std::move(snapshot.desktopAgentName));
    m_darkMode = snapshot.darkMode;
    m_runNotifications->restore(snapshot.runNotifications);
    m_runs->messageQueue()->restore(std::move(snapshot.queuedMessages));
    m_loading = false;

    Q_EMIT darkModeChanged();
    Q_EMIT loadingChanged();
    Q_EMIT loaded();
}

void AppHome::applyDarkModeAfterNextFrame(bool dark)
{
    // The first frames stay light; the saved theme follows once a frame is up.
    auto apply = [this, dark] { Q_EMIT darkModeRequested(dark); };
    if (!m_window && m_windowExpected) {
        m_darkModeForWindow = dark;
        return;
    }
    if (m_window) {
        // Queued: frameSwapped may come from the render thread.
        connect(m_window.data(), &QQuickWindow::frameSwapped, this, apply,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        m_window->update();
    } else {
        QTimer::singleShot(0, this, apply);
    }
}

void AppHome::afterFirstFrame(std::function<void()> work)
{
    if (!m_window && !m_windowExpected) {
        work();
        return;
    }
    // Runs once: after the frame, or at the next queue poll if none comes first.
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    auto once = [pending] {
        if (std::function<void()> run = std::exchange(*pending, {})) {
            run();
        }
    };
    m_untilFirstFrame.push_back(once);
    if (!m_window) {
        // start(window) connects it to the window's frame.
        m_untilWindow.push_back(once);
        return;
    }
    // Queued: frameSwapped may come from the render thread.
    connect(m_window.data(), &QQuickWindow::frameSwapped, this, once,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    m_window->update();
}

AppSnapshot AppHome::buildSnapshot(std::optional<bool> darkModeOverride) const
{
    AppSnapshot snapshot;
    snapshot.apiBaseUrl = buildApiBaseUrl();
    snapshot.token = m_session->token();
    snapshot.refreshToken = m_session->refreshToken();
    snapshot.email = m_session->email();
    snapshot.projects = m_projects->list();
    snapshot.messagesByProject = m_projects->messagesByProject();
    snapshot.tasksByProject = m_projects->tasksByProject();
    snapshot.mcpServers = m_mcpServers->list();
    snapshot.enabledMarketplaceMcpServerIds = m_mcpServers->enabledMarketplaceIds();
    snapshot.localSchedules = m_schedules->list();
    snapshot.darkMode = darkModeOverride.value_or(m_darkMode);
    snapshot.runNotifications = m_runNotifications->isEnabled();
    snapshot.desktopAgentId = m_desktopAgent->id();
    snapshot.desktopAgentName = m_desktopAgent->name();
    snapshot.queuedMessages = m_runs->messageQueue()->all();
    return snapshot;
}

QCoro::Task<> AppHome::save(std::optional<bool> darkModeOverride)
{
    if (!m_store) {
        co_return;
    }
    QPointer<AppHome> self(this);
    co_await m_store->save(buildSnapshot(darkModeOverride));
    if (self) {
        Q_EMIT saved();
    }
}

QCoro::Task<> AppHome::saveQuietly(std::optional<bool> darkModeOverride)
{
    QPointer<AppHome> self(this);
    ++m_savesAsked;
    try {
        co_await save(darkModeOverride);
    } catch (const std::exception &error) {
        // The state in memory stays; the next save writes it all again.
        Logger::warn(QStringLiteral("Saving the local state failed: %1").arg(QString::fromUtf8(error.what())));
    }
    if (!self) {
        co_return;
    }
    // The store writes in the order asked, so this write and every one before it are done.
    ++m_savesEnded;
    std::vector<std::coroutine_handle<>> ready;
    std::erase_if(m_saveWaiters, [&](const std::pair<quint64, std::coroutine_handle<>> &waiter) {
        if (waiter.first > m_savesEnded) {
            return false;
        }
        ready.push_back(waiter.second);
        return true;
    });
    for (const std::coroutine_handle<> waiting : ready) {
        waiting.resume();
    }
}

QCoro::Task<> AppHome::waitSaved()
{
    co_await SaveWait{this, m_savesAsked};
}

void AppHome::reportError(const QString &message)
{
    setError(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
}

void AppHome::toggleDarkMode()
{
    const bool dark = !m_darkMode;
    m_darkMode = dark;
    Q_EMIT darkModeChanged();
    Q_EMIT darkModeRequested(dark);
    saveQuietly(dark);
}

std::shared_ptr<ApiClient> AppHome::api() const
{
    return m_session->api();
}

void AppHome::setError(std::optional<QString> error)
{
    if (error != m_error) {
        m_error = std::move(error);
        Q_EMIT errorChanged();
    }
}

void AppHome::sessionStarted()
{
    settleRunJournal(true);
    startBalancePolling();
    m_balance->fetch();
    m_mcpServers->loadMarketplace();
    m_queue->claimNext();
}

void AppHome::sessionExpired(const QString &message)
{
    // Running agents and the events cached for their tasks stay: the runs
    // go on and end on their own.
    m_projects->clear();
    m_mcpServers->clear();
    m_balance->reset();
    setError(message);
    // A fresh period: the poll asks nothing until the next session.
    startBalancePolling();
}

void AppHome::stopBalancePolling()
{
    if (m_balanceTimer) {
        m_balanceTimer->stop();
        delete m_balanceTimer;
        m_balanceTimer = nullptr;
    }
}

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
        m_balance->fetch();
    });
}

void AppHome::startDesktopQueuePolling()
{
    m_desktopQueueTimer = restartTimer(m_desktopQueueTimer, m_timings.desktopQueuePoll, [this] {
        Q_EMIT desktopQueuePollTicked();
        // A window that draws no frame (never shown) holds nothing back for longer.
        for (std::function<void()> &work : std::exchange(m_untilFirstFrame, {})) {
            work();
        }
        m_queue->claimNext();
    });
}

void AppHome::startLocalSchedulePolling()
{
    m_scheduleTimer = restartTimer(m_scheduleTimer, m_timings.schedulePoll, [this] {
        Q_EMIT schedulePollTicked();
        m_schedules->processDue();
    });
}

bool AppHome::hasSession() const
{
    return m_session->hasUsableToken();
}

void AppHome::reloadAfterRun(const QString &serverProjectId)
{
    if (!m_projects->projectForServerId(serverProjectId)) {
        // A project no longer linked here gets no task list.
        m_balance->fetch();
        return;
    }
    [](QPointer<AppHome> self, QString serverProjectId) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        try {
            co_await self->m_projects->loadServerTasks(serverProjectId);
        } catch (...) {
        }
        if (self) {
            self->m_schedules->refreshTitles();
            co_await self->m_balance->fetch();
        }
    }(this, serverProjectId);
}

QCoro::Task<> AppHome::stopRuns(std::chrono::milliseconds limit)
{
    if (m_runs->isBusy()) {
        Logger::info(QStringLiteral("Closing: stopping %1 local run(s)").arg(m_runs->all().size()));
    }
    co_await m_runs->stopAll(limit);
}

void AppHome::toggleSidebar()
{
    m_sidebarCollapsed = !m_sidebarCollapsed;
    Q_EMIT sidebarCollapsedChanged();
}

} // namespace orvane
