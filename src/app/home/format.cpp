/*
 * Passes each QML call on to the shared C++ wording functions and keeps no state.
 */
#include "app/home/format.h"

#include "core/records.h"
#include "presentation/plural.h"
#include "presentation/status_labels.h"

namespace orvane {

QString Format::rubles(qint64 amount)
{
    return formatRubles(amount);
}

QString Format::relativeTime(const QDateTime &time, const QDateTime &now)
{
    // The qualified name is needed: unqualified, it would find this member and call itself without
    // end.
    return orvane::relativeTime(time, now);
}

QString Format::taskStatusLabel(const QString &status, const QString &taskMode)
{
    return orvane::taskStatusLabel(status, taskMode);
}

QString Format::plural(qint64 n, const QString &one, const QString &few, const QString &many)
{
    return pluralRu(n, one, few, many);
}

} // namespace orvane
