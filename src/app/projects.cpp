/*
 * Keeps the selected project in step with the list model and holds the cached task and chat lists
 * that are swapped along with it. Changes of selection pass through setSelected, which stores the
 * record, marks its row and then signals.
 */
#include "app/projects.h"

#include "app/app_home.h"

namespace orvane {

Projects::Projects(AppHome *home)
    : QObject(home)
    , m_home(home)
{
}

void Projects::select(const QString &id)
{
    const int row = m_model.indexOf(id);
    if (row < 0) {
        return;
    }
    setSelected(m_model.projects().at(row));
    m_home->setError(std::nullopt);
}

void Projects::restore(QList<LocalProject> projects, QMap<QString, QList<ServerTask>> tasksByProject,
                       QMap<QString, QList<ChatMessage>> messagesByProject)
{
    m_tasksByProject = std::move(tasksByProject);
    m_messagesByProject = std::move(messagesByProject);
    m_model.reset(std::move(projects));
    setSelected(list().isEmpty() ? std::nullopt : std::optional<LocalProject>(list().first()));
}

void Projects::clear()
{
    m_tasksByProject.clear();
    m_messagesByProject.clear();
    m_model.reset({});
    setSelected(std::nullopt);
}

void Projects::clearSelection()
{
    setSelected(std::nullopt);
}

void Projects::setSelected(std::optional<LocalProject> project)
{
    // Only ids are compared, so a fresh record of the same project is stored without a signal.
    // When the ids are read, both optionals are known to hold a value.
    const bool changed = project.has_value() != m_selected.has_value() || (project && project->id != m_selected->id);
    m_selected = std::move(project);
    m_model.setSelectedId(selectedId());
    if (changed) {
        Q_EMIT selectionChanged();
    }
}

} // namespace orvane
