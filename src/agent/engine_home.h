#pragma once

// The engine's private home inside the project folder (.orvane-home with its
// config.toml and built-in skills) and the file that receives the engine's
// final answer (.orvane-runtime/last-message.txt).

#include "agent/engine_environment.h"
#include "core/records.h"
#include "core/timings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace orvane {

// <project>/.orvane-home, which need not exist. When it is missing and an
// older <project>/.orvane-codex-home exists, that one is renamed to it first
// (a failed rename is ignored).
[[nodiscard]] QString resolveOrvaneHome(const QString &projectFolder);

// The text of config.toml: fixed lines, then the MCP sections; ends with one
// line feed. Pure.
[[nodiscard]] QString engineConfigText(const LocalRunCredentials &credentials, const QList<McpServerConfig> &servers,
                                       bool readOnly);

// `proxyBaseUrl` without trailing slashes, then "/v1" (always appended).
[[nodiscard]] QString engineBaseUrl(const QString &proxyBaseUrl);

// Creates the home (with parents) and writes config.toml, replacing any
// earlier file, flushed to disk. Throws EngineError on failure.
void writeEngineConfig(const QString &home, const LocalRunCredentials &credentials,
                       const QList<McpServerConfig> &servers, bool readOnly);

// Deletes <home>/skills/.system/imagegen when it exists and its absolute,
// normalised path lies inside the home's (a link pointing out of the home is
// never followed). Returns whether something was removed. Never throws.
bool removeImageSkill(const QString &home);

// When <home>/skills/.system is missing, runs the engine's warm-up command in
// `workingDirectory` with exactly `environment` and waits for it (at most
// `timeLimit`); a warm-up already running for the same home is waited for
// instead of started twice. Then always removes the image skill. Every
// failure is ignored.
QCoro::Task<> prepareSystemSkills(QString home, QString executablePath, EnvironmentMap environment,
                                  QString workingDirectory,
                                  std::chrono::milliseconds timeLimit = Timings::current().warmupTimeLimit);

// writeEngineConfig, then prepareSystemSkills. Only the configuration step
// throws (EngineError).
QCoro::Task<> prepareCodexHome(QString home, QString executablePath, LocalRunCredentials credentials,
                               EnvironmentMap environment, QList<McpServerConfig> servers, bool readOnly,
                               QString workingDirectory);

// Creates <project>/.orvane-runtime and makes sure last-message.txt there is
// absent (or, when it cannot be deleted, empty), so an earlier run's answer is
// never read as this one's. Returns the file's path. Throws EngineError when
// the directory cannot be created.
[[nodiscard]] QString prepareLastMessageFile(const QString &projectFolder);

// The file's text, UTF-8, trimmed; empty when missing or unreadable.
[[nodiscard]] QString readLastMessage(const QString &filePath);

} // namespace orvane
