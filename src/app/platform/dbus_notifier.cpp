/*
 * Sends each notification as an asynchronous Notify call and keeps the ids the service hands back,
 * so that a later click can be traced to its task. notify() finds the bus, subscribes to the two
 * signals, sends the call and returns; the reply handler then records the id with the replier's
 * bus name. m_shown and m_order are one record in two forms, by id and by age, and must change
 * together. The signal slots check id and sender against it before acting.
 */
#include "app/platform/dbus_notifier.h"

#include "core/logger.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

namespace orvane {

namespace {

const QString kActionInvoked = QStringLiteral("ActionInvoked");
const QString kNotificationClosed = QStringLiteral("NotificationClosed");
const QString kDefaultAction = QStringLiteral("default");

} // namespace

const QString DbusNotifier::kService = QStringLiteral("org.freedesktop.Notifications");
const QString DbusNotifier::kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString DbusNotifier::kInterface = QStringLiteral("org.freedesktop.Notifications");

DbusNotifier::DbusNotifier(QObject *parent)
    : DbusNotifier(Options(), parent)
{
}

DbusNotifier::DbusNotifier(Options options, QObject *parent)
    : DesktopNotifier(parent)
    , m_options(std::move(options))
{
}

// A connection handed in counts as already looked up, so bus() skips the environment checks.
DbusNotifier::DbusNotifier(QDBusConnection bus, Options options, QObject *parent)
    : DesktopNotifier(parent)
    , m_bus(std::move(bus))
    , m_busLooked(true)
    , m_options(std::move(options))
{
}

DbusNotifier::~DbusNotifier()
{
    if (m_signalsConnected && m_bus) {
        m_bus->disconnect(QString(), kPath, kInterface, kActionInvoked, this,
                          SLOT(handleActionInvoked(uint, QString, QDBusMessage)));
        m_bus->disconnect(QString(), kPath, kInterface, kNotificationClosed, this,
                          SLOT(handleClosed(uint, uint, QDBusMessage)));
    }
}

// The lookup runs once: if the first notification finds no bus, later ones do not look again. The
// connected state is tested on every call, so a connection that drops later also gives null.
QDBusConnection *DbusNotifier::bus()
{
    if (!m_busLooked) {
        m_busLooked = true;
        // Without an address or the user bus socket the D-Bus library would
        // try to launch a bus of its own, a wait we do not want here.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const bool known = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
            || (!runtime.isEmpty() && QFileInfo::exists(QFile::decodeName(runtime) + QStringLiteral("/bus")));
        if (known) {
            m_bus = QDBusConnection::sessionBus();
        }
    }
    return m_bus && m_bus->isConnected() ? &*m_bus : nullptr;
}

QString DbusNotifier::escapeMarkup(const QString &text)
{
    // One pass over the source text, so the ampersand of an added entity is not escaped again:
    // "a<b" becomes "a&lt;b", 6 characters from 3.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) {
            escaped += QLatin1String("&amp;");
        } else if (c == QLatin1Char('<')) {
            escaped += QLatin1String("&lt;");
        } else if (c == QLatin1Char('>')) {
            escaped += QLatin1String("&gt;");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void DbusNotifier::connectSignals()
{
    if (m_signalsConnected) {
        return;
    }
    // Any sender is let through to the slots, which accept only the owner
    // that answered our call: a filter by the well-known name would make
    // Qt ask the bus for its owner with a blocking call.
    const bool actions = m_bus->connect(QString(), kPath, kInterface, kActionInvoked, this,
                                        SLOT(handleActionInvoked(uint, QString, QDBusMessage)));
    const bool closed = m_bus->connect(QString(), kPath, kInterface, kNotificationClosed, this,
                                       SLOT(handleClosed(uint, uint, QDBusMessage)));
    m_signalsConnected = actions && closed;
}

void DbusNotifier::notify(const QString &summary, const QString &body, const NotifiedTask &task)
{
    QDBusConnection *const connection = bus();
    if (!connection) {
        reportFailure(QStringLiteral("no session bus"));
        return;
    }
    // Subscribed before the call goes out, so that an early click or close on the new notification
    // is not missed.
    connectSignals();

    // The urgency below is a uchar so that it travels as a D-Bus byte, the type the notification
    // specification gives it; an int would go out as a 32-bit integer.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_options.desktopEntry);
    // Normal urgency: the service lets it expire as it does its others.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order is fixed by Notify's signature: application name, id to replace (0 for none),
    // icon, summary, body, action key and label pairs, hints, timeout. The -1 leaves the expiry to
    // the service.
    call << QStringLiteral("Orvane") << shownIdFor(task) << QString() << escapeMarkup(summary) << escapeMarkup(body)
         << QStringList{kDefaultAction, QStringLiteral("Открыть")} << hints << qint32(-1);

    auto *watcher = new QDBusPendingCallWatcher(connection->asyncCall(call, int(m_options.callTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, task](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            const QDBusError error = reply.error();
            reportFailure(error.name() + QStringLiteral(": ") + error.message());
            return;
        }
        const uint id = reply.value();
        const QString owner = reply.reply().service();
        // Zero is not a valid id, and shownIdFor() uses it for "replace nothing"; without an owner
        // no later signal could be matched to the entry.
        if (id == 0 || owner.isEmpty()) {
            reportFailure(QStringLiteral("the service answered no notification id"));
            return;
        }
        if (m_failureLogged) {
            Logger::info(QStringLiteral("Desktop notifications available again"));
            m_failureLogged = false;
        }
        m_lastOwner = owner;
        remember(id, Shown{owner, task});
        Q_EMIT shown(id);
    });
}

// Walks from the newest entry back. An id counts only under the service that answered last,
// because a restarted service hands out numbers of its own. The early return for an empty task id
// keeps runs without a task from replacing each other.
uint DbusNotifier::shownIdFor(const NotifiedTask &task) const
{
    // The same task's notification still on screen is replaced, not stacked.
    if (task.taskId.isEmpty()) {
        return 0;
    }
    for (auto it = m_order.crbegin(); it != m_order.crend(); ++it) {
        const Shown &entry = m_shown[*it];
        if (entry.task == task && entry.owner == m_lastOwner) {
            return *it;
        }
    }
    return 0;
}

// A replaced notification can come back under its old id and then moves to the end: with 7, 8 in
// order, a second 7 gives 8, 7. A 65th id pushes out the oldest, whose signals are ignored from
// then on.
void DbusNotifier::remember(uint id, Shown shown)
{
    if (m_shown.contains(id)) {
        m_order.removeOne(id);
    }
    m_shown.insert(id, std::move(shown));
    m_order.append(id);
    while (m_order.size() > kTracked) {
        m_shown.remove(m_order.takeFirst());
    }
}

void DbusNotifier::forget(uint id)
{
    if (m_shown.remove(id) > 0) {
        m_order.removeOne(id);
    }
}

void DbusNotifier::handleActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message)
{
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd() || it->owner != message.service() || actionKey != kDefaultAction) {
        return;
    }
    // Copied first, since forget() destroys the entry the iterator points to.
    const NotifiedTask task = it->task;
    forget(id);
    Q_EMIT activated(task);
}

void DbusNotifier::handleClosed(uint id, uint reason, const QDBusMessage &message)
{
    Q_UNUSED(reason)
    const auto it = m_shown.constFind(id);
    if (it != m_shown.constEnd() && it->owner == message.service()) {
        forget(id);
    }
}

void DbusNotifier::reportFailure(const QString &reason)
{
    // No retry: the next run's end tries again.
    if (!m_failureLogged) {
        m_failureLogged = true;
        Logger::warn(QStringLiteral("Desktop notifications unavailable: ") + reason);
    }
    Q_EMIT failed(reason);
}

} // namespace orvane
