#pragma once

#include "core/json.h"
#include "core/queued_message.h"
#include "core/records.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace orvane {

// The whole saved state, one object in state.json.
struct AppSnapshot {
    QString apiBaseUrl = defaultApiBaseUrl();
    std::optional<QString> token;        // secret
    std::optional<QString> refreshToken; // secret
    std::optional<QString> email;
    QList<LocalProject> projects;
    QMap<QString, QList<ChatMessage>> messagesByProject; // by local project id
    QMap<QString, QList<ServerTask>> tasksByProject;     // by server project id
    QList<McpServerConfig> mcpServers;                   // bearerToken of each is a secret
    QSet<QString> enabledMarketplaceMcpServerIds;
    QList<LocalTaskSchedule> localSchedules;
    bool darkMode = false;
    // Desktop notifications when a run ends. Files without the key (and
    // every file with them on) mean on; written as "run_notifications":
    // false only when off, so the file's usual form stays as it was.
    bool runNotifications = true;
    std::optional<QString> desktopAgentId;
    std::optional<QString> desktopAgentName;
    // The credential storage may still hold another session than this one (a
    // sign-out or sign-in whose secrets it refused): a restart must not bring
    // that session back. Written as "session_not_stored" only when true.
    bool sessionNotStored = false;
    // Messages waiting for their task's run to end, by task id. Written as
    // "queued_messages" only when some wait; a malformed value is ignored.
    QueuedMessagesByTask queuedMessages;

    // Development default address, no session, empty collections, light theme.
    [[nodiscard]] static AppSnapshot empty() { return {}; }
    // Plain HTTP to the loopback host, port 8080, path /api/v1.
    [[nodiscard]] static QString defaultApiBaseUrl();

    // Reads a state.json object, secrets included where the file still holds
    // them (files of earlier versions). Throws RecordParseError (or a
    // nlohmann::json exception) when the file counts as unreadable.
    [[nodiscard]] static AppSnapshot fromJson(const Json &object);
    // The file's bytes as a snapshot; none when they count as unreadable.
    [[nodiscard]] static std::optional<AppSnapshot> tryParse(const QByteArray &bytes);
    // tryParse(), or empty() for anything unreadable.
    [[nodiscard]] static AppSnapshot parse(const QByteArray &bytes);

    // The file form without the secrets: token, refresh_token and every
    // server's bearer_token are left out.
    [[nodiscard]] Json toJson() const;
    // toJson() as state.json text: two-blank indentation, non-ASCII
    // unescaped, no final line feed.
    [[nodiscard]] QByteArray serialize() const;
};

} // namespace orvane
