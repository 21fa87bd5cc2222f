#pragma once

// The one place that names what the agent engine and the client agree on:
// its file, its arguments, its files in the project folder and its
// environment variables. Everything else in src/agent refers to these names.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace orvane::engine {

// Rules that differ between Windows and other hosts take the platform as a
// parameter, so both forms are testable on any host.
enum class Platform { Windows, Other };

[[nodiscard]] constexpr Platform hostPlatform()
{
#ifdef Q_OS_WIN
    return Platform::Windows;
#else
    return Platform::Other;
#endif
}

// "orvane-cli.exe" on Windows, "orvane-cli" elsewhere.
[[nodiscard]] inline QString executableFileName(Platform platform)
{
    return platform == Platform::Windows ? QStringLiteral("orvane-cli.exe") : QStringLiteral("orvane-cli");
}

// Separator of the engine's search path: ";" on Windows, ":" elsewhere.
[[nodiscard]] inline QChar searchPathSeparator(Platform platform)
{
    return platform == Platform::Windows ? QChar(u';') : QChar(u':');
}

// Separator used to join paths the client hands to the engine.
[[nodiscard]] inline QChar pathSeparator(Platform platform)
{
    return platform == Platform::Windows ? QChar(u'\\') : QChar(u'/');
}

// A path as the engine on `platform` expects it: Qt hands out paths with "/"
// everywhere, Windows programs want "\\" throughout.
[[nodiscard]] inline QString nativePath(Platform platform, QString path)
{
    if (platform == Platform::Windows) {
        path.replace(u'/', u'\\');
    }
    return path;
}

// Files and directories, relative to the project folder.
inline constexpr QStringView kHomeDirName = u".orvane-home";
inline constexpr QStringView kLegacyHomeDirName = u".orvane-codex-home";
inline constexpr QStringView kRuntimeDirName = u".orvane-runtime";
inline constexpr QStringView kLastMessageFileName = u"last-message.txt";
// Relative to the engine home.
inline constexpr QStringView kConfigFileName = u"config.toml";
inline constexpr QStringView kSystemSkillsDir = u"skills/.system";
inline constexpr QStringView kImageSkillDir = u"skills/.system/imagegen";

// Environment variables the engine reads.
inline constexpr QStringView kHomeVar = u"CODEX_HOME";
inline constexpr QStringView kProxyTokenVar = u"ORVANE_PROXY_TOKEN";

// config.toml values fixed by the contract.
inline constexpr QStringView kProviderId = u"orvane";
inline constexpr QStringView kProviderName = u"Orvane";
inline constexpr QStringView kWireApi = u"responses";
inline constexpr QStringView kDefaultModel = u"orvane";

// The one-time command whose side effect is the built-in skills directory.
[[nodiscard]] inline QStringList warmupArguments()
{
    return {QStringLiteral("debug"), QStringLiteral("prompt-input"), QStringLiteral("skill warmup")};
}

// Run modes whose runs may not change anything.
[[nodiscard]] inline bool isReadOnlyRunMode(const QString &runMode)
{
    return runMode == u"message" || runMode == u"planning";
}

// Shown when no engine file is found beside the application.
[[nodiscard]] inline QString engineNotFoundMessage()
{
    return QStringLiteral("Локальный движок Orvane не найден рядом с приложением.");
}

} // namespace orvane::engine
