#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The schedule dialog's reading of its typed date and time, reachable from
// QML as `ScheduleInput`: the rule lives in C++ with its table test.
class ScheduleInput : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // {at: Date} for a valid moment after `now`, else {error, field}.
    Q_INVOKABLE static QVariantMap parse(const QString &date, const QString &time, const QDateTime &now);
    // An hour from `now`, moved up to a whole minute.
    Q_INVOKABLE static QDateTime defaultMoment(const QDateTime &now);
};

} // namespace orvane
