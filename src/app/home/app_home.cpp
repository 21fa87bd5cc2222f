#include "app/home/app_home.h"

#include "api/api_client.h"
#include "api/human_error.h"
#include "core/local_store.h"
#include "core/logger.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>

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

// The road takes its clients and servers from the home of the moment.
RunServices runServices(AppHome *home, std::shared_ptr<RunJournal> journal)
{
    QPointer<AppHome> self(home);
    RunServices services;
    services.journal = std::move(journal);
    services.api = [self]() -> std::shared_ptr<ApiClient> { return self ? self->api() : nullptr; };
    services.resolveMcpServers = [self]() -> QCoro::Task<QList<McpServerConfig>> {
        return self ? self->resolveActiveMcpServersForRun() : noServers();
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
    , m_runs(new Runs(runServices(this, m_journal), this))
    , m_session(new Session(this))
    , m_projects(new Projects(this))
    , m_queue(new DesktopQueue(this))
    , m_schedules(new Schedules(this))
    , m_mcpSettings(new McpSettings(this))
    , m_usage(new Usage([this] { return fetchUsage(api()); }, this))
    , m_runNotifications(new RunNotifications(this))
{
    if (!m_openStore) {
        m_openStore = defaultStoreOpener();
    }
    wireRunJournal();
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
            validateSession();
            registerDesktopAgent();
            loadMarketplaceServers();
            claimNextDesktopRun();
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
    m_mcpServers = std::move(snapshot.mcpServers);
    m_enabledMarketplaceMcpServerIds = std::move(snapshot.enabledMarketplaceMcpServerIds);
    m_schedules->restore(std::move(snapshot.localSchedules));
    m_desktopAgentId = std::move(snapshot.desktopAgentId);
    m_desktopAgentName = std::move(snapshot.desktopAgentName);
    m_darkMode = snapshot.darkMode;
    m_runNotifications->restore(snapshot.runNotifications);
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
    snapshot.mcpServers = m_mcpServers;
    snapshot.enabledMarketplaceMcpServerIds = m_enabledMarketplaceMcpServerIds;
    snapshot.localSchedules = m_schedules->list();
    snapshot.darkMode = darkModeOverride.value_or(m_darkMode);
    snapshot.runNotifications = m_runNotifications->isEnabled();
    snapshot.desktopAgentId = m_desktopAgentId;
    snapshot.desktopAgentName = m_desktopAgentName;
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
    try {
        co_await save(darkModeOverride);
    } catch (const std::exception &error) {
        // The state in memory stays; the next save writes it all again.
        Logger::warn(QStringLiteral("Saving the local state failed: %1").arg(QString::fromUtf8(error.what())));
    }
}

void AppHome::toggleDarkMode()
{
    const bool dark = !m_darkMode;
    m_darkMode = dark;
    Q_EMIT darkModeChanged();
    Q_EMIT darkModeRequested(dark);
    saveQuietly(dark);
}

std::shared_ptr<ApiClient> AppHome::api()
{
    // No manager given: the client takes the program's shared one, made at
    // the first request (a signed-out start makes none). The client reads the
    // session's pair at each send, however long it lives.
    return std::make_shared<ApiClient>(m_session->tokens(), ApiClient::defaultOptions());
}

std::shared_ptr<ApiClient> AppHome::anonymousApi()
{
    ApiClientOptions options = ApiClient::defaultOptions();
    return std::make_shared<ApiClient>(QString(), QString(), ApiClient::SessionRefreshed(), options);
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
    fetchBalance();
    loadMarketplaceServers();
    claimNextDesktopRun();
}

void AppHome::dropSessionData()
{
    // Running agents and the events cached for their tasks stay: the runs
    // go on and end on their own.
    m_projects->clear();
    m_mcpServers.clear();
    m_marketplaceServers.clear();
    m_enabledMarketplaceMcpServerIds.clear();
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
        fetchBalance();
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
    return m_session->hasUsableToken();
}

void AppHome::validateSession()
{
    m_session->validateSession();
}

void AppHome::registerDesktopAgent()
{
    m_queue->registerAgent();
}

QCoro::Task<> AppHome::loadMarketplaceServers()
{
    if (!hasSession()) {
        co_return;
    }
    QPointer<AppHome> self(this);
    try {
        const std::shared_ptr<ApiClient> client = api();
        QList<McpMarketplaceServer> loaded = co_await client->listMcpMarketplace();
        if (self) {
            m_marketplaceServers = std::move(loaded);
        }
    } catch (...) {
        // The old list stays.
    }
}

void AppHome::claimNextDesktopRun()
{
    m_queue->claimNext();
}

void AppHome::reloadAfterRun(const QString &serverProjectId)
{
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
            co_await self->fetchBalance();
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

QCoro::Task<> AppHome::fetchBalance()
{
    if (!hasSession() || m_balanceLoading) {
        co_return;
    }
    QPointer<AppHome> self(this);
    m_balanceLoading = true;
    Q_EMIT balanceLoadingChanged();
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ApiClient> client = api();
        const Wallet wallet = co_await client->getWallet();
        if (!self) {
            co_return;
        }
        setBalance(wallet.balanceRub);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        co_await handleBalanceError(failure);
    }
    if (self) {
        m_balanceLoading = false;
        Q_EMIT balanceLoadingChanged();
    }
}

QCoro::Task<> AppHome::handleBalanceError(std::exception_ptr error)
{
    // A dropped connection or a server fault keeps the last known balance.
    if (!isMissingOrAuthError(error)) {
        co_return;
    }
    QPointer<AppHome> self(this);
    std::exception_ptr meFailure;
    try {
        const std::shared_ptr<ApiClient> client = api();
        co_await client->me();
    } catch (...) {
        meFailure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!meFailure) {
        setBalance(0);
        setError(QStringLiteral("Кошелёк для текущего пользователя не найден. Попробуйте войти заново или "
                                "зарегистрировать аккаунт."));
    } else if (isMissingOrAuthError(meFailure)) {
        co_await m_session->resetStaleSession(QStringLiteral(
            "Локальная сессия устарела: текущая база не содержит вашего пользователя и кошелёк. Войдите заново."));
    }
}

void AppHome::setBalance(qint64 balanceRub)
{
    if (balanceRub != m_balanceRub || !m_balanceKnown) {
        m_balanceRub = balanceRub;
        m_balanceKnown = true;
        Q_EMIT balanceChanged();
    }
}

void AppHome::resetBalance()
{
    if (m_balanceRub != 0 || m_balanceKnown) {
        m_balanceRub = 0;
        m_balanceKnown = false;
        Q_EMIT balanceChanged();
    }
}

void AppHome::toggleSidebar()
{
    m_sidebarCollapsed = !m_sidebarCollapsed;
    Q_EMIT sidebarCollapsedChanged();
}

void AppHome::processDueLocalSchedules()
{
    m_schedules->processDue();
}

} // namespace orvane

namespace orvane {

QList<McpServerConfig> AppHome::activeMcpServers() const
{
    QList<McpServerConfig> servers = m_mcpServers;
    for (const McpMarketplaceServer &module : m_marketplaceServers) {
        if (m_enabledMarketplaceMcpServerIds.contains(module.id)) {
            McpServerConfig config = module.toConfig();
            if (config.isUsable()) {
                servers.append(std::move(config));
            }
        }
    }
    return servers;
}

QCoro::Task<QList<McpServerConfig>> AppHome::resolveActiveMcpServersForRun()
{
    if (!m_enabledMarketplaceMcpServerIds.isEmpty() && m_marketplaceServers.isEmpty()) {
        QPointer<AppHome> self(this);
        co_await loadMarketplaceServers();
        if (!self) {
            co_return QList<McpServerConfig>{};
        }
    }
    co_return activeMcpServers();
}

} // namespace orvane
