#pragma once

#include <QDateTime>
#include <QString>

namespace orvane {

// A task's status in the same Russian words everywhere: the workspace's
// cards, the task screen, the create-task dialog.
[[nodiscard]] QString taskStatusLabel(const QString &status, const QString &taskMode);

// How long ago `time` was, as a short Russian text, seen from `now`.
[[nodiscard]] QString relativeTime(const QDateTime &time, const QDateTime &now);

} // namespace orvane
