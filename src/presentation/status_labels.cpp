/*
 * Turns a status code or a point in time into short Russian text. Both functions test their
 * arguments step by step and return at the first match; in relativeTime the order matters, as each
 * step relies on the smaller units being ruled out.
 */
#include "presentation/status_labels.h"

namespace orvane {

QString taskStatusLabel(const QString &status, const QString &taskMode)
{
    if (status == u"discussion") {
        return taskMode == u"chat" ? QStringLiteral("Бесконечный чат") : QStringLiteral("Чат и согласование");
    }
    if (status == u"planning") {
        return QStringLiteral("План на согласовании");
    }
    if (status == u"development") {
        return QStringLiteral("Разработка");
    }
    if (status == u"testing") {
        return QStringLiteral("Проверка");
    }
    if (status == u"done") {
        return QStringLiteral("Готово");
    }
    if (status == u"failed") {
        return QStringLiteral("Нужна помощь");
    }
    // An unknown status is shown as it came.
    return status;
}

QString relativeTime(const QDateTime &time, const QDateTime &now)
{
    // Each unit is rounded down from the seconds: 7199 s reads as 1 ч.
    const qint64 seconds = time.secsTo(now);
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / 86400;
    // Times in the future read as just now too.
    if (minutes < 1) {
        return QStringLiteral("только что");
    }
    if (minutes < 60) {
        return QString::number(minutes) + QStringLiteral(" мин");
    }
    if (hours < 24) {
        return QString::number(hours) + QStringLiteral(" ч");
    }
    if (days < 7) {
        return QString::number(days) + QStringLiteral(" д");
    }
    // From 7 days on, the local day and month without a year: 5 March is 05.03.
    const QDate date = time.toLocalTime().date();
    return QStringLiteral("%1.%2").arg(date.day(), 2, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0'));
}

} // namespace orvane
