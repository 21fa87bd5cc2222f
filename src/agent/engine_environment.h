#pragma once

// Where the engine is, how it is called and the complete environment it runs
// with. The engine inherits nothing else from the application.

#include "agent/engine_contract.h"
#include "core/errors.h"
#include "core/records.h"

#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orvane {

// Variable name -> value. Names are exact: "PATH", "Path" and "path" are
// three entries.
using EnvironmentMap = QMap<QString, QString>;

// The located engine and how to call it.
struct EngineExecutable {
    QString executablePath;
    QStringList arguments;
    QString workingDirectory;
};

// The engine file candidates, in the order they are tried: beside the
// application, in its data/ folder, then the same two under the current
// directory (vendor/orvane-cli/<file>, data/vendor/..., desktop/vendor/...).
[[nodiscard]] QStringList engineCandidates(const QString &applicationDir, const QString &currentDir,
                                           engine::Platform platform);

// The first candidate that `isFile` accepts, or none.
[[nodiscard]] std::optional<QString> locateEngine(const QString &applicationDir, const QString &currentDir,
                                                  engine::Platform platform,
                                                  const std::function<bool(const QString &)> &isFile);

// The run command's arguments: 19 entries for read-only runs, 18 otherwise.
// Paths in the platform's own form.
[[nodiscard]] QStringList engineArguments(const QString &projectFolder, bool readOnly, const QString &lastMessageFile,
                                          engine::Platform platform = engine::hostPlatform());

// The engine for the running application: beside its executable (links
// resolved, so an installed bin/ link finds the program's own folder) or
// under the current directory, host platform.
[[nodiscard]] std::optional<QString> locateApplicationEngine();

// Locates the engine for the running application (its own folder and the
// current directory, host platform) and builds the call. Throws EngineError
// with "Локальный движок Orvane не найден рядом с приложением." when no
// candidate exists.
[[nodiscard]] EngineExecutable resolveEngineExecutable(const QString &lastMessageFile, bool readOnly,
                                                       const QString &projectFolder);

// What the isolated environment is built from.
struct EnvironmentInputs {
    engine::Platform platform = engine::hostPlatform();
    EnvironmentMap applicationEnvironment; // the application's own variables
    QString engineDir;                     // directory holding the engine file
    QString engineHome;                    // <project>/.orvane-home
    QString tempDir;                       // the system's temporary directory
};

// The complete environment of one engine run (pure: everything comes in
// through `inputs`).
[[nodiscard]] EnvironmentMap isolatedEnvironment(const EnvironmentInputs &inputs,
                                                 const LocalRunCredentials &credentials,
                                                 const QList<McpServerConfig> &servers);

// The same for this process: its own environment, host platform, QDir::tempPath().
[[nodiscard]] EnvironmentMap isolatedEnvironment(const QString &engineDir, const QString &engineHome,
                                                 const LocalRunCredentials &credentials,
                                                 const QList<McpServerConfig> &servers);

// The application's environment as a map.
[[nodiscard]] EnvironmentMap systemEnvironmentMap();

// A map as a QProcessEnvironment holding exactly its entries (nothing
// inherited), ready for QProcess::setProcessEnvironment.
[[nodiscard]] QProcessEnvironment toProcessEnvironment(const EnvironmentMap &environment);

} // namespace orvane
