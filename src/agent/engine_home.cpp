#include "agent/engine_home.h"

#include "agent/engine_contract.h"
#include "agent/engine_lifetime.h"
#include "agent/mcp_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QSet>

#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace orvane {

namespace {

QString childPath(const QString &dir, QStringView name)
{
    return QDir(dir).filePath(name.toString());
}

// A warm-up under way; says when it has ended.
class WarmupFlight : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

// Warm-ups running now, by home. A run that finds one waits for its end
// instead of starting its engine before the skills are in place.
QHash<QString, WarmupFlight *> &warmupsInFlight()
{
    static QHash<QString, WarmupFlight *> flights;
    return flights;
}

QCoro::Task<> runWarmup(QString executablePath, EnvironmentMap environment, QString workingDirectory,
                        std::chrono::milliseconds timeLimit)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(toProcessEnvironment(environment));
    process->setWorkingDirectory(workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // One wake-up for whichever comes first: the exit, a failed start, the time limit.
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(process.get(), &QProcess::finished, &wake, [&wake] { wake.start(0); });
    QObject::connect(process.get(), &QProcess::errorOccurred, &wake, [&wake](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            wake.start(0);
        }
    });
    wake.start(timeLimit);
    // The warm-up is the engine too: it must not outlive the program either.
    tieToProgramLifetime(*process);
    process->start(executablePath, engine::warmupArguments(), QIODevice::ReadOnly);
    if (process->processId() > 0) {
        adoptStartedEngine(*process);
    }
    co_await qCoro(&wake, &QTimer::timeout);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
}

} // namespace

QString resolveOrvaneHome(const QString &projectFolder)
{
    const QString home = childPath(projectFolder, engine::kHomeDirName);
    const QString legacy = childPath(projectFolder, engine::kLegacyHomeDirName);
    // An existing home wins, and the older folder is then left untouched.
    if (!QFileInfo::exists(home) && QFileInfo(legacy).isDir()) {
        QDir().rename(legacy, home); // a failed move leaves a fresh home to be created
    }
    return home;
}

QString engineBaseUrl(const QString &proxyBaseUrl)
{
    QString base = proxyBaseUrl;
    // Strips every trailing slash: "base//" gives "base/v1".
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base + QStringLiteral("/v1");
}

QString engineConfigText(const LocalRunCredentials &credentials, const QList<McpServerConfig> &servers, bool readOnly)
{
    // The top-level keys must stay above the first bracketed header, because in TOML a key below a
    // header belongs to that table.
    QStringList lines{
        QStringLiteral("model = ") + jsonStringLiteral(credentials.model),
        QStringLiteral("model_provider = \"orvane\""),
        QStringLiteral("approval_policy = \"never\""),
        QStringLiteral("sandbox_mode = ")
            + (readOnly ? QStringLiteral("\"read-only\"") : QStringLiteral("\"danger-full-access\"")),
        QString(),
        QStringLiteral("[sandbox_workspace_write]"),
        QStringLiteral("network_access = true"),
        QString(),
        QStringLiteral("[model_providers.orvane]"),
        QStringLiteral("name = \"Orvane\""),
        QStringLiteral("base_url = ") + jsonStringLiteral(engineBaseUrl(credentials.proxyBaseUrl)),
        QStringLiteral("env_key = \"ORVANE_PROXY_TOKEN\""),
        QStringLiteral("wire_api = \"responses\""),
        QString(),
        QStringLiteral("[features]"),
        QStringLiteral("image_generation = false"),
        QString(),
    };
    appendMcpServers(lines, servers);
    return lines.join(u'\n');
}

void writeEngineConfig(const QString &home, const LocalRunCredentials &credentials,
                       const QList<McpServerConfig> &servers, bool readOnly)
{
    if (!QDir().mkpath(home)) {
        throw EngineError(QStringLiteral("Не удалось создать папку движка Orvane: ") + home);
    }
    const QString path = childPath(home, engine::kConfigFileName);
    // QSaveFile writes to a temporary file and replaces config.toml only in commit, so a failure
    // leaves the earlier file whole. The size is compared in UTF-8 bytes, not characters.
    QSaveFile file(path);
    const QByteArray text = engineConfigText(credentials, servers, readOnly).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        throw EngineError(QStringLiteral("Не удалось записать настройки движка Orvane: ") + path);
    }
}

bool removeImageSkill(const QString &home)
{
    const QString homePath = QDir::cleanPath(QFileInfo(home).absoluteFilePath());
    const QString target = QDir::cleanPath(QDir(homePath).absoluteFilePath(engine::kImageSkillDir.toString()));
    // The added slash matters: a bare prefix test would accept "/p/home2/x" as lying inside
    // "/p/home".
    if (!target.startsWith(homePath + u'/')) {
        return false;
    }
    const QFileInfo info(target);
    // Asked before isDir, which follows links and would take a link to a folder for the folder
    // itself.
    if (info.isSymLink()) {
        // Drop the link itself; never walk into what it points at.
        return QFile::remove(target);
    }
    if (!info.isDir()) {
        return false;
    }
    // A linked folder on the way could still lead outside: compare the real paths too.
    const QString realHome = QFileInfo(homePath).canonicalFilePath();
    // If skills is a link to "/other", the plain path passes the first test, but the real one is
    // "/other/.system/imagegen" and is refused.
    const QString realTarget = info.canonicalFilePath();
    if (realHome.isEmpty() || !realTarget.startsWith(realHome + u'/')) {
        return false;
    }
    return QDir(target).removeRecursively();
}

QCoro::Task<> prepareSystemSkills(QString home, QString executablePath, EnvironmentMap environment,
                                  QString workingDirectory, std::chrono::milliseconds timeLimit)
{
    const QString skills = QDir(home).filePath(engine::kSystemSkillsDir.toString());
    // One key for every spelling of the path, so "p/./home" and "p/home" find the same warm-up.
    const QString homeKey = QDir::cleanPath(QFileInfo(home).absoluteFilePath());
    // Checked before every run: a warm-up that left no skills is tried again.
    if (WarmupFlight *flight = warmupsInFlight().value(homeKey)) {
        // Looked up before the folder check, since a warm-up still at work may have created the
        // skills folder without having filled it.
        co_await qCoro(flight, &WarmupFlight::ended);
    } else if (!QFileInfo(skills).isDir()) {
        auto *started = new WarmupFlight;
        // Registered before the co_await, where other runs get their turn and may look for it.
        warmupsInFlight().insert(homeKey, started);
        co_await runWarmup(std::move(executablePath), std::move(environment), std::move(workingDirectory), timeLimit);
        // Taken out before the signal, so a run that it wakes cannot find a finished warm-up.
        // Deletion is left to the event loop because those runs may still be using the object.
        warmupsInFlight().remove(homeKey);
        Q_EMIT started->ended();
        started->deleteLater();
    }
    removeImageSkill(home);
}

QCoro::Task<> prepareCodexHome(QString home, QString executablePath, LocalRunCredentials credentials,
                               EnvironmentMap environment, QList<McpServerConfig> servers, bool readOnly,
                               QString workingDirectory)
{
    // Comes first because the warm-up starts the engine on this home; if it throws, no engine is
    // started.
    writeEngineConfig(home, credentials, servers, readOnly);
    co_await prepareSystemSkills(home, executablePath, std::move(environment), workingDirectory);
}

QString prepareLastMessageFile(const QString &projectFolder)
{
    const QString runtimeDir = childPath(projectFolder, engine::kRuntimeDirName);
    if (!QDir().mkpath(runtimeDir)) {
        throw EngineError(QStringLiteral("Не удалось создать папку .orvane-runtime: ") + runtimeDir);
    }
    const QString path = childPath(runtimeDir, engine::kLastMessageFileName);
    QFileInfo info(path);
    // exists() follows links and says no when the target is missing, hence the second test. A
    // leftover link would send the engine's answer to wherever it points.
    if (info.exists() || info.isSymLink()) {
        if (!QFile::remove(path)) {
            // Could not delete it (locked, a directory, no rights): leave it empty instead.
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.flush();
                file.close();
            }
        }
    }
    return path;
}

QString readLastMessage(const QString &filePath)
{
    QFile file(filePath);
    // Callers cannot tell a missing file from a blank answer; both give an empty text.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace orvane

#include "engine_home.moc"
