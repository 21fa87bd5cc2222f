/*
 * Finds the engine's executable, builds its command line and puts together the variables it may
 * see. resolveEngineExecutable goes through the candidate paths and, once one is a real file,
 * pairs it with the arguments and the project folder. The environment is built separately:
 * systemEnvironmentMap copies the application's variables into a plain map, isolatedEnvironment
 * filters it and lays its own values over it, and toProcessEnvironment turns the result into what
 * QProcess takes. Within isolatedEnvironment the fixed values must be in place before the MCP
 * server tokens are added.
 */
#include "agent/engine_environment.h"

#include "agent/mcp_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace orvane {

namespace {

// A separator goes in only between parts, and not after one that already ends in it. The parts
// themselves stay as given: on Windows "C:/app" and "vendor" become "C:/app\vendor", while "C:/"
// and "vendor" become "C:/vendor".
QString joinPath(engine::Platform platform, std::initializer_list<QString> parts)
{
    QString out;
    const QChar sep = engine::pathSeparator(platform);
    for (const QString &part : parts) {
        if (!out.isEmpty() && !out.endsWith(sep) && !out.endsWith(u'/')) {
            out += sep;
        }
        out += part;
    }
    return out;
}

} // namespace

// Builds the paths without touching the disk. Two entries are the same path when both directories
// are equal, which only means a second check of it.
QStringList engineCandidates(const QString &applicationDir, const QString &currentDir, engine::Platform platform)
{
    const QString vendor = QStringLiteral("vendor");
    const QString folder = QStringLiteral("orvane-cli");
    const QString file = engine::executableFileName(platform);
    return {
        joinPath(platform, {applicationDir, vendor, folder, file}),
        joinPath(platform, {applicationDir, QStringLiteral("data"), vendor, folder, file}),
        joinPath(platform, {currentDir, vendor, folder, file}),
        joinPath(platform, {currentDir, QStringLiteral("desktop"), vendor, folder, file}),
    };
}

std::optional<QString> locateEngine(const QString &applicationDir, const QString &currentDir, engine::Platform platform,
                                    const std::function<bool(const QString &)> &isFile)
{
    for (const QString &candidate : engineCandidates(applicationDir, currentDir, platform)) {
        if (isFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

QStringList engineArguments(const QString &projectFolder, bool readOnly, const QString &lastMessageFile,
                            engine::Platform platform)
{
    // An option and its value are separate entries, so a folder with spaces in its name needs no
    // quoting.
    QStringList args{
        QStringLiteral("exec"),           QStringLiteral("--json"), QStringLiteral("--skip-git-repo-check"),
        QStringLiteral("--ignore-rules"), QStringLiteral("--cd"),   engine::nativePath(platform, projectFolder)};
    // engineConfigText writes the same choice to config.toml as sandbox_mode, so a change here
    // needs the matching change there.
    if (readOnly) {
        args << QStringLiteral("--sandbox") << QStringLiteral("read-only");
    } else {
        args << QStringLiteral("--dangerously-bypass-approvals-and-sandbox");
    }
    // Each value is written as it would stand in config.toml: the inner quotes make "never" a TOML
    // string, and true goes without because it is a boolean.
    args << QStringLiteral("--config") << QStringLiteral("approval_policy=\"never\"") << QStringLiteral("--config")
         << QStringLiteral("sandbox_workspace_write.network_access=true");
    // Image generation is also switched off under [features] in config.toml, and removeImageSkill
    // deletes its skill.
    args << QStringLiteral("--disable") << QStringLiteral("plugins") << QStringLiteral("--disable")
         << QStringLiteral("image_generation");
    args << QStringLiteral("--output-last-message") << engine::nativePath(platform, lastMessageFile);
    args << QStringLiteral("-");
    return args;
}

std::optional<QString> locateApplicationEngine()
{
    // isFile() follows links, so a link to the engine counts, while a folder that happens to have
    // the engine's name does not.
    return locateEngine(QCoreApplication::applicationDirPath(), QDir::currentPath(), engine::hostPlatform(),
                        [](const QString &path) { return QFileInfo(path).isFile(); });
}

EngineExecutable resolveEngineExecutable(const QString &lastMessageFile, bool readOnly, const QString &projectFolder)
{
    // Searched anew on each call, so an engine added or removed while the application runs is
    // noticed.
    const auto found = locateApplicationEngine();
    if (!found) {
        throw EngineError(engine::engineNotFoundMessage());
    }
    // The platform is left at its default, the host, which is also what locateApplicationEngine
    // searched for. Only the folder inside the arguments is converted to native form; the working
    // directory stays as passed in.
    return {*found, engineArguments(projectFolder, readOnly, lastMessageFile), projectFolder};
}

// Works in layers: allowed variables copied from the application, then the search path and
// fallbacks, then fixed values that replace whatever was copied, and last the MCP tokens. A
// variable that none of these steps names does not reach the engine.
EnvironmentMap isolatedEnvironment(const EnvironmentInputs &inputs, const LocalRunCredentials &credentials,
                                   const QList<McpServerConfig> &servers)
{
    static const QStringList takenOver{
        QStringLiteral("PATH"),
        QStringLiteral("Path"),
        QStringLiteral("PATHEXT"),
        QStringLiteral("SYSTEMROOT"),
        QStringLiteral("SystemRoot"),
        QStringLiteral("WINDIR"),
        QStringLiteral("windir"),
        QStringLiteral("COMSPEC"),
        QStringLiteral("ComSpec"),
        QStringLiteral("TEMP"),
        QStringLiteral("TMP"),
        QStringLiteral("PROCESSOR_ARCHITECTURE"),
        QStringLiteral("NUMBER_OF_PROCESSORS"),
        QStringLiteral("OS"),
    };
    // Prefixes rather than whole names, so "OPENAI_API_KEY" and "CODEX_HOME" are both covered.
    static const QStringList droppedPrefixes{QStringLiteral("OPENAI"), QStringLiteral("ANTHROPIC"),
                                             QStringLiteral("CLAUDE"), QStringLiteral("CODEX")};

    const EnvironmentMap &app = inputs.applicationEnvironment;
    EnvironmentMap env;
    for (auto it = app.constBegin(); it != app.constEnd(); ++it) {
        // Map keys are case-sensitive; comparing in upper case drops "codex_home" just like
        // "CODEX_HOME".
        const QString upper = it.key().toUpper();
        // Other model credentials and engine settings must never leak in.
        const bool dropped = upper == engine::kProxyTokenVar
            || std::any_of(droppedPrefixes.cbegin(), droppedPrefixes.cend(),
                           [&](const QString &prefix) { return upper.startsWith(prefix); });
        if (dropped) {
            continue;
        }
        // The upper-cased test lets other spellings through: "systemroot" matches by way of
        // "SYSTEMROOT". The copy keeps the spelling it had.
        if (takenOver.contains(it.key()) || takenOver.contains(upper)) {
            env.insert(it.key(), it.value());
        }
    }

    const QString pathKey = QStringLiteral("PATH");
    const QString pathKeyMixed = QStringLiteral("Path");
    // "PATH" wins over "Path" when both exist; with neither, this stays empty.
    QString base;
    if (env.contains(pathKey)) {
        base = env.value(pathKey);
    } else if (env.contains(pathKeyMixed)) {
        base = env.value(pathKeyMixed);
    } else if (app.contains(pathKey)) {
        base = app.value(pathKey);
    } else if (app.contains(pathKeyMixed)) {
        base = app.value(pathKeyMixed);
    }
    // The engine's folder comes first, so a program there is found before one of the same name
    // elsewhere. On Windows, "C:/app/cli" and a base of "C:\Windows" give "C:\app\cli;C:\Windows".
    const QString searchPath =
        engine::nativePath(inputs.platform, inputs.engineDir) + engine::searchPathSeparator(inputs.platform) + base;
    // Both spellings get the same text because QProcessEnvironment ignores case in names on
    // Windows and keeps one entry; it then makes no difference which one that is.
    env.insert(pathKey, searchPath);
    env.insert(pathKeyMixed, searchPath);

    if (!env.contains(QStringLiteral("SystemRoot"))) {
        env.insert(QStringLiteral("SystemRoot"),
                   app.value(QStringLiteral("SystemRoot"), QStringLiteral("C:\\Windows")));
    }
    // A fallback only: TEMP and TMP copied from the application stay as they are, and each is
    // checked by itself.
    const QString tempDir = engine::nativePath(inputs.platform, inputs.tempDir);
    if (!env.contains(QStringLiteral("TEMP"))) {
        env.insert(QStringLiteral("TEMP"), tempDir);
    }
    if (!env.contains(QStringLiteral("TMP"))) {
        env.insert(QStringLiteral("TMP"), tempDir);
    }

    // Fixed values below; MCP token variables may not replace them (a
    // marketplace module names ORVANE_PROXY_TOKEN, which must stay the run's
    // own token and never become an inherited one).
    QSet<QString> fixedNames;
    // insert replaces a copied entry of the same name, and the recorded name is what makes the
    // token loop below skip it.
    const auto fix = [&](const QString &name, const QString &value) {
        env.insert(name, value);
        fixedNames.insert(name);
    };
    // The usual home variables all point into the engine's own home, which leads tools that look
    // there away from the user's profile. With "C:\p\.orvane-home", APPDATA becomes
    // "C:\p\.orvane-home\AppData\Roaming".
    const QString home = engine::nativePath(inputs.platform, inputs.engineHome);
    fix(engine::kHomeVar.toString(), home);
    fix(QStringLiteral("HOME"), home);
    fix(QStringLiteral("USERPROFILE"), home);
    fix(QStringLiteral("APPDATA"),
        joinPath(inputs.platform, {home, QStringLiteral("AppData"), QStringLiteral("Roaming")}));
    fix(QStringLiteral("LOCALAPPDATA"),
        joinPath(inputs.platform, {home, QStringLiteral("AppData"), QStringLiteral("Local")}));
    // config.toml holds only this variable's name, under env_key; the token itself is passed here.
    fix(engine::kProxyTokenVar.toString(), credentials.proxyToken);
    // Plain UTF-8 text from every tool the engine runs.
    fix(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    fix(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    fix(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    fix(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    fix(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    fix(QStringLiteral("CLICOLOR"), QStringLiteral("0"));
    fix(QStringLiteral("CLICOLOR_FORCE"), QStringLiteral("0"));
    fix(QStringLiteral("FORCE_COLOR"), QStringLiteral("0"));
    fix(QStringLiteral("TERM"), QStringLiteral("dumb"));
    fix(QStringLiteral("POWERSHELL_TELEMETRY_OPTOUT"), QStringLiteral("1"));
    fix(QStringLiteral("DOTNET_CLI_UI_LANGUAGE"), QStringLiteral("en"));
    fix(QStringLiteral("NPM_CONFIG_UNICODE"), QStringLiteral("true"));
    fix(QStringLiteral("CHCP"), QStringLiteral("65001"));

    for (const NamedMcpServer &entry : namedUsableMcpServers(servers)) {
        if (!entry.server.isHttp() || entry.tokenEnvVar.isEmpty() || fixedNames.contains(entry.tokenEnvVar)) {
            continue;
        }
        // The lookup gets the application's unfiltered map, since a token variable may be one that
        // the copying above held back. No value means no entry, not an empty one.
        if (const auto token = mcpTokenValue(entry.server, entry.tokenEnvVar, app)) {
            env.insert(entry.tokenEnvVar, *token);
        }
    }
    return env;
}

EnvironmentMap systemEnvironmentMap()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    EnvironmentMap map;
    const QStringList keys = system.keys();
    for (const QString &key : keys) {
        map.insert(key, system.value(key));
    }
    return map;
}

EnvironmentMap isolatedEnvironment(const QString &engineDir, const QString &engineHome,
                                   const LocalRunCredentials &credentials, const QList<McpServerConfig> &servers)
{
    // platform is not set here and so keeps the host default from EnvironmentInputs. The engine
    // folder and home may come in with forward slashes; the other overload converts them.
    EnvironmentInputs inputs;
    inputs.applicationEnvironment = systemEnvironmentMap();
    inputs.engineDir = engineDir;
    inputs.engineHome = engineHome;
    inputs.tempDir = QDir::toNativeSeparators(QDir::tempPath());
    return isolatedEnvironment(inputs, credentials, servers);
}

QProcessEnvironment toProcessEnvironment(const EnvironmentMap &environment)
{
    QProcessEnvironment process; // starts empty: nothing inherited
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it) {
        process.insert(it.key(), it.value());
    }
    return process;
}

} // namespace orvane
