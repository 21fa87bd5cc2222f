#include "app/background/schedule_input.h"

#include "presentation/schedule_moment.h"

namespace orvane {

QVariantMap ScheduleInput::parse(const QString &date, const QString &time, const QDateTime &now)
{
    const ScheduleMoment moment = parseScheduleMoment(date, time, now);
    if (moment.isValid()) {
        return {{QStringLiteral("at"), moment.at}};
    }
    return {{QStringLiteral("error"), moment.error}, {QStringLiteral("field"), moment.field}};
}

QDateTime ScheduleInput::defaultMoment(const QDateTime &now)
{
    return defaultScheduleMoment(now);
}

} // namespace orvane
