// The MCP editor's text rules and checks, and the settings' work on copies of
// the home's servers until "Сохранить", against a real state file.

#include "app/home/app_home.h"
#include "app/settings/mcp_server_editor.h"
#include "app/settings/mcp_settings.h"
#include "core/local_store.h"
#include "core/logger.h"
#include "core/secret_store.h"

#include "../support/file_helpers.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace Qt::StringLiterals;

using Env = QList<QPair<QString, QString>>;
// The config travels inside a QVariant twice: as a column in serverTiles_data and as the argument
// of the accepted signal in editorObjectSaves. The macro has to stand at global scope, ahead of
// those uses.
Q_DECLARE_METATYPE(orvane::McpServerConfig)

namespace {

// Copies the entries into a list of pairs that QCOMPARE and the data columns can handle. Order is
// kept, so a comparison also checks where each variable stands.
Env asList(const EnvList &env)
{
    Env list;
    for (const auto &[name, value] : env) {
        list.append({name, value});
    }
    return list;
}

// The target goes to the URL for exactly "http" and to the command for anything else, so a made-up
// transport such as "sse" yields a server with a command.
McpServerConfig server(const QString &id, const QString &name, const QString &transport, const QString &target)
{
    McpServerConfig s;
    s.id = id;
    s.name = name;
    s.transport = transport;
    (transport == QLatin1String("http") ? s.url : s.command) = target;
    return s;
}

// Tool names are taken as given, blank ones included, because the tile tests need to feed blanks
// in. The default description is the text those tests expect in the subtitle.
McpMarketplaceServer module(const QString &id, const QString &name, const QString &url, const QStringList &tools,
                            const QString &description = QStringLiteral("Описание"))
{
    McpMarketplaceServer m;
    m.id = id;
    m.name = name;
    m.description = description;
    m.url = url;
    for (const QString &tool : tools) {
        m.tools.append(McpMarketplaceTool{tool});
    }
    return m;
}

// The reference points into the model's rows, so callers read one field straight away and do not
// hold it across a toggle or removal.
const McpTileModel::Row &tile(McpTileModel *model, int row)
{
    return model->rows().at(row);
}

// A started home over a state file of its own, credentials in memory.
class Home
{
public:
    // The order matters: the environment and the state file must be in place before start(), which
    // loads the home. With an empty state no file is written.
    explicit Home(const QByteArray &state = {})
    {
        // APPDATA belongs to the whole process, so the destructor has to unset it or the next test
        // would inherit a deleted folder.
        qputenv("APPDATA", m_tmp.path().toUtf8());
        Logger::resetForTests();
        if (!state.isEmpty()) {
            // The fresh temporary folder has no application folder yet, and the state file could
            // not be written without it.
            QDir().mkpath(dir());
            orvane::testing::writeAll(stateFile(), state);
        }
        const QString path = dir();
        home = std::make_unique<AppHome>([this, path] {
            auto secrets = std::make_unique<MemorySecretStore>();
            // The raw pointer is taken before ownership moves into the store. It is null until
            // this factory has run and must not be used once the store is gone.
            m_secrets = secrets.get();
            return LocalStore::openIn(path, std::move(secrets));
        });
        // The spy is attached before start(), so a signal sent during the call is counted. wait()
        // sees later signals only, hence the count is checked first; otherwise an early signal
        // would cost five seconds and read as a failure.
        QSignalSpy loaded(home.get(), &AppHome::loaded);
        home->start();
        // A QVERIFY here would leave the constructor but not the test, so the result is stored and
        // each test checks it first.
        started = loaded.count() > 0 || loaded.wait(5000);
    }
    ~Home()
    {
        // Members are destroyed in reverse order of declaration, so the temporary folder would go
        // before the home. The explicit reset ends the home while its files still exist.
        home.reset();
        Logger::resetForTests();
        qunsetenv("APPDATA");
    }

    [[nodiscard]] QString dir() const { return m_tmp.path() + QStringLiteral("/Orvane Desktop"); }
    [[nodiscard]] QString stateFile() const { return dir() + QStringLiteral("/state.json"); }
    // Borrowed from the store inside the home; it lets a test look at the stored credentials
    // directly.
    [[nodiscard]] MemorySecretStore *secrets() const { return m_secrets; }

    std::unique_ptr<AppHome> home;
    bool started = false;

private:
    QTemporaryDir m_tmp;
    MemorySecretStore *m_secrets = nullptr;
};

// Tests address these servers by position as well as by id: "fs" is row 0, enabled, over stdio;
// "gh" is row 1, disabled, over HTTP, with a token variable name that saving must drop.
// "site-copy" is the one marketplace id enabled at the start.
const QByteArray kTwoServers =
    "{\n"
    "  \"mcp_servers\": [\n"
    "    {\"id\": \"fs\", \"name\": \"filesystem\", \"transport\": \"stdio\", \"enabled\": true, \"command\": "
    "\"npx\",\n"
    "     \"args\": [\"-y\", \"@modelcontextprotocol/server-filesystem\"], \"env\": {}, \"url\": \"\", "
    "\"bearer_token_env_var\": \"\",\n"
    "     \"bearer_token\": \"\"},\n"
    "    {\"id\": \"gh\", \"name\": \"github\", \"transport\": \"http\", \"enabled\": false, \"command\": \"\", "
    "\"args\": [], \"env\": {},\n"
    "     \"url\": \"https://mcp.example.org/mcp\", \"bearer_token_env_var\": \"GH_TOKEN\", \"bearer_token\": \"\"}\n"
    "  ],\n"
    "  \"enabled_marketplace_mcp_server_ids\": [\"site-copy\"]\n"
    "}";

} // namespace

// The tests climb in layers: static text rules and checks of the editor, then the editor object
// with its signals, then the tile functions, and last McpSettings inside a started home. A
// function ending in _data fills the rows for the test of the same name, which runs once per row.
class TestMcpSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList{};
        // The C++ literal stands for two backslashes in the text, and two are expected back: the
        // parser does not treat a backslash as an escape.
        QTest::newRow("trimmed, blanks dropped, order kept")
            << QStringLiteral("  -y \n\n\t@scope/server  \n   \nC:\\\\Projects")
            << QStringList{QStringLiteral("-y"), QStringLiteral("@scope/server"), QStringLiteral("C:\\\\Projects")};
        // A carriage return left at the end would make "a\r" a different argument from "a".
        QTest::newRow("Windows line ends") << QStringLiteral("a\r\nb\r\n") << QStringList{u"a"_s, u"b"_s};
        // One line is one argument: the outer blank goes, but the two inner ones stay and the line
        // is not split at them.
        QTest::newRow("inner blanks kept")
            << QStringLiteral("--root  /my folder ") << QStringList{QStringLiteral("--root  /my folder")};
    }

    void parseLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(McpServerEditor::parseLines(text), lines);
    }

    void parseEnv_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Env>("env");
        // The split is at the first '=', so the name is "A" and the rest, "1=2", is the value.
        QTest::newRow("value holds '='") << QStringLiteral("A=1=2") << Env{{u"A"_s, u"1=2"_s}};
        // The last line is indented, so a comment is recognised after leading blanks as well as at
        // the start of the line.
        QTest::newRow("no name, no '=', comment skipped") << QStringLiteral("=x\nB\n# C=1\n   # D=2") << Env{};
        QTest::newRow("both sides trimmed") << QStringLiteral(" D = 4 ") << Env{{u"D"_s, u"4"_s}};
        // Both names are nothing but blanks, so they count as missing once trimmed, even though a
        // value follows.
        QTest::newRow("blank name skipped") << QStringLiteral("  =5\n \t= 6") << Env{};
        // "E=" is a variable set to nothing, unlike a bare "B", which has no '=' and is skipped.
        QTest::newRow("empty value kept") << QStringLiteral("E=") << Env{{u"E"_s, QString()}};
        // The repeated name keeps its first position and takes the last value: A stays ahead of B
        // but becomes 3.
        QTest::newRow("later line replaces in place")
            << QStringLiteral("A=1\nB=2\nA=3") << Env{{u"A"_s, u"3"_s}, {u"B"_s, u"2"_s}};
        QTest::newRow("the whole list") << QStringLiteral("A=1=2\n=x\nB\n# C=1\n D = 4 \r\n\nGITHUB_TOKEN=ghp_x")
                                        << Env{{u"A"_s, u"1=2"_s}, {u"D"_s, u"4"_s}, {u"GITHUB_TOKEN"_s, u"ghp_x"_s}};
        // A hyphen or a leading digit in a name passes through, so a caller cannot take parsed
        // names as valid variable names.
        QTest::newRow("names are not checked here")
            << QStringLiteral("MY-VAR=1\n1BAD=2") << Env{{u"MY-VAR"_s, u"1"_s}, {u"1BAD"_s, u"2"_s}};
    }

    void parseEnv()
    {
        QFETCH(QString, text);
        QFETCH(Env, env);
        QCOMPARE(asList(McpServerEditor::parseEnv(text)), env);
    }

    void formatEnvIsReadBackUnchanged()
    {
        // B stands before A to show that formatting does not sort. The values have no outer blanks
        // or line breaks, since parseEnv trims and splits on those and the round trip would not
        // hold.
        const EnvList env{{u"B"_s, u"2"_s}, {u"A"_s, u"1=2"_s}, {u"EMPTY"_s, QString()}};
        QCOMPARE(McpServerEditor::formatEnv(env), QStringLiteral("B=2\nA=1=2\nEMPTY="));
        QCOMPARE(asList(McpServerEditor::parseEnv(McpServerEditor::formatEnv(env))), asList(env));
        QCOMPARE(McpServerEditor::formatEnv({}), QString());
    }

    void fieldsOfAServer()
    {
        // The values carry outer blanks on purpose: fieldsOf hands them to the form as they are,
        // and trimming waits until save.
        McpServerConfig s = server(u"x"_s, u" github "_s, u"sse"_s, u"node"_s);
        s.enabled = false;
        s.args = {u"-y"_s, u"pkg"_s};
        s.env = {{u"K"_s, u" v "_s}};
        s.url = u"http://h/mcp"_s;
        s.bearerToken = u"secret"_s;
        const McpEditorFields fields = McpServerEditor::fieldsOf(s);
        QCOMPARE(fields.enabled, false);
        // An unknown transport opens as stdio.
        QCOMPARE(fields.transport, u"stdio"_s);
        QCOMPARE(fields.name, u" github "_s);
        QCOMPARE(fields.command, u"node"_s);
        QCOMPARE(fields.args, u"-y\npkg"_s);
        // formatEnv leaves the blanks around the value, but parsing this line again would give
        // "v".
        QCOMPARE(fields.env, u"K= v "_s);
        QCOMPARE(fields.url, u"http://h/mcp"_s);
        QCOMPARE(fields.bearerToken, u"secret"_s);
        QCOMPARE(McpServerEditor::fieldsOf(server(u"y"_s, u"n"_s, u"http"_s, u"u"_s)).transport, u"http"_s);
    }

    void saveChecks_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        const QString noName = QStringLiteral("Укажите имя MCP сервера.");
        const QString noUrl = QStringLiteral("Укажите HTTP URL MCP сервера.");
        const QString noCommand = QStringLiteral("Укажите команду запуска stdio MCP сервера.");
        QTest::newRow("stdio complete") << "stdio"
                                        << "fs"
                                        << "npx"
                                        << ""
                                        << "";
        QTest::newRow("http complete, no command") << "http"
                                                   << "gh"
                                                   << ""
                                                   << "https://h/mcp"
                                                   << "";
        QTest::newRow("blank name") << "stdio"
                                    << " \t "
                                    << "npx"
                                    << "" << noName;
        // Name, command and URL are all blank here, and the name's message wins because it is
        // checked before the transport's own field.
        QTest::newRow("the name first") << "http"
                                        << ""
                                        << ""
                                        << "" << noName;
        // A filled command does not help under http; only the field that the chosen transport uses
        // is required. The next row shows the same for stdio with a URL.
        QTest::newRow("http, blank URL") << "http"
                                         << "gh"
                                         << "npx"
                                         << "  " << noUrl;
        QTest::newRow("stdio, blank command") << "stdio"
                                              << "fs"
                                              << " "
                                              << "https://h/mcp" << noCommand;
    }

    void saveChecks()
    {
        QFETCH(QString, transport);
        QFETCH(QString, name);
        QFETCH(QString, command);
        QFETCH(QString, url);
        QFETCH(QString, error);
        McpEditorFields fields;
        fields.transport = transport;
        fields.name = name;
        fields.command = command;
        fields.url = url;
        // The static save returns a variant holding either the finished config or the error
        // sentence. The editor's own save() without arguments returns a bool and reports through
        // signals.
        const McpServerEditor::Outcome outcome = McpServerEditor::save(McpServerConfig::empty(), fields);
        if (error.isEmpty()) {
            QVERIFY(std::holds_alternative<McpServerConfig>(outcome));
        } else {
            // std::get throws if the variant holds a config, so a row that is wrongly accepted
            // fails too.
            QCOMPARE(std::get<QString>(outcome), error);
        }
    }

    // Every field is saved, trimmed, whatever the transport; the id stays;
    // a token variable name the server had is dropped.
    void saveKeepsEveryField()
    {
        // The old values differ from the typed ones, so each comparison shows which side a value
        // came from. Of the original, the id is what survives.
        McpServerConfig original = server(u"id-7"_s, u"old"_s, u"http"_s, u"https://old/mcp"_s);
        original.bearerTokenEnvVar = u"OLD_TOKEN"_s;
        McpEditorFields fields;
        fields.enabled = false;
        fields.transport = u"http"_s;
        fields.name = u"  github "_s;
        fields.command = u" npx "_s;
        fields.args = u"-y\n\n pkg "_s;
        fields.env = u"A=1\n# no"_s;
        fields.url = u" https://new/mcp "_s;
        fields.bearerToken = u" ghp_secret \n"_s;
        const auto saved = std::get<McpServerConfig>(McpServerEditor::save(original, fields));
        QCOMPARE(saved.id, u"id-7"_s);
        QCOMPARE(saved.name, u"github"_s);
        QCOMPARE(saved.transport, u"http"_s);
        QCOMPARE(saved.enabled, false);
        // Typed earlier under stdio: kept.
        QCOMPARE(saved.command, u"npx"_s);
        QCOMPARE(saved.args, (QStringList{u"-y"_s, u"pkg"_s}));
        QCOMPARE(asList(saved.env), (Env{{u"A"_s, u"1"_s}}));
        QCOMPARE(saved.url, u"https://new/mcp"_s);
        QCOMPARE(saved.bearerTokenEnvVar, QString());
        QCOMPARE(saved.bearerToken, u"ghp_secret"_s);
    }

    // The editor object: a failed check is a sentence and no result; a
    // repeated press answers again; success hands the server on.
    void editorObjectSaves()
    {
        McpServerEditor editor(McpServerConfig::empty());
        QSignalSpy accepted(&editor, &McpServerEditor::accepted);
        QSignalSpy errors(&editor, &McpServerEditor::errorChanged);
        editor.setName(u"fs"_s);
        QVERIFY(!editor.save());
        QCOMPARE(editor.error(), u"Укажите команду запуска stdio MCP сервера."_s);
        QVERIFY(!editor.save());
        // Both failures gave the same sentence, yet the signal came twice. Sending it only when
        // the text changes would leave a second press without an answer.
        QCOMPARE(errors.count(), 2);
        editor.setTransport(u"http"_s);
        // The command is now filled but the URL is still blank, so under http the save must go on
        // failing.
        editor.setCommand(u"ignored-by-http"_s);
        QVERIFY(!editor.save());
        QCOMPARE(editor.error(), u"Укажите HTTP URL MCP сервера."_s);
        // Anything but "http" is stdio.
        editor.setTransport(u"sse"_s);
        // The setter applies the same rule as fieldsOf, so the form holds one of two transports.
        QCOMPARE(editor.transport(), u"stdio"_s);
        QVERIFY(editor.save());
        QCOMPARE(accepted.count(), 1);
        const auto saved = accepted.at(0).at(0).value<McpServerConfig>();
        QCOMPARE(saved.id, editor.serverId());
        // The command typed while http was chosen survives the switch back and now satisfies the
        // stdio check.
        QCOMPARE(saved.command, u"ignored-by-http"_s);
    }

    void serverTiles_data()
    {
        QTest::addColumn<McpServerConfig>("config");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<bool>("usable");
        McpServerConfig stdio = server(u"a"_s, u" fs "_s, u"stdio"_s, u" npx "_s);
        // Each part is trimmed and blank arguments are dropped before joining with single spaces:
        // " npx ", " -y ", "" and "pkg" become "npx -y pkg". The title keeps its blanks.
        stdio.args = {u" -y "_s, u""_s, u"pkg"_s};
        QTest::newRow("stdio") << stdio << " fs "
                               << "npx -y pkg"
                               << "stdio"
                               << "accent" << true;
        QTest::newRow("http") << server(u"b"_s, u"gh"_s, u"http"_s, u" https://h/mcp "_s) << "gh"
                              << "https://h/mcp"
                              << "HTTP"
                              << "planAccent" << true;
        QTest::newRow("blank URL") << server(u"c"_s, u"gh"_s, u"http"_s, u" "_s) << "gh"
                                   << "Не заполнена команда или URL"
                                   << "HTTP"
                                   << "planAccent" << false;
        QTest::newRow("blank command") << server(u"d"_s, u"fs"_s, u"stdio"_s, QString()) << "fs"
                                       << "Не заполнена команда или URL"
                                       << "stdio"
                                       << "accent" << false;
        // The command is good, but a blank name alone makes the server unusable, and a placeholder
        // stands in as the title.
        QTest::newRow("no name") << server(u"e"_s, u"  "_s, u"stdio"_s, u"node"_s) << "Без названия"
                                 << "node"
                                 << "stdio"
                                 << "accent" << false;
        McpServerConfig off = stdio;
        off.enabled = false;
        // Usable means that the fields are complete; whether the server is switched on is carried
        // separately in the row's on flag.
        QTest::newRow("switched off is still complete") << off << " fs "
                                                        << "npx -y pkg"
                                                        << "stdio"
                                                        << "accent" << true;
    }

    void serverTiles()
    {
        QFETCH(McpServerConfig, config);
        const McpTileModel::Row row = mcpServerTile(config);
        QTEST(row.title, "title");
        QTEST(row.subtitle, "subtitle");
        QTEST(row.label, "label");
        QTEST(row.tone, "tone");
        QTEST(row.usable, "usable");
        QCOMPARE(row.on, config.enabled);
    }

    void marketplaceTiles()
    {
        // The blank tool name is dropped and " render " is trimmed, so the second subtitle line
        // reads "write_copy, render" with no empty item between commas.
        McpTileModel::Row row = mcpMarketplaceTile(
            module(u"site-copy"_s, u"Тексты"_s, u"http://h/mcp"_s, {u"write_copy"_s, u"  "_s, u" render "_s}), true);
        QCOMPARE(row.title, u"Тексты"_s);
        QCOMPARE(row.subtitle, u"Описание\nwrite_copy, render"_s);
        QCOMPARE(row.label, u"HTTP"_s);
        QCOMPARE(row.tone, u"success"_s);
        QVERIFY(row.usable);
        QVERIFY(row.on);

        // No tools: the description alone. No name: the id. No URL: marked.
        row = mcpMarketplaceTile(module(u"site-html"_s, u" "_s, u"  "_s, {}), false);
        QCOMPARE(row.title, u"site-html"_s);
        QCOMPARE(row.subtitle, u"Описание"_s);
        QVERIFY(!row.usable);
        QVERIFY(!row.on);
        // A list holding only a blank tool counts as no tools, so no line break trails the
        // description.
        QCOMPARE(mcpMarketplaceTile(module(u"m"_s, u"m"_s, u"u"_s, {u" "_s}), true).subtitle, u"Описание"_s);
    }

    // The dialog works on copies: toggles, removals and edits change the
    // tiles, not the home, until save(); closing without saving leaves the
    // home as it was.
    void changesStayInTheCopiesUntilSaved()
    {
        Home h(kTwoServers);
        QVERIFY(h.started);
        McpSettings *settings = h.home->mcpSettings();
        // The tester watches the model's signals and indexes through every change below and turns
        // an inconsistency into a test failure.
        QAbstractItemModelTester servers(settings->servers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester market(settings->marketplace(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy ready(settings, &McpSettings::ready);
        settings->open();
        // The answer may come during open() or later from the event loop; both are accepted.
        QVERIFY(ready.count() == 1 || ready.wait(5000));
        QCOMPARE(settings->serverCount(), 2);
        QVERIFY(!settings->isLoadingMarketplace());
        const QList<McpServerConfig> before = h.home->mcpServers()->list();

        settings->toggle(u"fs"_s, false);
        settings->toggle(u"gh"_s, true);
        QCOMPARE(tile(settings->servers(), 0).on, false);
        QCOMPARE(tile(settings->servers(), 1).on, true);
        settings->remove(u"fs"_s);
        QCOMPARE(settings->serverCount(), 1);
        // Two toggles and a removal have changed the copies by now, while the home's list still
        // equals the snapshot taken before them.
        QCOMPARE(h.home->mcpServers()->list(), before);

        // Opening again starts over from the home's data.
        ready.clear();
        // The spy was cleared first, so the check below cannot be satisfied by the signal of the
        // first opening.
        settings->open();
        QVERIFY(ready.count() == 1 || ready.wait(5000));
        QCOMPARE(settings->draftServers(), before);
        QCOMPARE(tile(settings->servers(), 0).on, true);
    }

    // Editing keeps the id and the place; a new server goes to the end;
    // closing the editor adds nothing.
    void editReplacesInPlaceAndAppendsNew()
    {
        Home h(kTwoServers);
        QVERIFY(h.started);
        McpSettings *settings = h.home->mcpSettings();
        QAbstractItemModelTester servers(settings->servers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Fills the copies directly, without open() and its wait; the arguments are servers,
        // marketplace entries and enabled marketplace ids.
        settings->reset(h.home->mcpServers()->list(), {}, {});

        settings->edit(u"fs"_s);
        // A QPointer turns null when its object is deleted, which lets the test see the end of the
        // editor without touching freed memory.
        QPointer<McpServerEditor> editor = settings->editor();
        QVERIFY(editor);
        QCOMPARE(editor->serverId(), u"fs"_s);
        QCOMPARE(editor->args(), u"-y\n@modelcontextprotocol/server-filesystem"_s);
        editor->setName(u"files"_s);
        QSignalSpy edited(settings, &McpSettings::edited);
        QVERIFY(editor->save());
        QCOMPARE(edited.count(), 1);
        QVERIFY(!settings->editor());
        // The settings let go of the editor at once, but its deletion may come later, since save()
        // is still running on that object when it reports success. QTRY_VERIFY runs the event loop
        // until then.
        QTRY_VERIFY(!editor);
        QCOMPARE(settings->serverCount(), 2);
        QCOMPARE(settings->draftServers().at(0).id, u"fs"_s);
        QCOMPARE(settings->draftServers().at(0).name, u"files"_s);
        QCOMPARE(tile(settings->servers(), 0).title, u"files"_s);

        // An HTTP server's token variable goes on save.
        settings->edit(u"gh"_s);
        // Nothing was edited, so saving alone is enough to clear the variable name.
        QVERIFY(settings->editor()->save());
        QCOMPARE(settings->draftServers().at(1).bearerTokenEnvVar, QString());

        // "Отмена" in the editor: nothing changes.
        settings->edit();
        settings->editor()->setName(u"never"_s);
        settings->closeEditor();
        QCOMPARE(settings->serverCount(), 2);

        settings->edit(QString());
        McpServerEditor *added = settings->editor();
        // A new server has its id from the moment the editor opens, before anything is saved.
        QVERIFY(!added->serverId().isEmpty());
        QVERIFY(added->isEnabled());
        QCOMPARE(added->transport(), u"stdio"_s);
        added->setName(u"echo"_s);
        added->setCommand(u"node"_s);
        added->setArgs(u"server.js"_s);
        QVERIFY(added->save());
        QCOMPARE(settings->serverCount(), 3);
        QCOMPARE(settings->draftServers().last().name, u"echo"_s);
        QCOMPARE(tile(settings->servers(), 2).subtitle, u"node server.js"_s);
    }

    void marketplaceToggleOffAndOnLeavesTheSet()
    {
        Home h(kTwoServers);
        QVERIFY(h.started);
        McpSettings *settings = h.home->mcpSettings();
        // The enabled ids come from the state file, so "site-copy" starts switched on and
        // "site-html" off.
        settings->reset({},
                        {module(u"site-copy"_s, u"Тексты"_s, u"http://h/mcp"_s, {}),
                         module(u"site-html"_s, u"Вёрстка"_s, u"http://h2/mcp"_s, {})},
                        h.home->mcpServers()->enabledMarketplaceIds());
        QCOMPARE(tile(settings->marketplace(), 0).on, true);
        QCOMPARE(tile(settings->marketplace(), 1).on, false);
        settings->toggleMarketplace(u"site-copy"_s, false);
        QCOMPARE(tile(settings->marketplace(), 0).on, false);
        settings->toggleMarketplace(u"site-copy"_s, true);
        // Compared before the second module is switched on: removing and adding the same id must
        // leave exactly one entry.
        QCOMPARE(settings->draftEnabledMarketplaceServerIds(), QSet<QString>{u"site-copy"_s});
        settings->toggleMarketplace(u"site-html"_s, true);
        QCOMPARE(tile(settings->marketplace(), 1).on, true);
    }

    // "Сохранить": the home takes the copies and writes the state file; the
    // token goes into the credential storage, never into the file.
    void saveStoresTheResultAndKeepsTheTokenOutOfTheFile()
    {
        Home h(kTwoServers);
        QVERIFY(h.started);
        McpSettings *settings = h.home->mcpSettings();
        settings->reset(h.home->mcpServers()->list(), {}, h.home->mcpServers()->enabledMarketplaceIds());
        settings->edit(u"gh"_s);
        settings->editor()->setBearerToken(u"ghp_very_secret_value"_s);
        QVERIFY(settings->editor()->save());
        // The marketplace list is empty here, so toggling works on the ids alone and needs no
        // tile: the set goes from "site-copy" through empty to "site-html".
        settings->toggleMarketplace(u"site-copy"_s, false);
        settings->toggleMarketplace(u"site-html"_s, true);

        QSignalSpy saved(settings, &McpSettings::saved);
        settings->save();
        // The file and the storage are examined only after this signal, as saving may finish after
        // save() has returned.
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(h.home->mcpServers()->list().size(), 2);
        QCOMPARE(h.home->mcpServers()->list().at(1).bearerToken, u"ghp_very_secret_value"_s);
        QCOMPARE(h.home->mcpServers()->enabledMarketplaceIds(), QSet<QString>{u"site-html"_s});

        const QByteArray file = orvane::testing::readAll(h.stateFile());
        QVERIFY(!file.contains("ghp_very_secret_value"));
        const QJsonObject state = QJsonDocument::fromJson(file).object();
        const QJsonArray servers = state.value(u"mcp_servers"_s).toArray();
        QCOMPARE(servers.size(), 2);
        // An absent key would also read as an empty string, so this accepts either form; what
        // matters is that the old variable name is gone.
        QCOMPARE(servers.at(1).toObject().value(u"bearer_token_env_var"_s).toString(), QString());
        // The starting file had this key with an empty value; after saving, the key itself must be
        // missing.
        QVERIFY(!servers.at(1).toObject().contains(u"bearer_token"_s));
        QCOMPARE(state.value(u"enabled_marketplace_mcp_server_ids"_s).toArray(), QJsonArray{u"site-html"_s});
        bool stored = false;
        // The search goes over the stored values, so the test does not depend on the names under
        // which they are kept.
        for (const QString &value : h.secrets()->entries()) {
            stored = stored || value == u"ghp_very_secret_value"_s;
        }
        QVERIFY(stored);
        // The log is a second place where the token could end up in plain text, so it is searched
        // as well.
        QVERIFY(!orvane::testing::readAll(Logger::path()).contains("ghp_very_secret_value"));

        // A removed server's token leaves the storage at the next save.
        settings->reset(h.home->mcpServers()->list(), {}, h.home->mcpServers()->enabledMarketplaceIds());
        settings->remove(u"gh"_s);
        // Clearing the spy makes the wait below stand for the second save; the count left from the
        // first would end it at once.
        saved.clear();
        settings->save();
        QTRY_COMPARE(saved.count(), 1);
        for (const QString &value : h.secrets()->entries()) {
            QVERIFY(value != u"ghp_very_secret_value"_s);
        }
    }
};

// No widgets or windows are needed, so a core application is enough; its event loop serves the
// waits above. The moc file is included because the class with Q_OBJECT is defined in this source
// file.
QTEST_GUILESS_MAIN(TestMcpSettings)
#include "test_mcp_settings.moc"
