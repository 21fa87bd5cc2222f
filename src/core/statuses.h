#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

// The statuses that reach the screens, as types. The wire and the state file
// keep their texts; they are converted here, at the edge, and a text the
// client does not know becomes Other (the record keeps the text itself).
namespace orvane::status {
Q_NAMESPACE
QML_NAMED_ELEMENT(Status)

// A task's stage on the backend.
enum class Task { Discussion, Planning, Development, Testing, Done, Failed, Other };
Q_ENUM_NS(Task)

// The final status of a local run.
enum class Run { Completed, Failed, Canceled, Other };
Q_ENUM_NS(Run)

// What a progress event says the engine is doing.
enum class EventKind { Running, Reading, Thinking, Writing, Checking, Done, Error, Other };
Q_ENUM_NS(EventKind)

[[nodiscard]] Task taskFromWire(QStringView text);
[[nodiscard]] Run runFromWire(QStringView text);
[[nodiscard]] EventKind eventKindFromWire(QStringView text);

// The wire text of a known status; empty for Other.
[[nodiscard]] QString toWire(Task status);
[[nodiscard]] QString toWire(Run status);
[[nodiscard]] QString toWire(EventKind kind);

} // namespace orvane::status
