#pragma once

#include "core/json_value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace orvane {

class Projects;

// The add-project dialog's work: checks the folder, creates the project on
// the backend and hands the new project to the linked projects. One per dialog,
// so a dialog closed while the request runs takes its answer with it.
class ProjectLinkForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // The linked projects that receive the project; required.
    Q_PROPERTY(Projects *projects READ projects WRITE setProjects NOTIFY projectsChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    // One sentence for the dialog; empty for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    using QObject::QObject;

    [[nodiscard]] Projects *projects() const;
    void setProjects(Projects *projects);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] QString error() const { return m_error; }

    // Validates, creates and, on success, emits linked(); a failure shows in `error`.
    Q_INVOKABLE void create(const QString &title, const QString &folder);
    // The last component of a folder path ("/home/a/shop/" gives "shop").
    Q_INVOKABLE static QString folderBaseName(const QString &path);
    // The local path of a folder the folder dialog chose.
    Q_INVOKABLE static QString localPath(const QUrl &url);

    // The project id of a createProject answer: "project"."id", or "ID" when
    // "id" is absent, as text; empty when there is none.
    [[nodiscard]] static QString projectIdFromAnswer(const Json &answer);

    static const QString kMissingFolderMessage;

Q_SIGNALS:
    void projectsChanged();
    void busyChanged();
    void errorChanged();
    // The project is linked, stored and selected; the dialog closes.
    void linked(const QString &projectId);

private:
    QCoro::Task<> doCreate(QString title, QString folder);
    void setBusy(bool busy);
    void setError(const QString &error);

    QPointer<Projects> m_projects;
    bool m_busy = false;
    QString m_error;
};

} // namespace orvane
