#pragma once

#include "api/answer_decoding.h"
#include "api/session_tokens.h"
#include "core/json.h"
#include "core/records.h"
#include "core/timings.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvane {

// The backend's base URL for a build-time setting: a bare host gets "/api/v1",
// trailing slashes go, an empty setting means the local development server.
[[nodiscard]] QString normalizeApiBaseUrl(const QString &setting);
// The same for the setting this binary was built with (API_BASE_URL).
[[nodiscard]] QString normalizeApiBaseUrl();

// What tests change; the shipped program uses the defaults.
struct ApiClientOptions {
    // Empty: normalizeApiBaseUrl().
    QString baseUrl;
    // One exchange, request and whole answer body included.
    std::chrono::milliseconds exchangeLimit = Timings::current().exchangeLimit;
    // Pause before repeat 1, 2, 3, 4.
    std::array<std::chrono::milliseconds, 4> retryPauses = Timings::current().retryPauses;
    // How a pause is waited; empty: a real timer.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> pause;
    // The manager the requests go through (the window's own, for one); none:
    // ApiClient::sharedNetwork(). It must outlive the client.
    QNetworkAccessManager *network = nullptr;
};

// Every request a createLocalRun sends; blank optional texts are left out.
struct LocalRunRequest {
    std::optional<QString> desktopAgentId;
    QString projectId; // backend project id
    QString prompt;
    qint64 reserveAmountRub = 0; // hundredths of a ruble
    QString taskId;
    QString taskRunMode;
    QString title;
    QString workspacePath;
    std::optional<QString> taskMessage;
};

// The backend's REST client. Cheap and short-lived: one per operation, with
// the tokens of the moment; the connections stay open in the long-lived
// network access manager all clients share. Failures are thrown across co_await:
// ApiException for failure statuses, TimeoutError / ConnectionError /
// TransportError for the transport, DecodeError for unreadable answers.
// The client must outlive the requests it has started.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    // Told about tokens renewed after a 401; awaited before the request is
    // sent again.
    using SessionRefreshed =
        std::function<QCoro::Task<>(QString accessToken, QString refreshToken, std::optional<Json> user)>;

    // Blank tokens count as none.
    explicit ApiClient(const QString &token = {}, const QString &refreshToken = {},
                       SessionRefreshed onSessionRefreshed = {}, QObject *parent = nullptr);
    ApiClient(const QString &token, const QString &refreshToken, SessionRefreshed onSessionRefreshed,
              ApiClientOptions options, QObject *parent = nullptr);
    // A client of the session: it sends the tokens `tokens` holds at the
    // moment of each send, and a 401 goes through their one renewal at a time.
    ApiClient(SessionTokens *tokens, ApiClientOptions options, QObject *parent = nullptr);
    ~ApiClient() override;

    // Tests only: the options of every client built without explicit ones
    // (none: the shipped defaults).
    static void setDefaultOptionsForTests(std::optional<ApiClientOptions> options);
    // The options of a client built without explicit ones.
    [[nodiscard]] static ApiClientOptions defaultOptions();

    // The process-wide manager of every client not given one: one pool of open
    // connections for the whole program. It lives as long as the application
    // object; use it from the application's thread only.
    [[nodiscard]] static QNetworkAccessManager *sharedNetwork();

    [[nodiscard]] const QString &baseUrl() const { return m_baseUrl; }
    [[nodiscard]] QNetworkAccessManager *network() const;
    // The tokens the next request sends.
    [[nodiscard]] std::optional<QString> accessToken() const;
    [[nodiscard]] std::optional<QString> refreshToken() const;

    // One renewal exchange with this client's refresh token: the new pair,
    // or none when there is no refresh token or the server refused it.
    // Adopts nothing; transport failures are thrown.
    QCoro::Task<std::optional<SessionTokens::Renewed>> renewTokens();
    // The same through a tokenless client of its own on defaultOptions(): a
    // session's renewal must not depend on the life of the client whose
    // request met the 401.
    static QCoro::Task<std::optional<SessionTokens::Renewed>> renewWithDefaultOptions(QString refreshToken);

    // Which requests a transient failure may repeat.
    [[nodiscard]] static bool canRetryRequest(const QString &method, const QString &path, int attempt);

    // Session and account.
    QCoro::Task<Json> login(QString email, QString password);
    QCoro::Task<Json> registerAccount(QString email, QString password);
    QCoro::Task<Json> forgotPassword(QString email);
    // Without a value the client's own refresh token is sent.
    QCoro::Task<Json> refreshAuthToken(std::optional<QString> refreshToken = std::nullopt);
    QCoro::Task<Json> me();
    QCoro::Task<Wallet> getWallet();
    QCoro::Task<Json> getUsage();

    // Projects and tasks (projectId is always a backend project id).
    QCoro::Task<Json> createProject(QString title, QString description);
    QCoro::Task<> deleteProject(QString projectId);
    QCoro::Task<QList<ServerTask>> listTasks(QString projectId);
    QCoro::Task<Json> createTask(QString projectId, QString title, QString description);
    QCoro::Task<> deleteTask(QString taskId);
    QCoro::Task<Json> getTask(QString taskId);
    QCoro::Task<QList<TaskMessage>> listTaskMessages(QString taskId);
    QCoro::Task<QList<TaskSubtask>> listTaskSubtasks(QString taskId);
    QCoro::Task<std::vector<Json>> listRunEvents(QString projectId, QString runId);
    QCoro::Task<QMap<QString, QString>> getTaskPrompts();
    QCoro::Task<Json> approveTaskPlanLocal(QString taskId);

    // MCP marketplace.
    QCoro::Task<QList<McpMarketplaceServer>> listMcpMarketplace();

    // Local runs and the desktop agent.
    QCoro::Task<LocalRunCredentials> createLocalRun(LocalRunRequest request);
    QCoro::Task<> addLocalRunEvent(QString projectId, QString runId, QString eventType, Json payload, QString summary);
    QCoro::Task<Json> completeLocalRun(QString projectId, QString runId, QString status, QString summary, Json output,
                                       std::optional<QString> errorMessage = std::nullopt);
    QCoro::Task<Json> registerDesktopAgent(std::optional<QString> agentId, QString name, Json metadata);
    // None, without a request, when no project id is left after trimming.
    QCoro::Task<std::optional<DesktopLocalRunClaim>> claimDesktopLocalRun(QStringList projectIds,
                                                                          std::optional<QString> agentId);

    // The common road of every request. get gives a list or an object;
    // post and patch an object (a list fails).
    QCoro::Task<Json> get(QString path);
    QCoro::Task<Json> post(QString path, Json body, bool allowRefresh = true);
    QCoro::Task<Json> patch(QString path, Json body);
    QCoro::Task<> del(QString path);

    // The kind word this client registers as.
    static constexpr const char *desktopAgentKind = "desktop";

private:
    struct Answer {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        // The session's pair the request was sent with.
        quint64 generation = 0;
    };

    QCoro::Task<Json> request(QString method, QString path, std::optional<Json> body, bool allowRefresh);
    QCoro::Task<Answer> send(QString method, QString path, std::optional<Json> body);
    QCoro::Task<Answer> exchange(QByteArray verb, QString url, QList<std::pair<QByteArray, QByteArray>> headers,
                                 std::optional<QByteArray> body);
    [[nodiscard]] QList<std::pair<QByteArray, QByteArray>> headers() const;
    QCoro::Task<bool> refreshSession(quint64 sentGeneration);
    QCoro::Task<> pauseBeforeRepeat(int attempt);
    [[nodiscard]] Json handle(const Answer &answer, const QString &path) const;
    // The client was deleted, or is being deleted, while a request waited.
    [[nodiscard]] static bool isGone(const QPointer<ApiClient> &client);

    QString m_baseUrl;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    SessionRefreshed m_onSessionRefreshed;
    // The session's tokens, read at each send; m_accessToken and
    // m_refreshToken are unused then. A client whose session object is gone
    // sends none.
    QPointer<SessionTokens> m_tokens;
    bool m_sessionClient = false;
    ApiClientOptions m_options;
    QPointer<QNetworkAccessManager> m_network;
    // The replies of this client's exchanges still waiting: the only ones it
    // may abort, since other clients share the manager.
    QList<QPointer<QNetworkReply>> m_replies;
    bool m_closing = false;
};

} // namespace orvane
