#pragma once

#include "app/home/app_home.h"
#include "app/settings/mcp_settings.h"
#include "core/local_store.h"
#include "core/secret_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

// A real McpSettings of a home that was never started (no backend, no state
// file), for the view tests: the dialogs work on it as on the window's, and
// the test reads back what the home received on "Сохранить".
class McpSettingsFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(orvane::McpSettings *settings READ settings CONSTANT)

public:
    explicit McpSettingsFixture(QObject *parent = nullptr)
        : QObject(parent)
    {
        const QString dir = m_dir.path();
        m_home = std::make_unique<orvane::AppHome>(
            [dir] { return orvane::LocalStore::openIn(dir, std::make_unique<orvane::MemorySecretStore>()); });
    }

    [[nodiscard]] orvane::McpSettings *settings() const { return m_home->mcpSettings(); }

    // Servers as maps of the saved form's keys; modules as maps with "id",
    // "name", "description", "url" and "tools" (a list of names).
    Q_INVOKABLE void reset(const QVariantList &servers, const QVariantList &modules, const QStringList &enabledIds)
    {
        QList<orvane::McpServerConfig> configs;
        for (const QVariant &entry : servers) {
            configs.append(orvane::McpServerConfig::fromJson(
                orvane::Json::parse(QJsonDocument(QJsonObject::fromVariantMap(entry.toMap())).toJson().toStdString())));
        }
        QList<orvane::McpMarketplaceServer> marketplace;
        for (const QVariant &entry : modules) {
            const QVariantMap map = entry.toMap();
            orvane::McpMarketplaceServer module;
            module.id = map.value(QStringLiteral("id")).toString();
            module.name = map.value(QStringLiteral("name")).toString();
            module.description = map.value(QStringLiteral("description")).toString();
            module.url = map.value(QStringLiteral("url")).toString();
            for (const QString &tool : map.value(QStringLiteral("tools")).toStringList()) {
                module.tools.append(orvane::McpMarketplaceTool{tool});
            }
            marketplace.append(module);
        }
        settings()->reset(configs, marketplace, QSet<QString>(enabledIds.cbegin(), enabledIds.cend()));
    }

    // The dialog's copies, in the saved form.
    Q_INVOKABLE QVariantList draft() const { return asMaps(settings()->draftServers()); }
    Q_INVOKABLE QStringList draftEnabledIds() const { return sorted(settings()->draftEnabledMarketplaceServerIds()); }
    // What the home holds.
    Q_INVOKABLE QVariantList homeServers() const { return asMaps(m_home->mcpServers()->list()); }
    Q_INVOKABLE QStringList homeEnabledIds() const { return sorted(m_home->mcpServers()->enabledMarketplaceIds()); }

private:
    static QVariantList asMaps(const QList<orvane::McpServerConfig> &servers)
    {
        QVariantList list;
        for (const orvane::McpServerConfig &server : servers) {
            list.append(
                QJsonDocument::fromJson(QByteArray::fromStdString(server.toJson().dump())).object().toVariantMap());
        }
        return list;
    }

    static QStringList sorted(const QSet<QString> &ids)
    {
        QStringList list(ids.cbegin(), ids.cend());
        list.sort();
        return list;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<orvane::AppHome> m_home;
};
