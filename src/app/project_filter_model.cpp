/*
 * Narrows a project list to the rows that match the search text, reading the records straight from
 * a ProjectListModel source. A new text makes the proxy run filterAcceptsRow again, and the row
 * signals that follow are passed on as countChanged.
 */
#include "app/project_filter_model.h"

#include "app/project_list_model.h"
#include "presentation/project_search.h"

namespace orvane {

ProjectFilterModel::ProjectFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(this, signal, this, &ProjectFilterModel::countChanged);
    }
    connect(this, &QAbstractItemModel::modelReset, this, &ProjectFilterModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &ProjectFilterModel::countChanged);
}

void ProjectFilterModel::setSearchText(const QString &text)
{
    if (text == m_search) {
        return;
    }
    m_search = text;
    invalidateRowsFilter();
    Q_EMIT searchTextChanged();
}

QString ProjectFilterModel::initial(const QString &title)
{
    return railInitial(title);
}

bool ProjectFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_search.trimmed().isEmpty()) {
        return true;
    }
    // A source of another type, or a row outside its list, is let through instead of hidden, so
    // the search has no effect there.
    const auto *projects = qobject_cast<const ProjectListModel *>(sourceModel());
    if (!projects || sourceRow < 0 || sourceRow >= projects->projects().size()) {
        return true;
    }
    Q_UNUSED(sourceParent)
    return projectMatchesSearch(projects->projects().at(sourceRow), m_search);
}

} // namespace orvane
