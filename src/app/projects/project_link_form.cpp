/*
 * Links a local folder to a new backend project. create() starts the coroutine doCreate, which
 * checks the folder, sends the request, reads the id out of the answer and passes a LocalProject
 * to Projects. Failures end up as text in the error property, and the busy flag stays set from the
 * request until its outcome is known.
 */
#include "app/projects/project_link_form.h"

#include "api/api_client.h"
#include "api/human_error.h"
#include "app/projects/projects.h"
#include "core/errors.h"
#include "core/records.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace orvane {

const QString ProjectLinkForm::kMissingFolderMessage = QStringLiteral("Укажите существующую папку проекта.");

Projects *ProjectLinkForm::projects() const
{
    return m_projects;
}

void ProjectLinkForm::setProjects(Projects *projects)
{
    if (m_projects != projects) {
        m_projects = projects;
        Q_EMIT projectsChanged();
    }
}

QString ProjectLinkForm::folderBaseName(const QString &path)
{
    QString cleaned = QDir::fromNativeSeparators(path.trimmed());
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/'))) {
        cleaned.chop(1);
    }
    return cleaned.section(QLatin1Char('/'), -1);
}

QString ProjectLinkForm::localPath(const QUrl &url)
{
    return QDir::toNativeSeparators(url.toLocalFile());
}

QString ProjectLinkForm::projectIdFromAnswer(const Json &answer)
{
    if (!answer.is_object()) {
        return {};
    }
    const auto project = answer.find("project");
    if (project == answer.end() || !project->is_object()) {
        return {};
    }
    auto id = project->find("id");
    if (id == project->end()) {
        id = project->find("ID");
    }
    // An "id" that is present but null gives no id; "ID" is not tried then.
    if (id == project->end() || id->is_null()) {
        return {};
    }
    if (id->is_string()) {
        return QString::fromStdString(id->get<std::string>());
    }
    // Other types are written out as JSON, so the number 42 becomes "42".
    return QString::fromStdString(id->dump());
}

void ProjectLinkForm::create(const QString &title, const QString &folder)
{
    if (m_busy) {
        return;
    }
    doCreate(title, folder);
}

// The texts are taken by value because the coroutine outlives the references create() was called
// with.
QCoro::Task<> ProjectLinkForm::doCreate(QString title, QString folder)
{
    const QString path = folder.trimmed();
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        setError(kMissingFolderMessage);
        co_return;
    }
    if (!m_projects) {
        co_return;
    }
    QString name = title.trimmed();
    if (name.isEmpty()) {
        name = folderBaseName(path);
    }
    // The form can be destroyed during the co_await; this pointer then turns null, and no member
    // may be touched after that.
    QPointer<ProjectLinkForm> self(this);
    setBusy(true);
    setError({});
    QString failure;
    try {
        const std::shared_ptr<ApiClient> api = m_projects->api();
        const Json answer = co_await api->createProject(name, QStringLiteral("Локальный Windows-проект: ") + path);
        const QString projectId = projectIdFromAnswer(answer);
        if (projectId.isEmpty()) {
            // Thrown so that the catch below reports it like a failed request. The replace handler
            // keeps dump from throwing on invalid UTF-8, and the quoted answer is cut to 200
            // characters.
            throw TextError(
                QStringLiteral("Сервер не вернул project id. Ответ: ")
                + QString::fromStdString(answer.dump(-1, ' ', false, Json::error_handler_t::replace)).left(200));
        }
        if (self && self->m_projects) {
            LocalProject project;
            project.id = newLocalId();
            project.title = name;
            project.path = path;
            project.serverProjectId = projectId;
            project.createdAt = Timestamp::nowLocal();
            // Stored and selected there; its task list loads on its own.
            self->m_projects->addProject(project);
            // addProject is not awaited: it has run up to its first suspension, so the project is
            // already listed and selected when this is emitted.
            Q_EMIT self->linked(projectId);
        }
    } catch (...) {
        failure = humanError(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        setError(failure);
    }
    setBusy(false);
}

void ProjectLinkForm::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void ProjectLinkForm::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        Q_EMIT errorChanged();
    }
}

} // namespace orvane
