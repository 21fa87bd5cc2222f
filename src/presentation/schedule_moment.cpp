/*
 * Turns the typed date and time into a local moment, or into an error tied to one field, and works
 * out the moment to propose. Checks run from format to range to calendar to the present, and the
 * first one that fails is the one reported.
 */
#include "presentation/schedule_moment.h"

#include "core/timestamp.h"

#include <QRegularExpression>

namespace orvane {

namespace {

// Leaves `at` unset, which is what makes isValid() false for the caller.
ScheduleMoment failure(QString error, QString field)
{
    ScheduleMoment moment;
    moment.error = std::move(error);
    moment.field = std::move(field);
    return moment;
}

} // namespace

ScheduleMoment parseScheduleMoment(const QString &date, const QString &time, const QDateTime &now)
{
    static const QRegularExpression datePattern(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\\s*$"));
    static const QRegularExpression timePattern(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch d = datePattern.match(date);
    if (!d.hasMatch()) {
        return failure(QStringLiteral("Укажите дату в формате ДД.ММ.ГГГГ."), QStringLiteral("date"));
    }
    const QRegularExpressionMatch t = timePattern.match(time);
    if (!t.hasMatch()) {
        return failure(QStringLiteral("Укажите время в формате ЧЧ:ММ."), QStringLiteral("time"));
    }
    const int hours = t.captured(1).toInt();
    const int minutes = t.captured(2).toInt();
    // The pattern limits just the digit count, so 24:00 and 12:75 get this far.
    if (hours > 23 || minutes > 59) {
        return failure(QStringLiteral("Такого времени нет: часы от 00 до 23, минуты от 00 до 59."),
                       QStringLiteral("time"));
    }
    const QDate day(d.captured(3).toInt(), d.captured(2).toInt(), d.captured(1).toInt());
    // Catches dates such as 31.02, which fit the pattern.
    if (!day.isValid()) {
        return failure(QStringLiteral("Такой даты нет в календаре: проверьте день и месяц."), QStringLiteral("date"));
    }
    const QDateTime at = localWallClock(day, QTime(hours, minutes));
    // A moment equal to `now` is refused too.
    if (at <= now) {
        return failure(QStringLiteral("Это время уже прошло. Выберите время в будущем."), QStringLiteral("time"));
    }
    ScheduleMoment moment;
    moment.at = at;
    return moment;
}

QDateTime defaultScheduleMoment(const QDateTime &now)
{
    constexpr qint64 minute = 60 * 1000;
    const qint64 ahead = now.toMSecsSinceEpoch() + 60 * minute;
    // Adding a minute less one millisecond before the division rounds up: 10:00:00.000 proposes
    // 11:00, and 10:00:00.001 proposes 11:01.
    return QDateTime::fromMSecsSinceEpoch((ahead + minute - 1) / minute * minute);
}

} // namespace orvane
