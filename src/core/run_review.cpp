/*
 * Adds up the lines a run added and removed over its changed files, and gives the Russian label of
 * a single file change. An empty list sums to zero.
 */
#include "core/run_review.h"

namespace orvane {

int RunChanges::addedLines() const
{
    int sum = 0;
    for (const FileChange &file : files) {
        sum += file.added;
    }
    return sum;
}

int RunChanges::removedLines() const
{
    int sum = 0;
    for (const FileChange &file : files) {
        sum += file.removed;
    }
    return sum;
}

QString fileChangeLabel(const FileChange &change)
{
    switch (change.kind) {
    case FileChange::Kind::Added:
        return change.untracked ? QStringLiteral("Новый, не в индексе") : QStringLiteral("Добавлен");
    case FileChange::Kind::Deleted:
        return QStringLiteral("Удален");
    case FileChange::Kind::Renamed:
        return QStringLiteral("Переименован");
    case FileChange::Kind::TypeChanged:
        return QStringLiteral("Изменен тип");
    case FileChange::Kind::Modified:
        // Shares the final return, which also covers a value outside the enum. Without a default
        // label, compilers can warn about a kind not handled here.
        break;
    }
    return QStringLiteral("Изменен");
}

} // namespace orvane
