#include "core/local_store.h"

#include "core/data_dir.h"
#include "core/logger.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

namespace orvane {

namespace {

const QString kStateFileName = QStringLiteral("state.json");

QStringList sortedIds(QStringList ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

QString indexText(const QStringList &ids)
{
    return fromStd(json::textList(ids).dump(-1, ' ', false, Json::error_handler_t::replace));
}

QStringList parseIndex(const QString &text)
{
    QStringList ids;
    try {
        const Json list = Json::parse(toStd(text));
        if (list.is_array()) {
            for (const Json &id : list) {
                if (id.is_string()) {
                    ids.append(json::toQString(id));
                }
            }
        }
    } catch (const std::exception &) {
        // A damaged index only means stale entries may linger.
    }
    return ids;
}

} // namespace

void removeLeftoverSaveFiles(const QString &path)
{
    const QFileInfo state(path);
    const QDir dir = state.absoluteDir();
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-LocalStore::kLeftoverSaveAgeSeconds);
    // "state.json." and six characters, matched by hand: a name filter is a
    // regular expression, which the start-up would compile for this alone.
    const QString prefix = state.fileName() + QLatin1Char('.');
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) {
            continue;
        }
        const QFileInfo leftover(dir.filePath(name));
        if (leftover.lastModified().toUTC() < before && QFile::remove(leftover.filePath())) {
            Logger::info(QStringLiteral("Removed the leftover of an interrupted save: %1").arg(name));
        }
    }
}

std::unique_ptr<LocalStore> LocalStore::open(std::unique_ptr<SecretStore> secrets)
{
    const std::optional<QString> dir = ensureDataDirectory();
    if (!dir) {
        return nullptr;
    }
    return openIn(*dir, std::move(secrets));
}

QString LocalStore::defaultPath()
{
    return QDir(dataDirectory()).filePath(kStateFileName);
}

std::unique_ptr<LocalStore> LocalStore::openIn(const QString &dataDirectory, std::unique_ptr<SecretStore> secrets)
{
    if (!makeDirectory(dataDirectory)) {
        return nullptr;
    }
    if (!secrets) {
        secrets = std::make_unique<KeychainSecretStore>();
    }
    return std::unique_ptr<LocalStore>(
        new LocalStore(QDir(dataDirectory).filePath(kStateFileName), std::move(secrets)));
}

LocalStore::LocalStore(QString path, std::unique_ptr<SecretStore> secrets)
    : m_path(std::move(path))
    , m_secrets(std::move(secrets))
{
    const QByteArray where = QFileInfo(m_path).absoluteFilePath().toUtf8();
    m_scope = QString::fromLatin1(QCryptographicHash::hash(where, QCryptographicHash::Sha256).toHex().left(16));
    // Until the storage has been read, entries of an earlier run may exist.
    m_stored.insert(tokenKey(), std::nullopt);
    m_stored.insert(refreshTokenKey(), std::nullopt);
    m_stored.insert(mcpIndexKey(), std::nullopt);
}

LocalStore::~LocalStore() = default;

QString LocalStore::tokenKey() const
{
    return QStringLiteral("state-%1/token").arg(m_scope);
}

QString LocalStore::refreshTokenKey() const
{
    return QStringLiteral("state-%1/refresh_token").arg(m_scope);
}

QString LocalStore::mcpBearerTokenKey(const QString &serverId) const
{
    return QStringLiteral("state-%1/mcp/%2/bearer_token").arg(m_scope, serverId);
}

QString LocalStore::mcpIndexKey() const
{
    return QStringLiteral("state-%1/mcp_index").arg(m_scope);
}

QCoro::Task<> LocalStore::waitTurn()
{
    if (!m_busy) {
        m_busy = true;
        co_return;
    }
    // Each waiter has a timer of its own that fires once, and endTurn hands
    // the turn to the first in line. Awaiting a signal that every waiter
    // shares is not safe: a second emission queues a call that still arrives
    // after the wait it belonged to has ended, into freed memory.
    QTimer wake;
    wake.setSingleShot(true);
    m_waiters.push_back(&wake);
    co_await qCoro(&wake, &QTimer::timeout);
}

void LocalStore::endTurn()
{
    while (!m_waiters.empty()) {
        const QPointer<QTimer> next = m_waiters.front();
        m_waiters.pop_front();
        if (next) {
            // The turn passes on: still busy.
            next->start(0);
            Q_EMIT idle();
            return;
        }
    }
    m_busy = false;
    Q_EMIT idle();
}

QCoro::Task<AppSnapshot> LocalStore::load()
{
    QPointer<LocalStore> self(this);
    co_await waitTurn();
    if (!self) {
        co_return AppSnapshot::empty();
    }

    removeLeftoverSaveFiles(m_path);
    QFile file(m_path);
    std::optional<AppSnapshot> snapshot;
    if (file.open(QIODevice::ReadOnly)) {
        snapshot = AppSnapshot::tryParse(file.readAll());
        file.close();
    }
    Q_EMIT fileRead(snapshot ? *snapshot : AppSnapshot::empty());
    if (!self) {
        co_return AppSnapshot::empty();
    }
    if (!snapshot) {
        // Nothing of an absent or unreadable file is restored, secrets
        // included; the next save replaces it and clears the storage's entries.
        endTurn();
        co_return AppSnapshot::empty();
    }

    co_await readSecrets(*snapshot);
    if (!self) {
        co_return AppSnapshot::empty();
    }
    endTurn();
    co_return std::move(*snapshot);
}

QCoro::Task<> LocalStore::save(AppSnapshot snapshot)
{
    QPointer<LocalStore> self(this);
    co_await waitTurn();
    if (!self) {
        co_return;
    }
    // Secrets go first: a token moved out of an old file is in the storage
    // before the file stops holding it, and a signed-out token is gone from
    // the storage before the file says so.
    co_await storeSecrets(snapshot);
    if (!self) {
        co_return;
    }
    snapshot.sessionNotStored = !sessionInStorage(snapshot);
    try {
        writeFile(snapshot);
    } catch (...) {
        endTurn();
        throw;
    }
    endTurn();
}

QCoro::Task<> LocalStore::readSecrets(AppSnapshot &snapshot)
{
    QPointer<LocalStore> self(this);

    // A session the file disowns stays in the storage only until the next
    // save removes it; it is never restored.
    const bool sessionDisowned = snapshot.sessionNotStored;
    auto ignore = [](const QString &) {};

    // Reads one entry into target; false when the storage failed.
    auto readInto = [this, self](QString key, auto apply) -> QCoro::Task<bool> {
        const SecretStore::Result result = co_await m_secrets->read(key);
        if (!self) {
            co_return false;
        }
        switch (result.status) {
        case SecretStore::Status::Ok:
            m_stored.insert(key, result.value);
            if (!result.value.isEmpty()) {
                apply(result.value);
            }
            co_return true;
        case SecretStore::Status::NotFound:
            m_stored.remove(key);
            co_return true;
        case SecretStore::Status::Unavailable:
            markStorageUnavailable(result.error);
            co_return false;
        }
        co_return false;
    };

    if (sessionDisowned) {
        if (!co_await readInto(tokenKey(), ignore) || !co_await readInto(refreshTokenKey(), ignore)) {
            co_return;
        }
    } else {
        if (!co_await readInto(tokenKey(), [&snapshot](const QString &v) { snapshot.token = v; })) {
            co_return;
        }
        if (!co_await readInto(refreshTokenKey(), [&snapshot](const QString &v) { snapshot.refreshToken = v; })) {
            co_return;
        }
    }
    QStringList indexed;
    if (!co_await readInto(mcpIndexKey(), [&indexed](const QString &v) { indexed = parseIndex(v); })) {
        co_return;
    }
    for (const QString &id : indexed) {
        m_stored.insert(mcpBearerTokenKey(id), std::nullopt);
    }
    for (McpServerConfig &server : snapshot.mcpServers) {
        if (!co_await readInto(mcpBearerTokenKey(server.id), [&server](const QString &v) { server.bearerToken = v; })) {
            co_return;
        }
    }
}

QCoro::Task<> LocalStore::storeSecrets(const AppSnapshot &snapshot)
{
    QPointer<LocalStore> self(this);
    QHash<QString, QString> wanted;
    if (snapshot.token && !snapshot.token->isEmpty()) {
        wanted.insert(tokenKey(), *snapshot.token);
    }
    if (snapshot.refreshToken && !snapshot.refreshToken->isEmpty()) {
        wanted.insert(refreshTokenKey(), *snapshot.refreshToken);
    }
    QStringList wantedIds;
    for (const McpServerConfig &server : snapshot.mcpServers) {
        if (!server.bearerToken.isEmpty()) {
            wanted.insert(mcpBearerTokenKey(server.id), server.bearerToken);
            wantedIds.append(server.id);
        }
    }
    wantedIds = sortedIds(wantedIds);
    if (!m_storageAvailable && m_refusedSecrets == wanted) {
        co_return;
    }

    const QString mcpPrefix = QStringLiteral("state-%1/mcp/").arg(m_scope);
    const QString mcpSuffix = QStringLiteral("/bearer_token");
    QStringList knownIds;
    for (auto it = m_stored.constBegin(); it != m_stored.constEnd(); ++it) {
        if (it.key().startsWith(mcpPrefix) && it.key().endsWith(mcpSuffix)) {
            knownIds.append(it.key().mid(mcpPrefix.size(), it.key().size() - mcpPrefix.size() - mcpSuffix.size()));
        }
    }

    auto apply = [this, self, &wanted](QString key, std::optional<QString> value) -> QCoro::Task<bool> {
        const auto known = m_stored.constFind(key);
        if (value) {
            if (known != m_stored.constEnd() && known.value() == value) {
                co_return true;
            }
        } else if (known == m_stored.constEnd()) {
            co_return true;
        }
        // Not a conditional expression: GCC 12 miscompiles co_await inside ?:,
        // and the result read afterwards was freed memory.
        SecretStore::Result result;
        if (value) {
            result = co_await m_secrets->write(key, *value);
        } else {
            result = co_await m_secrets->remove(key);
        }
        if (!self) {
            co_return false;
        }
        if (result.status == SecretStore::Status::Unavailable) {
            markStorageUnavailable(result.error);
            m_refusedSecrets = wanted;
            co_return false;
        }
        m_storageAvailable = true;
        if (value) {
            m_stored.insert(key, value);
        } else {
            m_stored.remove(key);
        }
        co_return true;
    };

    // The index lists every MCP entry that may exist before any is written,
    // so that an interrupted save leaves no entry that a later run cannot
    // find and remove.
    const QStringList everyId = sortedIds(knownIds + wantedIds);
    if (!everyId.isEmpty() && !co_await apply(mcpIndexKey(), indexText(everyId))) {
        co_return;
    }
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        if (!co_await apply(it.key(), it.value())) {
            co_return;
        }
    }
    QStringList stale;
    for (auto it = m_stored.constBegin(); it != m_stored.constEnd(); ++it) {
        if (it.key() != mcpIndexKey() && !wanted.contains(it.key())) {
            stale.append(it.key());
        }
    }
    for (const QString &key : stale) {
        if (!co_await apply(key, std::nullopt)) {
            co_return;
        }
    }
    const std::optional<QString> index =
        wantedIds.isEmpty() ? std::nullopt : std::optional<QString>(indexText(wantedIds));
    co_await apply(mcpIndexKey(), index);
}

bool LocalStore::sessionInStorage(const AppSnapshot &snapshot) const
{
    const std::pair<QString, std::optional<QString>> session[] = {{tokenKey(), snapshot.token},
                                                                  {refreshTokenKey(), snapshot.refreshToken}};
    for (const auto &[key, value] : session) {
        const bool wanted = value && !value->isEmpty();
        const auto known = m_stored.constFind(key);
        if (wanted ? (known == m_stored.constEnd() || known.value() != value) : known != m_stored.constEnd()) {
            return false;
        }
    }
    return true;
}

void LocalStore::markStorageUnavailable(const QString &why)
{
    m_storageAvailable = false;
    if (m_warnedUnavailable) {
        return;
    }
    m_warnedUnavailable = true;
    Logger::warn(
        QStringLiteral("Credential storage unavailable (%1): the session will not be remembered after exit").arg(why));
}

void LocalStore::writeFile(const AppSnapshot &snapshot) const
{
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!makeDirectory(dir)) {
        throw LocalStoreError("cannot create the data directory " + dir.toStdString());
    }
    // Written beside the old file and renamed over it: a crash or a full disk
    // leaves either the old or the new state, never a torn one.
    QSaveFile file(m_path);
    // Unbuffered, so that a short write (a full disk) shows in write()'s
    // count: a buffered QSaveFile can commit a truncated file on it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        throw LocalStoreError("cannot write " + m_path.toStdString() + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = snapshot.serialize();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const std::string why = file.errorString().toStdString();
        file.cancelWriting();
        throw LocalStoreError("cannot write " + m_path.toStdString() + ": " + why);
    }
}

} // namespace orvane
