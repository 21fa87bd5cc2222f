#pragma once

// Undo and redo of one run's file changes from its snapshots: every file the
// run changed gets its content from before the run (undo) or from its end
// (redo), byte for byte with its executable bit; files that did not exist on
// that side are removed. First each file is checked against the side the
// run left it in: a file changed since is listed and left alone unless the
// caller insists.

#include "core/run_review.h"
#include "runs/git_process.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace orvane {

struct RestoreResult {
    enum class Outcome {
        // Every file has the content asked for.
        Restored,
        // Files changed since the run; nothing was touched.
        ChangedSince,
        // Nothing could be done, or some files could not be written.
        Failed
    };

    Outcome outcome = Outcome::Failed;
    // Relative paths, '/'-separated, sorted.
    QStringList changedSince;
    QStringList restored;
    QStringList failed;
    // The Russian sentence for ChangedSince and Failed.
    QString message;

    [[nodiscard]] bool isRestored() const { return outcome == Outcome::Restored; }
};

// Puts every file the run changed back as it was before the run. With
// `force`, also files that changed since the run.
[[nodiscard]] QCoro::Task<RestoreResult> undoRunChanges(RunChanges changes, bool force = false,
                                                        GitOptions options = {});

// Puts the run's result back after an undo.
[[nodiscard]] QCoro::Task<RestoreResult> redoRunChanges(RunChanges changes, bool force = false,
                                                        GitOptions options = {});

} // namespace orvane
