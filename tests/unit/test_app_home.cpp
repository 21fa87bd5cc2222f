// The home state's life: start-up load, faces, the theme choice, the polls
// and closing, against a real state file in a temporary data directory.
// Every client talks to a scripted server that drops each connection, as no
// backend would: the build's address may be a live server whose 401 would
// end a saved session.

#include "app/home/app_home.h"
#include "core/local_store.h"
#include "core/logger.h"
#include "core/secret_store.h"

#include "../support/fast_api_options.h"
#include "../support/file_helpers.h"
#include "../support/scripted_http_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// A data directory of its own for every test: APPDATA points into a fresh
// temporary folder and the log reopens there.
class DataDir
{
public:
    // m_tmp is built before this body runs, so its path exists when APPDATA is set. The variable
    // belongs to the whole process: a second DataDir alive at the same time would take over the
    // first one's folder.
    DataDir()
    {
        qputenv("APPDATA", m_tmp.path().toUtf8());
        Logger::resetForTests();
    }
    // The body runs before m_tmp is destroyed, so the log is reset while its folder still exists.
    // APPDATA ends up unset, not put back to its former value, so later code must not count on the
    // one the process started with.
    ~DataDir()
    {
        Logger::resetForTests();
        qunsetenv("APPDATA");
    }

    [[nodiscard]] QString dir() const { return m_tmp.path() + QStringLiteral("/Orvane Desktop"); }
    [[nodiscard]] QString stateFile() const { return dir() + QStringLiteral("/state.json"); }

    // Call it before the home state starts loading. The bytes go to the file unchecked, which lets
    // the tests plant broken JSON as well as good state.
    void writeState(const QByteArray &json) const
    {
        QDir().mkpath(dir());
        orvane::testing::writeAll(stateFile(), json);
    }

    // Text that holds no JSON object gives an empty object, and a check that a key is absent
    // passes on that too. Compare a value that must be there first, as the first-start test does
    // with the e-mail before the token.
    [[nodiscard]] QJsonObject readState() const
    {
        return QJsonDocument::fromJson(orvane::testing::readAll(stateFile())).object();
    }

    // The path is captured by value, so the opener keeps no reference to the DataDir. Each call
    // hands the store a new MemorySecretStore.
    [[nodiscard]] AppHome::StoreOpener opener() const
    {
        const QString path = dir();
        return [path] { return LocalStore::openIn(path, std::make_unique<MemorySecretStore>()); };
    }

private:
    // Removes the folder when the DataDir dies, so a test declares its DataDir before its AppHome:
    // locals are destroyed in reverse order and the home state goes first.
    QTemporaryDir m_tmp;
};

// dark_mode is true because a first start is light: only a choice really read from the file can
// turn the window dark. p-new stands first and has the later created_at; it is the project
// expected to be selected after a restore.
const QByteArray kTwoProjects = R"({
  "token": "access-1",
  "refresh_token": "refresh-1",
  "email": "anna@example.ru",
  "projects": [
    {"id": "p-new", "title": "Новый", "path": "/projects/new", "server_project_id": "s-new", "created_at": "2024-05-02T10:00:00Z"},
    {"id": "p-old", "title": "Старый", "path": "/projects/old", "server_project_id": "s-old", "created_at": "2024-05-01T10:00:00Z"}
  ],
  "dark_mode": true
})";

// Starts the home state and waits for its load to finish.
bool startAndLoad(AppHome &home)
{
    // The spy must exist before start(), or a load that ends inside the call would go unseen. For
    // the same reason the count is looked at before wait(), which only notices emissions that come
    // after it is called.
    QSignalSpy loaded(&home, &AppHome::loaded);
    home.start();
    return loaded.count() > 0 || loaded.wait(5000);
}

} // namespace

// Notes each request as a client makes it.
class RecordingNetwork : public QNetworkAccessManager
{
public:
    // Optional; runs after the path is noted and before the request is handed on, so a test can
    // sample its own state at that very moment.
    std::function<void()> onRequest;
    QStringList paths;

protected:
    // QNetworkAccessManager sends its get, post and other verbs through this one virtual, so a
    // single override sees them whatever the client calls.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        // Only the path is kept, without host or query, but it still includes any base path of the
        // server.
        paths.append(request.url().path());
        if (onRequest) {
            onRequest();
        }
        // The request is passed on unchanged, so it still reaches the scripted server and fails
        // there as it would without the recording.
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// The tests share one scripted server and the process-wide ApiClient defaults, set before the
// first test and cleared after the last. Each test builds its own DataDir and AppHome; one that
// swaps the defaults must put them back through a scope guard, since a failed QVERIFY returns
// early.
class TestAppHome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A Quick Controls style has to be chosen before any QML that uses the controls is loaded,
        // so it is set here and not in the window tests.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(m_backend.isListening());
        m_backend.setFallback(orvane::testing::ScriptedReply::withFault(orvane::testing::ScriptedReply::Fault::Drop));
        // The defaults are global because the tests never hand a client to AppHome. They are set
        // after the listening check, as the base URL is of use only with a server behind it.
        ApiClient::setDefaultOptionsForTests(orvane::testing::fastApiOptions(m_backend.baseUrl()));
    }
    // m_backend dies with this object, so the defaults must not go on pointing at its address.
    void cleanupTestCase() { ApiClient::setDefaultOptionsForTests(std::nullopt); }

    // Follows a start without a state file up to the first sign-in: the load itself must leave the
    // disk alone, and the first save must keep the token out of the JSON.
    void firstStartIsSignedOutLightAndWritesNothing()
    {
        DataDir data;
        AppHome home(data.opener());
        QVERIFY(home.isLoading());
        QSignalSpy dark(&home, &AppHome::darkModeRequested);
        QVERIFY(startAndLoad(home));

        QVERIFY(!home.isLoading());
        QVERIFY(!home.session()->isSignedIn());
        QVERIFY(!home.darkMode());
        QCOMPARE(home.projects()->model()->rowCount(), 0);
        QVERIFY(!home.projects()->selected().has_value());
        QCOMPARE(home.projects()->selectedId(), QString());
        // wait() counts only emissions from here on, so this also fails if the request came before
        // loaded or together with it.
        QVERIFY(dark.wait(2000));
        QCOMPARE(dark.first().first().toBool(), false);

        const QString log = Logger::read();
        // The macro is a string literal joined to the text at compile time. The log names the
        // built-in address even though the clients here are sent to the scripted server.
        QVERIFY2(log.contains(QStringLiteral("INFO  App started, API_BASE_URL=" ORVANE_API_BASE_URL "\n")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("INFO  No saved session found\n")), qPrintable(log));

        // Only a save writes the file: here the first sign-in.
        QVERIFY(!QFile::exists(data.stateFile()));
        QSignalSpy saved(&home, &AppHome::saved);
        home.session()->setSession(QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("anna@example.ru"));
        // The save finishes some time after setSession() returns, so the file may be read only
        // once saved has been signalled.
        QTRY_VERIFY(saved.count() > 0);
        QVERIFY(QFile::exists(data.stateFile()));
        const QJsonObject state = data.readState();
        QCOMPARE(state.value(QStringLiteral("email")).toString(), QStringLiteral("anna@example.ru"));
        // setSession() was given the token "t", yet the file has no such key: the e-mail stays in
        // the plain state and the token does not.
        QVERIFY(!state.contains(QStringLiteral("token")));
        QCOMPARE(state.value(QStringLiteral("dark_mode")).toBool(), false);
        QVERIFY(home.session()->isSignedIn());
        QVERIFY(Logger::read().contains(QStringLiteral("INFO  Session set for anna@example.ru\n")));
    }

    // An empty selectedId stands for "no project selected", so the test can check both cases from
    // one column.
    void savedSessionRestores_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("selectedId");

        QTest::newRow("with e-mail") << kTwoProjects
                                     << QStringLiteral("INFO  Session restored from local store (anna@example.ru)\n")
                                     << true << QStringLiteral("p-new");
        // Neither refresh_token nor created_at nor the e-mail is needed for a restore: the access
        // token alone signs in, and p1 is selected.
        QTest::newRow("without e-mail") << QByteArray(
            R"({"token": "access-1", "projects": [{"id": "p1", "title": "A", "path": "/a"}]})")
                                        << QStringLiteral("INFO  Session restored from local store (no email)\n")
                                        << true << QStringLiteral("p1");
        // A blank token is no session: the sign-in screen, as the log says.
        QTest::newRow("blank token is no session to restore")
            << QByteArray(R"({"token": "   ", "email": "x@y.z"})") << QStringLiteral("INFO  No saved session found\n")
            << false << QString();
        QTest::newRow("not JSON") << QByteArray("{oops") << QStringLiteral("INFO  No saved session found\n") << false
                                  << QString();
        // One field of the wrong type rejects the whole file: projects is an object instead of a
        // list, so even the usable token "a" does not sign in.
        QTest::newRow("wrong shape") << QByteArray(R"({"token": "a", "projects": {}})")
                                     << QStringLiteral("INFO  No saved session found\n") << false << QString();
    }

    void savedSessionRestores()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, logLine);
        QFETCH(bool, signedIn);
        QFETCH(QString, selectedId);

        DataDir data;
        data.writeState(state);
        AppHome home(data.opener());
        QVERIFY(startAndLoad(home));

        QCOMPARE(home.session()->isSignedIn(), signedIn);
        QCOMPARE(home.projects()->selected().has_value(), !selectedId.isEmpty());
        if (!selectedId.isEmpty()) {
            QCOMPARE(home.projects()->selected()->id, selectedId);
            QCOMPARE(home.projects()->model()->index(0).data(ProjectListModel::SelectedRole).toBool(), true);
        }
        const QString log = Logger::read();
        QVERIFY2(log.contains(logLine), qPrintable(log));
        // The two counts must add up to one: exactly one of the messages, written once. Both lines
        // together, or one line logged twice, would give 2.
        QCOMPARE(log.count(QStringLiteral("Session restored")) + log.count(QStringLiteral("No saved session")), 1);
    }

    // Everything the home state holds and saves (projects, task lists,
    // chats, MCP servers, marketplace switches, schedules, the agent's
    // identity) comes back whole from its own save.
    void ownSaveKeepsTheWholeState()
    {
        const QByteArray golden =
            orvane::testing::readAll(QStringLiteral(ORVANE_TEST_DATA_DIR "/state/golden_state.json"));
        // Without this check a missing data file would turn the test into a comparison of nothing
        // with nothing.
        QVERIFY(!golden.isEmpty());
        DataDir data;
        data.writeState(golden);
        AppHome home(data.opener());
        QVERIFY(startAndLoad(home));
        QSignalSpy saved(&home, &AppHome::saved);
        // Toggling twice makes the home state write its own file and brings dark_mode back to the
        // saved value. Both saves must be awaited, because after the first one the file still
        // holds the opposite choice.
        home.toggleDarkMode();
        home.toggleDarkMode();
        QTRY_COMPARE(saved.count(), 2);

        QJsonObject expected = QJsonDocument::fromJson(golden).object();
        QJsonObject written = data.readState();
        // The address is the build's, not the file's; everything else is the state.
        expected.remove(QStringLiteral("api_base_url"));
        written.remove(QStringLiteral("api_base_url"));
        // The loop below walks only the expected keys, so a key the save added would slip through
        // without this comparison. QJsonObject returns its keys sorted, so their order in the file
        // does not matter.
        QCOMPARE(written.keys(), expected.keys());
        for (const QString &key : expected.keys()) {
            QVERIFY2(written.value(key) == expected.value(key), qPrintable(key));
        }
        // These last checks guard the data file: if its lists were empty, losing their entries in
        // a save would go unnoticed.
        QVERIFY(expected.value(QStringLiteral("projects")).toArray().size() > 1);
        QVERIFY(!expected.value(QStringLiteral("local_schedules")).toArray().isEmpty());
        QVERIFY(!expected.value(QStringLiteral("enabled_marketplace_mcp_server_ids")).toArray().isEmpty());
    }

    void toggleSavesTheNewChoice()
    {
        DataDir data;
        AppHome home(data.opener());
        QVERIFY(startAndLoad(home));
        QSignalSpy requested(&home, &AppHome::darkModeRequested);
        QVERIFY(requested.wait(2000)); // the saved (light) choice after the first frame
        requested.clear();

        QSignalSpy saved(&home, &AppHome::saved);
        home.toggleDarkMode();
        QVERIFY(home.darkMode());
        // Checked without waiting: the toggle must ask the window within the call itself, while
        // the save that follows is awaited.
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().toBool(), true);
        QTRY_VERIFY(saved.count() > 0);
        QCOMPARE(data.readState().value(QStringLiteral("dark_mode")).toBool(), true);

        home.toggleDarkMode();
        QVERIFY(!home.darkMode());
        QTRY_COMPARE(saved.count(), 2);
        QCOMPARE(data.readState().value(QStringLiteral("dark_mode")).toBool(), false);
    }

    // start() is never called, so the toggle may change only the value in memory; a write now
    // could replace a saved state that has not been read yet.
    void toggleBeforeLoadSavesNothing()
    {
        DataDir data;
        AppHome home(data.opener());
        home.toggleDarkMode();
        QVERIFY(home.darkMode());
        QVERIFY(!QFile::exists(data.stateFile()));
    }

    void pollsUseTheirRealPeriods()
    {
        DataDir data;
        AppHome home(data.opener());
        QVERIFY(!home.balanceTimer());
        home.start();
        // The timers exist as soon as start() returns, without waiting for the load to end.
        QVERIFY(home.balanceTimer() && home.desktopQueueTimer() && home.scheduleTimer());
        QCOMPARE(home.balanceTimer()->interval(), 3000);
        QCOMPARE(home.desktopQueueTimer()->interval(), 3000);
        QCOMPARE(home.scheduleTimer()->interval(), 15000);
        for (const QTimer *timer : {home.balanceTimer(), home.desktopQueueTimer(), home.scheduleTimer()}) {
            QVERIFY(timer->isActive());
            QVERIFY(!timer->isSingleShot());
            // The first tick is a whole period away.
            QVERIFY(timer->remainingTime() > timer->interval() / 2);
        }
        home.dispose();
    }

    // Shortened periods let every poll tick at least once before dispose(), so the silence
    // afterwards shows that the polls stopped and not that they never ran.
    void closingCancelsPollsAndSavesNothing()
    {
        DataDir data;
        Timings fast;
        fast.balancePoll = 20ms;
        fast.desktopQueuePoll = 20ms;
        fast.schedulePoll = 40ms;
        AppHome home(data.opener(), fast);
        QSignalSpy balance(&home, &AppHome::balancePollTicked);
        QSignalSpy queue(&home, &AppHome::desktopQueuePollTicked);
        QSignalSpy schedule(&home, &AppHome::schedulePollTicked);
        QSignalSpy saved(&home, &AppHome::saved);
        QVERIFY(startAndLoad(home));

        // The polls run signed out too; each tick checks the session itself.
        QVERIFY(balance.wait(2000));
        // The other polls may have ticked while the balance was awaited, so their counts are
        // looked at before waiting again.
        QVERIFY(queue.count() > 0 || queue.wait(2000));
        QVERIFY(schedule.count() > 0 || schedule.wait(2000));

        home.dispose();
        QVERIFY(!home.balanceTimer());
        QVERIFY(!home.desktopQueueTimer());
        QVERIFY(!home.scheduleTimer());
        balance.clear();
        queue.clear();
        schedule.clear();
        QVERIFY(!schedule.wait(200)); // four schedule periods, ten of the others
        QCOMPARE(balance.count(), 0);
        QCOMPARE(queue.count(), 0);
        QCOMPARE(saved.count(), 0);
        QVERIFY(!QFile::exists(data.stateFile()));
    }

    // What the file says before its secrets are read: the face to prepare.
    void faceLikelyFollowsTheSavedSession_data()
    {
        // Empty bytes mean that no file is written at all, which differs from a file that cannot
        // be parsed.
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("face");

        QTest::newRow("no file") << QByteArray() << QStringLiteral("loginScreen");
        QTest::newRow("session in the file") << kTwoProjects << QStringLiteral("homeFrame");
        // Tokens in the credential storage leave the e-mail in the file.
        QTest::newRow("e-mail only") << QByteArray(R"({"email": "anna@example.ru"})") << QStringLiteral("homeFrame");
        QTest::newRow("signed out") << QByteArray(R"({"email": null, "dark_mode": true})")
                                    << QStringLiteral("loginScreen");
        QTest::newRow("blank token") << QByteArray(R"({"token": "  "})") << QStringLiteral("loginScreen");
        QTest::newRow("unreadable") << QByteArray("{\"projects\": [") << QStringLiteral("loginScreen");
    }

    void faceLikelyFollowsTheSavedSession()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, face);

        DataDir data;
        if (!state.isEmpty()) {
            data.writeState(state);
        }
        AppHome home(data.opener());
        QSignalSpy likely(&home, &AppHome::faceLikely);
        QSignalSpy loaded(&home, &AppHome::loaded);
        home.start();
        QVERIFY(loaded.count() > 0 || loaded.wait(5000));
        // The test waits for loaded, not for faceLikely, so a guess that came only after the load
        // would be missing here and fail.
        QCOMPARE(likely.count(), 1);
        QCOMPARE(likely.first().first().toString(), face);
    }

    void windowShowsTheFaceAndTurnsDarkAfterTheFirstFrame_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("face");
        QTest::addColumn<bool>("dark");
        // The entry starts the home before the window exists; the load may
        // end before the window is built.
        QTest::addColumn<bool>("startedBeforeWindow");

        // Three states times two start orders give six rows; the suffix keeps their names apart.
        for (const bool before : {false, true}) {
            const char *when = before ? ", started before the window" : "";
            QTest::addRow("first start%s", when) << QByteArray() << QStringLiteral("loginScreen") << false << before;
            QTest::addRow("saved session, dark%s", when)
                << kTwoProjects << QStringLiteral("homeFrame") << true << before;
            QTest::addRow("signed out, dark%s", when)
                << QByteArray(R"({"dark_mode": true})") << QStringLiteral("loginScreen") << true << before;
        }
    }

    void windowShowsTheFaceAndTurnsDarkAfterTheFirstFrame()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, face);
        QFETCH(bool, dark);
        QFETCH(bool, startedBeforeWindow);

        DataDir data;
        if (!state.isEmpty()) {
            data.writeState(state);
        }
        AppHome home(data.opener());
        AppHome::setSharedInstance(&home);
        // Declared after home and before the engine, so on any exit the engine goes first, then
        // the shared pointer is cleared, and only then is home destroyed.
        auto unset = qScopeGuard([] { AppHome::setSharedInstance(nullptr); });
        if (startedBeforeWindow) {
            QSignalSpy loaded(&home, &AppHome::loaded);
            QSignalSpy early(&home, &AppHome::darkModeRequested);
            home.startBeforeWindow();
            QVERIFY(loaded.count() > 0 || loaded.wait(5000));
            // Nothing asks a window that does not exist yet to turn dark
            // (a request sent now would reach no window; the checks below
            // see it arrive before the window's first frame).
            QCOMPARE(early.count(), 0);
        }

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));

        // What the window looked like when the choice arrived, and how many
        // frames had been drawn since loading ended.
        int framesAfterLoad = startedBeforeWindow ? 0 : -1;
        QColor colourWhenRequested;
        QQuickWindow *window = nullptr;
        // -1 means the load has not ended, and frames drawn until then are not counted. In rows
        // started before the window loaded has already fired, so the count begins at 0.
        QObject::connect(&home, &AppHome::loaded, &home, [&] { framesAfterLoad = 0; });
        // window stays null until the engine has built it, so a request sent too early records an
        // invalid colour. QVERIFY here leaves only the lambda, but still marks the test as failed.
        QObject::connect(&home, &AppHome::darkModeRequested, &home, [&](bool) {
            colourWhenRequested = window ? window->color() : QColor();
            QVERIFY(framesAfterLoad >= 1);
        });
        QSignalSpy requested(&home, &AppHome::darkModeRequested);

        // In the rows not started beforehand nothing in this test starts the home state: loading
        // the window has to do it.
        engine.load(QUrl(QStringLiteral("qrc:/Orvane/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Orvane"));
        // With the threaded render loop frameSwapped comes from the render thread. A direct
        // connection counts the frame at once, where a queued one would count it only when the
        // main loop got round to it.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &home,
            [&] {
                if (framesAfterLoad >= 0) {
                    ++framesAfterLoad;
                }
            },
            Qt::DirectConnection);

        QVERIFY(requested.count() > 0 || requested.wait(5000));
        QCOMPARE(requested.first().first().toBool(), dark);
        QVERIFY(framesAfterLoad >= 1);
        // The light colour is expected in the dark rows too: the window opens light and changes
        // only when asked.
        QCOMPARE(colourWhenRequested, QColor(QStringLiteral("#F5F7FB")));

        auto *loader = window->findChild<QQuickItem *>(QStringLiteral("face"));
        QVERIFY(loader);
        // The loader has no item while it is empty, which reads as an empty name and keeps the
        // comparison below trying.
        const auto shownFace = [loader] {
            auto *item = loader->property("item").value<QQuickItem *>();
            return item ? item->objectName() : QString();
        };
        // Started early, a saved session may already have been dropped by its
        // validation (this test has no backend): the face follows the session.
        const auto expectedFace = [&] {
            return startedBeforeWindow && !home.session()->isSignedIn() ? QStringLiteral("loginScreen") : face;
        };
        // Both sides are evaluated again on each try, so a session dropped during the wait changes
        // the expected face as well.
        QTRY_COMPARE(shownFace(), expectedFace());
        const QColor expected(dark ? QStringLiteral("#0A0A0A") : QStringLiteral("#F5F7FB"));
        QTRY_COMPARE(window->color(), expected);
        QCOMPARE(home.darkMode(), dark);

        // The window's toggle reaches the home state through the same singleton.
        if (face == QLatin1String("homeFrame")) {
            QSignalSpy saved(&home, &AppHome::saved);
            home.toggleDarkMode();
            QTRY_COMPARE(window->color(), QColor(dark ? QStringLiteral("#F5F7FB") : QStringLiteral("#0A0A0A")));
            QVERIFY(saved.count() > 0 || saved.wait(5000));
        }
        // Closing the window must dispose of the home state; the vanished timer is the sign of it.
        window->close();
        QVERIFY(!home.balanceTimer());
    }

    // A restored session asks the backend only once the window has drawn
    // its first frame: that frame never shares the start with the network.
    void savedSessionAsksTheBackendAfterTheFirstFrame()
    {
        DataDir data;
        data.writeState(kTwoProjects);
        AppHome home(data.opener());
        AppHome::setSharedInstance(&home);
        auto unset = qScopeGuard([] { AppHome::setSharedInstance(nullptr); });
        // Frames drawn when each request was made (not when it arrived).
        int frames = 0;
        QList<int> framesAtRequest;
        RecordingNetwork network;
        network.onRequest = [&] { framesAtRequest.append(frames); };
        ApiClientOptions options = orvane::testing::fastApiOptions(m_backend.baseUrl());
        options.network = &network;
        // The recording defaults must be in place before startBeforeWindow() begins the load. The
        // guard below is declared after network, so the defaults stop pointing at it before it is
        // destroyed.
        ApiClient::setDefaultOptionsForTests(options);
        auto restore = qScopeGuard(
            [this] { ApiClient::setDefaultOptionsForTests(orvane::testing::fastApiOptions(m_backend.baseUrl())); });

        QSignalSpy loaded(&home, &AppHome::loaded);
        home.startBeforeWindow();
        QVERIFY(loaded.count() > 0 || loaded.wait(5000));
        QVERIFY(home.session()->isSignedIn());

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/Orvane/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &home, [&] { ++frames; }, Qt::DirectConnection);

        QTRY_VERIFY_WITH_TIMEOUT(!framesAtRequest.isEmpty(), 10000);
        // frames only grows, so the first entry is the smallest and speaks for the later ones. A
        // request made before any frame would have put a 0 here.
        QVERIFY(framesAtRequest.first() >= 1);
        window->close();
    }

    // A window that never draws a frame (never shown) holds the restored
    // session's requests back until the next queue poll, not for good.
    void savedSessionAsksTheBackendWithoutAFrameAtTheNextQueuePoll()
    {
        DataDir data;
        data.writeState(kTwoProjects);
        Timings fast;
        // Shortened from the usual 3000 ms, as this poll is what must let the requests go when no
        // frame ever comes.
        fast.desktopQueuePoll = 20ms;
        AppHome home(data.opener(), fast);
        RecordingNetwork network;
        const auto validated = [&network] {
            // Matched by its ending, because the recorded path may begin with the server's base
            // path.
            return std::any_of(network.paths.cbegin(), network.paths.cend(),
                               [](const QString &path) { return path.endsWith(QLatin1String("/me")); });
        };
        ApiClientOptions options = orvane::testing::fastApiOptions(m_backend.baseUrl());
        options.network = &network;
        ApiClient::setDefaultOptionsForTests(options);
        auto restore = qScopeGuard(
            [this] { ApiClient::setDefaultOptionsForTests(orvane::testing::fastApiOptions(m_backend.baseUrl())); });

        QSignalSpy ticked(&home, &AppHome::desktopQueuePollTicked);
        home.startBeforeWindow();
        // No event loop runs between the call and these checks: the session is already restored
        // when startBeforeWindow() returns, yet nothing has been asked of the backend.
        QVERIFY(home.session()->isSignedIn());
        QVERIFY(network.paths.isEmpty());
        QVERIFY(ticked.wait(5000));
        QTRY_VERIFY_WITH_TIMEOUT(validated(), 5000);
        // network is declared after home and is destroyed before it, so the fast polls are ended
        // here while it still exists.
        home.dispose();
    }

private:
    // Lives as long as the test object, so its address stays valid for the defaults in every test,
    // including those the scope guards put back.
    orvane::testing::ScriptedHttpServer m_backend;
};

QTEST_MAIN(TestAppHome)
#include "test_app_home.moc"
