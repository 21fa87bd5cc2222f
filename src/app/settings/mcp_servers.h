#pragma once

#include "app/home/saved_state.h"
#include "core/records.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

namespace orvane {

class Session;

// The MCP servers of the home state: the user's own servers, the
// marketplace's modules as last loaded and the modules the user switched on.
// The first and the last are saved; the marketplace is asked again each time.
class McpServers : public QObject
{
    Q_OBJECT

public:
    McpServers(Session *session, SavedStateWait waitSaved, QObject *parent = nullptr);

    [[nodiscard]] const QList<McpServerConfig> &list() const { return m_servers; }
    [[nodiscard]] const QSet<QString> &enabledMarketplaceIds() const { return m_enabledMarketplaceIds; }
    // The modules last loaded from the backend.
    [[nodiscard]] const QList<McpMarketplaceServer> &marketplace() const { return m_marketplace; }

    // The MCP servers a run gets: the user's own, then the enabled
    // marketplace modules that are usable.
    [[nodiscard]] QList<McpServerConfig> activeMcpServers() const;
    // The same, after loading the marketplace when enabled modules are not known yet.
    QCoro::Task<QList<McpServerConfig>> resolveActiveMcpServersForRun();

    // Reads the marketplace (signed in only); a failure keeps the old list.
    QCoro::Task<> loadMarketplace();
    // The settings dialog's result: stored, and resumes once it is saved.
    QCoro::Task<> store(QList<McpServerConfig> servers, QSet<QString> enabledMarketplaceIds);

    // Start-up: the saved choices; nothing is saved.
    void restore(QList<McpServerConfig> servers, QSet<QString> enabledMarketplaceIds);
    // A stale session: the servers, the marketplace and the choices go.
    void clear();

Q_SIGNALS:
    // The saved servers or choices changed.
    void changed();

private:
    Session *m_session;
    SavedStateWait m_waitSaved;
    QList<McpServerConfig> m_servers;
    QList<McpMarketplaceServer> m_marketplace;
    QSet<QString> m_enabledMarketplaceIds;
};

} // namespace orvane
