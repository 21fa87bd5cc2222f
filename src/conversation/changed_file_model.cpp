/*
 * Holds one run's changed files and serves them to QML as flat rows. setFiles swaps the whole list
 * inside a model reset, and views then pull single cells through data, which turns the change kind
 * into a fixed word with kindName. The list is the only state, and it must change only between
 * beginResetModel and endResetModel, or views would keep rows that no longer match it.
 */
#include "conversation/changed_file_model.h"

namespace orvane {

namespace {

QString kindName(FileChange::Kind kind)
{
    switch (kind) {
    case FileChange::Kind::Added:
        return QStringLiteral("added");
    case FileChange::Kind::Deleted:
        return QStringLiteral("deleted");
    case FileChange::Kind::Renamed:
        return QStringLiteral("renamed");
    case FileChange::Kind::TypeChanged:
        return QStringLiteral("typeChanged");
    case FileChange::Kind::Modified:
        break;
    }
    // Modified breaks out to this line, and a value outside the enumerators ends here too, so the
    // function returns on each path.
    return QStringLiteral("modified");
}

} // namespace

int ChangedFileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant ChangedFileModel::data(const QModelIndex &index, int role) const
{
    // Rejects a row past the end as well as an invalid index, so the at() below stays within the
    // list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const FileChange &file = m_files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case PathRole:
        return file.path;
    case OldPathRole:
        return file.oldPath;
    case KindRole:
        return kindName(file.kind);
    case KindLabelRole:
        return fileChangeLabel(file);
    case AddedRole:
        return file.added;
    case RemovedRole:
        return file.removed;
    case BinaryRole:
        return file.binary;
    case UntrackedRole:
        return file.untracked;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChangedFileModel::roleNames() const
{
    return {{PathRole, "path"},   {OldPathRole, "oldPath"}, {KindRole, "kind"},     {KindLabelRole, "kindLabel"},
            {AddedRole, "added"}, {RemovedRole, "removed"}, {BinaryRole, "binary"}, {UntrackedRole, "untracked"}};
}

void ChangedFileModel::setFiles(QList<FileChange> files)
{
    // An equal list causes no reset, which would make views rebuild their delegates for nothing.
    if (files == m_files) {
        return;
    }
    // Measured before the move below replaces the old list.
    const bool sizeChanged = files.size() != m_files.size();
    beginResetModel();
    m_files = std::move(files);
    endResetModel();
    if (sizeChanged) {
        Q_EMIT countChanged();
    }
}

} // namespace orvane
