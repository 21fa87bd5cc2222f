#pragma once

#include "app/project_list_model.h"
#include "core/records.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvane {

class AppHome;

// The linked projects, the selection and the cached task lists of the home
// state. QML reads the list through `model` and changes nothing itself: it
// calls the operations here.
class Projects : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.projects is the one instance")

    // The linked projects, newest first.
    Q_PROPERTY(ProjectListModel *model READ model CONSTANT)
    // Local id of the project shown in the main area; empty for none.
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    // Title of the selected project; empty for none.
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectionChanged)

public:
    explicit Projects(AppHome *home);

    [[nodiscard]] ProjectListModel *model() { return &m_model; }
    [[nodiscard]] const QList<LocalProject> &list() const { return m_model.projects(); }
    [[nodiscard]] const std::optional<LocalProject> &selected() const { return m_selected; }
    [[nodiscard]] QString selectedId() const { return m_selected ? m_selected->id : QString(); }
    [[nodiscard]] QString selectedTitle() const { return m_selected ? m_selected->title : QString(); }
    // Keyed by the server project id.
    [[nodiscard]] const QMap<QString, QList<ServerTask>> &tasksByProject() const { return m_tasksByProject; }
    // Chats cached by earlier versions, keyed by local project id: kept and written back unchanged.
    [[nodiscard]] const QMap<QString, QList<ChatMessage>> &messagesByProject() const { return m_messagesByProject; }

    // Shows the project with that local id; an unknown id changes nothing.
    Q_INVOKABLE void select(const QString &id);

    // Start-up: the saved lists; the first project is selected.
    void restore(QList<LocalProject> projects, QMap<QString, QList<ServerTask>> tasksByProject,
                 QMap<QString, QList<ChatMessage>> messagesByProject);
    // A stale session drops everything tied to it.
    void clear();
    // Sign-out and a reset: nothing is shown.
    void clearSelection();

Q_SIGNALS:
    void selectionChanged();

private:
    void setSelected(std::optional<LocalProject> project);

    AppHome *m_home;
    ProjectListModel m_model;
    std::optional<LocalProject> m_selected;
    QMap<QString, QList<ServerTask>> m_tasksByProject;
    QMap<QString, QList<ChatMessage>> m_messagesByProject;
};

} // namespace orvane
