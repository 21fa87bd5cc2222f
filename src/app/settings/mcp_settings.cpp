/*
 * Turns draft lists of servers and marketplace modules into tile rows and applies the dialog's
 * edits to those drafts. An edit changes a draft first and then publishes it: the rows are rebuilt
 * in full and handed to setRows, which works out what the views must refresh. open() fills the
 * drafts from McpServers and starts a marketplace reload, and save() passes a copy of them back.
 * Both end in coroutines that outlive the call, so each checks after its wait that the settings
 * object still exists.
 */
#include "app/settings/mcp_settings.h"

#include "app/settings/mcp_servers.h"

#include <utility>

namespace orvane {

int McpTileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant McpTileModel::data(const QModelIndex &index, int role) const
{
    // A row past the end, such as one held by a stale index after the list shrank, yields an empty
    // value instead of an out-of-range read.
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TileIdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case LabelRole:
        return row.label;
    case ToneRole:
        return row.tone;
    case UsableRole:
        return row.usable;
    case OnRole:
        return row.on;
    default:
        return {};
    }
}

QHash<int, QByteArray> McpTileModel::roleNames() const
{
    return {{TileIdRole, "tileId"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"},
            {LabelRole, "label"},   {ToneRole, "tone"},   {UsableRole, "usable"},
            {OnRole, "on"}};
}

void McpTileModel::setRows(QList<Row> rows)
{
    // Rows that keep their ids in order are updated in place, so that a
    // switch or an edit does not rebuild the list under the pointer.
    bool sameIds = rows.size() == m_rows.size();
    // The flag in the loop condition stops at the first mismatch and skips the loop when the sizes
    // differ, so m_rows[i] stays in range. Ids a, b replaced by b, a lead to a reset; a, b with
    // only b's switch flipped lead to one dataChanged for row 1.
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i) {
        sameIds = rows[i].id == m_rows[i].id;
    }
    if (!sameIds) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Rows are compared by all their fields, so untouched ones emit nothing. The signal names
        // no roles, which tells views that any of them may have changed.
        if (!(rows[i] == m_rows[i])) {
            m_rows[i] = std::move(rows[i]);
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
}

McpTileModel::Row mcpServerTile(const McpServerConfig &server)
{
    McpTileModel::Row row;
    row.id = server.id;
    // Trimming only decides whether the name is blank; a name with text is shown as it was typed.
    row.title = server.name.trimmed().isEmpty() ? QStringLiteral("Без названия") : server.name;
    const QString target = server.targetLabel();
    row.subtitle = target.isEmpty() ? QStringLiteral("Не заполнена команда или URL") : target;
    row.label = server.isHttp() ? QStringLiteral("HTTP") : QStringLiteral("stdio");
    row.tone = server.isHttp() ? QStringLiteral("planAccent") : QStringLiteral("accent");
    // Marked when it lacks what a run needs to use it; a server merely
    // switched off shows that by its switch.
    row.usable = server.copyWith(true).isUsable();
    row.on = server.enabled;
    return row;
}

McpTileModel::Row mcpMarketplaceTile(const McpMarketplaceServer &module, bool enabled)
{
    McpTileModel::Row row;
    row.id = module.id;
    row.title = module.name.trimmed().isEmpty() ? module.id : module.name;
    QStringList tools;
    for (const McpMarketplaceTool &tool : module.tools) {
        // Blank tool names are dropped here so that the joined line has no empty entries between
        // its commas.
        if (!tool.name.trimmed().isEmpty()) {
            tools.append(tool.name.trimmed());
        }
    }
    row.subtitle = module.description;
    if (!tools.isEmpty()) {
        // Tools follow the description on a new line: "Search" with the tools "find" and " open "
        // gives "Search", then "find, open".
        row.subtitle += u'\n' + tools.join(QStringLiteral(", "));
    }
    row.label = QStringLiteral("HTTP");
    row.tone = QStringLiteral("success");
    row.usable = !module.url.trimmed().isEmpty();
    row.on = enabled;
    return row;
}

McpSettings::McpSettings(McpServers *servers, QObject *parent)
    : QObject(parent)
    , m_stored(servers)
{
}

McpSettings::~McpSettings() = default;

void McpSettings::reset(QList<McpServerConfig> servers, QList<McpMarketplaceServer> marketplace,
                        QSet<QString> enabledMarketplaceServerIds)
{
    // An open editor holds a copy from the outgoing list; closing it first keeps it from being
    // accepted into the new one.
    closeEditor();
    m_servers = std::move(servers);
    m_marketplace = std::move(marketplace);
    m_enabledMarketplaceIds = std::move(enabledMarketplaceServerIds);
    publishServers();
    publishMarketplace();
}

void McpSettings::open()
{
    reset(m_stored->list(), m_stored->marketplace(), m_stored->enabledMarketplaceIds());
    Q_EMIT ready();
    // The flag is cleared by the reload already under way, so opening the dialog again meanwhile
    // starts no second request.
    if (!m_loadingMarketplace) {
        reloadMarketplace();
    }
}

QCoro::Task<> McpSettings::reloadMarketplace()
{
    // Both guards are taken before the wait because either object may be destroyed during it;
    // touching a member or m_stored afterwards without the check would read freed memory.
    QPointer<McpSettings> self(this);
    QPointer<McpServers> stored(m_stored);
    m_loadingMarketplace = true;
    Q_EMIT loadingMarketplaceChanged();
    co_await m_stored->loadMarketplace();
    if (!self || !stored) {
        co_return;
    }
    // A failed reload keeps the last list.
    m_marketplace = m_stored->marketplace();
    publishMarketplace();
    m_loadingMarketplace = false;
    Q_EMIT loadingMarketplaceChanged();
    Q_EMIT marketplaceLoaded();
}

void McpSettings::showLoadingForPreview(bool loading)
{
    if (loading != m_loadingMarketplace) {
        m_loadingMarketplace = loading;
        Q_EMIT loadingMarketplaceChanged();
    }
}

void McpSettings::toggle(const QString &serverId, bool enabled)
{
    for (McpServerConfig &server : m_servers) {
        if (server.id == serverId) {
            server = server.copyWith(enabled);
        }
    }
    publishServers();
}

void McpSettings::toggleMarketplace(const QString &moduleId, bool enabled)
{
    if (enabled) {
        m_enabledMarketplaceIds.insert(moduleId);
    } else {
        m_enabledMarketplaceIds.remove(moduleId);
    }
    publishMarketplace();
}

void McpSettings::remove(const QString &serverId)
{
    m_servers.removeIf([&](const McpServerConfig &server) { return server.id == serverId; });
    publishServers();
}

void McpSettings::edit(const QString &serverId)
{
    // This blank server stays in use when the id is empty or matches nothing, so both cases open
    // the editor on a new entry.
    McpServerConfig server = McpServerConfig::empty();
    if (!serverId.isEmpty()) {
        for (const McpServerConfig &candidate : std::as_const(m_servers)) {
            if (candidate.id == serverId) {
                server = candidate;
                break;
            }
        }
    }
    // The editor gets its own copy, so the draft list changes only through accept(). The parent
    // deletes the editor if the settings go away while it is open.
    auto *editor = new McpServerEditor(std::move(server), this);
    connect(editor, &McpServerEditor::accepted, this, &McpSettings::accept);
    setEditor(editor);
}

void McpSettings::closeEditor()
{
    setEditor(nullptr);
}

void McpSettings::setEditor(McpServerEditor *editor)
{
    // This also covers closing when no editor is open: null equals null, and no editorChanged is
    // emitted.
    if (m_editor == editor) {
        return;
    }
    if (m_editor) {
        // Its texts (a token among them) go with it; the view lets go of it first.
        m_editor->disconnect(this);
        // accept() runs inside the editor's own signal and closes it from there, so deletion has
        // to wait for the event loop; deleting at once would destroy the sender in mid-call.
        m_editor->deleteLater();
    }
    m_editor = editor;
    Q_EMIT editorChanged();
}

void McpSettings::accept(const McpServerConfig &server)
{
    bool replaced = false;
    for (McpServerConfig &entry : m_servers) {
        if (entry.id == server.id) {
            entry = server;
            replaced = true;
        }
    }
    // An id found in the draft keeps its position; only an unknown one goes to the end.
    if (!replaced) {
        m_servers.append(server);
    }
    publishServers();
    closeEditor();
    // The reference may point into the editor, which is still alive here because its deletion is
    // deferred.
    Q_EMIT edited(server.id);
}

void McpSettings::save()
{
    // Edits in an editor that is still open are dropped: only what accept() has put into the draft
    // reaches the result.
    closeEditor();
    store(result());
}

QCoro::Task<> McpSettings::store(McpSettingsResult result)
{
    QPointer<McpSettings> self(this);
    // The result was taken by value, so it lives in the coroutine's frame and the drafts can
    // change during the write without affecting it.
    co_await m_stored->store(std::move(result.servers), std::move(result.enabledMarketplaceServerIds));
    if (self) {
        Q_EMIT saved();
    }
}

void McpSettings::publishServers()
{
    QList<McpTileModel::Row> rows;
    rows.reserve(m_servers.size());
    for (const McpServerConfig &server : std::as_const(m_servers)) {
        rows.append(mcpServerTile(server));
    }
    // Rows are replaced before the signal, so a handler of changed() that reads the tiles finds
    // them in step with the count.
    m_serverTiles.setRows(std::move(rows));
    Q_EMIT changed();
}

void McpSettings::publishMarketplace()
{
    QList<McpTileModel::Row> rows;
    rows.reserve(m_marketplace.size());
    for (const McpMarketplaceServer &module : std::as_const(m_marketplace)) {
        // The tile's switch comes from the set alone. An enabled id with no module in the current
        // list gets no tile but stays in the set, and so in what save() stores.
        rows.append(mcpMarketplaceTile(module, m_enabledMarketplaceIds.contains(module.id)));
    }
    m_marketplaceTiles.setRows(std::move(rows));
    Q_EMIT changed();
}

} // namespace orvane
