/*
 * Filters any source model that names a "title" and a "path" role by the search text. The role
 * numbers are looked up when the source changes, and filterAcceptsRow then uses them to read each
 * row it tests.
 */
#include "app/projects/project_filter_model.h"

#include "app/home/row_count_signals.h"
#include "app/projects/project_list_model.h"
#include "presentation/project_search.h"

namespace orvane {

ProjectFilterModel::ProjectFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    connectRowCountChanges(this, this, &ProjectFilterModel::countChanged);
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, [this] {
        const QHash<int, QByteArray> roles = sourceModel() ? sourceModel()->roleNames() : QHash<int, QByteArray>();
        // A source without such a role name falls back to the number ProjectListModel uses for it.
        m_titleRole = roles.key("title", ProjectListModel::TitleRole);
        m_pathRole = roles.key("path", ProjectListModel::PathRole);
        Q_EMIT countChanged();
    });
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

bool ProjectFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_search.trimmed().isEmpty()) {
        return true;
    }
    // Read through the role names, so any model with "title" and "path" roles will do.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // Just a carrier for the two texts the match is given here; the other fields keep their
    // defaults.
    LocalProject project;
    project.title = index.data(m_titleRole).toString();
    project.path = index.data(m_pathRole).toString();
    return projectMatchesSearch(project, m_search);
}

} // namespace orvane
