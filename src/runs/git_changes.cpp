/*
 * Merges two NUL-separated git listings of the same comparison into one list of changes. The
 * name-status text is read first and decides which entries exist, their order, kind and paths. The
 * numstat text is then matched to those entries by new path and fills in line counts and the
 * binary flag. A count line with no matching path is skipped, and a change with no count line
 * keeps its default numbers.
 */
#include "runs/git_changes.h"

#include <QHash>

namespace orvane {

namespace {

FileChange::Kind kindFromStatus(const QByteArray &status)
{
    // Only the first letter counts, since git appends a similarity score, as in R087. C has no
    // case here because parseGitChanges overwrites its kind.
    switch (status.isEmpty() ? 'M' : status.at(0)) {
    case 'A':
        return FileChange::Kind::Added;
    case 'D':
        return FileChange::Kind::Deleted;
    case 'R':
        return FileChange::Kind::Renamed;
    case 'T':
        return FileChange::Kind::TypeChanged;
    default:
        return FileChange::Kind::Modified;
    }
}

int countOf(const QByteArray &text, bool *binary)
{
    // Git prints a dash for both counts of a binary file. The flag is only ever set here, so the
    // caller clears it first.
    if (text == QByteArrayLiteral("-")) {
        *binary = true;
        return 0;
    }
    return text.toInt();
}

} // namespace

QList<FileChange> parseGitChanges(const QByteArray &numstat, const QByteArray &nameStatus)
{
    QList<FileChange> changes;
    const QList<QByteArray> names = nameStatus.split('\0');
    // The text ends in NUL, so status M with a.cpp splits into three parts, the last empty: i + 1
    // < 3 holds at 0, and the step to 2 ends the loop.
    for (qsizetype i = 0; i + 1 < names.size();) {
        const QByteArray &status = names.at(i);
        if (status.isEmpty()) {
            ++i;
            continue;
        }
        FileChange change;
        change.kind = kindFromStatus(status);
        // Renames and copies name two paths, everything else one.
        if ((status.startsWith('R') || status.startsWith('C')) && i + 2 < names.size()) {
            change.oldPath = QString::fromUtf8(names.at(i + 1));
            change.path = QString::fromUtf8(names.at(i + 2));
            if (status.startsWith('C')) {
                change.kind = FileChange::Kind::Added;
                change.oldPath.clear();
            }
            i += 3;
        } else {
            change.path = QString::fromUtf8(names.at(i + 1));
            i += 2;
        }
        changes.append(change);
    }

    QHash<QString, qsizetype> byPath;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        byPath.insert(changes.at(i).path, i);
    }
    const QList<QByteArray> counts = numstat.split('\0');
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const QList<QByteArray> fields = counts.at(i).split('\t');
        if (fields.size() < 3) {
            continue;
        }
        QString path = QString::fromUtf8(fields.at(2));
        if (fields.at(2).isEmpty() && i + 2 < counts.size()) {
            // A rename: "added\tremoved\t" then the old and the new name.
            path = QString::fromUtf8(counts.at(i + 2));
            i += 2;
        }
        const auto found = byPath.constFind(path);
        if (found == byPath.cend()) {
            continue;
        }
        FileChange &change = changes[*found];
        bool binary = false;
        change.added = countOf(fields.at(0), &binary);
        change.removed = countOf(fields.at(1), &binary);
        change.binary = binary;
    }
    return changes;
}

} // namespace orvane
