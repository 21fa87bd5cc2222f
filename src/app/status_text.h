#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The status words and relative times of presentation/status_labels.h for
// the views, so that QML shows them in the same words as the C++ side.
class StatusText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString taskStatusLabel(const QString &status, const QString &taskMode);
    // `now` comes from the view, which ticks it so that the texts age on screen.
    Q_INVOKABLE static QString relativeTime(const QDateTime &time, const QDateTime &now);
};

} // namespace orvane
