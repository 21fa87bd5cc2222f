#pragma once

#include "app/platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>

#include <chrono>
#include <optional>

class QDBusMessage;

namespace orvane {

// Notifications through org.freedesktop.Notifications on the session bus.
// Calls never wait on the UI thread: each is answered, refused or timed out
// in the background. Only the service that answered our Notify can open a
// notification, and only one of the ids it gave us.
class DbusNotifier : public DesktopNotifier
{
    Q_OBJECT

public:
    struct Options {
        // A slow service must not keep a call open for long.
        std::chrono::milliseconds callTimeout{5000};
        // The .desktop file the service takes our name and icon from.
        QString desktopEntry = QStringLiteral("orvane-desktop");
    };

    static const QString kService;
    static const QString kPath;
    static const QString kInterface;
    // At most this many notifications are remembered; a service that never
    // reports a closed one cannot grow the list without bound.
    static constexpr qsizetype kTracked = 64;

    // The session bus, connected at the first notification.
    explicit DbusNotifier(QObject *parent = nullptr);
    explicit DbusNotifier(Options options, QObject *parent = nullptr);
    DbusNotifier(QDBusConnection bus, Options options, QObject *parent = nullptr);
    ~DbusNotifier() override;

    void notify(const QString &summary, const QString &body, const NotifiedTask &task) override;

    // The notifications still shown, as far as we know.
    [[nodiscard]] qsizetype trackedCount() const { return m_order.size(); }

    // `&`, `<` and `>` as entities: the service may read the text as markup.
    [[nodiscard]] static QString escapeMarkup(const QString &text);

Q_SIGNALS:
    // The service took a notification under this id.
    void shown(uint id);
    // A call failed (no bus, no service, an error or no answer in time).
    void failed(const QString &reason);

private Q_SLOTS:
    void handleActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void handleClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Shown {
        QString owner; // the unique bus name that answered the Notify call
        NotifiedTask task;
    };

    // The bus, connected on first use; none when the session has no bus.
    [[nodiscard]] QDBusConnection *bus();
    void connectSignals();
    void remember(uint id, Shown shown);
    void forget(uint id);
    void reportFailure(const QString &reason);
    [[nodiscard]] uint shownIdFor(const NotifiedTask &task) const;

    std::optional<QDBusConnection> m_bus;
    bool m_busLooked = false;
    Options m_options;
    bool m_signalsConnected = false;
    // One log line per outage: set by a failure, cleared by a success.
    bool m_failureLogged = false;
    QString m_lastOwner;
    QHash<uint, Shown> m_shown;
    QList<uint> m_order;
};

} // namespace orvane
