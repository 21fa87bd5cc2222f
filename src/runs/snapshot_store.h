#pragma once

// The private repositories that hold run snapshots: one bare repository per
// project folder under the data folder. When the folder is a git work tree
// the store reads the user's objects as alternates, so files git already has
// are not stored twice; nothing is ever written into the user's repository.
// Each run keeps its before and after trees reachable with refs of its own;
// a store that grows past its limit drops its oldest runs and is packed,
// never while a run is under way in it.

#include "runs/git_process.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace orvane {

struct SnapshotStore {
    // The store's git directory.
    QString gitDir;
    // Where the store's index paths start: the user's work tree, or the folder itself outside git.
    QString workTree;
    // The project folder relative to workTree: empty, or ending in '/'.
    QString scope;
    // The user's repository (git directory); empty outside git.
    QString userGitDir;
    // "sha1" or "sha256", as the user's repository has it.
    QString objectFormat = QStringLiteral("sha1");

    // Arguments that point git at the store and at the folder's work tree.
    [[nodiscard]] QStringList arguments() const;
};

struct StoreOpening {
    enum class State { Ready, GitMissing, Failed };
    State state = State::Failed;
    SnapshotStore store;
    // What went wrong, in git's words, for a Failed state.
    QString error;
};

// options.storeRoot, or "snapshots" in the data folder.
[[nodiscard]] QString snapshotStoreRoot(const GitOptions &options);

// The store of one project folder under `root`.
[[nodiscard]] QString snapshotStorePath(const QString &root, const QString &folder);

// Finds the folder's repository, if any, and creates or refreshes its store:
// alternates, the ignore rules of the user's repository and the engine's
// folders. The folder must exist; the caller holds the store for itself
// meanwhile (see takeGitSnapshot).
[[nodiscard]] QCoro::Task<StoreOpening> openSnapshotStore(QString folder, GitOptions options);

// The ref that keeps one side ("before", "after") of a run's snapshots.
[[nodiscard]] QString snapshotRef(const QString &key, const QString &side);

// A run under way in a store: between its first and its last snapshot,
// the store is not cleaned. Returns the run's key (refs sort by age).
[[nodiscard]] QString beginSnapshotRun(const QString &gitDir);
void endSnapshotRun(const QString &gitDir, const QString &key);

// An undo or redo reading from a store keeps it from being cleaned meanwhile.
class SnapshotStoreUse
{
public:
    explicit SnapshotStoreUse(QString gitDir);
    ~SnapshotStoreUse();
    SnapshotStoreUse(const SnapshotStoreUse &) = delete;
    SnapshotStoreUse &operator=(const SnapshotStoreUse &) = delete;

private:
    QString m_gitDir;
    QString m_key;
};

[[nodiscard]] bool isSnapshotStoreBusy(const QString &gitDir);

// Deletes a store no record needs any more: only a store directly under the
// store root. It is moved aside (a later run in its folder starts a new one)
// and deleted on a pool thread, at once or when its last use ends; a run
// that begins in it before then keeps it. Returns whether it goes.
bool removeSnapshotStore(const QString &gitDir, const GitOptions &options);

// Deletes what a removal left half done (the program ended meanwhile).
void sweepRemovedSnapshotStores(const GitOptions &options);

// Bytes of objects the store holds itself (its alternates not counted); -1 when git cannot tell.
[[nodiscard]] QCoro::Task<qint64> snapshotStoreSize(QString gitDir, GitOptions options);

// Lets go of one run's trees (a changes list no longer kept): its refs go,
// its objects with the next cleaning. Returns whether the refs are gone.
[[nodiscard]] QCoro::Task<bool> dropSnapshotRun(QString gitDir, QString key, GitOptions options);

// When the store holds more than options.storeLimit and no run uses it:
// drops the refs of the oldest runs (the newest run always stays) and
// prunes what nothing reaches any more. Returns whether it cleaned.
[[nodiscard]] QCoro::Task<bool> cleanSnapshotStore(QString gitDir, GitOptions options);

} // namespace orvane
