/*
 * Hands both calls to free functions of the same names and keeps no state.
 */
#include "app/status_text.h"

#include "presentation/status_labels.h"

namespace orvane {

QString StatusText::taskStatusLabel(const QString &status, const QString &taskMode)
{
    // Unqualified, the name would find this member itself and recurse without end.
    return orvane::taskStatusLabel(status, taskMode);
}

QString StatusText::relativeTime(const QDateTime &time, const QDateTime &now)
{
    return orvane::relativeTime(time, now);
}

} // namespace orvane
