// Locating the engine, its argument list and its isolated environment, for
// the Windows form and the host form alike.

#include "agent/engine_environment.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using engine::Platform;

// Checks how the local engine is started: where its executable is looked for, which arguments it
// gets and which environment it sees. Most tests pass the platform in, so both the Windows and the
// other form are checked on one host; resolveOnDisk instead works with real files and the real
// current directory. The small builders supply the inputs, and kInherited is the crowded
// environment that inheritedVariables and onlyKnownNames filter.
Q_DECLARE_METATYPE(Platform)

namespace {

// Passed as the default when a variable is looked up, so a missing variable can be told from one
// that is set but empty.
const QString kAbsent = QStringLiteral("<absent>");

// The token differs from both stale tokens in kInherited, so a test can tell which source a value
// came from.
LocalRunCredentials credentials()
{
    LocalRunCredentials c;
    c.runId = QStringLiteral("run-1");
    c.proxyToken = QStringLiteral("run-token");
    c.proxyBaseUrl = QStringLiteral("http://127.0.0.1:8080/api/v1/proxy");
    return c;
}

// The engine folder, home and temporary folder are all distinct from the paths in kInherited. A
// value in the result therefore shows whether it was inherited or filled in from here.
EnvironmentInputs inputs(Platform platform, EnvironmentMap app)
{
    EnvironmentInputs in;
    in.platform = platform;
    in.applicationEnvironment = std::move(app);
    // Paths as Qt gives them on every platform: with forward slashes.
    in.engineDir = platform == Platform::Windows ? QStringLiteral("C:/App/vendor/orvane-cli")
                                                 : QStringLiteral("/opt/orvane/vendor/orvane-cli");
    in.engineHome = platform == Platform::Windows ? QStringLiteral("C:/proj/.orvane-home")
                                                  : QStringLiteral("/home/u/proj/.orvane-home");
    in.tempDir = platform == Platform::Windows ? QStringLiteral("C:/Temp") : QStringLiteral("/var/scratch");
    return in;
}

// An empty tokenVar asks for a variable name derived from the server's name, and an empty token
// for a value from the application's environment. The enabled flag keeps its default, which the
// rows expecting a token rely on.
McpServerConfig http(const QString &name, const QString &tokenVar, const QString &token)
{
    McpServerConfig s;
    s.name = name;
    s.transport = QStringLiteral("http");
    s.url = QStringLiteral("https://mcp.example/") + name;
    s.bearerTokenEnvVar = tokenVar;
    s.bearerToken = token;
    return s;
}

// What a typical desktop session hands the application.
const EnvironmentMap kInherited{
    {"OPENAI_API_KEY", "sk-openai"},
    {"openai_base_url", "https://evil.example"},
    {"Anthropic_Auth_Token", "sk-ant"},
    {"CLAUDE_CONFIG_DIR", "/home/u/.claude"},
    {"CODEX_HOME", "/home/u/.codex"},
    {"codex_sandbox", "seatbelt"},
    {"ORVANE_PROXY_TOKEN", "stale-token"},
    {"orvane_proxy_token", "stale-token-2"},
    {"HOMEDRIVE", "C:"},
    {"USERNAME", "anna"},
    {"APPDATA", "C:\\Users\\anna\\AppData\\Roaming"},
    {"HTTPS_PROXY", "http://proxy:3128"},
    {"http_proxy", "http://proxy:3128"},
    {"NO_PROXY", "localhost"},
    {"HOME", "/home/anna"},
    {"LANG", "ru_RU.UTF-8"},
    {"TERM", "xterm-256color"},
    {"GITHUB_TOKEN", "ghp_secret"},
    {"SSH_AUTH_SOCK", "/run/ssh"},
    {"PATH", "/usr/bin:/bin"},
    {"path", "lower"},
    {"PATHEXT", ".COM;.EXE"},
    {"SYSTEMROOT", "C:\\WINDOWS"},
    {"windir", "C:\\WINDOWS"},
    {"ComSpec", "C:\\WINDOWS\\system32\\cmd.exe"},
    {"Temp", "C:\\Users\\anna\\Temp"},
    {"TMP", "C:\\Users\\anna\\Tmp"},
    {"Processor_Architecture", "AMD64"},
    {"NUMBER_OF_PROCESSORS", "8"},
    {"OS", "Windows_NT"},
};

} // namespace

// QtTest calls a test slot once for each row of the _data slot with the same name. Every row
// builds its own inputs, so rows don't depend on each other's order.
class TestEngineEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The order is part of the result: the application's folder, its data subfolder, the current
    // directory, then the desktop folder below that. The separators and the .exe suffix follow the
    // platform argument, not the host.
    void candidates_data()
    {
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("windows") << Platform::Windows << "C:\\Program Files\\Orvane"
                                 << "D:\\work"
                                 << QStringList{"C:\\Program Files\\Orvane\\vendor\\orvane-cli\\orvane-cli.exe",
                                                "C:\\Program Files\\Orvane\\data\\vendor\\orvane-cli\\orvane-cli.exe",
                                                "D:\\work\\vendor\\orvane-cli\\orvane-cli.exe",
                                                "D:\\work\\desktop\\vendor\\orvane-cli\\orvane-cli.exe"};
        QTest::newRow("other") << Platform::Other << "/opt/orvane"
                               << "/home/u"
                               << QStringList{"/opt/orvane/vendor/orvane-cli/orvane-cli",
                                              "/opt/orvane/data/vendor/orvane-cli/orvane-cli",
                                              "/home/u/vendor/orvane-cli/orvane-cli",
                                              "/home/u/desktop/vendor/orvane-cli/orvane-cli"};
    }

    void candidates()
    {
        QFETCH(Platform, platform);
        QFETCH(QString, appDir);
        QFETCH(QString, cwd);
        QFETCH(QStringList, expected);
        QCOMPARE(engineCandidates(appDir, cwd, platform), expected);
    }

    void firstExistingCandidateWins_data()
    {
        QTest::addColumn<QList<int>>("existing"); // indexes of candidates that exist
        QTest::addColumn<int>("chosen");          // -1: none
        QTest::newRow("first") << QList<int>{0, 1, 2, 3} << 0;
        // With candidates 1 and 2 present, index 1 has to win, which a search from the end or for
        // the last match would get wrong.
        QTest::newRow("second beats third") << QList<int>{1, 2} << 1;
        QTest::newRow("only last") << QList<int>{3} << 3;
        QTest::newRow("none") << QList<int>{} << -1;
    }

    void firstExistingCandidateWins()
    {
        QFETCH(QList<int>, existing);
        QFETCH(int, chosen);
        const QStringList all = engineCandidates("/app", "/cwd", Platform::Other);
        QSet<QString> files;
        for (int i : existing) {
            files.insert(all.at(i));
        }
        // The lambda stands in for the disk check, so the search order is tested without creating
        // files.
        const auto found =
            locateEngine("/app", "/cwd", Platform::Other, [&](const QString &path) { return files.contains(path); });
        // No candidate is an empty path, so the empty string can stand for "nothing found" without
        // being mistaken for a match.
        QCOMPARE(found.value_or(QString()), chosen < 0 ? QString() : all.at(chosen));
    }

    // The real lookup for this process: from the current directory, and the
    // Russian failure when nothing is there.
    void resolveOnDisk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The current directory belongs to the whole process, so later tests would run in the
        // temporary folder if it weren't put back.
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // The guard also runs when a failed check returns early. Being declared after dir, it runs
        // before dir is destroyed, so the process has left the folder by the time it is deleted.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(saved); });

        try {
            (void)resolveEngineExecutable("last.txt", true, "/proj");
            QFAIL("no engine should have been found");
        } catch (const EngineError &error) {
            // The message is compared word for word, so a change of wording has to be made here as
            // well.
            QCOMPARE(error.message(), QStringLiteral("Локальный движок Orvane не найден рядом с приложением."));
        }

        // The real file goes to the last candidate, while the directory created next takes the
        // place of the one before it. A lookup that only asked whether a path exists would stop at
        // the directory and fail the path comparison below.
        QVERIFY(QDir(dir.path()).mkpath("desktop/vendor/orvane-cli"));
        // A directory with the engine's name is not an engine.
        QVERIFY(QDir(dir.path()).mkpath("vendor/orvane-cli/" + engine::executableFileName(engine::hostPlatform())));
        const QString file =
            dir.filePath("desktop/vendor/orvane-cli/" + engine::executableFileName(engine::hostPlatform()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const EngineExecutable exe = resolveEngineExecutable("last.txt", false, "/proj");
        // Both sides are made canonical because a temporary folder can be reached through a
        // symbolic link, and then the same file has two spellings.
        QCOMPARE(QFileInfo(exe.executablePath).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
        QCOMPARE(exe.workingDirectory, QStringLiteral("/proj"));
        // The two functions take their arguments in opposite order: the lookup starts with the
        // message file and ends with the project, the argument builder the other way round.
        QCOMPARE(exe.arguments, engineArguments("/proj", false, "last.txt"));
    }

    void arguments_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("expected");
        // The project path contains a space and stays a single list item without added quotes.
        const QStringList head{"exec", "--json", "--skip-git-repo-check", "--ignore-rules", "--cd", "C:\\my proj"};
        // The quotes around never are part of the argument itself. The lone dash closes the list
        // in both modes.
        const QStringList tail{"--config",
                               "approval_policy=\"never\"",
                               "--config",
                               "sandbox_workspace_write.network_access=true",
                               "--disable",
                               "plugins",
                               "--disable",
                               "image_generation",
                               "--output-last-message",
                               "C:\\my proj\\.orvane-runtime\\last-message.txt",
                               "-"};
        // The sandbox choice is the only difference between the modes: two arguments for
        // read-only, one for full access, between the same head and tail.
        QTest::newRow("read-only") << true << head + QStringList{"--sandbox", "read-only"} + tail;
        QTest::newRow("full access") << false
                                     << head + QStringList{"--dangerously-bypass-approvals-and-sandbox"} + tail;
    }

    void arguments()
    {
        QFETCH(bool, readOnly);
        QFETCH(QStringList, expected);
        // Qt's form of the paths; the engine gets the platform's own.
        const QStringList args =
            engineArguments("C:/my proj", readOnly, "C:/my proj/.orvane-runtime/last-message.txt", Platform::Windows);
        QCOMPARE(args, expected);
        // Two arguments hold the path, the one after --cd and the message file. Matching with
        // forward slashes shows that the other platform leaves them as they are.
        QCOMPARE(engineArguments("/my proj", readOnly, "/my proj/last.txt", Platform::Other).filter("/my proj").size(),
                 2);
        // Six head and eleven tail arguments, plus two or one for the sandbox, make 19 or 18.
        QCOMPARE(args.size(), readOnly ? 19 : 18);
    }

    // Each row names one variable and its expected value after kInherited has been filtered in the
    // non-Windows form. Names are looked up exactly as spelled, so several spellings of one name
    // have rows of their own.
    void inheritedVariables_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // value in the engine's environment, or <absent>
        QTest::newRow("OPENAI_API_KEY") << "OPENAI_API_KEY" << kAbsent;
        QTest::newRow("openai_base_url") << "openai_base_url" << kAbsent;
        QTest::newRow("Anthropic_Auth_Token") << "Anthropic_Auth_Token" << kAbsent;
        QTest::newRow("CLAUDE_CONFIG_DIR") << "CLAUDE_CONFIG_DIR" << kAbsent;
        QTest::newRow("codex_sandbox") << "codex_sandbox" << kAbsent;
        // The inherited value, /home/u/.codex, is replaced by the engine's own home rather than
        // merely removed.
        QTest::newRow("CODEX_HOME is the engine home") << "CODEX_HOME"
                                                       << "/home/u/proj/.orvane-home";
        QTest::newRow("ORVANE_PROXY_TOKEN is the run's") << "ORVANE_PROXY_TOKEN"
                                                         << "run-token";
        // Writing the run's token under the upper-case name isn't enough; the inherited lower-case
        // spelling has to disappear too.
        QTest::newRow("orvane_proxy_token") << "orvane_proxy_token" << kAbsent;
        QTest::newRow("HOMEDRIVE") << "HOMEDRIVE" << kAbsent;
        QTest::newRow("USERNAME") << "USERNAME" << kAbsent;
        // The folder is built from the engine home with forward slashes here; windowsForm checks
        // the same path with backslashes.
        QTest::newRow("APPDATA is inside the home") << "APPDATA"
                                                    << "/home/u/proj/.orvane-home/AppData/Roaming";
        QTest::newRow("LOCALAPPDATA") << "LOCALAPPDATA"
                                      << "/home/u/proj/.orvane-home/AppData/Local";
        QTest::newRow("HTTPS_PROXY") << "HTTPS_PROXY" << kAbsent;
        QTest::newRow("http_proxy") << "http_proxy" << kAbsent;
        QTest::newRow("NO_PROXY") << "NO_PROXY" << kAbsent;
        QTest::newRow("GITHUB_TOKEN") << "GITHUB_TOKEN" << kAbsent;
        QTest::newRow("SSH_AUTH_SOCK") << "SSH_AUTH_SOCK" << kAbsent;
        QTest::newRow("HOME") << "HOME"
                              << "/home/u/proj/.orvane-home";
        QTest::newRow("USERPROFILE") << "USERPROFILE"
                                     << "/home/u/proj/.orvane-home";
        QTest::newRow("LANG replaced") << "LANG"
                                       << "en_US.UTF-8";
        QTest::newRow("TERM replaced") << "TERM"
                                       << "dumb";
        // The lower-case name is carried over unchanged and without the engine's folder in front,
        // unlike PATH and Path.
        QTest::newRow("lower-case path kept") << "path"
                                              << "lower";
        QTest::newRow("PATH") << "PATH"
                              << "/opt/orvane/vendor/orvane-cli:/usr/bin:/bin";
        // kInherited has no variable spelled this way, yet it appears with the same value as PATH:
        // the engine's folder, a colon and the inherited search path.
        QTest::newRow("Path") << "Path"
                              << "/opt/orvane/vendor/orvane-cli:/usr/bin:/bin";
        QTest::newRow("PATHEXT") << "PATHEXT"
                                 << ".COM;.EXE";
        QTest::newRow("SYSTEMROOT") << "SYSTEMROOT"
                                    << "C:\\WINDOWS";
        // Only SYSTEMROOT is inherited, so this spelling gets the built-in value. The different
        // letter case of the two values, Windows against WINDOWS, shows which source was used.
        QTest::newRow("SystemRoot fallback") << "SystemRoot"
                                             << "C:\\Windows";
        QTest::newRow("windir") << "windir"
                                << "C:\\WINDOWS";
        QTest::newRow("ComSpec") << "ComSpec"
                                 << "C:\\WINDOWS\\system32\\cmd.exe";
        QTest::newRow("Temp kept as spelled") << "Temp"
                                              << "C:\\Users\\anna\\Temp";
        // An inherited Temp doesn't count as TEMP, so the temporary folder from the inputs fills
        // it. TMP is inherited under its exact name and keeps its value.
        QTest::newRow("TEMP from the system") << "TEMP"
                                              << "/var/scratch";
        QTest::newRow("TMP kept") << "TMP"
                                  << "C:\\Users\\anna\\Tmp";
        QTest::newRow("Processor_Architecture") << "Processor_Architecture"
                                                << "AMD64";
        QTest::newRow("NUMBER_OF_PROCESSORS") << "NUMBER_OF_PROCESSORS"
                                              << "8";
        QTest::newRow("OS") << "OS"
                            << "Windows_NT";
        // This row and the ones after it name variables that kInherited lacks, so their values can
        // only have been set by isolatedEnvironment.
        QTest::newRow("CHCP") << "CHCP"
                              << "65001";
        QTest::newRow("NO_COLOR") << "NO_COLOR"
                                  << "1";
        QTest::newRow("FORCE_COLOR") << "FORCE_COLOR"
                                     << "0";
        QTest::newRow("PYTHONIOENCODING") << "PYTHONIOENCODING"
                                          << "utf-8";
        QTest::newRow("NPM_CONFIG_UNICODE") << "NPM_CONFIG_UNICODE"
                                            << "true";
    }

    // Nothing but the listed system names is taken over; other model
    // credentials never reach the engine.
    void inheritedVariables()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const EnvironmentMap env = isolatedEnvironment(inputs(Platform::Other, kInherited), credentials(), {});
        QCOMPARE(env.value(name, kAbsent), expected);
    }

    void onlyKnownNames()
    {
        const EnvironmentMap env = isolatedEnvironment(inputs(Platform::Other, kInherited), credentials(), {});
        // The sets must be equal, so a missing name fails just like an extra one. A variable added
        // to the engine's environment has to be added here too.
        const QSet<QString> allowed{"PATH",
                                    "Path",
                                    "path",
                                    "PATHEXT",
                                    "SYSTEMROOT",
                                    "SystemRoot",
                                    "windir",
                                    "ComSpec",
                                    "Temp",
                                    "TEMP",
                                    "TMP",
                                    "Processor_Architecture",
                                    "NUMBER_OF_PROCESSORS",
                                    "OS",
                                    "CODEX_HOME",
                                    "HOME",
                                    "USERPROFILE",
                                    "APPDATA",
                                    "LOCALAPPDATA",
                                    "ORVANE_PROXY_TOKEN",
                                    "LANG",
                                    "LC_ALL",
                                    "PYTHONIOENCODING",
                                    "PYTHONUTF8",
                                    "NO_COLOR",
                                    "CLICOLOR",
                                    "CLICOLOR_FORCE",
                                    "FORCE_COLOR",
                                    "TERM",
                                    "POWERSHELL_TELEMETRY_OPTOUT",
                                    "DOTNET_CLI_UI_LANGUAGE",
                                    "NPM_CONFIG_UNICODE",
                                    "CHCP"};
        // The list is kept in a variable because both iterators given to the set must come from
        // the same container.
        const QStringList keys = env.keys();
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()), allowed);
        // The names alone don't prove that nothing leaked, so the values are searched too. This
        // catches an inherited credential copied under a permitted name.
        for (const QString &value : env) {
            QVERIFY2(!value.contains(u"sk-") && !value.contains(u"stale-token") && !value.contains(u"ghp_"),
                     qPrintable(value));
        }
    }

    void searchPath_data()
    {
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<EnvironmentMap>("app");
        QTest::addColumn<QString>("expected");
        // When both spellings are present, PATH is the base and the value of Path is dropped, so
        // C:\other appears nowhere in the result.
        QTest::newRow("windows PATH") << Platform::Windows << EnvironmentMap{{"PATH", "C:\\bin"}, {"Path", "C:\\other"}}
                                      << "C:\\App\\vendor\\orvane-cli;C:\\bin";
        QTest::newRow("windows Path only") << Platform::Windows << EnvironmentMap{{"Path", "C:\\Windows"}}
                                           << "C:\\App\\vendor\\orvane-cli;C:\\Windows";
        // Without a base the separator still follows the engine's folder, the same form an empty
        // PATH gives on the other platform.
        QTest::newRow("windows none") << Platform::Windows << EnvironmentMap{} << "C:\\App\\vendor\\orvane-cli;";
        QTest::newRow("windows lower-case path is not the base")
            << Platform::Windows << EnvironmentMap{{"path", "C:\\x"}} << "C:\\App\\vendor\\orvane-cli;";
        QTest::newRow("other PATH") << Platform::Other << EnvironmentMap{{"PATH", "/usr/bin"}}
                                    << "/opt/orvane/vendor/orvane-cli:/usr/bin";
        QTest::newRow("other empty PATH")
            << Platform::Other << EnvironmentMap{{"PATH", ""}} << "/opt/orvane/vendor/orvane-cli:";
    }

    void searchPath()
    {
        QFETCH(Platform, platform);
        QFETCH(EnvironmentMap, app);
        QFETCH(QString, expected);
        const EnvironmentMap env = isolatedEnvironment(inputs(platform, app), credentials(), {});
        // Both spellings must carry the same value whichever of them the base came from.
        QCOMPARE(env.value("PATH"), expected);
        QCOMPARE(env.value("Path"), expected);
    }

    void windowsForm()
    {
        // The inputs hold forward slashes, so the backslashes expected below come from the
        // conversion. Only SystemRoot and TEMP are inherited, which leaves TMP to be filled in.
        const EnvironmentMap env = isolatedEnvironment(
            inputs(Platform::Windows, {{"SystemRoot", "D:\\Win"}, {"TEMP", "C:\\T"}}), credentials(), {});
        QCOMPARE(env.value("CODEX_HOME"), QStringLiteral("C:\\proj\\.orvane-home"));
        QCOMPARE(env.value("USERPROFILE"), QStringLiteral("C:\\proj\\.orvane-home"));
        QCOMPARE(env.value("APPDATA"), QStringLiteral("C:\\proj\\.orvane-home\\AppData\\Roaming"));
        QCOMPARE(env.value("LOCALAPPDATA"), QStringLiteral("C:\\proj\\.orvane-home\\AppData\\Local"));
        // The inherited value wins over the built-in C:\Windows that the "SystemRoot fallback" row
        // expects.
        QCOMPARE(env.value("SystemRoot"), QStringLiteral("D:\\Win"));
        QCOMPARE(env.value("TEMP"), QStringLiteral("C:\\T"));
        // TMP doesn't borrow the inherited TEMP; it falls back to the temporary folder of the
        // inputs, turned from C:/Temp into C:\Temp.
        QCOMPARE(env.value("TMP"), QStringLiteral("C:\\Temp"));
    }

    void mcpTokens_data()
    {
        QTest::addColumn<QList<McpServerConfig>>("servers");
        QTest::addColumn<EnvironmentMap>("app");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("expected");
        // Two servers share a name, so the second one's derived variable gets the suffix 2 and
        // holds tok2. Without it both tokens would compete for one name.
        QTest::newRow("derived name, own token") << QList{http("github", "", " tok "), http("github", "", "tok2")}
                                                 << EnvironmentMap{} << "ORVANE_MCP_GITHUB_2_TOKEN"
                                                 << "tok2";
        // The server has no token of its own, so the value comes from the application's
        // environment under the name it asks for, with the outer spaces trimmed.
        QTest::newRow("own name, inherited value")
            << QList{http("gh", "GH_PAT", "")} << EnvironmentMap{{"GH_PAT", " from-env "}} << "GH_PAT"
            << "from-env";
        // A value of spaces only is empty after trimming, and then the variable is left out
        // instead of being set to an empty string.
        QTest::newRow("own name, nothing to pass")
            << QList{http("gh", "GH_PAT", "")} << EnvironmentMap{{"GH_PAT", "  "}} << "GH_PAT" << kAbsent;
        // Nothing in this name can be used for a variable, so even the bare pattern with an empty
        // middle must not appear.
        QTest::newRow("cyrillic name has no variable")
            << QList{http("Мой сервер", "", "tok")} << EnvironmentMap{} << "ORVANE_MCP__TOKEN" << kAbsent;
        // The row is one streamed expression, so the server is built in a lambda called on the
        // spot. Neither it nor the inherited value may displace the run's token.
        QTest::newRow("marketplace keeps the run's token") << QList{[] {
            McpMarketplaceServer m;
            m.id = "site-copy";
            m.url = "https://market.example/site-copy";
            return m.toConfig();
        }()} << EnvironmentMap{{"ORVANE_PROXY_TOKEN", "inherited"}}
                                                           << "ORVANE_PROXY_TOKEN"
                                                           << "run-token";
        // HOME is set for the engine itself, and a server naming it as its token variable must not
        // overwrite it.
        QTest::newRow("token may not replace the home")
            << QList{http("gh", "HOME", "tok")} << EnvironmentMap{} << "HOME"
            << "/home/u/proj/.orvane-home";
        // The same server with its own token, enabled and using http, would pass it on; only the
        // flag differs, so the flag alone must stop it.
        QTest::newRow("disabled server passes nothing") << QList{[] {
            auto s = http("gh", "GH_PAT", "tok");
            s.enabled = false;
            return s;
        }()} << EnvironmentMap{} << "GH_PAT" << kAbsent;
        // The token and its variable are still filled in, so it is the transport that keeps them
        // out. The command makes it an otherwise complete stdio entry.
        QTest::newRow("stdio server passes nothing") << QList{[] {
            auto s = http("gh", "GH_PAT", "tok");
            s.transport = "stdio";
            s.command = "run";
            return s;
        }()} << EnvironmentMap{} << "GH_PAT" << kAbsent;
    }

    void mcpTokens()
    {
        QFETCH(QList<McpServerConfig>, servers);
        QFETCH(EnvironmentMap, app);
        QFETCH(QString, variable);
        QFETCH(QString, expected);
        const EnvironmentMap env = isolatedEnvironment(inputs(Platform::Other, app), credentials(), servers);
        QCOMPARE(env.value(variable, kAbsent), expected);
    }

    void processEnvironmentHoldsOnlyTheMap()
    {
        const QProcessEnvironment process = toProcessEnvironment({{"A", "1"}, {"PATH", "/x"}});
        // Exactly two keys shows that the variables of the test process itself are not mixed in;
        // otherwise the filtering done by isolatedEnvironment would be undone at this last step.
        QCOMPARE(process.keys().size(), 2);
        QCOMPARE(process.value("A"), QStringLiteral("1"));
    }
};

// A core application without a window system is enough for these tests.
QTEST_GUILESS_MAIN(TestEngineEnvironment)
#include "test_engine_environment.moc"
