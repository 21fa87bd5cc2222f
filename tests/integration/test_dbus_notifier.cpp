// The notification client against a fake org.freedesktop.Notifications on a
// private session bus (tests/integration/run_with_session_bus.sh): the
// arguments the service receives, which signals open a notification, and a
// service that is absent, refuses or does not answer. Without the private
// bus only the no-bus case runs: the test never claims a name on the user's
// own session.

#include "app/platform/dbus_notifier.h"
#include "core/logger.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;

namespace {

const QString kServiceConnection = QStringLiteral("fake-notifications");
const QString kStrangerConnection = QStringLiteral("stranger");
const QString kClientConnection = QStringLiteral("client");

bool privateBus()
{
    return qEnvironmentVariableIntValue("ORVANE_PRIVATE_SESSION_BUS") == 1;
}

} // namespace

// What a notification server does with Notify, and nothing more.
class FakeNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    enum class Mode { Answer, Refuse, Silent };

    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    QList<Call> calls;
    Mode mode = Mode::Answer;
    uint lastId = 40;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        calls.append(Call{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        if (mode == Mode::Refuse) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no more notifications today"));
            return 0;
        }
        if (mode == Mode::Silent) {
            // Never answered: the caller's time limit ends the call.
            setDelayedReply(true);
            return 0;
        }
        return replacesId != 0 ? replacesId : ++lastId;
    }
};

class TestDbusNotifier : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_appData;
    std::unique_ptr<FakeNotifications> m_fake;

    static QDBusConnection connection(const QString &name)
    {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    }

    // The fake service owns the well-known name on a connection of its own.
    void startService()
    {
        m_fake = std::make_unique<FakeNotifications>();
        QDBusConnection service = connection(kServiceConnection);
        QVERIFY(service.isConnected());
        QVERIFY(service.registerObject(DbusNotifier::kPath, m_fake.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(DbusNotifier::kService));
    }

    // A signal of the notification interface from the named connection. A
    // round trip to the bus afterwards: the signal is routed before the
    // next message of any other connection.
    static void sendSignal(const QString &from, const QString &name, const QVariantList &arguments)
    {
        QDBusConnection bus = connection(from);
        QDBusMessage signal = QDBusMessage::createSignal(DbusNotifier::kPath, DbusNotifier::kInterface, name);
        signal.setArguments(arguments);
        QVERIFY(bus.send(signal));
        QVERIFY(bus.interface()->isServiceRegistered(DbusNotifier::kService).isValid());
    }

    // Shows a notification for the task and returns the id the service gave.
    static uint show(DbusNotifier &notifier, const NotifiedTask &task,
                     const QString &summary = QStringLiteral("Задача"))
    {
        QSignalSpy shown(&notifier, &DbusNotifier::shown);
        notifier.notify(summary, QStringLiteral("Orvane завершил работу"), task);
        if (!shown.wait(5000)) {
            return 0;
        }
        return shown.constFirst().constFirst().toUInt();
    }

    static int logLines(const QString &needle) { return int(Logger::read().count(needle)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_appData.isValid());
        Logger::resetForTests();
        qputenv("APPDATA", m_appData.path().toUtf8());
        QVERIFY(Logger::instance());
        qRegisterMetaType<NotifiedTask>();
    }

    void init()
    {
        if (!privateBus() && QString::fromLatin1(QTest::currentTestFunction()) != QLatin1String("noSessionBus")) {
            QSKIP("needs the private session bus of run_with_session_bus.sh");
        }
        Logger::clear();
    }

    void cleanup()
    {
        if (m_fake) {
            QDBusConnection service = connection(kServiceConnection);
            service.unregisterService(DbusNotifier::kService);
            service.unregisterObject(DbusNotifier::kPath);
            m_fake.reset();
        }
    }

    void cleanupTestCase() { Logger::resetForTests(); }

    // Everything the service is given; titles cannot inject markup.
    void notifyCarriesItsArguments()
    {
        startService();
        DbusNotifier notifier(connection(kClientConnection), {});
        const uint id = show(notifier, {QStringLiteral("p1"), QStringLiteral("t1")},
                             QStringLiteral("Кнопка \"Купить\" <b>жирно</b> & <a href=\"x\">ссылка</a>"));
        QVERIFY(id != 0);
        QCOMPARE(m_fake->calls.size(), 1);
        const FakeNotifications::Call &call = m_fake->calls.constFirst();
        QCOMPARE(call.appName, QStringLiteral("Orvane"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QString());
        QCOMPARE(call.summary,
                 QStringLiteral("Кнопка \"Купить\" &lt;b&gt;жирно&lt;/b&gt; &amp; &lt;a "
                                "href=\"x\"&gt;ссылка&lt;/a&gt;"));
        QCOMPARE(call.body, QStringLiteral("Orvane завершил работу"));
        QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Открыть")}));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("orvane-desktop"));
        QCOMPARE(call.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(call.hints.value(QStringLiteral("urgency")).value<uchar>(), uchar(1));
        QCOMPARE(call.expireTimeout, -1);
        QCOMPARE(notifier.trackedCount(), 1);
    }

    // Only the service's "default" action on an id it gave us opens a
    // notification, once; other ids, other senders, other actions and
    // closed notifications are ignored.
    void activation_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<uint>("idOffset");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("closedFirst");
        QTest::addColumn<bool>("opens");

        QTest::newRow("ours") << kServiceConnection << 0u << QStringLiteral("default") << false << true;
        QTest::newRow("an id we did not get")
            << kServiceConnection << 1000u << QStringLiteral("default") << false << false;
        QTest::newRow("another sender") << kStrangerConnection << 0u << QStringLiteral("default") << false << false;
        QTest::newRow("another action") << kServiceConnection << 0u << QStringLiteral("reply") << false << false;
        QTest::newRow("closed before") << kServiceConnection << 0u << QStringLiteral("default") << true << false;
    }

    void activation()
    {
        QFETCH(QString, sender);
        QFETCH(uint, idOffset);
        QFETCH(QString, action);
        QFETCH(bool, closedFirst);
        QFETCH(bool, opens);

        startService();
        DbusNotifier notifier(connection(kClientConnection), {});
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        const NotifiedTask first{QStringLiteral("p1"), QStringLiteral("t1")};
        const NotifiedTask second{QStringLiteral("p2"), QStringLiteral("t2")};
        const uint id = show(notifier, first);
        const uint control = show(notifier, second);
        QVERIFY(id != 0 && control != 0);

        if (closedFirst) {
            sendSignal(kServiceConnection, QStringLiteral("NotificationClosed"), {id, 2u});
            QTRY_COMPARE(notifier.trackedCount(), 1);
        }
        sendSignal(sender, QStringLiteral("ActionInvoked"), {id + idOffset, action});
        // The service opens the other one: by then the signal above has been seen.
        sendSignal(kServiceConnection, QStringLiteral("ActionInvoked"), {control, QStringLiteral("default")});
        QTRY_VERIFY(!activated.isEmpty() && activated.constLast().constFirst().value<NotifiedTask>() == second);

        QCOMPARE(activated.size(), opens ? 2 : 1);
        if (opens) {
            QCOMPARE(activated.constFirst().constFirst().value<NotifiedTask>(), first);
            // Opened once: the same signal again opens nothing.
            sendSignal(kServiceConnection, QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
            const uint third = show(notifier, second);
            sendSignal(kServiceConnection, QStringLiteral("ActionInvoked"), {third, QStringLiteral("default")});
            QTRY_COMPARE(activated.size(), 3);
            QCOMPARE(activated.constLast().constFirst().value<NotifiedTask>(), second);
        }
    }

    // A task's notification still on screen is replaced; once closed, the
    // next one is new.
    void sameTaskReplacesItsNotification()
    {
        startService();
        DbusNotifier notifier(connection(kClientConnection), {});
        const NotifiedTask task{QStringLiteral("p1"), QStringLiteral("t1")};
        const uint id = show(notifier, task);
        QVERIFY(id != 0);
        QCOMPARE(show(notifier, {QStringLiteral("p1"), QStringLiteral("t2")}) != id, true);
        QCOMPARE(show(notifier, task), id);
        QCOMPARE(m_fake->calls.at(2).replacesId, id);
        QCOMPARE(notifier.trackedCount(), 2);

        sendSignal(kServiceConnection, QStringLiteral("NotificationClosed"), {id, 1u});
        QTRY_COMPARE(notifier.trackedCount(), 1);
        QVERIFY(show(notifier, task) != id);
        QCOMPARE(m_fake->calls.last().replacesId, 0u);
    }

    // No service on the bus: each notification is one call that fails, no
    // retries, and one log line for the whole outage.
    void absentServiceLogsOnce()
    {
        DbusNotifier notifier(connection(kClientConnection), {});
        QSignalSpy failed(&notifier, &DbusNotifier::failed);
        notifier.notify(QStringLiteral("Задача"), QStringLiteral("Orvane завершил работу"), {});
        notifier.notify(QStringLiteral("Задача"), QStringLiteral("Orvane завершил работу"), {});
        QTRY_COMPARE(failed.size(), 2);
        QVERIFY(failed.constFirst().constFirst().toString().contains(QLatin1String("ServiceUnknown")));
        QCOMPARE(logLines(QStringLiteral("Desktop notifications unavailable")), 1);
        QCOMPARE(notifier.trackedCount(), 0);
    }

    // A service that refuses or never answers: the caller is not held, the
    // call ends with a failure, and the service that recovers is used again.
    void refusingAndSilentService_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("refuses") << int(FakeNotifications::Mode::Refuse);
        QTest::newRow("never answers") << int(FakeNotifications::Mode::Silent);
    }

    void refusingAndSilentService()
    {
        QFETCH(int, mode);
        startService();
        m_fake->mode = FakeNotifications::Mode(mode);
        DbusNotifier::Options options;
        options.callTimeout = std::chrono::milliseconds(300);
        DbusNotifier notifier(connection(kClientConnection), options);
        QSignalSpy failed(&notifier, &DbusNotifier::failed);
        notifier.notify(QStringLiteral("Задача"), QStringLiteral("Orvane завершил работу"), {});
        // Back at once; the answer comes through the event loop.
        QCOMPARE(failed.size(), 0);
        QVERIFY(failed.wait(5000));
        QTRY_COMPARE(m_fake->calls.size(), 1);
        QCOMPARE(logLines(QStringLiteral("Desktop notifications unavailable")), 1);

        m_fake->mode = FakeNotifications::Mode::Answer;
        QVERIFY(show(notifier, {QStringLiteral("p1"), QStringLiteral("t1")}) != 0);
        QCOMPARE(logLines(QStringLiteral("Desktop notifications available again")), 1);
    }

    // No bus at all: nothing is sent, the failure is logged once.
    void noSessionBus()
    {
        QDBusConnection none =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orvane/bus"), QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        DbusNotifier notifier(none, {});
        QSignalSpy failed(&notifier, &DbusNotifier::failed);
        notifier.notify(QStringLiteral("Задача"), QStringLiteral("Orvane завершил работу"), {});
        notifier.notify(QStringLiteral("Задача"), QStringLiteral("Orvane завершил работу"), {});
        QCOMPARE(failed.size(), 2);
        QCOMPARE(logLines(QStringLiteral("Desktop notifications unavailable: no session bus")), 1);
    }
};

QTEST_GUILESS_MAIN(TestDbusNotifier)
#include "test_dbus_notifier.moc"
