#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace orvane {

// A message the user sent while the task's run was going on; it waits to be
// sent as the task's next run.
struct QueuedMessage {
    QString id;
    QString text;

    friend bool operator==(const QueuedMessage &, const QueuedMessage &) = default;
};

// Each task's waiting messages, oldest first, by task id.
using QueuedMessagesByTask = QMap<QString, QList<QueuedMessage>>;

} // namespace orvane
