/*
 * Keeps the MCP server choices and works out the list a run receives. store() replaces the
 * choices, signals the change and waits for the save, while restore() and clear() work silently.
 * Coroutines that use members after a wait hold a QPointer to notice that the object is gone.
 */
#include "app/settings/mcp_servers.h"

#include "api/api_client.h"
#include "app/home/session.h"

#include <QPointer>

namespace orvane {

McpServers::McpServers(Session *session, SavedStateWait waitSaved, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_waitSaved(std::move(waitSaved))
{
}

QList<McpServerConfig> McpServers::activeMcpServers() const
{
    QList<McpServerConfig> servers = m_servers;
    for (const McpMarketplaceServer &module : m_marketplace) {
        if (m_enabledMarketplaceIds.contains(module.id)) {
            McpServerConfig config = module.toConfig();
            if (config.isUsable()) {
                servers.append(std::move(config));
            }
        }
    }
    return servers;
}

QCoro::Task<QList<McpServerConfig>> McpServers::resolveActiveMcpServersForRun()
{
    // Enabled ids alone cannot be turned into servers without the loaded modules. If loading
    // fails, the list stays empty and the run gets the user's own servers only.
    if (!m_enabledMarketplaceIds.isEmpty() && m_marketplace.isEmpty()) {
        QPointer<McpServers> self(this);
        co_await loadMarketplace();
        if (!self) {
            co_return QList<McpServerConfig>{};
        }
    }
    co_return activeMcpServers();
}

QCoro::Task<> McpServers::loadMarketplace()
{
    if (!m_session->hasUsableToken()) {
        co_return;
    }
    QPointer<McpServers> self(this);
    try {
        // The local pointer keeps the client alive during the wait.
        const std::shared_ptr<ApiClient> client = m_session->api();
        QList<McpMarketplaceServer> loaded = co_await client->listMcpMarketplace();
        if (self) {
            m_marketplace = std::move(loaded);
        }
    } catch (...) {
        // The old list stays.
    }
}

QCoro::Task<> McpServers::store(QList<McpServerConfig> servers, QSet<QString> enabledMarketplaceIds)
{
    m_servers = std::move(servers);
    m_enabledMarketplaceIds = std::move(enabledMarketplaceIds);
    // Listeners see the new choices before the save completes; no member is used after the wait.
    Q_EMIT changed();
    co_await m_waitSaved();
}

void McpServers::restore(QList<McpServerConfig> servers, QSet<QString> enabledMarketplaceIds)
{
    m_servers = std::move(servers);
    m_enabledMarketplaceIds = std::move(enabledMarketplaceIds);
}

void McpServers::clear()
{
    m_servers.clear();
    m_marketplace.clear();
    m_enabledMarketplaceIds.clear();
}

} // namespace orvane
