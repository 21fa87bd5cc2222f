/*
 * Checks how the desktop state goes to and from state.json while its secrets go to a separate
 * secret store. Most tests build an AppSnapshot, pass it through LocalStore::save and load in a
 * temporary directory of their own, then look at the bytes on disk and at the entries of a
 * MemorySecretStore. The test class keeps a bare pointer to the secret store owned by the
 * LocalStore it opened last, and reopen() copies the entries into a new one to play a restart
 * within one process. The executable has a second mode, --save-forever, in which it is the child
 * that the kill test starts and kills.
 */
#include "core/app_snapshot.h"
#include "core/data_dir.h"
#include "core/local_store.h"
#include "core/logger.h"
#include "core/secret_store.h"

#include "../support/file_helpers.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace orvane;
using orvane::testing::readAll;
using orvane::testing::writeAll;

namespace {

// The parse result is dereferenced unchecked, so pass only literals that Timestamp::parse accepts.
// The callers use times with and without a trailing Z, and with three or six decimals.
Timestamp at(const char *iso)
{
    return *Timestamp::parse(QString::fromLatin1(iso));
}

// A snapshot as a signed-in user of some weeks would have it.
AppSnapshot realisticSnapshot()
{
    // The saved form of this snapshot is compared byte for byte with the golden file, so a changed
    // project, message or task here means rewriting that file too. Other tests rely on single
    // values: the two tokens, mcp-secret-1 at server index 1, and the number of projects.
    AppSnapshot s;
    s.token = QStringLiteral("access-token-1");
    s.refreshToken = QStringLiteral("refresh-token-1");
    s.email = QStringLiteral("анна@example.ru");
    // bigSnapshot() appends to these two projects, and the kill test's lower bound of 202 is 200
    // plus these two.
    s.projects = {
        LocalProject{QStringLiteral("1714557600000000-1a2b3c"), QStringLiteral("Бэкенд магазина"),
                     QStringLiteral("/home/anna/code/shop"), QStringLiteral("srv-p1"), at("2024-05-01T10:00:00.000Z")},
        LocalProject{QStringLiteral("1714557600000001-ff"), QStringLiteral("Local project"),
                     QStringLiteral("/home/anna/code/notes"), QStringLiteral("srv-p2"),
                     at("2024-05-02T08:30:15.123456")},
    };
    // Messages are keyed by the local project id, while the tasks further down are keyed by the
    // server's id, srv-p1. The quotes and the line break in the text make the golden file cover
    // JSON escaping.
    s.messagesByProject.insert(
        QStringLiteral("1714557600000000-1a2b3c"),
        {ChatMessage{QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("Добавь \"корзину\"\nи тесты"),
                     at("2024-05-01T10:05:00.000")}});
    // A key with an empty list is a case of its own: the golden file fixes how a project without
    // messages is written.
    s.messagesByProject.insert(QStringLiteral("empty"), {});
    s.tasksByProject.insert(
        QStringLiteral("srv-p1"),
        {ServerTask{QStringLiteral("t1"), QStringLiteral("srv-p1"), QStringLiteral("Оплата картой"),
                    QStringLiteral("Подключить эквайринг"), QStringLiteral("development"), QStringLiteral("staged"),
                    at("2024-05-01T10:10:00.000Z"), at("2024-05-03T12:00:00.500Z")},
         ServerTask{QStringLiteral("t2"), QStringLiteral("srv-p1"), QStringLiteral("Чат"), QString(),
                    QStringLiteral("discussion"), QStringLiteral("chat"), at("2024-05-02T09:00:00.000Z"),
                    at("2024-05-02T09:00:00.000Z")}});
    // This server leaves transport, enabled and the token fields at their defaults, so the golden
    // file fixes how defaults are written; the next one sets them explicitly.
    McpServerConfig files;
    files.id = QStringLiteral("mcp-files");
    files.name = QStringLiteral("Файлы");
    files.command = QStringLiteral("npx");
    files.args = {QStringLiteral("-y"), QStringLiteral("@scope/files")};
    files.env = {{QStringLiteral("ROOT"), QStringLiteral("/home/anna")}};
    McpServerConfig http;
    http.id = QStringLiteral("mcp-http");
    http.name = QStringLiteral("Docs");
    http.transport = QStringLiteral("http");
    http.enabled = false;
    http.url = QStringLiteral("https://mcp.example.com/docs");
    http.bearerTokenEnvVar = QStringLiteral("DOCS_TOKEN");
    // The one bearer token in this snapshot. Tests expect it in the secret store under this
    // server's id and not in state.json.
    http.bearerToken = QStringLiteral("mcp-secret-1");
    s.mcpServers = {files, http};
    // Given out of sorted order and with one capital letter, so the golden comparison also pins
    // the order in which the ids are written.
    s.enabledMarketplaceMcpServerIds = {QStringLiteral("b-module"), QStringLiteral("a-module"), QStringLiteral("Zeta")};
    s.localSchedules = {LocalTaskSchedule{QStringLiteral("sch1"), QStringLiteral("srv-p1"), QStringLiteral("t1"),
                                          QStringLiteral("Ночная сборка"), QStringLiteral("Собери и проверь"),
                                          QStringLiteral("once"), at("2024-05-04T03:00:00.000"), true, std::nullopt}};
    s.darkMode = true;
    s.desktopAgentId = QStringLiteral("agent-7");
    // The agent has an id but no name, so the golden file covers one optional field with a value
    // beside one without.
    s.desktopAgentName = std::nullopt;
    return s;
}

// "key:text" for every record of every key, comma-separated.
template<typename Record, typename Text>
QString mapSummary(const QMap<QString, QList<Record>> &map, Text text)
{
    // QMap iterates in key order and each list keeps its own order, so the text is the same on
    // every run. A key with an empty list leaves no trace: {p1: [x], p2: []} gives "p1:x".
    QStringList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        for (const Record &record : it.value()) {
            entries << it.key() + QLatin1Char(':') + text(record);
        }
    }
    return entries.join(QLatin1Char(','));
}

// Points APPDATA elsewhere for one test and puts the old value back after it.
class AppDataOverride
{
public:
    AppDataOverride()
        : m_old(qgetenv("APPDATA"))
    {
    }
    ~AppDataOverride()
    {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. Testing isNull() keeps the two apart, so a variable that was unset is removed
        // again and does not come back as an empty one.
        if (m_old.isNull()) {
            qunsetenv("APPDATA");
        } else {
            qputenv("APPDATA", m_old);
        }
    }
    void set(const QByteArray &value) const { qputenv("APPDATA", value); }

private:
    QByteArray m_old;
};

// The log of a temporary data directory for one test; the log closes again after it.
class LogIn
{
public:
    explicit LogIn(const QTemporaryDir &dir)
    {
        // The variable has to change before the reset, so that the logger finds the temporary
        // directory when it is next used.
        m_appData.set(dir.path().toUtf8());
        Logger::resetForTests();
    }
    // The destructor body runs before m_appData is destroyed, so the log closes while APPDATA
    // still names the temporary directory. Declare a LogIn after its QTemporaryDir: locals are
    // destroyed in reverse order, and the log is then closed before the directory is deleted.
    ~LogIn() { Logger::resetForTests(); }

private:
    AppDataOverride m_appData;
};

// QCoro::waitFor does not hand exceptions on, so the error is caught inside.
std::optional<QString> saveError(LocalStore &store, AppSnapshot snapshot)
{
    // The snapshot is a parameter and so is moved into the coroutine's frame, but the captured
    // store reference lives in the lambda object. That object has to outlive the coroutine, which
    // holds because waitFor() runs it to the end before this function returns.
    auto attempt = [&store](AppSnapshot s) -> QCoro::Task<std::optional<QString>> {
        try {
            co_await store.save(std::move(s));
        } catch (const LocalStoreError &e) {
            // The message is copied into a QString while the exception still exists. Only
            // LocalStoreError is turned into a result; std::nullopt means that the save succeeded.
            co_return QString::fromUtf8(e.what());
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(attempt(std::move(snapshot)));
}

// Makes snapshots whose size jumps from round to round, so that successive files grow as well as
// shrink.
AppSnapshot bigSnapshot(int round)
{
    AppSnapshot s = realisticSnapshot();
    // For the rounds of a test run this lies between 200 and 1099: round 0 gives 200, round 1
    // gives 237, and round 25 gives 200 + 925 % 900 = 225.
    const int count = 200 + (round * 37) % 900;
    for (int i = 0; i < count; ++i) {
        s.projects.append(LocalProject{QStringLiteral("p%1").arg(i), QStringLiteral("Проект номер %1").arg(i),
                                       QStringLiteral("/home/anna/code/p%1").arg(i), QStringLiteral("srv-%1").arg(i),
                                       at("2024-05-01T10:00:00.000Z")});
    }
    return s;
}

// Child mode of the kill test: save ever-changing snapshots until killed,
// telling the parent after each completed save.
int saveForever(const QString &dir)
{
    // Each child starts with an empty secret store in memory, so the state file is the one thing
    // that carries over from one child to the next.
    auto store = LocalStore::openIn(dir, std::make_unique<MemorySecretStore>());
    if (!store) {
        return 2;
    }
    for (int round = 0;; ++round) {
        // Waiting for the save before printing makes each "saved" line stand for a completed save,
        // and the parent can rely on state.json existing once it has read one.
        QCoro::waitFor(store->save(bigSnapshot(round)));
        std::fputs("saved\n", stdout);
        // Output to a pipe is collected in a buffer, so without the flush the parent would wait
        // for lines that the child has already printed.
        std::fflush(stdout);
    }
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot of the same name. Tests share the m_secrets pointer, which each openStore() call
// replaces; their directories are their own.
class TestLocalStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Not owned: it points into the LocalStore that openStore() returned last. It dangles once
    // that store is destroyed, so use it only while the store lives.
    MemorySecretStore *m_secrets = nullptr;

    std::unique_ptr<LocalStore> openStore(const QString &dir, std::unique_ptr<MemorySecretStore> secrets = {})
    {
        if (!secrets) {
            secrets = std::make_unique<MemorySecretStore>();
        }
        // The pointer is taken before the move, because afterwards the unique_ptr is empty and the
        // store owns the object.
        m_secrets = secrets.get();
        return LocalStore::openIn(dir, std::move(secrets));
    }

    // Reopens the same storage in a new store object, as a later run would.
    std::unique_ptr<LocalStore> reopen(std::unique_ptr<LocalStore> store)
    {
        // The copy has to be made before store.reset(), which destroys the old secret store along
        // with its owner. Only the entries are carried over: refusals, delays and unavailability
        // set on the old object are gone, and a test that needs them after the restart sets them
        // again.
        auto secrets = std::make_unique<MemorySecretStore>();
        for (auto it = m_secrets->entries().cbegin(); it != m_secrets->entries().cend(); ++it) {
            secrets->setValue(it.key(), it.value());
        }
        // The directory is read from the store while it still exists. Destroying the store before
        // opening the next one means that the two are never open on the same directory together.
        const QString dir = QFileInfo(store->path()).absolutePath();
        store.reset();
        return openStore(dir, std::move(secrets));
    }

private Q_SLOTS:
    // When this fails Qt Test skips the other tests, so a machine without usable temporary storage
    // shows one clear failure.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void dataDirectoryRule_data()
    {
        QTest::addColumn<QString>("appData");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("expected");

        // The separator is an argument of the rule and not taken from the platform, so the Windows
        // rows can run on any system.
        const QChar slash('/');
        const QChar backslash('\\');
        // A null, an empty and a blank APPDATA all count as not set. The directory is then
        // .orvane_desktop below the current directory, where a set value gives "Orvane Desktop"
        // below APPDATA.
        QTest::newRow("unset") << QString() << "/home/u/code" << slash << "/home/u/code/.orvane_desktop";
        QTest::newRow("empty") << ""
                               << "/w" << slash << "/w/.orvane_desktop";
        QTest::newRow("blanks only") << "  \t "
                                     << "/w" << slash << "/w/.orvane_desktop";
        QTest::newRow("set") << "/data"
                             << "/w" << slash << "/data/Orvane Desktop";
        // Blanks matter only for deciding whether the value is empty. A value with other text is
        // used as it stands, so " /data " keeps both of its spaces in the result.
        QTest::newRow("set, kept untrimmed") << " /data "
                                             << "/w" << slash << " /data /Orvane Desktop";
        QTest::newRow("windows") << "C:\\Users\\Анна\\AppData\\Roaming"
                                 << "C:\\w" << backslash << "C:\\Users\\Анна\\AppData\\Roaming\\Orvane Desktop";
        QTest::newRow("windows, no appdata") << QString() << "C:\\w" << backslash << "C:\\w\\.orvane_desktop";
        // A separator at the end of the value is not doubled: "/data/" gives the same directory as
        // "/data".
        QTest::newRow("trailing separator") << "/data/"
                                            << "/w" << slash << "/data/Orvane Desktop";
    }

    void dataDirectoryRule()
    {
        QFETCH(QString, appData);
        QFETCH(QString, cwd);
        QFETCH(QChar, separator);
        QFETCH(QString, expected);
        QCOMPARE(dataDirectoryFor(appData, cwd, separator), expected);
    }

    void realDataDirectoryIsCreated()
    {
        // Created before anything else, so the old value returns even when a failed check leaves
        // the function early.
        const AppDataOverride appData;
        const QString oldCwd = QDir::currentPath();
        QTemporaryDir work;
        // The fallback directory lies below the current directory, so the test moves into a
        // temporary one to keep the source or build tree untouched.
        QVERIFY(QDir::setCurrent(work.path()));

        appData.set("   ");
        std::optional<QString> dir = ensureDataDirectory();
        QVERIFY(dir);
        // Canonical paths are compared because a temporary directory may be reached through a
        // symbolic link, and the same directory could then have two spellings.
        QCOMPARE(QDir(*dir).canonicalPath(), QDir(work.filePath(QStringLiteral(".orvane_desktop"))).canonicalPath());

        // The folder "deep" does not exist yet, so the missing parents have to be created too, and
        // the blank in the name has to survive.
        appData.set(work.filePath(QStringLiteral("deep/app data")).toUtf8());
        dir = ensureDataDirectory();
        QVERIFY(dir);
        QVERIFY(QFileInfo(work.filePath(QStringLiteral("deep/app data/Orvane Desktop"))).isDir());
        auto store = LocalStore::open(std::make_unique<MemorySecretStore>());
        QVERIFY(store);
        // Ties open() to the same directory rule: the file has to lie in the directory that
        // ensureDataDirectory() has just returned.
        QCOMPARE(store->path(), QDir(*dir).filePath(QStringLiteral("state.json")));

        // A file where the directory should be: opening fails.
        writeAll(work.filePath(QStringLiteral("blocker")), "x");
        appData.set(work.filePath(QStringLiteral("blocker")).toUtf8());
        QVERIFY(!ensureDataDirectory());
        QVERIFY(!LocalStore::open(std::make_unique<MemorySecretStore>()));

        // Leaves the temporary directory before it goes out of scope and is deleted.
        QDir::setCurrent(oldCwd);
    }

    // The rows fix which damage costs how much. Broken JSON, or a wrong type in fields such as
    // email, projects or dark_mode, discards the whole state, while a wrong shape in the server
    // list, the maps or the queued messages costs just that part.
    void load_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<bool>("readable");      // false: the empty snapshot
        QTest::addColumn<QString>("summary");

        QTest::newRow("no file") << QByteArray() << false << "";
        // An empty but non-null array, so load() writes a file of zero bytes; the null array in
        // the row before means that no file is written.
        QTest::newRow("empty file") << QByteArray("") << false << "";
        QTest::newRow("not json") << QByteArray("{\"email\": ") << false << "";
        QTest::newRow("list") << QByteArray("[{\"email\": \"a@b\"}]") << false << "";
        QTest::newRow("string") << QByteArray("\"x\"") << false << "";
        // The bytes ff and fe cannot occur in UTF-8. The text is refused as a whole and not read
        // with replacement characters.
        QTest::newRow("invalid utf-8") << QByteArray("{\"email\": \"a\xff\xfe@b\"}") << false << "";
        QTest::newRow("projects object") << QByteArray(R"({"email": "a@b", "projects": {}})") << false << "";
        QTest::newRow("projects text") << QByteArray(R"({"email": "a@b", "projects": "x"})") << false << "";
        // An object with a member of the wrong type discards the whole state, unlike a list
        // element that is no object at all, which a later row shows being skipped.
        QTest::newRow("record with wrong type")
            << QByteArray(R"({"email": "a@b", "projects": [{"title": 5}]})") << false << "";
        QTest::newRow("task with wrong type")
            << QByteArray(R"({"email": "a@b", "tasks_by_project": {"p": [{"status": true}]}})") << false << "";
        QTest::newRow("email a number") << QByteArray(R"({"email": 5})") << false << "";
        QTest::newRow("dark_mode a text") << QByteArray(R"({"dark_mode": "yes"})") << false << "";

        QTest::newRow("empty object") << QByteArray("{}") << true << "email=- projects=0 mcp=0 dark=0";
        // A wrong shape here empties just the server list: email and dark_mode are still read.
        QTest::newRow("mcp_servers object keeps the rest")
            << QByteArray(R"({"email": "a@b", "mcp_servers": {}, "dark_mode": true})") << true
            << "email=a@b projects=0 mcp=0 dark=1";
        QTest::newRow("nulls count as missing")
            << QByteArray(R"({"email": null, "projects": null, "dark_mode": null, "api_base_url": null})") << true
            << "email=- projects=0 mcp=0 dark=0";
        QTest::newRow("projects: non-objects skipped")
            << QByteArray(R"({"projects": [{"title": "A"}, 5, "x", null, {"title": "B"}]})") << true
            << "email=- projects=2 mcp=0 dark=0 titles=A,B";
        // The 5 is no object and is skipped, and "y" is no list, so p2 contributes no record. What
        // remains is "p1:x".
        QTest::newRow("tasks_by_project example")
            << QByteArray(R"({"tasks_by_project": {"p1": [{"title": "x"}, 5], "p2": "y"}})") << true
            << "email=- projects=0 mcp=0 dark=0 tasks=p1:x";
        // The unknown member "done" is ignored and the missing title reads as empty text, hence
        // "p1:" with nothing after the colon.
        QTest::newRow("tasks of an earlier version")
            << QByteArray(R"({"tasks_by_project": {"p1": [{"id": "a", "done": true}]}})") << true
            << "email=- projects=0 mcp=0 dark=0 tasks=p1:";
        QTest::newRow("maps of other type")
            << QByteArray(R"({"tasks_by_project": [], "messages_by_project": 3, "local_schedules": {}})") << true
            << "email=- projects=0 mcp=0 dark=0";
        QTest::newRow("messages") << QByteArray(
            R"({"messages_by_project": {"lp": [{"content": "привет"}, []], "x": {}}})")
                                  << true << "email=- projects=0 mcp=0 dark=0 messages=lp:привет";
        // Values that are not text are turned into text, so 3, true and null become "3", "true"
        // and "null". The second "b" falls together with the first, and the sorted result is
        // 3,a,b,null,true.
        QTest::newRow("enabled ids, text forms")
            << QByteArray(R"({"enabled_marketplace_mcp_server_ids": ["b", 3, true, null, "a", "b"]})") << true
            << "email=- projects=0 mcp=0 dark=0 enabled=3,a,b,null,true";
        QTest::newRow("enabled ids not a list") << QByteArray(R"({"enabled_marketplace_mcp_server_ids": "a"})") << true
                                                << "email=- projects=0 mcp=0 dark=0";
        QTest::newRow("queued messages, in order, trimmed") << QByteArray(
            R"({"email": "a@b", "queued_messages": {"t1": [{"id": "1", "text": " Сначала "}, {"id": "2", "text": "потом"}]}})")
                                                            << true
                                                            << "email=a@b projects=0 mcp=0 dark=0 "
                                                               "queued=t1:Сначала,t1:потом";
        // Our own key: a wrong shape never costs the rest of the state.
        QTest::newRow("queued messages not an object keep the rest")
            << QByteArray(
                   R"({"email": "a@b", "dark_mode": true, "projects": [{"title": "A"}], "queued_messages": "x"})")
            << true << "email=a@b projects=1 mcp=0 dark=1 titles=A";
        // Of the seven entries for t1 six are dropped: one that is no object, one with a number as
        // text, one without text, one with blank text, one without an id and one with a number as
        // id. The other tasks hold no usable entry, so "ок" alone remains.
        QTest::newRow("queued messages of wrong shapes skipped") << QByteArray(
            R"({"queued_messages": {"t1": [5, {"id": "a", "text": 3}, {"id": "b"}, {"id": "c", "text": "  "},)"
            R"( {"text": "без id"}, {"id": 7, "text": "id числом"}, {"id": "d", "text": "ок"}], "t2": {}, "t3": [], "t4": null}})")
                                                                 << true
                                                                 << "email=- projects=0 mcp=0 dark=0 queued=t1:ок";
        QTest::newRow("with BOM-less unicode")
            << QByteArray(R"({"email": "анна@пример.рф", "mcp_servers": [{"name": "Файлы"}, 1]})") << true
            << "email=анна@пример.рф projects=0 mcp=1 dark=0";
    }

    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        QFETCH(QString, summary);

        QTemporaryDir dir;
        auto store = openStore(dir.path());
        QVERIFY(store);
        // The store is opened first because it supplies the path. A null content writes nothing,
        // which tests the very first start.
        if (!content.isNull()) {
            writeAll(store->path(), content);
        }
        const AppSnapshot s = QCoro::waitFor(store->load());
        // Unreadable content shows up as the empty snapshot and not as an exception, so the test
        // checks defaults here and leaves the summary unused.
        if (!readable) {
            QVERIFY(!s.email);
            QVERIFY(s.projects.isEmpty());
            QCOMPARE(s.apiBaseUrl, AppSnapshot::defaultApiBaseUrl());
            QCOMPARE(s.darkMode, false);
            return;
        }
        // These four parts are in every summary, while those below are added only when there is
        // something to show. A row without "tasks=" therefore also claims that no tasks were read.
        QStringList parts{QStringLiteral("email=") + s.email.value_or(QStringLiteral("-")),
                          QStringLiteral("projects=%1").arg(s.projects.size()),
                          QStringLiteral("mcp=%1").arg(s.mcpServers.size()),
                          QStringLiteral("dark=%1").arg(int(s.darkMode))};
        if (!s.projects.isEmpty()) {
            QStringList titles;
            for (const LocalProject &p : s.projects) {
                titles << p.title;
            }
            parts << QStringLiteral("titles=") + titles.join(QLatin1Char(','));
        }
        if (!s.tasksByProject.isEmpty()) {
            parts << QStringLiteral("tasks=")
                    + mapSummary(s.tasksByProject, [](const ServerTask &t) { return t.title; });
        }
        if (!s.messagesByProject.isEmpty()) {
            parts << QStringLiteral("messages=")
                    + mapSummary(s.messagesByProject, [](const ChatMessage &m) { return m.content; });
        }
        if (!s.enabledMarketplaceMcpServerIds.isEmpty()) {
            // Sorted so that the comparison does not depend on the order in which the container
            // gives its ids.
            QStringList ids(s.enabledMarketplaceMcpServerIds.cbegin(), s.enabledMarketplaceMcpServerIds.cend());
            ids.sort();
            parts << QStringLiteral("enabled=") + ids.join(QLatin1Char(','));
        }
        if (!s.queuedMessages.isEmpty()) {
            parts << QStringLiteral("queued=")
                    + mapSummary(s.queuedMessages, [](const QueuedMessage &m) { return m.text; });
        }
        QCOMPARE(parts.join(QLatin1Char(' ')), summary);
    }

    // Cached tasks of the usual shape are read straight from the fast
    // reader's tree; every shape must come out as the general reader reads it.
    void cachedTasksReadAsTheGeneralReader_data()
    {
        QTest::addColumn<QByteArray>("tasks"); // the value of "tasks_by_project"
        // Shared by most rows so that their records have the two usual times, and each row differs
        // in just one other point.
        const QByteArray times = R"("created_at": "2026-01-02T03:04:05Z", "updated_at": "2026-01-03T03:04:05Z")";
        QTest::newRow("full") << (R"({"p": [{"id": "t", "project_id": "p", "title": "Задача é
",
            "description": "d", "status": "done", "task_mode": "agent", )"
                                  + times + "}]}");
        QTest::newRow("defaults") << (R"({"p": [{"id": "t", )" + times + "}]}");
        QTest::newRow("unknown member") << (R"({"p": [{"id": "t", "extra": 1, )" + times + "}]}");
        QTest::newRow("null member") << (R"({"p": [{"id": "t", "description": null, )" + times + "}]}");
        QTest::newRow("wrong type") << (R"({"p": [{"id": 5, )" + times + "}]}");
        // JSON text may name a member twice. The row does not say which value wins, only that both
        // readers have to choose the same one.
        QTest::newRow("repeated member") << (R"({"p": [{"title": "a", "title": "b", )" + times + "}]}");
        // The second "p" is not a list, so the readers also have to agree on what becomes of the
        // records already seen under the first.
        QTest::newRow("repeated project, last not a list")
            << (R"({"p": [{"id": "t", )" + times + R"(}], "p": "x", "q": []})");
        // This record has an unknown member and no updated_at, so it departs from the usual shape
        // in two ways.
        QTest::newRow("earlier version") << QByteArray(
            R"({"p": [{"id": "t", "done": true, "created_at": "2026-01-02T03:04:05Z"}]})");
        QTest::newRow("time a number") << QByteArray(R"({"p": [{"id": "t", "created_at": 5, "updated_at": "x"}]})");
        QTest::newRow("not an object") << QByteArray(R"([1])");
        QTest::newRow("null") << QByteArray("null");
    }

    void cachedTasksReadAsTheGeneralReader()
    {
        QFETCH(QByteArray, tasks);
        const QByteArray text = R"({"email": "a@b", "tasks_by_project": )" + tasks + "}";
        std::optional<AppSnapshot> general;
        // A refusal by the general reader is an expected outcome for some rows. It leaves the
        // optional empty, and the fast path then has to refuse the text as well.
        try {
            general = AppSnapshot::fromJson(Json::parse(text.toStdString()));
        } catch (const std::exception &) {
        }
        const std::optional<AppSnapshot> fast = AppSnapshot::tryParse(text);
        // QCOMPARE leaves the function on a mismatch, so once it has passed, a value in fast means
        // there is one in general too and both can be dereferenced.
        QCOMPARE(fast.has_value(), general.has_value());
        if (fast) {
            // The snapshots are compared through their JSON text, which covers each field that
            // toJson() writes without listing them here.
            QCOMPARE(QString::fromStdString(fast->toJson().dump()), QString::fromStdString(general->toJson().dump()));
        }
    }

    // The exact file form is fixed by tests/data/state/golden_state.json.
    void savesTheGoldenFile()
    {
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        QCoro::waitFor(store->save(realisticSnapshot()));

        const QString goldenPath = QStringLiteral(ORVANE_TEST_DATA_DIR "/state/golden_state.json");
        const QByteArray written = readAll(store->path());
        // After a deliberate change of the file form: ORVANE_UPDATE_GOLDEN=1
        // rewrites the golden file and skips the comparison, which would
        // only compare the file with itself.
        if (qEnvironmentVariableIsSet("ORVANE_UPDATE_GOLDEN")) {
            QVERIFY(QDir().mkpath(QFileInfo(goldenPath).absolutePath()));
            writeAll(goldenPath, written);
            QSKIP("golden file rewritten; run again without ORVANE_UPDATE_GOLDEN to compare");
        }
        const QByteArray golden = readAll(goldenPath);
        QVERIFY(!golden.isEmpty());
        QCOMPARE(written, golden);

        // Reading it back and saving again changes nothing, secrets included.
        store = reopen(std::move(store));
        const AppSnapshot loaded = QCoro::waitFor(store->load());
        QCOMPARE(loaded.token, std::optional<QString>(QStringLiteral("access-token-1")));
        QCOMPARE(loaded.mcpServers.value(1).bearerToken, QStringLiteral("mcp-secret-1"));
        QCoro::waitFor(store->save(loaded));
        // The second save starts from what was read, so a value changed by reading, such as a time
        // or the order of ids, would show up here as a difference.
        QCOMPARE(readAll(store->path()), golden);
    }

    void emptySnapshotForm()
    {
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        // Pins the keys, their order, the indent and the missing line break at the end. Keys such
        // as queued_messages and session_not_stored are left out when there is nothing to say, so
        // a new optional key has to stay away here too.
        QCoro::waitFor(store->save(AppSnapshot::empty()));
        QCOMPARE(readAll(store->path()),
                 QByteArray("{\n"
                            "  \"api_base_url\": \"http://127.0.0.1:8080/api/v1\",\n"
                            "  \"email\": null,\n"
                            "  \"projects\": [],\n"
                            "  \"messages_by_project\": {},\n"
                            "  \"tasks_by_project\": {},\n"
                            "  \"mcp_servers\": [],\n"
                            "  \"local_schedules\": [],\n"
                            "  \"dark_mode\": false,\n"
                            "  \"desktop_agent_id\": null,\n"
                            "  \"desktop_agent_name\": null,\n"
                            "  \"enabled_marketplace_mcp_server_ids\": []\n"
                            "}"));
        // Saving without secrets leaves the storage entirely empty, with no index entry either.
        QVERIFY(m_secrets->entries().isEmpty());
    }

    // Waiting messages come back as saved; without any the file keeps its usual form.
    void queuedMessagesRoundTrip()
    {
        AppSnapshot snapshot = AppSnapshot::empty();
        snapshot.email = QStringLiteral("a@b");
        // Reading trims queued texts, so these have no blanks at their ends, or the comparison
        // below would fail. The line break inside the second text has to survive.
        snapshot.queuedMessages.insert(QStringLiteral("task-1"),
                                       {QueuedMessage{QStringLiteral("m1"), QStringLiteral("Первое")},
                                        QueuedMessage{QStringLiteral("m2"), QStringLiteral("Второе\nстрокой")}});
        snapshot.queuedMessages.insert(QStringLiteral("task-2"),
                                       {QueuedMessage{QStringLiteral("m3"), QStringLiteral("Ещё")}});
        const QByteArray bytes = snapshot.serialize();
        QVERIFY(bytes.contains("\"queued_messages\""));
        const std::optional<AppSnapshot> back = AppSnapshot::tryParse(bytes);
        QVERIFY(back);
        QCOMPARE(back->queuedMessages, snapshot.queuedMessages);
        QCOMPARE(back->email, snapshot.email);

        snapshot.queuedMessages.clear();
        QVERIFY(!snapshot.serialize().contains("queued_messages"));
    }

    void migratesSecretsOutOfAnOldFile()
    {
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        // The old form kept the secrets as plain members of state.json. The storage is still
        // empty, so loading has to take them from here.
        writeAll(store->path(), R"({
  "token": "old-access",
  "refresh_token": "old-refresh",
  "email": "a@b",
  "mcp_servers": [{"id": "s1", "name": "A", "bearer_token": "bt-1"}, {"id": "s2", "name": "B"}]
})");
        const AppSnapshot loaded = QCoro::waitFor(store->load());
        QCOMPARE(loaded.token, std::optional<QString>(QStringLiteral("old-access")));
        QCOMPARE(loaded.refreshToken, std::optional<QString>(QStringLiteral("old-refresh")));
        QCOMPARE(loaded.mcpServers.value(0).bearerToken, QStringLiteral("bt-1"));

        QCoro::waitFor(store->save(loaded));
        const QByteArray file = readAll(store->path());
        // The quote is part of the pattern: it matches the ends of the keys "token",
        // "refresh_token" and "bearer_token", but not "bearer_token_env_var", which names a
        // variable, holds no secret and is still expected in the file.
        QVERIFY(!file.contains("token\""));
        QVERIFY(!file.contains("old-access"));
        QVERIFY(!file.contains("bt-1"));
        QVERIFY(file.contains("\"bearer_token_env_var\""));
        QCOMPARE(m_secrets->value(store->tokenKey()), std::optional<QString>(QStringLiteral("old-access")));
        QCOMPARE(m_secrets->value(store->refreshTokenKey()), std::optional<QString>(QStringLiteral("old-refresh")));
        QCOMPARE(m_secrets->value(store->mcpBearerTokenKey(QStringLiteral("s1"))),
                 std::optional<QString>(QStringLiteral("bt-1")));
        // A server without a bearer token gets no entry at all, not an empty one.
        QVERIFY(!m_secrets->value(store->mcpBearerTokenKey(QStringLiteral("s2"))));

        // The next run restores the session from the storage alone.
        store = reopen(std::move(store));
        const AppSnapshot again = QCoro::waitFor(store->load());
        QCOMPARE(again.token, loaded.token);
        QCOMPARE(again.refreshToken, loaded.refreshToken);
        QCOMPARE(again.mcpServers.value(0).bearerToken, QStringLiteral("bt-1"));
        QCOMPARE(again.email, loaded.email);
    }

    void storageWinsOverTheFile()
    {
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        // Set before load(), under the key that this store uses for its own directory.
        m_secrets->setValue(store->tokenKey(), QStringLiteral("from-storage"));
        writeAll(store->path(), R"({"token": "from-file", "refresh_token": "file-refresh"})");
        const AppSnapshot loaded = QCoro::waitFor(store->load());
        QCOMPARE(loaded.token, std::optional<QString>(QStringLiteral("from-storage")));
        // The choice is made for each secret by itself: the storage has no refresh token, so the
        // one from the file still counts.
        QCOMPARE(loaded.refreshToken, std::optional<QString>(QStringLiteral("file-refresh")));
    }

    void unreadableFileRestoresNoSecret()
    {
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        // An entry left from an earlier session. With an unreadable file it must not be joined to
        // the empty snapshot, which would give a session without its email and projects.
        m_secrets->setValue(store->tokenKey(), QStringLiteral("stale"));
        writeAll(store->path(), R"({"projects": {}})");
        const AppSnapshot loaded = QCoro::waitFor(store->load());
        QVERIFY(!loaded.token);
        // The next save writes what is held now, and no session is.
        QCoro::waitFor(store->save(loaded));
        // The save deletes an entry that this store object neither wrote nor reported when
        // loading.
        QVERIFY(m_secrets->entries().isEmpty());
    }

    void removesSecretsNoLongerHeld()
    {
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        AppSnapshot s = realisticSnapshot();
        McpServerConfig third = s.mcpServers.value(1);
        // A copy of the server at index 1 with a new id. The storage key depends on the id, so the
        // two bearer tokens get separate entries.
        third.id = QStringLiteral("mcp-third");
        third.bearerToken = QStringLiteral("mcp-secret-3");
        s.mcpServers.append(third);
        QCoro::waitFor(store->save(s));
        QCOMPARE(m_secrets->entries().size(), 5); // two tokens, two bearer tokens, the index

        // Sign-out and removal of one server, seen by a later run.
        store = reopen(std::move(store));
        AppSnapshot loaded = QCoro::waitFor(store->load());
        QCOMPARE(loaded.mcpServers.value(2).bearerToken, QStringLiteral("mcp-secret-3"));
        loaded.token.reset();
        loaded.refreshToken.reset();
        // Index 1 was mcp-http, so mcp-third moves from index 2 to index 1, where the later step
        // finds it.
        loaded.mcpServers.removeAt(1);
        QCoro::waitFor(store->save(loaded));
        QVERIFY(!m_secrets->value(store->tokenKey()));
        QVERIFY(!m_secrets->value(store->refreshTokenKey()));
        // The snapshot no longer names this server, so save() has to know from earlier runs or
        // saves which entry to delete.
        QVERIFY(!m_secrets->value(store->mcpBearerTokenKey(QStringLiteral("mcp-http"))));
        QCOMPARE(m_secrets->value(store->mcpBearerTokenKey(QStringLiteral("mcp-third"))),
                 std::optional<QString>(QStringLiteral("mcp-secret-3")));

        // A server kept but its token cleared; then no server at all.
        loaded.mcpServers[1].bearerToken.clear();
        QCoro::waitFor(store->save(loaded));
        QVERIFY(!m_secrets->value(store->mcpBearerTokenKey(QStringLiteral("mcp-third"))));
        // With the last secret gone the index entry is removed as well.
        QVERIFY(m_secrets->entries().isEmpty());

        // Nothing changed: the storage is not asked again.
        const int before = m_secrets->operationCount();
        QCoro::waitFor(store->save(loaded));
        // The count covers calls to the storage, so an equal count shows that an unchanged set of
        // secrets causes neither a read nor a write.
        QCOMPARE(m_secrets->operationCount(), before);
    }

    void twoDataDirectoriesKeepTheirOwnSessions()
    {
        QTemporaryDir a;
        QTemporaryDir b;
        auto shared = std::make_unique<MemorySecretStore>();
        MemorySecretStore *storage = shared.get();
        auto storeA = LocalStore::openIn(a.path(), std::move(shared));
        AppSnapshot signedIn;
        signedIn.token = QStringLiteral("token-a");
        QCoro::waitFor(storeA->save(signedIn));

        auto copy = std::make_unique<MemorySecretStore>();
        MemorySecretStore *sharedStorage = copy.get();
        // Each LocalStore owns its secret store, so two of them cannot hold the same object.
        // Copying A's entries into B's storage plays one storage shared by two data directories.
        for (auto it = storage->entries().cbegin(); it != storage->entries().cend(); ++it) {
            copy->setValue(it.key(), it.value());
        }
        auto storeB = LocalStore::openIn(b.path(), std::move(copy));
        // B's state file, read with A's session in the same storage: B stays signed out...
        writeAll(storeB->path(), R"({"email": "b@example.ru"})");
        QVERIFY(!QCoro::waitFor(storeB->load()).token);
        // ...and B's own signed-out save leaves A's session alone.
        QCoro::waitFor(storeB->save(AppSnapshot::empty()));
        // Looked up in B's storage with A's key. Keys differ by data directory, so B finds no
        // session under its own key and has no reason to delete A's entry.
        QCOMPARE(sharedStorage->value(storeA->tokenKey()), std::optional<QString>(QStringLiteral("token-a")));
        QVERIFY(storeA->tokenKey() != storeB->tokenKey());
    }

    void unavailableStorageKeepsSecretsOutOfTheFile()
    {
        QTemporaryDir dir;
        const LogIn logging(dir);
        QVERIFY(Logger::instance());

        auto secrets = std::make_unique<MemorySecretStore>();
        // Set before the store takes the object over, so that even its first access meets an
        // unavailable storage.
        secrets->setAvailable(false);
        // A subdirectory keeps the state apart from the log, which lies below the same temporary
        // directory.
        auto store = openStore(dir.filePath(QStringLiteral("state")), std::move(secrets));
        writeAll(store->path(), R"({"token": "old-access", "email": "a@b",
                                    "mcp_servers": [{"id": "s1", "bearer_token": "bt-1"}]})");
        AppSnapshot loaded = QCoro::waitFor(store->load());
        // Secrets from the old file still serve the current run when there is no storage to move
        // them to.
        QCOMPARE(loaded.token, std::optional<QString>(QStringLiteral("old-access")));
        QCOMPARE(loaded.mcpServers.value(0).bearerToken, QStringLiteral("bt-1"));
        QVERIFY(!store->secretStorageAvailable());

        loaded.refreshToken = QStringLiteral("new-refresh");
        QCoro::waitFor(store->save(loaded));
        // Saved twice on purpose, so that the count of one further down shows the warning is not
        // repeated with each save.
        QCoro::waitFor(store->save(loaded));
        const QByteArray file = readAll(store->path());
        // Refused secrets are not written back to the file as a way out. After this save they
        // exist only in memory and end with the run.
        QVERIFY(!file.contains("old-access"));
        QVERIFY(!file.contains("new-refresh"));
        QVERIFY(!file.contains("bt-1"));
        QVERIFY(file.contains("a@b"));

        const QString log = Logger::read();
        QCOMPARE(log.count(QStringLiteral("WARN  Credential storage unavailable")), 1);
        QVERIFY(log.contains(QStringLiteral("the session will not be remembered")));
        QVERIFY(!log.contains(QStringLiteral("old-access")));
    }

    // A sign-out holds across a restart even when the storage refuses to
    // delete the session's entries; they go at the first save it accepts.
    void signOutHoldsWhenTheStorageRefusesDeletes()
    {
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        AppSnapshot session;
        session.token = QStringLiteral("access-1");
        session.refreshToken = QStringLiteral("refresh-1");
        session.email = QStringLiteral("a@b");
        QCoro::waitFor(store->save(session));
        QCOMPARE(m_secrets->value(store->tokenKey()), std::optional<QString>(QStringLiteral("access-1")));

        m_secrets->setRemovalsRefused(true);
        AppSnapshot signedOut;
        // Marks the signed-out state with a value that differs from its default, so the checks
        // after the restart can tell a loaded file from an empty snapshot.
        signedOut.darkMode = true;
        QCoro::waitFor(store->save(signedOut));
        QVERIFY(m_secrets->value(store->tokenKey()).has_value()); // still there: the delete was refused

        // The copied entries still include access-1, so this restart really has a leftover session
        // to resist. The refusal itself is not copied and is set again on the next line.
        store = reopen(std::move(store));
        m_secrets->setRemovalsRefused(true);
        AppSnapshot loaded = QCoro::waitFor(store->load());
        // The session_not_stored marker in the state file outweighs the entry in the storage;
        // without it the old session would come back.
        QVERIFY(!loaded.token);
        QVERIFY(!loaded.refreshToken);
        QVERIFY(loaded.darkMode);

        // Still refused: every restart stays signed out.
        QCoro::waitFor(store->save(loaded));
        // This time the refusal is not set again, so the storage accepts deletes from here on.
        // Loading still has to rely on the marker, because the entries are only removed by the
        // next save.
        store = reopen(std::move(store));
        loaded = QCoro::waitFor(store->load());
        QVERIFY(!loaded.token);

        // The storage deletes again: the entries and the marker go.
        QCoro::waitFor(store->save(loaded));
        QVERIFY(m_secrets->entries().isEmpty());
        // The marker may go only together with the entries. If it went earlier, the next start
        // would take up the leftover token.
        QVERIFY(!readAll(store->path()).contains("session_not_stored"));
        store = reopen(std::move(store));
        QVERIFY(!QCoro::waitFor(store->load()).token);
    }

    // A storage that answers later, and refuses: its reason reaches the log
    // intact (the answer once came out of freed memory when the wait was
    // written as a conditional expression).
    void slowRefusalKeepsItsReason()
    {
        QTemporaryDir dir;
        const LogIn logging(dir);
        QVERIFY(Logger::instance());
        auto secrets = std::make_unique<MemorySecretStore>();
        // With a delay the answer arrives after the save has suspended, so the reason has to
        // outlive the call that asked for it.
        secrets->setDelay(std::chrono::milliseconds(5));
        secrets->setAvailable(false);
        auto store = openStore(dir.filePath(QStringLiteral("state")), std::move(secrets));
        AppSnapshot session;
        session.token = QStringLiteral("access-1");
        QCoro::waitFor(store->save(session));
        QVERIFY(!store->secretStorageAvailable());
        // The opening bracket in the pattern belongs to the reason given by the storage, so a
        // warning without its text fails. The whole log is printed on failure.
        QVERIFY2(
            Logger::read().contains(QStringLiteral("WARN  Credential storage unavailable (no storage (operation ")),
            qPrintable(Logger::read()));
    }

    // One refusal does not make the rest of the run skip the storage: the
    // same secrets are not offered again, new ones (a later sign-in) are.
    void aLaterSignInIsStoredAfterARefusal()
    {
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        QCoro::waitFor(store->load());
        AppSnapshot first;
        first.token = QStringLiteral("access-1");
        m_secrets->setAvailable(false);
        QCoro::waitFor(store->save(first));
        QVERIFY(!store->secretStorageAvailable());
        // Remembers the count after the refused save. The same token saved again must not raise
        // it, or each later save would bother the storage in vain.
        const int asked = m_secrets->operationCount();
        QCoro::waitFor(store->save(first));
        QCOMPARE(m_secrets->operationCount(), asked);

        // Not remembered: a restart now would start signed out, not with an older session.
        QVERIFY(readAll(store->path()).contains("\"session_not_stored\": true"));

        m_secrets->setAvailable(true);
        AppSnapshot second;
        second.token = QStringLiteral("access-2");
        second.refreshToken = QStringLiteral("refresh-2");
        // A changed token makes the store try again, and one success turns
        // secretStorageAvailable() back to true.
        QCoro::waitFor(store->save(second));
        QVERIFY(store->secretStorageAvailable());
        store = reopen(std::move(store));
        const AppSnapshot loaded = QCoro::waitFor(store->load());
        QCOMPARE(loaded.token, std::optional<QString>(QStringLiteral("access-2")));
        QCOMPARE(loaded.refreshToken, std::optional<QString>(QStringLiteral("refresh-2")));
        // Once the session is stored the marker has to disappear, otherwise the next start would
        // ignore a valid session.
        QVERIFY(!readAll(store->path()).contains("session_not_stored"));
    }

    // A sign-out saved right after a sign-in must not leave the token behind,
    // however slowly the storage answers.
    void savesRunInTheOrderStarted()
    {
        QTemporaryDir dir;
        auto secrets = std::make_unique<MemorySecretStore>();
        // The delay makes both saves overlap. With instant answers the first would be finished
        // before the second began, and the test would prove nothing about their order.
        secrets->setDelay(std::chrono::milliseconds(5));
        auto store = openStore(dir.path(), std::move(secrets));
        AppSnapshot signedIn;
        signedIn.token = QStringLiteral("t1");
        signedIn.email = QStringLiteral("first@b");
        AppSnapshot signedOut;
        signedOut.email = QStringLiteral("second@b");

        int finished = 0;
        // Both lambdas have names and live to the end of the function, because a coroutine lambda
        // keeps its captures in the lambda object and not in its own frame.
        auto first = [&]() -> QCoro::Task<> {
            co_await store->save(signedIn);
            ++finished;
        };
        auto second = [&]() -> QCoro::Task<> {
            co_await store->save(signedOut);
            ++finished;
        };
        // A QCoro task begins to run when it is called and goes on to its first suspension, so the
        // sign-in save is started before the sign-out save.
        auto a = first();
        auto b = second();
        // Runs the event loop while it waits, which lets the delayed answers arrive.
        QTRY_COMPARE(finished, 2);
        // If the saves ran out of order, the token t1 would still be in the storage and the file
        // would name first@b.
        QVERIFY(m_secrets->entries().isEmpty());
        QVERIFY(readAll(store->path()).contains("second@b"));
    }

    // A failed write (here a full disk, played by a file size limit) reaches
    // the caller and leaves the previous state.json whole.
    void failedWriteKeepsTheOldFile()
    {
#ifdef Q_OS_UNIX
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        AppSnapshot small;
        small.email = QStringLiteral("kept@b");
        QCoro::waitFor(store->save(small));
        const QByteArray before = readAll(store->path());

        struct rlimit old {
        };
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the size limit sends SIGXFSZ, which ends the process by default. When it is
        // ignored the write fails with an error instead, and the store can report that.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        struct rlimit tight = old;
        // 64 bytes are far fewer than the realistic snapshot needs, so the write has to stop
        // partway.
        tight.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        const std::optional<QString> error = saveError(*store, realisticSnapshot());
        // The limit and the signal handler are put back before the checks, because a failed check
        // returns at once and would leave later tests under the limit.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(error);
        QVERIFY2(error->contains(QStringLiteral("state.json")), qPrintable(*error));
        QCOMPARE(readAll(store->path()), before);
        // Also shows that the failed attempt leaves no temporary file beside state.json.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("state.json")});

        // The next save writes everything again.
        QCOMPARE(saveError(*store, realisticSnapshot()), std::nullopt);
        QVERIFY(readAll(store->path()).contains("Бэкенд магазина"));
#else
        QSKIP("needs a file size limit");
#endif
    }

    void failedWriteInPlaceOfADirectory()
    {
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        // A directory with the name of the state file stands in the way of the finished file, so
        // the failure does not depend on permissions or platform limits.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("state.json")));
        QVERIFY(saveError(*store, AppSnapshot::empty()));
        QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("state.json")));
        // The same store object has to work again as soon as the obstacle is gone.
        QCOMPARE(saveError(*store, AppSnapshot::empty()), std::nullopt);
        QVERIFY(QFileInfo(store->path()).isFile());
    }

    // Killing the process at random moments during saves never leaves a file
    // that fails to parse.
    void killDuringSaveLeavesAParsableFile()
    {
        QTemporaryDir dir;
        const QString statePath = dir.filePath(QStringLiteral("state.json"));
        // A failure can be replayed with ORVANE_KILL_SEED=<the seed printed below>.
        const quint32 seed = qEnvironmentVariableIsSet("ORVANE_KILL_SEED")
            ? quint32(qEnvironmentVariableIntValue("ORVANE_KILL_SEED"))
            : QRandomGenerator::global()->generate();
        // Printed on each run, not just on failure, so the seed is already in the output when a
        // check ends the test.
        qInfo("kill test seed: %u", seed);
        QRandomGenerator generator(seed);
        auto *random = &generator;
        // The rounds share one directory, so each new child begins with whatever the killed one
        // left behind.
        for (int round = 0; round < 25; ++round) {
            QProcess child;
            // The test starts its own executable; main() recognises the argument and calls
            // saveForever() in place of the tests.
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments({QStringLiteral("--save-forever"), dir.path()});
            child.start();
            QVERIFY(child.waitForStarted());
            // bounded(6) gives 0 to 5, so the kill comes after 1 to 6 completed saves. At least
            // one is needed, since state.json may not exist before it in the first round.
            const int saves = 1 + int(random->bounded(6));
            int seen = 0;
            while (seen < saves) {
                QVERIFY2(child.waitForReadyRead(10000), "the saving child stopped answering");
                // Several saves may have been reported since the last read, so the lines in the
                // chunk are counted and not the reads.
                seen += child.readAllStandardOutput().count("saved\n");
            }
            // Random jitter so that the kill lands anywhere within a save.
            QThread::usleep(random->bounded(3000));
            child.kill();
            QVERIFY(child.waitForFinished());

            const QByteArray bytes = readAll(statePath);
            QVERIFY2(!bytes.isEmpty(), qPrintable(QStringLiteral("round %1: empty file").arg(round)));
            Json value;
            try {
                value = Json::parse(bytes.constBegin(), bytes.constEnd());
            } catch (const std::exception &e) {
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromUtf8(e.what()))));
            }
            const AppSnapshot s = AppSnapshot::fromJson(value);
            // Parsing alone would accept a valid but shortened state. The smallest snapshot a
            // child writes has 200 + 2 = 202 projects.
            QVERIFY(s.projects.size() >= 202);
        }
        // A kill between writing the temporary file and renaming it can
        // leave that file behind; the next start removes old ones but keeps
        // a fresh one, which may be another instance's save in progress.
        const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        writeAll(dir.filePath(QStringLiteral("state.json.Abc123")), "{");
        writeAll(dir.filePath(QStringLiteral("state.json.Fresh1")), "{");
        // Made an hour old below and still expected to stay, so age alone does not condemn a file.
        // Its ending has seven characters, where the other two have six.
        writeAll(dir.filePath(QStringLiteral("state.json.notmine")), "{");
        const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // The list also holds what killed children left behind. Those files are aged too, so that
        // the final listing can be exact.
        for (const QString &name : names) {
            if (name != QStringLiteral("state.json.Fresh1")) {
                QFile aged(dir.filePath(name));
                // setFileTime() works on an open file only, which is why each one is opened
                // although nothing is written.
                QVERIFY(aged.open(QIODevice::ReadWrite));
                QVERIFY(aged.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
            }
        }
        auto store = LocalStore::openIn(dir.path(), std::make_unique<MemorySecretStore>());
        QVERIFY(QCoro::waitFor(store->load()).projects.size() >= 202);
        // Shows that the old state.json.Abc123 and the leftovers of the children are gone, while
        // the fresh file and the one with the other kind of name remain.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("state.json"), QStringLiteral("state.json.Fresh1"),
                              QStringLiteral("state.json.notmine")}));
    }
};

int main(int argc, char **argv)
{
    // Has to come before qExec(), which would take --save-forever for one of its own options.
    if (argc == 3 && qstrcmp(argv[1], "--save-forever") == 0) {
        // Waiting for a coroutine runs an event loop, so the child needs an application object as
        // well.
        QCoreApplication app(argc, argv);
        return saveForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestLocalStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_local_store.moc"
