#pragma once

#include "core/json.h"
#include "core/statuses.h"
#include "core/timestamp.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTime>

#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// Readers take a JSON object and throw RecordParseError when a present key
// holds the wrong JSON type; missing and null keys take their defaults.

struct LocalProject {
    QString id;
    QString title;
    QString path;
    QString serverProjectId;
    Timestamp createdAt;

    [[nodiscard]] static LocalProject fromJson(const Json &object);
    [[nodiscard]] Json toJson() const;
};

struct ServerTask {
    QString id;
    QString projectId;
    QString title;
    QString description;
    QString status = QStringLiteral("discussion");
    QString taskMode = QStringLiteral("chat");
    Timestamp createdAt;
    Timestamp updatedAt;

    [[nodiscard]] static ServerTask fromServerJson(const Json &object);
    // The task from its members read as texts: `textOf(key)` gives a member's
    // text, or nullopt when it is absent (and throws where the reader must
    // refuse). Absent members take their defaults; absent times are now.
    template<typename TextOf>
    [[nodiscard]] static ServerTask fromTexts(const TextOf &textOf);
    // Saved form; also reads tasks saved by earlier versions (with "done").
    [[nodiscard]] static ServerTask fromJson(const Json &object);
    [[nodiscard]] Json toJson() const;

    // The status as a type; a text the client does not know is Other.
    [[nodiscard]] TaskStatus::Value statusValue() const { return TaskStatus::fromWire(status); }
    [[nodiscard]] bool isChatMode() const;
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] bool isDone() const;
    [[nodiscard]] bool isFailed() const;
};

template<typename TextOf>
ServerTask ServerTask::fromTexts(const TextOf &textOf)
{
    const auto time = [&textOf](std::string_view key) {
        const std::optional<QString> text = textOf(key);
        return text ? Timestamp::parseOrNow(*text) : Timestamp::nowLocal();
    };
    ServerTask t;
    t.id = textOf("id").value_or(QString());
    t.projectId = textOf("project_id").value_or(QString());
    t.title = textOf("title").value_or(QString());
    t.description = textOf("description").value_or(QString());
    t.status = textOf("status").value_or(QStringLiteral("discussion"));
    t.taskMode = textOf("task_mode").value_or(QStringLiteral("chat"));
    t.createdAt = time("created_at");
    t.updatedAt = time("updated_at");
    return t;
}

struct TaskSubtask {
    QString title;
    QString description;
    qint64 sortOrder = 0;
    QString status = QStringLiteral("pending");
    std::optional<QString> agentRunId;
    std::optional<QString> agentRunStatus;
    qint64 estimatedCostRub = 0;
    qint64 actualCostRub = 0;

    [[nodiscard]] static TaskSubtask fromJson(const Json &object);
    [[nodiscard]] StepStatus::Value statusValue() const { return StepStatus::fromWire(status); }

    [[nodiscard]] bool isQueued() const;
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] bool isDone() const;
    [[nodiscard]] bool isFailed() const;
};

struct TaskMessage {
    QString id;
    QString taskId;
    QString role = QStringLiteral("assistant");
    QString content;
    Timestamp createdAt;

    [[nodiscard]] static TaskMessage fromJson(const Json &object);
    [[nodiscard]] Json toJson() const;
};

struct ChatMessage {
    QString id;
    QString role = QStringLiteral("assistant");
    QString content;
    Timestamp createdAt;

    [[nodiscard]] static ChatMessage fromJson(const Json &object);
    [[nodiscard]] Json toJson() const;
};

// Name/value pairs in their original order (environment tables keep it).
// A map: one entry per name.
using EnvList = std::vector<std::pair<QString, QString>>;

// Sets `name` to `value`: an existing entry keeps its place and takes the new
// value, a new one goes last.
void setEnv(EnvList &env, const QString &name, QString value);

struct McpServerConfig {
    QString id;
    QString name;
    QString transport = QStringLiteral("stdio");
    bool enabled = true;
    QString command;
    QStringList args;
    EnvList env;
    QString url;
    QString bearerTokenEnvVar;
    QString bearerToken; // a secret: never written to the state file in the clear

    [[nodiscard]] static McpServerConfig fromJson(const Json &object);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static McpServerConfig empty();
    [[nodiscard]] McpServerConfig copyWith(bool newEnabled) const;

    // Defined with the engine's MCP sections.
    [[nodiscard]] bool isHttp() const;
    [[nodiscard]] bool isUsable() const;
    [[nodiscard]] QString targetLabel() const;

    friend bool operator==(const McpServerConfig &, const McpServerConfig &) = default;
};

struct McpMarketplaceTool {
    QString name;

    [[nodiscard]] static McpMarketplaceTool fromJson(const Json &object);
};

struct McpMarketplaceServer {
    QString id;
    QString name;
    QString description;
    QString url;
    QList<McpMarketplaceTool> tools;

    [[nodiscard]] static McpMarketplaceServer fromJson(const Json &object);
    // Defined with the engine's MCP sections.
    [[nodiscard]] McpServerConfig toConfig() const;
};

struct LocalTaskSchedule {
    QString id;
    QString projectId;
    QString taskId;
    QString title = QStringLiteral("Запланированный запуск");
    QString prompt;
    QString scheduleKind = QStringLiteral("once");
    Timestamp nextRunAt;
    bool enabled = true;
    std::optional<Timestamp> lastRunAt;
    // The local time of day a daily or weekly schedule keeps, when its next
    // run time does not show it: a time the clock skipped that day (spring
    // forward) runs later by the clock, and the days after come back to
    // this. None, and not saved, when nextRunAt shows it.
    std::optional<QTime> wallClockTime;

    [[nodiscard]] static LocalTaskSchedule fromJson(const Json &object);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] LocalTaskSchedule copyWith(bool newEnabled, std::optional<Timestamp> newLastRunAt,
                                             Timestamp newNextRunAt) const;
};

struct ProcessEvent {
    QString kind;
    QString title;
    std::optional<QString> detail;
    Json metadata = Json::object();
    Timestamp createdAt = Timestamp::nowLocal();

    [[nodiscard]] EventKind::Value kindValue() const { return EventKind::fromWire(kind); }

    ProcessEvent() = default;
    ProcessEvent(QString kind, QString title, std::optional<QString> detail = std::nullopt,
                 Json metadata = Json::object(), std::optional<Timestamp> createdAt = std::nullopt);
};

struct Wallet {
    qint64 balanceRub = 0;

    [[nodiscard]] static Wallet fromJson(const Json &object);
};

struct LocalRunCredentials {
    QString runId;
    QString proxyToken; // a secret
    QString proxyBaseUrl;
    QString model = QStringLiteral("orvane");

    [[nodiscard]] static LocalRunCredentials fromJson(const Json &object);
};

struct DesktopLocalRunClaim {
    QString projectId;
    QString prompt;
    QString taskId;
    QString taskRunMode = QStringLiteral("message");
    LocalRunCredentials credentials;

    [[nodiscard]] static DesktopLocalRunClaim fromJson(const Json &object);
};

struct LocalAgentRunResult {
    QString status; // "completed", "canceled" or "failed"
    std::optional<QString> error;

    [[nodiscard]] RunStatus::Value statusValue() const { return RunStatus::fromWire(status); }
    [[nodiscard]] bool isConnectivityFailure() const;
};

// "<microseconds since the epoch>-<random hex below 2^32>"
[[nodiscard]] QString newLocalId();

// Hundredths of a ruble as "1234,56 ₽".
[[nodiscard]] QString formatRubles(qint64 amount);

} // namespace orvane
