#pragma once

// The project folder through git's eyes: a snapshot of the working tree as a
// tree object in the project's private snapshot store (the user's index,
// objects, branches and stash stay as they are); the files two snapshots
// differ in; the unified diff of one file, streamed. git runs as a child
// process with an argument list; file names from git are read NUL-separated
// and go back to it only as literal pathspecs.

#include "core/run_review.h"
#include "runs/git_changes.h"
#include "runs/git_process.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace orvane {

struct GitSnapshot {
    RunChanges::State state = RunChanges::State::None;
    QString tree;
    // The store that holds the tree, and the run its refs are filed under.
    QString store;
    QString key;
    // Files left out for their size, relative to the folder.
    QStringList oversized;
    // The Russian sentence for a state other than Ready.
    QString message;

    [[nodiscard]] bool isReady() const { return state == RunChanges::State::Ready; }
};

// The folder's files as a tree: what git would not ignore there, without
// the engine's folders and files above the size cap. Starts a run in the
// store that compareWithSnapshot ends.
[[nodiscard]] QCoro::Task<GitSnapshot> takeGitSnapshot(QString folder, GitOptions options = {});

// Takes the snapshot after the run and lists the files that differ from
// `before`; a file above the size cap on either side is not among them (its
// content is not known, so it can neither be shown nor undone). The store
// may be cleaned afterwards.
[[nodiscard]] QCoro::Task<RunChanges> compareWithSnapshot(QString folder, GitSnapshot before, GitOptions options = {});

// Streams `git diff` of one changed file between the two trees of `changes`.
// `onChunk` gets the output as it arrives and returns false to stop reading.
// Returns "" when the diff was read to its end or stopped, else the Russian sentence.
[[nodiscard]] QCoro::Task<QString> streamFileDiff(RunChanges changes, FileChange file,
                                                  std::function<bool(const QByteArray &)> onChunk,
                                                  GitOptions options = {});

} // namespace orvane
