/*
 * Keeps the few facts a task screen knows about its task and derives the strip's icon, tone and
 * texts from them on demand. Every setter goes through assign, which emits the one shared changed
 * signal, so QML rereads all properties after any change. Nothing derived is cached: state()
 * recomputes the whole result at each read.
 */
#include "conversation/focus_strip_model.h"

#include <algorithm>

namespace orvane {

using namespace Qt::StringLiterals;

// Stays silent when the value is the same, so repeated feeding does not make bindings run again.
template<typename T>
void FocusStripModel::assign(T &field, const T &value)
{
    if (field != value) {
        field = value;
        Q_EMIT changed();
    }
}

void FocusStripModel::setStatus(const QString &status)
{
    assign(m_status, status);
}

void FocusStripModel::setTaskMode(const QString &mode)
{
    assign(m_taskMode, mode);
}

void FocusStripModel::setActive(bool active)
{
    assign(m_active, active);
}

void FocusStripModel::setMessageCount(int count)
{
    // Clamped before the comparison, so setting -3 while the count is 0 emits nothing.
    assign(m_messageCount, std::max(0, count));
}

void FocusStripModel::setPlanStepCount(int count)
{
    assign(m_planStepCount, std::max(0, count));
}

void FocusStripModel::setPlanStepsDone(int count)
{
    assign(m_planStepsDone, std::max(0, count));
}

void FocusStripModel::setTask(const ServerTask &task)
{
    setStatus(task.status);
    setTaskMode(task.taskMode);
}

void FocusStripModel::setPlanSteps(const QList<TaskSubtask> &steps)
{
    // The two counts are set one after the other and each may emit, so a listener can briefly see
    // the new total with the old done count.
    setPlanStepCount(int(steps.size()));
    setPlanStepsDone(int(std::count_if(steps.cbegin(), steps.cend(), [](const TaskSubtask &s) { return s.isDone(); })));
}

FocusStripState FocusStripModel::state() const
{
    return focusStripState(m_status, m_taskMode == u"chat", m_active, m_planStepsDone, m_planStepCount);
}

QString FocusStripModel::icon() const
{
    switch (state().icon) {
    case FocusStripState::Icon::Sync:
        return u"sync"_s;
    case FocusStripState::Icon::ErrorOutline:
        return u"error"_s;
    case FocusStripState::Icon::CheckCircle:
        return u"checkCircle"_s;
    case FocusStripState::Icon::Assignment:
        return u"assignment"_s;
    case FocusStripState::Icon::AllInclusive:
        return u"infinity"_s;
    case FocusStripState::Icon::Forum:
        // Forum leaves the switch for the return below, which also covers a value outside the
        // enumerators.
        break;
    }
    return u"forum"_s;
}

QString FocusStripModel::tone() const
{
    switch (state().tone) {
    case FocusStripState::Tone::Danger:
        return u"danger"_s;
    case FocusStripState::Tone::Success:
        return u"success"_s;
    case FocusStripState::Tone::PlanAccent:
        return u"planAccent"_s;
    case FocusStripState::Tone::Accent:
        break;
    }
    return u"accent"_s;
}

} // namespace orvane
