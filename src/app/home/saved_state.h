#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace orvane {

// Each part of the saved state announces a change with its changed() signal
// and the home writes the state file. A part that must not go on before its
// change is on disk (a renewed pair, a schedule marked before its run)
// awaits this: it resumes once every write asked for so far has ended.
using SavedStateWait = std::function<QCoro::Task<>()>;

} // namespace orvane
