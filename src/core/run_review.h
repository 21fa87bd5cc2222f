#pragma once

// What a run did to the project's files, as git saw the folder before and
// after it, and what the session keeps of each finished run for review and
// export.

#include "core/records.h"
#include "core/timestamp.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

struct FileChange {
    enum class Kind { Modified, Added, Deleted, Renamed, TypeChanged };

    // Relative to the project folder, '/'-separated; the new name of a rename.
    QString path;
    // The old name of a rename; empty otherwise.
    QString oldPath;
    Kind kind = Kind::Modified;
    int added = 0;
    int removed = 0;
    // git could not count lines: the file is binary.
    bool binary = false;
    // A new file the user's index does not know.
    bool untracked = false;

    friend bool operator==(const FileChange &, const FileChange &) = default;
};

struct RunChanges {
    enum class State {
        // No snapshot was taken (the run never started its engine).
        None,
        Ready,
        NotRepository,
        GitMissing,
        Failed
    };

    State state = State::None;
    // The project folder the snapshots were taken in.
    QString folder;
    // The private repository that holds the run's snapshots, the run's key
    // there (its refs keep both trees) and the trees of the folder before and
    // after the run: all an undo needs, also after a restart.
    QString store;
    QString snapshotKey;
    QString treeBefore;
    QString treeAfter;
    QList<FileChange> files;
    // The Russian sentence for the states other than Ready and None.
    QString message;

    [[nodiscard]] bool isReady() const { return state == State::Ready; }
    [[nodiscard]] int addedLines() const;
    [[nodiscard]] int removedLines() const;
};

// One run of a task that ended here.
struct RunRecord {
    QString taskId;
    // The backend run of its last cycle; may be empty when none was created.
    QString runId;
    // "completed", "failed" or "canceled".
    QString status;
    // The error sentence of a failed run.
    QString error;
    Timestamp startedAt;
    Timestamp endedAt;
    // The run's own events, oldest first, at most kRunRecordEvents.
    QList<ProcessEvent> events;
    RunChanges changes;
    // The run's changes were undone (and not redone since).
    bool undone = false;
};

inline constexpr qsizetype kRunRecordEvents = 80;
// Runs kept per task, across restarts.
inline constexpr qsizetype kRunRecordsPerTask = 20;

// "Изменен", "Добавлен", ... for a change, as the changes list and the export write it.
[[nodiscard]] QString fileChangeLabel(const FileChange &change);

} // namespace orvane
