#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The wording rules the views share, reachable from QML as `Format`: money,
// relative times, status labels and plural forms come from one C++ place, never from
// JavaScript copies of them.
class Format : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Hundredths of a ruble as "1 234,50 ₽".
    Q_INVOKABLE static QString rubles(qint64 amount);
    // "только что", "5 мин", "3 ч", "2 д" or "03.02", seen from `now`; the
    // view ticks `now` so that the texts age on screen.
    Q_INVOKABLE static QString relativeTime(const QDateTime &time, const QDateTime &now);
    Q_INVOKABLE static QString taskStatusLabel(const QString &status, const QString &taskMode);
    // n and the Russian word form for it: "1 шаг", "3 шага", "12 шагов".
    Q_INVOKABLE static QString plural(qint64 n, const QString &one, const QString &few, const QString &many);
};

} // namespace orvane
