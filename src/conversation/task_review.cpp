/*
 * Tracks the last run record of one task and serves what a review screen needs from it: the
 * changed files, a diff of one file, undo and redo of the changes, and a Markdown export. Signals
 * from the runs object lead to reload(), which replaces the record and file list and drops a diff
 * or restore message belonging to another run. Diffs and restores are coroutines that can outlast
 * the state that started them, so each carries a generation number and compares it with the member
 * counter before touching that state. Results reach the view through members, followed by a change
 * signal.
 */
#include "conversation/task_review.h"

#include "core/logger.h"
#include "presentation/plural.h"
#include "runs/run_undo.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvane {

TaskReview::TaskReview(QPointer<Runs> runs, QString taskId, ExportSource source, QObject *parent)
    : QObject(parent)
    , m_runs(std::move(runs))
    , m_taskId(std::move(taskId))
    , m_source(std::move(source))
{
    if (m_runs) {
        // The slot reads m_taskId when the signal arrives, so these connections keep working after
        // setTask() without being made again.
        connect(m_runs, &Runs::recordAdded, this, [this](const QString &taskId) {
            if (taskId == m_taskId.trimmed()) {
                reload();
            }
        });
        connect(m_runs, &Runs::recordsChanged, this, [this](const QString &taskId) {
            if (taskId == m_taskId.trimmed()) {
                reload();
            }
        });
        // A run in the folder makes the changes card wait.
        connect(m_runs, &Runs::runningChanged, this, &TaskReview::changed);
    }
    reload();
}

TaskReview::~TaskReview() = default;

// Everything tied to the old task is cleared and announced before reload(), because reload()
// returns early for a task without records and would otherwise leave the old files on screen.
void TaskReview::setTask(const QString &taskId)
{
    if (taskId == m_taskId) {
        return;
    }
    closeDiff();
    m_taskId = taskId;
    m_record.reset();
    m_files.setFiles({});
    m_diffFile = FileChange();
    m_diffError.clear();
    m_diffNote.clear();
    m_exportMessage.clear();
    m_exportFailed = false;
    // A restore still running for the old task is not stopped; the new generation only keeps its
    // outcome from being shown here. m_restoring is cleared by hand because that coroutine will
    // now return before doing so.
    ++m_restoreGeneration;
    m_restoring = false;
    resetRestore();
    Q_EMIT changed();
    Q_EMIT exportChanged();
    reload();
}

void TaskReview::reload()
{
    const QList<RunRecord> records = m_runs ? m_runs->records(m_taskId) : QList<RunRecord>();
    if (records.isEmpty()) {
        return;
    }
    // The same snapshot with a different end time counts as another run. A record reloaded with
    // its end time newly filled in therefore closes the open diff, while a reload that only flips
    // the undone mark keeps it.
    const bool sameRun = m_record && m_record->changes.snapshotKey == records.last().changes.snapshotKey
        && m_record->endedAt == records.last().endedAt;
    if (!sameRun) {
        closeDiff();
        // The outcome of the run before is not this one's.
        if (!m_restoring) {
            // While a restore is in flight its progress message and direction must survive, since
            // runRestore() still has to report on them.
            resetRestore();
        }
    }
    m_record = records.last();
    m_files.setFiles(m_record->changes.files);
    Q_EMIT changed();
}

// Both trees are required, whichever direction is asked for, along with a store and at least one
// changed file. Without a runs object no folder counts as busy.
bool TaskReview::isUndoable() const
{
    if (m_previewUndoable) {
        return true;
    }
    if (!m_record || !m_record->changes.isReady() || m_record->changes.files.isEmpty()
        || m_record->changes.store.isEmpty() || m_record->changes.treeBefore.isEmpty()
        || m_record->changes.treeAfter.isEmpty()) {
        return false;
    }
    // A run going on in the folder would see the undo as its own changes.
    return !m_runs || !m_runs->isFolderBusy(m_record->changes.folder);
}

void TaskReview::undoChanges()
{
    restore(false, false);
}

void TaskReview::redoChanges()
{
    restore(true, false);
}

// A non-empty m_changedSince is what marks a question as pending. The restore is repeated in the
// direction that raised it, this time with force set.
void TaskReview::confirmRestore()
{
    if (m_changedSince.isEmpty()) {
        return;
    }
    restore(m_confirmingRedo, true);
}

void TaskReview::cancelRestore()
{
    if (m_changedSince.isEmpty()) {
        return;
    }
    m_changedSince.clear();
    m_restoreMessage = m_confirmingRedo ? QStringLiteral("Изменения не возвращены: файлы оставлены как есть.")
                                        : QStringLiteral("Изменения не отменены: файлы оставлены как есть.");
    m_restoreFailed = false;
    Q_EMIT restoreChanged();
}

void TaskReview::resetRestore()
{
    m_restoreMessage.clear();
    m_restoreFailed = false;
    m_changedSince.clear();
    m_confirmingRedo = false;
    Q_EMIT restoreChanged();
}

// Undo passes only while the changes are in place and redo only while they are undone, so a
// repeated click does nothing. The pending question is cleared first, and a new generation is
// taken for the coroutine.
void TaskReview::restore(bool redo, bool force)
{
    if (m_restoring || !isUndoable() || isUndone() != redo) {
        return;
    }
    m_restoring = true;
    m_restoreMessage = redo ? QStringLiteral("Возвращаем изменения…") : QStringLiteral("Отменяем изменения…");
    m_restoreFailed = false;
    m_changedSince.clear();
    m_confirmingRedo = redo;
    Q_EMIT restoreChanged();
    runRestore(*m_record, redo, force, ++m_restoreGeneration);
}

// The record is taken by value because reload() may replace m_record while git works. The folder
// hold lives in the coroutine frame, so it is released on every way out, including the early
// return.
QCoro::Task<> TaskReview::runRestore(RunRecord record, bool redo, bool force, quint64 generation)
{
    QPointer<TaskReview> self(this);
    QPointer<Runs> runs = m_runs;
    const GitOptions options = m_runs ? m_runs->gitOptions() : GitOptions();
    // A run asked for meanwhile in the folder waits until the files are back.
    const std::shared_ptr<void> hold = m_runs ? m_runs->holdFolder(record.changes.folder) : nullptr;
    RestoreResult result;
    if (redo) {
        result = co_await redoRunChanges(record.changes, force, options);
    } else {
        result = co_await undoRunChanges(record.changes, force, options);
    }
    // The files are as they are whoever watches: the record says so first.
    if (result.isRestored() && runs) {
        // This comes before the generation check on purpose: the files on disk have changed even
        // if the screen has moved to another task or is gone. The separate runs pointer makes it
        // possible without this object.
        runs->setUndone(record.taskId, record.changes.snapshotKey, !redo);
    }
    if (!self || m_restoreGeneration != generation) {
        co_return;
    }
    m_restoring = false;
    switch (result.outcome) {
    case RestoreResult::Outcome::Restored: {
        const qsizetype n = result.restored.size();
        const QString files = pluralRu(n, QStringLiteral("файл"), QStringLiteral("файла"), QStringLiteral("файлов"));
        m_restoreMessage = redo ? QStringLiteral("Изменения возвращены (%1).").arg(files)
                                : QStringLiteral("Изменения отменены (%1).").arg(files);
        m_restoreFailed = false;
        break;
    }
    case RestoreResult::Outcome::ChangedSince:
        // Not a failure: the list of files turns the outcome into a question, which
        // confirmRestore() or cancelRestore() answers.
        m_changedSince = result.changedSince;
        m_restoreMessage = result.message;
        m_restoreFailed = false;
        break;
    case RestoreResult::Outcome::Failed:
        Logger::warn(QStringLiteral("%1 of a run's changes failed: %2")
                         .arg(redo ? QStringLiteral("Redo") : QStringLiteral("Undo"), result.message));
        m_restoreMessage = result.message;
        m_restoreFailed = true;
        break;
    }
    Q_EMIT restoreChanged();
    Q_EMIT changed();
    Q_EMIT restoreFinished();
}

QString TaskReview::summary() const
{
    if (!m_record) {
        return {};
    }
    const RunChanges &changes = m_record->changes;
    switch (changes.state) {
    case RunChanges::State::Ready:
        break;
    case RunChanges::State::None:
        return QStringLiteral("Запуск не дошел до работы с файлами.");
    default:
        return changes.message;
    }
    if (changes.files.isEmpty()) {
        return QStringLiteral("Файлы не изменены");
    }
    const qsizetype n = changes.files.size();
    // The participle has to agree with the count, so one file takes the singular form and two
    // files the other. The first arg() fills %1 and %2 together, and the later ones take %3 and
    // %4.
    return QStringLiteral("%1 %2 · +%3 −%4")
        .arg(pluralFormRu(n) == PluralForm::One ? QStringLiteral("Изменен") : QStringLiteral("Изменено"),
             pluralRu(n, QStringLiteral("файл"), QStringLiteral("файла"), QStringLiteral("файлов")))
        .arg(changes.addedLines())
        .arg(changes.removedLines());
}

QString TaskReview::diffSubtitle() const
{
    QString text = fileChangeLabel(m_diffFile);
    if (!m_diffFile.oldPath.isEmpty()) {
        text += QStringLiteral(" из ") + m_diffFile.oldPath;
    }
    if (m_diffFile.binary) {
        text += QStringLiteral(" · двоичный файл");
    } else {
        text += QStringLiteral(" · +%1 −%2").arg(m_diffFile.added).arg(m_diffFile.removed);
    }
    return text;
}

// The new generation makes a read still going for another file stop at its next chunk, so its
// lines cannot mix into the list just cleared.
void TaskReview::openDiff(int row)
{
    if (!m_record || row < 0 || row >= m_files.rowCount()) {
        return;
    }
    m_diffFile = m_files.files().at(row);
    m_diffOpen = true;
    m_diffLoading = true;
    m_diffError.clear();
    m_diffNote.clear();
    m_diff.clear();
    Q_EMIT diffChanged();
    loadDiff(m_record->changes, m_diffFile, ++m_diffGeneration);
}

void TaskReview::closeDiff()
{
    if (!m_diffOpen) {
        return;
    }
    // A read still going stops at its next chunk.
    ++m_diffGeneration;
    m_diffOpen = false;
    m_diffLoading = false;
    m_diff.clear();
    Q_EMIT diffChanged();
}

// Lines are appended as chunks arrive, so the view fills before the read ends. diffFinished is
// emitted only by a read that is still the current one.
QCoro::Task<> TaskReview::loadDiff(RunChanges changes, FileChange file, quint64 generation)
{
    QPointer<TaskReview> self(this);
    auto parser = std::make_shared<DiffParser>();
    bool cut = false;
    const GitOptions options = m_runs ? m_runs->gitOptions() : GitOptions();
    // Returning false ends the read. Capturing cut by reference works because it lives in the
    // coroutine frame, which stays suspended while the stream calls back.
    const auto onChunk = [self, parser, generation, &cut](const QByteArray &chunk) {
        if (!self || self->m_diffGeneration != generation) {
            return false;
        }
        QList<DiffLine> lines = parser->feed(chunk);
        // With a limit of 100 and 95 rows shown, a chunk of 10 lines is trimmed to 5 and sets cut.
        // A chunk that fills the room exactly does not: only a further line proves that something
        // was left out.
        const qsizetype room = kDiffLineLimit - self->m_diff.rowCount();
        if (lines.size() > room) {
            lines.resize(std::max<qsizetype>(0, room));
            cut = true;
        }
        self->m_diff.append(lines);
        return !cut;
    };
    const QString error = co_await streamFileDiff(std::move(changes), std::move(file), onChunk, options);
    if (!self || m_diffGeneration != generation) {
        co_return;
    }
    // After a cut, what the parser still holds belongs past the dropped lines, so it is not
    // appended.
    if (!cut) {
        m_diff.append(parser->finish());
    }
    m_diffLoading = false;
    m_diffError = error;
    if (cut) {
        m_diffNote = QStringLiteral("Изменения слишком длинные: показаны первые %1 строк.")
                         .arg(QLocale(QLocale::Russian).toString(kDiffLineLimit));
    } else if (error.isEmpty() && m_diff.rowCount() == 0) {
        m_diffNote = QStringLiteral("git не показал различий в содержимом файла.");
    }
    Q_EMIT diffChanged();
    Q_EMIT diffFinished();
}

QString TaskReview::suggestedExportFileName() const
{
    return exportFileName(m_source ? m_source().task.title : QString());
}

QUrl TaskReview::exportSuggestedUrl() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    return QUrl::fromLocalFile(QDir(folder).filePath(suggestedExportFileName()));
}

// A URL without a scheme is taken as a plain path, and an empty one ends up refused by
// exportToPath(). Any other scheme than a local file is turned down here.
bool TaskReview::exportTo(const QUrl &file)
{
    if (!file.isLocalFile() && !file.scheme().isEmpty()) {
        setExportOutcome(QStringLiteral("Сохранить можно только в файл на этом компьютере."), true);
        return false;
    }
    return exportToPath(file.isLocalFile() ? file.toLocalFile() : file.toString());
}

bool TaskReview::exportToPath(const QString &path)
{
    if (path.trimmed().isEmpty() || QFileInfo(path).isDir()) {
        setExportOutcome(QStringLiteral("Выберите файл для сохранения."), true);
        return false;
    }
    TaskExportInput input = m_source ? m_source() : TaskExportInput();
    if (m_runs) {
        // With a runs object its current records replace those the source supplied; without one
        // the source's own are kept.
        input.runs = m_runs->records(m_taskId);
    }
    input.exportedAt = QDateTime::currentDateTime();
    const QByteArray bytes = taskMarkdown(input).toUtf8();

    // Written beside the target and moved over it: a failure leaves the old file as it was.
    QSaveFile out(path);
    // The checks run in order and stop at the first failure, so commit() is reached only after
    // every byte was accepted, and errorString() describes the step that failed.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        Logger::warn(QStringLiteral("task export failed: %1").arg(out.errorString()));
        setExportOutcome(QStringLiteral("Не удалось сохранить файл: ") + out.errorString(), true);
        return false;
    }
    setExportOutcome(QStringLiteral("Задача сохранена в ") + QDir::toNativeSeparators(path), false);
    return true;
}

void TaskReview::setExportOutcome(const QString &message, bool failed)
{
    m_exportMessage = message;
    m_exportFailed = failed;
    Q_EMIT exportChanged();
}

// Fills the same members as a real load but with ready lines, so no git read is started. If no
// file has the given path, the diff stays as it was.
void TaskReview::showForPreview(RunRecord record, const QString &diffPath, const QList<DiffLine> &lines)
{
    m_record = std::move(record);
    m_files.setFiles(m_record->changes.files);
    Q_EMIT changed();
    for (const FileChange &file : m_record->changes.files) {
        if (file.path == diffPath) {
            m_diffFile = file;
            m_diffOpen = true;
            m_diffLoading = false;
            m_diff.clear();
            m_diff.append(lines);
            Q_EMIT diffChanged();
        }
    }
}

void TaskReview::showRestoreForPreview(bool undone, const QString &message, const QStringList &changedSince)
{
    m_previewUndoable = true;
    if (m_record) {
        // Only the local copy of the record is marked; the runs object is not told, and a reload
        // that finds records replaces it.
        m_record->undone = undone;
    }
    m_restoreMessage = message;
    m_restoreFailed = false;
    m_changedSince = changedSince;
    m_confirmingRedo = undone;
    Q_EMIT changed();
    Q_EMIT restoreChanged();
}

} // namespace orvane
