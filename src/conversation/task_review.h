#pragma once

#include "conversation/changed_file_model.h"
#include "conversation/diff_line_model.h"
#include "core/run_review.h"
#include "presentation/task_markdown.h"
#include "runs/git_review.h"
#include "runs/runs.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace orvane {

// The task screen's review of its runs: the files the task's last finished
// run changed (from the home's Runs, whoever started the run), the diff of
// one of them, the undo and redo of that run's changes, and the export of
// the whole task as Markdown.
class TaskReview : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the task screen's review")

    // A run of this task ended in this session: the changes section is shown.
    Q_PROPERTY(bool available READ isAvailable NOTIFY changed)
    // git listed the run's files (the list may still be empty).
    Q_PROPERTY(bool reviewable READ isReviewable NOTIFY changed)
    // "Изменено 3 файла · +12 −4", "Файлы не изменены", or why there is no review.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(ChangedFileModel *files READ files CONSTANT)

    // The diff view of one file.
    Q_PROPERTY(bool diffOpen READ isDiffOpen NOTIFY diffChanged)
    Q_PROPERTY(QString diffPath READ diffPath NOTIFY diffChanged)
    // "Изменен · +3 −1", "Переименован из old.txt", ...
    Q_PROPERTY(QString diffSubtitle READ diffSubtitle NOTIFY diffChanged)
    Q_PROPERTY(bool diffLoading READ isDiffLoading NOTIFY diffChanged)
    // Why the diff could not be shown; "" when it could.
    Q_PROPERTY(QString diffError READ diffError NOTIFY diffChanged)
    // "Показаны первые ... строк" when the diff was cut; "" otherwise.
    Q_PROPERTY(QString diffNote READ diffNote NOTIFY diffChanged)
    Q_PROPERTY(DiffLineModel *diff READ diff CONSTANT)

    // The run's changes can be undone or redone: they are listed, their
    // snapshots are kept, and no run works in the folder now.
    Q_PROPERTY(bool undoable READ isUndoable NOTIFY changed)
    // The run's changes are undone: the card offers to redo them.
    Q_PROPERTY(bool undone READ isUndone NOTIFY changed)
    // An undo or redo is under way.
    Q_PROPERTY(bool restoring READ isRestoring NOTIFY restoreChanged)
    // The last undo's or redo's outcome: one sentence, and whether it is an error.
    Q_PROPERTY(QString restoreMessage READ restoreMessage NOTIFY restoreChanged)
    Q_PROPERTY(bool restoreFailed READ restoreFailed NOTIFY restoreChanged)
    // Files changed since the run, waiting for the person to confirm; empty: nothing to confirm.
    Q_PROPERTY(QStringList changedSince READ changedSince NOTIFY restoreChanged)
    // The confirmation is about a redo (otherwise an undo).
    Q_PROPERTY(bool confirmingRedo READ isConfirmingRedo NOTIFY restoreChanged)

    // The export's outcome: one sentence, and whether it is an error.
    Q_PROPERTY(QString exportMessage READ exportMessage NOTIFY exportChanged)
    Q_PROPERTY(bool exportFailed READ exportFailed NOTIFY exportChanged)
    // The save dialog's proposed name.
    Q_PROPERTY(QString exportFileName READ suggestedExportFileName NOTIFY changed)
    // That name in the user's documents folder.
    Q_PROPERTY(QUrl exportSuggestedUrl READ exportSuggestedUrl NOTIFY changed)

public:
    // The screen's task, conversation and events at the moment of an export.
    using ExportSource = std::function<TaskExportInput()>;

    TaskReview(QPointer<Runs> runs, QString taskId, ExportSource source, QObject *parent = nullptr);
    ~TaskReview() override;

    // Reviews another task: nothing of the one before stays.
    void setTask(const QString &taskId);

    [[nodiscard]] bool isAvailable() const { return m_record.has_value(); }
    [[nodiscard]] bool isReviewable() const { return m_record && m_record->changes.isReady(); }
    [[nodiscard]] QString summary() const;
    [[nodiscard]] ChangedFileModel *files() { return &m_files; }
    [[nodiscard]] bool isDiffOpen() const { return m_diffOpen; }
    [[nodiscard]] QString diffPath() const { return m_diffFile.path; }
    [[nodiscard]] QString diffSubtitle() const;
    [[nodiscard]] bool isDiffLoading() const { return m_diffLoading; }
    [[nodiscard]] QString diffError() const { return m_diffError; }
    [[nodiscard]] QString diffNote() const { return m_diffNote; }
    [[nodiscard]] DiffLineModel *diff() { return &m_diff; }
    [[nodiscard]] bool isUndoable() const;
    [[nodiscard]] bool isUndone() const { return m_record && m_record->undone; }
    [[nodiscard]] bool isRestoring() const { return m_restoring; }
    [[nodiscard]] QString restoreMessage() const { return m_restoreMessage; }
    [[nodiscard]] bool restoreFailed() const { return m_restoreFailed; }
    [[nodiscard]] QStringList changedSince() const { return m_changedSince; }
    [[nodiscard]] bool isConfirmingRedo() const { return m_confirmingRedo; }
    [[nodiscard]] QString exportMessage() const { return m_exportMessage; }
    [[nodiscard]] bool exportFailed() const { return m_exportFailed; }
    [[nodiscard]] QString suggestedExportFileName() const;
    [[nodiscard]] QUrl exportSuggestedUrl() const;

    // Opens the diff view of the changes list's row; git runs without blocking.
    Q_INVOKABLE void openDiff(int row);
    Q_INVOKABLE void closeDiff();
    // Puts the files back as they were before the run (undo) or after it
    // (redo). Files changed since the run stop it: they are listed in
    // changedSince until confirmRestore() replaces them too or cancelRestore().
    Q_INVOKABLE void undoChanges();
    Q_INVOKABLE void redoChanges();
    Q_INVOKABLE void confirmRestore();
    Q_INVOKABLE void cancelRestore();

    // Writes the task as Markdown to a local file (a file: URL or a path), atomically.
    Q_INVOKABLE bool exportTo(const QUrl &file);
    bool exportToPath(const QString &path);

    // Every diff line after this many is left out.
    static constexpr qsizetype kDiffLineLimit = 200000;

    // The screenshots tool: a finished run and an open diff without git.
    void showForPreview(RunRecord record, const QString &diffPath, const QList<DiffLine> &lines);
    // The screenshots tool: the card's undo offered, after an undo with its
    // message, or waiting for the person to confirm these files.
    void showRestoreForPreview(bool undone, const QString &message, const QStringList &changedSince);

Q_SIGNALS:
    void changed();
    void diffChanged();
    void exportChanged();
    // The diff has been read to its end, or failed (tests wait for it).
    void diffFinished();
    void restoreChanged();
    // An undo or redo has ended, also one stopped by files changed since.
    void restoreFinished();

private:
    void reload();
    QCoro::Task<> loadDiff(RunChanges changes, FileChange file, quint64 generation);
    void setExportOutcome(const QString &message, bool failed);
    void restore(bool redo, bool force);
    QCoro::Task<> runRestore(RunRecord record, bool redo, bool force, quint64 generation);
    void resetRestore();

    QPointer<Runs> m_runs;
    QString m_taskId;
    ExportSource m_source;
    std::optional<RunRecord> m_record;
    ChangedFileModel m_files;
    DiffLineModel m_diff;
    bool m_diffOpen = false;
    bool m_diffLoading = false;
    FileChange m_diffFile;
    QString m_diffError;
    QString m_diffNote;
    quint64 m_diffGeneration = 0;
    QString m_exportMessage;
    bool m_exportFailed = false;
    bool m_restoring = false;
    QString m_restoreMessage;
    bool m_restoreFailed = false;
    QStringList m_changedSince;
    bool m_confirmingRedo = false;
    // A task change makes the outcome of an undo still going belong to no one.
    quint64 m_restoreGeneration = 0;
    bool m_previewUndoable = false;
};

} // namespace orvane
