#pragma once

// The project folder through git's eyes: a snapshot of the working tree as a
// tree object, written through a temporary index so that the user's index,
// branches and stash stay as they are; the files two snapshots differ in;
// the unified diff of one file, streamed. git runs as a child process with an
// argument list; file names from git are read NUL-separated and go back to it
// only after "--" as literal pathspecs.

#include "core/run_review.h"
#include "runs/git_changes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace orvane {

struct GitOptions {
    // A name looked up on PATH, or a path.
    QString program = QStringLiteral("git");
    // One git command longer than this is stopped (a huge untracked folder).
    std::chrono::milliseconds limit{120000};
    // Off: no snapshots, and no changes list.
    bool enabled = true;
};

struct GitSnapshot {
    RunChanges::State state = RunChanges::State::None;
    QString tree;
    // The Russian sentence for a state other than Ready.
    QString message;

    [[nodiscard]] bool isReady() const { return state == RunChanges::State::Ready; }
};

// The folder's tracked and untracked files (as .gitignore leaves them) as a tree.
[[nodiscard]] QCoro::Task<GitSnapshot> takeGitSnapshot(QString folder, GitOptions options = {});

// Takes the snapshot after the run and lists the files that differ from `before`.
[[nodiscard]] QCoro::Task<RunChanges> compareWithSnapshot(QString folder, GitSnapshot before, GitOptions options = {});

// Streams `git diff` of one changed file between the two trees of `changes`.
// `onChunk` gets the output as it arrives and returns false to stop reading.
// Returns "" when the diff was read to its end or stopped, else the Russian sentence.
[[nodiscard]] QCoro::Task<QString> streamFileDiff(RunChanges changes, FileChange file,
                                                  std::function<bool(const QByteArray &)> onChunk,
                                                  GitOptions options = {});

} // namespace orvane
