#pragma once

#include "core/app_snapshot.h"
#include "core/errors.h"
#include "core/secret_store.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orvane {

// Reads and writes state.json as one AppSnapshot. The secrets of the snapshot
// (tokens, MCP bearer tokens) never go into the file: they live in the
// SecretStore, one entry per value. When the storage is unavailable they are
// kept only by the caller, in memory, for the run.
class LocalStore : public QObject
{
    Q_OBJECT

public:
    // Resolves and creates the data directory; nullptr when it cannot be
    // created. Without a store given, the OS credential storage is used.
    [[nodiscard]] static std::unique_ptr<LocalStore> open(std::unique_ptr<SecretStore> secrets = {});
    // Where open() keeps the state file, without creating anything.
    [[nodiscard]] static QString defaultPath();
    // The same for a given data directory.
    [[nodiscard]] static std::unique_ptr<LocalStore> openIn(const QString &dataDirectory,
                                                            std::unique_ptr<SecretStore> secrets = {});

    ~LocalStore() override;

    // load() removes temporary files of interrupted saves older than this.
    static constexpr int kLeftoverSaveAgeSeconds = 60;

    // Never fails: an absent or unreadable file gives AppSnapshot::empty().
    // Old leftovers of interrupted saves are removed first.
    // A secret found in the storage wins over one an older file still holds.
    [[nodiscard]] QCoro::Task<AppSnapshot> load();
    // Stores the secrets, then replaces state.json atomically with the rest.
    // Throws LocalStoreError when the file cannot be written. Saves run one
    // after another in the order they were started.
    [[nodiscard]] QCoro::Task<> save(AppSnapshot snapshot);

    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] SecretStore &secrets() const { return *m_secrets; }
    // False while the credential storage's last answer was a failure.
    [[nodiscard]] bool secretStorageAvailable() const { return m_storageAvailable; }

    // Names of the entries in the credential storage, scoped to this state
    // file so that two data directories never share or delete a session.
    [[nodiscard]] QString tokenKey() const;
    [[nodiscard]] QString refreshTokenKey() const;
    [[nodiscard]] QString mcpBearerTokenKey(const QString &serverId) const;
    [[nodiscard]] QString mcpIndexKey() const;

Q_SIGNALS:
    void idle();
    // During load(): the file is read, its secrets are not yet. The start-up
    // uses it to prepare the face the snapshot will likely need.
    void fileRead(const orvane::AppSnapshot &snapshot);

private:
    LocalStore(QString path, std::unique_ptr<SecretStore> secrets);

    QCoro::Task<> waitTurn();
    void endTurn();
    QCoro::Task<> readSecrets(AppSnapshot &snapshot);
    QCoro::Task<> storeSecrets(const AppSnapshot &snapshot);
    void markStorageUnavailable(const QString &why);
    // Whether the storage holds exactly the snapshot's session, as far as this run knows.
    [[nodiscard]] bool sessionInStorage(const AppSnapshot &snapshot) const;
    void writeFile(const AppSnapshot &snapshot) const;

    QString m_path;
    QString m_scope;
    std::unique_ptr<SecretStore> m_secrets;
    bool m_busy = false;
    // Saves and loads waiting for their turn, first in line first.
    std::deque<QPointer<QTimer>> m_waiters;
    bool m_storageAvailable = true;
    bool m_warnedUnavailable = false;
    // The secrets of the save the storage last refused: the same secrets are
    // not offered again in this run (a hung storage would hold every save up
    // for its time limit), different ones (a new sign-in) are.
    std::optional<QHash<QString, QString>> m_refusedSecrets;
    // What this run knows is in the storage: key to value, or to none where
    // an entry may exist with an unknown value (so it is rewritten or removed).
    QHash<QString, std::optional<QString>> m_stored;
};

// A save killed between writing its temporary file and renaming it leaves
// "<name>.XXXXXX" beside the file at `path`. Only old ones go: a fresh one
// may belong to a save still in progress in another instance.
void removeLeftoverSaveFiles(const QString &path);

} // namespace orvane
