#pragma once

#include "core/statuses.h"

#include <QtQml/qqmlregistration.h>

// The statuses of core/statuses.h as QML types (TaskStatus.Done,
// StepStatus.Running, RunStatus.Failed, EventKind.Error), without core knowing QML.
namespace orvane::qml_status {

namespace TaskStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(orvane::TaskStatus)
QML_NAMED_ELEMENT(TaskStatus)
} // namespace TaskStatusForeign

namespace StepStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(orvane::StepStatus)
QML_NAMED_ELEMENT(StepStatus)
} // namespace StepStatusForeign

namespace RunStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(orvane::RunStatus)
QML_NAMED_ELEMENT(RunStatus)
} // namespace RunStatusForeign

namespace EventKindForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(orvane::EventKind)
QML_NAMED_ELEMENT(EventKind)
} // namespace EventKindForeign

} // namespace orvane::qml_status
