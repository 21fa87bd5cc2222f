// MCP servers as the engine sees them: derived values, section names, keys,
// token variables and the section text.

#include "agent/mcp_config.h"

#include <QTest>

using namespace orvane;

namespace {

// Stores the name, command and arguments exactly as given, padding included, so a row can show
// what the code under test trims. Fields not set here keep the defaults of McpServerConfig.
McpServerConfig stdio(const QString &name, const QString &command, const QStringList &args = {}, EnvList env = {})
{
    McpServerConfig server;
    server.name = name;
    server.transport = QStringLiteral("stdio");
    server.command = command;
    server.args = args;
    server.env = std::move(env);
    return server;
}

// The token and its variable name are separate arguments, because the rules differ when only one
// of them is given.
McpServerConfig http(const QString &name, const QString &url, const QString &tokenVar = {}, const QString &token = {})
{
    McpServerConfig server;
    server.name = name;
    server.transport = QStringLiteral("http");
    server.url = url;
    server.bearerTokenEnvVar = tokenVar;
    server.bearerToken = token;
    return server;
}

// Takes its server by value, so it can wrap a builder call in the middle of a row without touching
// another server.
McpServerConfig disabled(McpServerConfig server)
{
    server.enabled = false;
    return server;
}

} // namespace

// Test columns hold their values by meta type, so these declarations let addColumn and QFETCH
// carry servers and lists of them.
Q_DECLARE_METATYPE(McpServerConfig)
Q_DECLARE_METATYPE(QList<McpServerConfig>)

class TestMcpConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row expects three answers from one server: its kind, whether it may be used, and the
    // label of its target. The label is checked for unusable servers too, since it does not depend
    // on usability.
    void derived_data()
    {
        QTest::addColumn<McpServerConfig>("server");
        QTest::addColumn<bool>("isHttp");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("label");
        // Parts are trimmed first and blank ones dropped, then joined by one space: the two empty
        // arguments leave no gap between -y and @mcp/fs.
        QTest::newRow("stdio with args") << stdio(" fs ", "  npx ", {" -y ", "", "   ", "@mcp/fs"}) << false << true
                                         << "npx -y @mcp/fs";
        QTest::newRow("http") << http("web", "  https://mcp.example/sse  ") << true << true
                              << "https://mcp.example/sse";
        // The comparison is case-sensitive, so "HTTP" counts as stdio. The command is then what
        // matters, and it is empty: the server is unusable and has no label despite its url.
        QTest::newRow("transport is exact") << [] {
            auto s = http("web", "https://x");
            s.transport = "HTTP";
            return s;
        }() << false << false << "";
        // Whatever is not exactly "http" is handled as stdio, so a command is enough to make this
        // server usable.
        QTest::newRow("unknown transport is stdio") << [] {
            auto s = stdio("x", "run");
            s.transport = "sse";
            return s;
        }() << false << true << "run";
        QTest::newRow("blank name") << stdio("   ", "run") << false << false << "run";
        QTest::newRow("blank url") << http("web", " \t ") << true << false << "";
        // Arguments alone still give a label, without a leading space for the missing command, but
        // they cannot make the server usable.
        QTest::newRow("blank command with args") << stdio("x", "  ", {"a"}) << false << false << "a";
        QTest::newRow("disabled") << disabled(stdio("x", "run")) << false << false << "run";
        // An http server is judged by its url only; a leftover command neither makes it usable nor
        // shows in the label.
        QTest::newRow("http ignores command") << [] {
            auto s = http("web", "");
            s.command = "run";
            return s;
        }() << true << false << "";
    }

    void derived()
    {
        QFETCH(McpServerConfig, server);
        QFETCH(bool, isHttp);
        QFETCH(bool, usable);
        QFETCH(QString, label);
        QCOMPARE(server.isHttp(), isHttp);
        QCOMPARE(server.isUsable(), usable);
        QCOMPARE(server.targetLabel(), label);
    }

    // The config is built from the module's id and url. The id gets the "marketplace:" prefix, and
    // the unprefixed id also serves as the server name, so the Cyrillic display name never reaches
    // a section name, where its letters would turn into hyphens.
    void marketplaceModule()
    {
        McpMarketplaceServer module;
        module.id = QStringLiteral("site-copy");
        module.name = QStringLiteral("Копия сайта");
        module.url = QStringLiteral("https://market.example/mcp/site-copy");
        const McpServerConfig config = module.toConfig();
        QCOMPARE(config.id, QStringLiteral("marketplace:site-copy"));
        QCOMPARE(config.name, QStringLiteral("site-copy"));
        QCOMPARE(config.transport, QStringLiteral("http"));
        QVERIFY(config.enabled);
        QVERIFY(config.command.isEmpty() && config.args.isEmpty() && config.env.empty());
        QCOMPARE(config.url, module.url);
        QCOMPARE(config.bearerTokenEnvVar, QStringLiteral("ORVANE_PROXY_TOKEN"));
        // The config carries only the name of the token variable. A server without a token of its
        // own is still usable, as the next check shows.
        QVERIFY(config.bearerToken.isEmpty());
        QVERIFY(config.isUsable());
    }

    // Expected names are listed in server order, and a server that is left out has no entry, so
    // the two lists may differ in length.
    void sectionNames_data()
    {
        QTest::addColumn<QList<McpServerConfig>>("servers");
        QTest::addColumn<QStringList>("sections"); // one per usable server
        // A run of white space becomes one hyphen, so "a b", "a-b" and "a  b" all start as a-b.
        // The first keeps it and later ones take -2 and -3.
        QTest::newRow("white space and hyphen collide")
            << QList{stdio("a b", "x"), stdio("a-b", "x"), stdio("a  b", "x")} << QStringList{"a-b", "a-b-2", "a-b-3"};
        // The third server wants a, then a-2, but the second server already holds that as its
        // plain name, so the search goes on to a-3.
        QTest::newRow("suffix already taken")
            << QList{stdio("a", "x"), stdio("a-2", "x"), stdio("a", "x")} << QStringList{"a", "a-2", "a-3"};
        QTest::newRow("case-sensitive") << QList{stdio("Git", "x"), stdio("git", "x")} << QStringList{"Git", "git"};
        // Outer spaces are trimmed first. Each letter then gives one hyphen, counted in characters
        // and not in UTF-8 bytes, which would give 19.
        QTest::newRow("cyrillic becomes hyphens")
            << QList{stdio(" Мой сервер ", "x")} << QStringList{"----------"}; // 3 + 1 + 6
        // The dot is kept, while the slash, the space and both brackets become a hyphen each.
        // Neighbouring hyphens are not merged, hence the double one before beta.
        QTest::newRow("other characters one for one")
            << QList{http("my.server/v2 (beta)", "https://x")} << QStringList{"my.server-v2--beta-"};
        QTest::newRow("tabs and newlines are white space") << QList{stdio("a\t\n b", "x")} << QStringList{"a-b"};
        // The first three are disabled, without a url and without a command. Had they taken names,
        // the last one would not get the plain gh.
        QTest::newRow("unusable servers take no name")
            << QList{disabled(stdio("gh", "x")), http("gh", "  "), stdio("gh", " "), stdio("gh", "x")}
            << QStringList{"gh"};
    }

    // Names within one run are unique; unusable servers neither appear nor use up a name.
    void sectionNames()
    {
        QFETCH(QList<McpServerConfig>, servers);
        QFETCH(QStringList, sections);
        QStringList actual;
        // Comparing the whole list in order catches a wrong name, a missing server and an unusable
        // one that slipped in.
        for (const NamedMcpServer &entry : namedUsableMcpServers(servers)) {
            actual << entry.sectionName;
        }
        QCOMPARE(actual, sections);
    }

    // One text is put to two separate rules: how it is written as a TOML key, and whether it can
    // name an environment variable. A hyphen or a leading digit is fine in a bare key but not in a
    // variable name.
    void keysAndEnvNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("envName");
        QTest::newRow("bare") << "github_2-x"
                              << "github_2-x" << false;
        // Unquoted, the dot would split the key into two nested ones, my and server.
        QTest::newRow("dotted") << "my.server"
                                << "\"my.server\"" << false;
        QTest::newRow("env name") << "MY_VAR"
                                  << "MY_VAR" << true;
        QTest::newRow("leading underscore") << "_x1"
                                            << "_x1" << true;
        QTest::newRow("leading digit") << "1BAD"
                                       << "1BAD" << false;
        QTest::newRow("hyphen") << "MY-VAR"
                                << "MY-VAR" << false;
        // Bare TOML keys and variable names both take ASCII letters only, so a Cyrillic letter
        // forces quotes and fails the name check.
        QTest::newRow("non-ascii letter") << "ПУТЬ"
                                          << "\"ПУТЬ\"" << false;
        // TOML accepts an empty key only in quotes.
        QTest::newRow("empty") << ""
                               << "\"\"" << false;
        // TOML forbids raw control characters in a quoted key, so each is written as an escape
        // with four hex digits.
        QTest::newRow("control characters") << QStringLiteral("a\u007f\u0001") << "\"a\\u007f\\u0001\"" << false;
    }

    void keysAndEnvNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(bool, envName);
        QCOMPARE(tomlKey(text), key);
        QCOMPARE(isEnvName(text), envName);
    }

    // An expected empty string means that no variable is chosen for the server.
    void tokenVariables_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("ownVar");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");
        // A valid name of the server's own is trimmed and used even without a token, since the
        // value may come from the environment.
        QTest::newRow("own valid name") << "gh"
                                        << " GH_TOKEN "
                                        << ""
                                        << "GH_TOKEN";
        QTest::newRow("own name beats derived") << "gh"
                                                << "GH_TOKEN"
                                                << "t"
                                                << "GH_TOKEN";
        QTest::newRow("derived from section") << "github-2"
                                              << ""
                                              << "t"
                                              << "ORVANE_MCP_GITHUB_2_TOKEN";
        // The hyphen makes the configured name invalid. As there is a token to pass on, a name is
        // derived from the section instead.
        QTest::newRow("invalid own name with token") << "github"
                                                     << "MY-VAR"
                                                     << "t"
                                                     << "ORVANE_MCP_GITHUB_TOKEN";
        // A token of spaces counts as none, so there is nothing to pass on and no name is derived.
        QTest::newRow("invalid own name without token") << "github"
                                                        << "1BAD"
                                                        << "  "
                                                        << "";
        QTest::newRow("no token") << "github"
                                  << ""
                                  << ""
                                  << "";
        // The two dots become one underscore and the hyphen at each end is dropped, which leaves
        // MY_SRV between the fixed prefix and suffix.
        QTest::newRow("runs collapse, one edge stripped") << "-my..srv-"
                                                          << ""
                                                          << "t"
                                                          << "ORVANE_MCP_MY_SRV_TOKEN";
        QTest::newRow("lower case and dots") << "my.server"
                                             << ""
                                             << "t"
                                             << "ORVANE_MCP_MY_SERVER_TOKEN";
        // A section of hyphens only, such as a Cyrillic name gives, has nothing left after
        // stripping. The result is no variable rather than a name with an empty middle, which all
        // such sections would share.
        QTest::newRow("nothing left") << "-----------"
                                      << ""
                                      << "t"
                                      << "";
    }

    void tokenVariables()
    {
        QFETCH(QString, section);
        QFETCH(QString, ownVar);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        // The server is always called x here, so a derived name can come only from the section
        // argument. That matters because sections are unique and server names need not be.
        QCOMPARE(mcpBearerTokenEnvVar(section, http("x", "https://x", ownVar, token)), expected);
    }

    // The server's own token wins over the inherited value, and whichever is used gets trimmed.
    void tokenValues_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("inherited"); // "<unset>": not in the environment
        QTest::addColumn<QString>("expected");  // "<none>": no value
        QTest::newRow("own token trimmed") << " abc "
                                           << "inherited"
                                           << "abc";
        QTest::newRow("inherited trimmed") << ""
                                           << "  inh  "
                                           << "inh";
        // Blank on both sides gives no value at all, not an empty string.
        QTest::newRow("blank inherited") << "  "
                                         << "  "
                                         << "<none>";
        QTest::newRow("unset") << ""
                               << "<unset>"
                               << "<none>";
    }

    void tokenValues()
    {
        QFETCH(QString, token);
        QFETCH(QString, inherited);
        QFETCH(QString, expected);
        // The unrelated entry keeps the map from being empty, so the unset row shows a lookup by
        // name that finds nothing.
        QMap<QString, QString> env{{"OTHER", "x"}};
        // A variable that is missing and one that is blank are different inputs, so the marker row
        // must not insert anything.
        if (inherited != u"<unset>") {
            env.insert("GH_TOKEN", inherited);
        }
        const auto value = mcpTokenValue(http("gh", "https://x", "GH_TOKEN", token), "GH_TOKEN", env);
        // An empty string returned in place of no value would differ from the marker and fail the
        // row.
        QCOMPARE(value.value_or(QStringLiteral("<none>")), expected);
    }

    // A server read from the saved state with two spellings of one name
    // writes that variable once, so the engine can read its config.toml.
    void repeatedEnvNameWritesOneKey()
    {
        // The two keys are distinct in JSON and become equal only once trimmed. The padded
        // spelling's value, "new", is the one that must remain. A key repeated within one table is
        // an error in TOML.
        const McpServerConfig server = McpServerConfig::fromJson(
            Json::parse(R"({"name": "tools", "command": "srv", "env": {"TOKEN": "old", " TOKEN ": "new"}})"));
        QStringList lines;
        appendMcpServers(lines, {server});
        // The filter keeps every line that contains the text, so a second TOKEN line would make
        // the list longer and fail.
        QCOMPARE(lines.filter(QStringLiteral("TOKEN =")), QStringList{QStringLiteral("TOKEN = \"new\"")});
    }

    // The exact lines, including the tables, the skipped env entries and the
    // header of an env table whose entries were all left out.
    void sectionText()
    {
        QStringList lines;
        // The disabled server shares its name with the first and the fourth. The fourth still
        // becomes GitHub-Tools-2 and not -3, because the disabled one is dropped before names are
        // given out.
        appendMcpServers(
            lines,
            {
                stdio("GitHub Tools", " npx ", {"-y", " @mcp/github ", "", "  ", "a\"b"},
                      {{"GITHUB_TOKEN", "ghp x"}, {"1BAD", "no"}, {"MY-VAR", "no"}, {"MY_VAR", " keep spaces "}}),
                http("my.server", " https://mcp.example/sse ", "", " secret "),
                disabled(stdio("GitHub Tools", "x")),
                http("GitHub Tools", "https://x"),
                stdio("cfg.tool", "srv", {}, {{"1X", "y"}}),
                stdio("Мир", "srv"),
            });
        // An empty line closes every table. The env table follows the server's own keys, since
        // keys written after its header would belong to it. Arguments are trimmed, blanks dropped
        // and the quote escaped, but env values keep their spaces. 1BAD and MY-VAR are skipped as
        // invalid names, and the only entry of cfg.tool is skipped too, which leaves a bare
        // header.
        const QStringList expected{
            "[mcp_servers.GitHub-Tools]",
            "command = \"npx\"",
            "args = [\"-y\",\"@mcp/github\",\"a\\\"b\"]",
            "",
            "[mcp_servers.GitHub-Tools.env]",
            "GITHUB_TOKEN = \"ghp x\"",
            "MY_VAR = \" keep spaces \"",
            "",
            "[mcp_servers.\"my.server\"]",
            "url = \"https://mcp.example/sse\"",
            "bearer_token_env_var = \"ORVANE_MCP_MY_SERVER_TOKEN\"",
            "",
            "[mcp_servers.GitHub-Tools-2]",
            "url = \"https://x\"",
            "",
            "[mcp_servers.\"cfg.tool\"]",
            "command = \"srv\"",
            "",
            "[mcp_servers.\"cfg.tool\".env]",
            "",
            "[mcp_servers.---]",
            "command = \"srv\"",
            "",
        };
        // The lists are compared line by line, so a change in order or in blank lines fails as
        // well as a change in a value.
        QCOMPARE(lines, expected);
        // The token itself never goes into the file.
        QVERIFY(!lines.join(u'\n').contains(u"secret"));
    }
};

QTEST_GUILESS_MAIN(TestMcpConfig)
#include "test_mcp_config.moc"
