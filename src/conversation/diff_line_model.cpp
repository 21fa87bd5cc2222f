/*
 * Keeps a growing list of diff lines and reports growth to views as row insertions, so rows
 * already shown stay in place while later batches arrive. append may be called repeatedly; clear
 * empties the model by a reset before another diff is filled in. Both leave early when nothing
 * would change, so countChanged follows a real change of size.
 */
#include "conversation/diff_line_model.h"

namespace orvane {

int DiffLineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant DiffLineModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const DiffLine &line = m_lines.at(index.row());
    switch (role) {
    case KindRole:
        return int(line.kind);
    case OldLineRole:
        return line.oldLine;
    case NewLineRole:
        return line.newLine;
    case Qt::DisplayRole:
    case TextRole:
        return line.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> DiffLineModel::roleNames() const
{
    return {{KindRole, "kind"}, {OldLineRole, "oldLine"}, {NewLineRole, "newLine"}, {TextRole, "text"}};
}

void DiffLineModel::append(const QList<DiffLine> &lines)
{
    if (lines.isEmpty()) {
        return;
    }
    // Both ends are inclusive: 3 lines added to 10 give rows 10 to 12. An empty batch would give
    // 10 to 9, which is why it returns above.
    beginInsertRows({}, int(m_lines.size()), int(m_lines.size() + lines.size() - 1));
    m_lines.append(lines);
    endInsertRows();
    Q_EMIT countChanged();
}

void DiffLineModel::clear()
{
    if (m_lines.isEmpty()) {
        return;
    }
    beginResetModel();
    m_lines.clear();
    endResetModel();
    Q_EMIT countChanged();
}

} // namespace orvane
