#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

// The statuses that reach the screens, as types. The wire and the state file
// keep their texts; they are converted here, at the edge, and a text the
// client does not know becomes Other (the record keeps the text itself).
// QML knows them under the same names (app/home/status_types.h).

// A task's stage on the backend.
namespace orvane::TaskStatus {
Q_NAMESPACE
enum Value { Discussion, Planning, Development, Testing, Done, Failed, Other };
Q_ENUM_NS(Value)
[[nodiscard]] Value fromWire(QStringView text);
// The wire text of a known status; empty for Other.
[[nodiscard]] QString toWire(Value status);
} // namespace orvane::TaskStatus

// A step of a task's plan on the backend.
namespace orvane::StepStatus {
Q_NAMESPACE
enum Value { Pending, Running, Done, Failed, Other };
Q_ENUM_NS(Value)
[[nodiscard]] Value fromWire(QStringView text);
[[nodiscard]] QString toWire(Value status);
} // namespace orvane::StepStatus

// The final status of a local run.
namespace orvane::RunStatus {
Q_NAMESPACE
enum Value { Completed, Failed, Canceled, Other };
Q_ENUM_NS(Value)
[[nodiscard]] Value fromWire(QStringView text);
[[nodiscard]] QString toWire(Value status);
} // namespace orvane::RunStatus

// What a progress event says the engine is doing.
namespace orvane::EventKind {
Q_NAMESPACE
enum Value { Running, Reading, Thinking, Writing, Checking, Done, Error, Other };
Q_ENUM_NS(Value)
[[nodiscard]] Value fromWire(QStringView text);
[[nodiscard]] QString toWire(Value kind);
} // namespace orvane::EventKind
