#include "presentation/schedule_moment.h"

#include <QRegularExpression>

namespace orvane {

namespace {

ScheduleMoment failure(QString error, QString field)
{
    ScheduleMoment moment;
    moment.error = std::move(error);
    moment.field = std::move(field);
    return moment;
}

// The typed clock time on `day` as a JavaScript Date reads it: a time that a
// summer-time change skips keeps the offset from before the change (02:30 is
// 03:30 then), and of a doubled hour the first occurrence is meant. Qt gives
// no moment for the first and the second occurrence for the other.
QDateTime localMoment(const QDate &day, const QTime &clock)
{
    const QDateTime plain(day, clock);
    if (!plain.isValid()) {
        return QDateTime(day, clock, Qt::OffsetFromUTC, day.startOfDay().offsetFromUtc()).toLocalTime();
    }
    const QDateTime hourEarlier = plain.addSecs(-3600);
    if (hourEarlier.date() == day && hourEarlier.time() == clock) {
        return hourEarlier;
    }
    return plain;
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
    if (hours > 23 || minutes > 59) {
        return failure(QStringLiteral("Такого времени нет: часы от 00 до 23, минуты от 00 до 59."),
                       QStringLiteral("time"));
    }
    const QDate day(d.captured(3).toInt(), d.captured(2).toInt(), d.captured(1).toInt());
    if (!day.isValid()) {
        return failure(QStringLiteral("Такой даты нет в календаре: проверьте день и месяц."), QStringLiteral("date"));
    }
    const QDateTime at = localMoment(day, QTime(hours, minutes));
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
    return QDateTime::fromMSecsSinceEpoch((ahead + minute - 1) / minute * minute);
}

} // namespace orvane
