#pragma once

// The rules of a run that need no screen: the reserve by run mode and the
// continuation after a dropped connection.

#include "core/records.h"

#include <QList>
#include <QString>

namespace orvane {

// Continuations after a dropped connection, per run.
inline constexpr int kReconnectLimit = 8;
// How many of the server's last messages are searched for a user message
// already stored.
inline constexpr qsizetype kStoredMessageLookback = 8;

// Hundredths of a ruble reserved for a run of that mode.
[[nodiscard]] qint64 reserveForRunMode(const QString &runMode);

// The error text in one line of at most 180 characters (then "..."), or
// "соединение временно недоступно." when nothing is left.
[[nodiscard]] QString shortReconnectReason(const QString &errorText);

// The prompt of continuation `attempt` (1-based); `firstPrompt` is the
// prompt the run began with, quoted trimmed.
[[nodiscard]] QString buildReconnectPrompt(int attempt, const QString &reason, const QString &firstPrompt);

// "Жду восстановления соединения" with the attempt out of kReconnectLimit.
[[nodiscard]] ProcessEvent reconnectEvent(int attempt, const QString &reason);
// "Соединение восстановлено" before continuation `attempt`.
[[nodiscard]] ProcessEvent connectionRestoredEvent(int attempt);

// Whether the last kStoredMessageLookback messages hold a user message whose
// trimmed content is the trimmed text; false for a blank text.
[[nodiscard]] bool messagesHoldUserMessage(const QList<TaskMessage> &messages, const QString &text);

} // namespace orvane
