/*
 * Presents the linked projects as a flat list model and reports the narrowest change it can. The
 * selected and running marks are not part of the records: data() works them out from m_selectedId
 * and m_running. The setters therefore compare old and new marks and emit dataChanged for the rows
 * concerned, while the list operations wrap their edits in the begin and end calls that Qt views
 * depend on.
 */
#include "app/projects/project_list_model.h"

#include "presentation/project_search.h"

namespace orvane {

int ProjectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_projects.size());
}

QVariant ProjectListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const LocalProject &project = m_projects.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return project.title;
    case IdRole:
        return project.id;
    case PathRole:
        return project.path;
    case ServerProjectIdRole:
        return project.serverProjectId;
    case CreatedAtRole:
        return project.createdAt.dateTime();
    case SelectedRole:
        // An empty selected id means none, so a project whose own id is empty is not marked
        // either.
        return !m_selectedId.isEmpty() && project.id == m_selectedId;
    case InitialRole:
        return railInitial(project.title);
    case RunningRole:
        return m_running.contains(project.serverProjectId);
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const
{
    return {
        {IdRole, "projectId"},        {TitleRole, "title"},
        {PathRole, "path"},           {ServerProjectIdRole, "serverProjectId"},
        {CreatedAtRole, "createdAt"}, {SelectedRole, "selected"},
        {InitialRole, "initial"},     {RunningRole, "running"},
    };
}

int ProjectListModel::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_projects.size(); ++i) {
        if (m_projects.at(i).id == id) {
            return int(i);
        }
    }
    return -1;
}

void ProjectListModel::reset(QList<LocalProject> projects)
{
    // Compared before the move empties the argument. The selected id and running set survive a
    // reset, so new rows with matching ids come up marked.
    const bool countChanges = projects.size() != m_projects.size();
    beginResetModel();
    m_projects = std::move(projects);
    endResetModel();
    if (countChanges) {
        Q_EMIT countChanged();
    }
}

void ProjectListModel::prepend(const LocalProject &project)
{
    beginInsertRows({}, 0, 0);
    m_projects.prepend(project);
    endInsertRows();
    Q_EMIT countChanged();
}

void ProjectListModel::remove(const QString &id)
{
    bool removed = false;
    // Runs from the end so that a removal does not shift the rows still to be visited.
    for (int row = int(m_projects.size()) - 1; row >= 0; --row) {
        if (m_projects.at(row).id == id) {
            beginRemoveRows({}, row, row);
            m_projects.removeAt(row);
            endRemoveRows();
            removed = true;
        }
    }
    if (removed) {
        Q_EMIT countChanged();
    }
}

void ProjectListModel::setSelectedId(const QString &id)
{
    if (id == m_selectedId) {
        return;
    }
    // The old row has to be found before m_selectedId is overwritten. Either row can be -1, when
    // nothing was selected or the id is not listed.
    const int before = indexOf(m_selectedId);
    m_selectedId = id;
    const int after = indexOf(id);
    for (int row : {before, after}) {
        if (row >= 0) {
            const QModelIndex at = index(row);
            Q_EMIT dataChanged(at, at, {SelectedRole});
        }
    }
}

void ProjectListModel::setRunningProjectIds(const QStringList &serverProjectIds)
{
    QSet<QString> running(serverProjectIds.cbegin(), serverProjectIds.cend());
    if (running == m_running) {
        return;
    }
    // After the swap, running holds the previous set. Going from {a, b} to {b, c} reports the rows
    // of a and c, and leaves b alone.
    std::swap(m_running, running);
    for (qsizetype row = 0; row < m_projects.size(); ++row) {
        const QString &id = m_projects.at(row).serverProjectId;
        if (m_running.contains(id) != running.contains(id)) {
            const QModelIndex at = index(int(row));
            Q_EMIT dataChanged(at, at, {RunningRole});
        }
    }
}

} // namespace orvane
