#pragma once

#include "app/settings/mcp_server_editor.h"
#include "core/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace orvane {

class McpServers;

// The rows of one list of the MCP settings: the user's own servers or the
// marketplace's modules, each a tile with a switch.
class McpTileModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("McpSettings.servers and McpSettings.marketplace")

public:
    enum Role {
        // The server's id, or the module's id.
        TileIdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        // "stdio" or "HTTP".
        LabelRole,
        // The label's palette role: "accent", "planAccent" or "success".
        ToneRole,
        // False marks a row that cannot work as it is (nothing to start or reach).
        UsableRole,
        // The switch.
        OnRole,
    };

    struct Row {
        QString id;
        QString title;
        QString subtitle;
        QString label;
        QString tone;
        bool usable = true;
        bool on = false;

        friend bool operator==(const Row &, const Row &) = default;
    };

    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<Row> rows);
    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

// What the settings dialog closes with: the whole new list of own servers
// and the set of marketplace modules switched on.
struct McpSettingsResult {
    QList<McpServerConfig> servers;
    QSet<QString> enabledMarketplaceServerIds;
};

// The MCP settings dialogs' state. open() refreshes the marketplace and takes
// copies of the servers and choices; every change works on the copies until
// save() hands them back, to be stored and written to the state file.
// Closing otherwise leaves the servers untouched.
class McpSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.mcpSettings is the one instance")

    // Tiles of "Мои серверы", in the list's order.
    Q_PROPERTY(McpTileModel *servers READ servers CONSTANT)
    // Tiles of "Маркетплейс", in the backend's order.
    Q_PROPERTY(McpTileModel *marketplace READ marketplace CONSTANT)
    Q_PROPERTY(int serverCount READ serverCount NOTIFY changed)
    Q_PROPERTY(int marketplaceCount READ marketplaceCount NOTIFY changed)
    // The marketplace is being reloaded; the dialog shows meanwhile, its
    // modules arrive when the backend answers.
    Q_PROPERTY(bool loadingMarketplace READ isLoadingMarketplace NOTIFY loadingMarketplaceChanged)
    // The editor of one own server while it is open; null otherwise.
    Q_PROPERTY(McpServerEditor *editor READ editor NOTIFY editorChanged)

public:
    explicit McpSettings(McpServers *servers, QObject *parent = nullptr);
    ~McpSettings() override;

    [[nodiscard]] McpTileModel *servers() { return &m_serverTiles; }
    [[nodiscard]] McpTileModel *marketplace() { return &m_marketplaceTiles; }
    [[nodiscard]] int serverCount() const { return int(m_servers.size()); }
    [[nodiscard]] int marketplaceCount() const { return int(m_marketplace.size()); }
    [[nodiscard]] bool isLoadingMarketplace() const { return m_loadingMarketplace; }
    [[nodiscard]] McpServerEditor *editor() const { return m_editor; }

    // The copies the dialog works on.
    [[nodiscard]] const QList<McpServerConfig> &draftServers() const { return m_servers; }
    [[nodiscard]] const QSet<QString> &draftEnabledMarketplaceServerIds() const { return m_enabledMarketplaceIds; }
    [[nodiscard]] McpSettingsResult result() const { return {m_servers, m_enabledMarketplaceIds}; }

    // Starts the dialog over these copies (open() does it with the stored ones).
    void reset(QList<McpServerConfig> servers, QList<McpMarketplaceServer> marketplace,
               QSet<QString> enabledMarketplaceServerIds);

    // The screenshots tool: the marketplace shows as loading, or not, without a request.
    void showLoadingForPreview(bool loading);

    // Takes fresh copies and emits ready at once, then reloads the
    // marketplace: an unreachable backend can take long to give up, and the
    // own servers need no answer. The reloaded modules replace the shown
    // ones; the switches set meanwhile stay. One reload at a time.
    Q_INVOKABLE void open();

    // Every own server with the id gets the switch value.
    Q_INVOKABLE void toggle(const QString &serverId, bool enabled);
    // The module's id joins or leaves the enabled set.
    Q_INVOKABLE void toggleMarketplace(const QString &moduleId, bool enabled);
    // Every own server with the id goes, without confirmation.
    Q_INVOKABLE void remove(const QString &serverId);
    // Opens the editor on the server with the id, or on a new server when no
    // server has it (an empty id: "Добавить сервер"). What it accepts
    // replaces the server in place, or is appended.
    Q_INVOKABLE void edit(const QString &serverId = {});
    // The editor closes without a result.
    Q_INVOKABLE void closeEditor();
    // "Сохранить": the copies are stored and saved; `saved` follows the write.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void changed();
    void loadingMarketplaceChanged();
    void editorChanged();
    // open() has taken the copies: the dialog may show.
    void ready();
    // A reload of the marketplace has ended, with new modules or without.
    void marketplaceLoaded();
    // The editor accepted a server and closed.
    void edited(const QString &serverId);
    // save() stored the result and the state file was written.
    void saved();

private:
    void accept(const McpServerConfig &server);
    void setEditor(McpServerEditor *editor);
    void publishServers();
    void publishMarketplace();
    QCoro::Task<> store(McpSettingsResult result);
    QCoro::Task<> reloadMarketplace();

    McpServers *m_stored;
    QList<McpServerConfig> m_servers;
    QList<McpMarketplaceServer> m_marketplace;
    QSet<QString> m_enabledMarketplaceIds;
    bool m_loadingMarketplace = false;
    QPointer<McpServerEditor> m_editor;
    McpTileModel m_serverTiles;
    McpTileModel m_marketplaceTiles;
};

// A tile of an own server, and of a marketplace module.
[[nodiscard]] McpTileModel::Row mcpServerTile(const McpServerConfig &server);
[[nodiscard]] McpTileModel::Row mcpMarketplaceTile(const McpMarketplaceServer &module, bool enabled);

} // namespace orvane
