#pragma once

// How the client calls git: one child process per command with an argument
// list, an environment that cannot point git at another repository, and a
// time limit that depends on what the command does.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace orvane {

// Files larger than this stay out of snapshots: a run's undo is about the
// code, and hashing a disk image on every run would make each run slow.
inline constexpr qint64 kSnapshotFileSizeCap = qint64(32) * 1024 * 1024;
// Past this the store drops its oldest runs and packs what is left.
inline constexpr qint64 kSnapshotStoreLimit = qint64(2) * 1024 * 1024 * 1024;

// Each kind of git command gets a limit that fits it; a command that runs
// past its limit is stopped and counts as failed.
struct GitLimits {
    // Where a repository is, what a tree or the index holds.
    std::chrono::milliseconds query{20000};
    // Hashing the working tree: the first snapshot of a large folder reads every file.
    std::chrono::milliseconds snapshot{180000};
    // Comparing trees, reading one file's diff, reading contents back for an undo.
    std::chrono::milliseconds read{60000};
    // Packing and pruning the store.
    std::chrono::milliseconds maintenance{600000};
};

struct GitOptions {
    // A name looked up on PATH, or a path.
    QString program = QStringLiteral("git");
    GitLimits limits;
    // Where the private snapshot repositories live, one per project folder;
    // empty: "snapshots" in the data folder.
    QString storeRoot;
    // Files above this many bytes are left out of snapshots.
    qint64 fileSizeCap = kSnapshotFileSizeCap;
    // Bytes of objects the store may hold before it is cleaned.
    qint64 storeLimit = kSnapshotStoreLimit;
    // Cleaning keeps objects younger than this: a snapshot that starts while
    // the store is being packed loses nothing.
    std::chrono::seconds pruneGrace{3600};
    // Off: no snapshots, and no changes list.
    bool enabled = true;
};

struct GitResult {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    [[nodiscard]] bool ok() const { return started && finished && exitCode == 0; }
    // git's first line of complaint in Russian framing, for a failure sentence.
    [[nodiscard]] QString errorLine() const;
};

// The program to start, or empty when git is not installed.
[[nodiscard]] QString gitExecutable(const QString &program);

// The user's environment without what would point git elsewhere.
[[nodiscard]] QProcessEnvironment gitEnvironment();

// Runs git in `folder`. `input` is written to its standard input; `onChunk`,
// when given, gets standard output as it arrives and returns false to stop.
[[nodiscard]] QCoro::Task<GitResult> runGit(QString program, QString folder, QStringList arguments,
                                            std::chrono::milliseconds limit, QProcessEnvironment env,
                                            QByteArray input = {},
                                            std::function<bool(const QByteArray &)> onChunk = {});

} // namespace orvane
