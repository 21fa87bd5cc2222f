#pragma once

#include "core/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The linked projects, newest first, as the sidebar lists them. Read-only for
// QML: every change comes from the Projects controller.
class ProjectListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Projects.model gives the list")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // "projectId": local id of the project (text)
        TitleRole,                 // "title": the project's title (text)
        PathRole,                  // "path": the linked folder (text)
        ServerProjectIdRole,       // "serverProjectId": the backend's id of the project (text)
        CreatedAtRole,             // "createdAt": when it was linked (date-time)
        SelectedRole,              // "selected": the project shown in the main area (bool)
        InitialRole,               // "initial": the title's first character in upper case, for the rail (text)
        RunningRole,               // "running": a local agent works on one of its tasks now (bool)
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<LocalProject> &projects() const { return m_projects; }
    // Row of the project with that local id; -1 when it is not listed.
    [[nodiscard]] int indexOf(const QString &id) const;

    // Replaces the whole list (start-up, a reset).
    void reset(QList<LocalProject> projects);
    // A new project goes first.
    void prepend(const LocalProject &project);
    // Drops every project with that local id.
    void remove(const QString &id);
    // Marks the project with that local id as selected (empty: none).
    void setSelectedId(const QString &id);
    // The backend project ids with a task that runs now; only rows whose mark
    // changes are reported.
    void setRunningProjectIds(const QStringList &serverProjectIds);

Q_SIGNALS:
    void countChanged();

private:
    QList<LocalProject> m_projects;
    QString m_selectedId;
    QSet<QString> m_running;
};

} // namespace orvane
