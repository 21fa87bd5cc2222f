#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace orvane {

// What a notification opens when the user activates it: a task of a linked
// project (the task id is blank for a run without a task).
struct NotifiedTask {
    QString serverProjectId;
    QString taskId;

    friend bool operator==(const NotifiedTask &, const NotifiedTask &) = default;
};

// The platform's notification service, behind a small interface so that the
// rules of when to notify are tested without a bus.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows a notification; returns at once, never fails. `summary` and `body`
    // are plain text: the service may read the body as markup, so each
    // implementation escapes it.
    virtual void notify(const QString &summary, const QString &body, const NotifiedTask &task) = 0;

Q_SIGNALS:
    // The user opened a notification of ours.
    void activated(const orvane::NotifiedTask &task);
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::NotifiedTask)
