/*
 * Converts task, step, run and event statuses between their wire texts and enums. Each namespace
 * has one constant table, and both of its functions hand that table to a shared pair of templates,
 * so the two directions cannot disagree. A failed lookup gives Other or an empty string, not an
 * error.
 */
#include "core/statuses.h"

#include <array>
#include <utility>

namespace orvane {

namespace {

// The match is exact and case-sensitive, so "Done" gives `other`. The caller passes `other`
// because each enum has its own.
template<typename Enum, std::size_t N>
Enum fromWireText(const std::array<std::pair<Enum, const char16_t *>, N> &table, QStringView text, Enum other)
{
    for (const auto &[value, wire] : table) {
        if (text == QStringView(wire)) {
            return value;
        }
    }
    return other;
}

// A value without a row gives an empty string. Other has no row in the tables below, so an unknown
// text does not survive the round trip: "paused" becomes Other, then "".
template<typename Enum, std::size_t N>
QString toWireText(const std::array<std::pair<Enum, const char16_t *>, N> &table, Enum value)
{
    for (const auto &[known, wire] : table) {
        if (known == value) {
            return QString::fromUtf16(wire);
        }
    }
    return {};
}

// Keep the count equal to the rows: too small does not compile, too large pads the array with
// zeroed rows, which read as Discussion with a null text.
constexpr std::array<std::pair<TaskStatus::Value, const char16_t *>, 6> kTasks{{
    {TaskStatus::Discussion, u"discussion"},
    {TaskStatus::Planning, u"planning"},
    {TaskStatus::Development, u"development"},
    {TaskStatus::Testing, u"testing"},
    {TaskStatus::Done, u"done"},
    {TaskStatus::Failed, u"failed"},
}};

constexpr std::array<std::pair<StepStatus::Value, const char16_t *>, 4> kSteps{{
    {StepStatus::Pending, u"pending"},
    {StepStatus::Running, u"running"},
    {StepStatus::Done, u"done"},
    {StepStatus::Failed, u"failed"},
}};

constexpr std::array<std::pair<RunStatus::Value, const char16_t *>, 3> kRuns{{
    {RunStatus::Completed, u"completed"},
    {RunStatus::Failed, u"failed"},
    {RunStatus::Canceled, u"canceled"},
}};

constexpr std::array<std::pair<EventKind::Value, const char16_t *>, 7> kKinds{{
    {EventKind::Running, u"running"},
    {EventKind::Reading, u"reading"},
    {EventKind::Thinking, u"thinking"},
    {EventKind::Writing, u"writing"},
    {EventKind::Checking, u"checking"},
    {EventKind::Done, u"done"},
    {EventKind::Error, u"error"},
}};

} // namespace

TaskStatus::Value TaskStatus::fromWire(QStringView text)
{
    return fromWireText(kTasks, text, Other);
}

QString TaskStatus::toWire(Value status)
{
    return toWireText(kTasks, status);
}

StepStatus::Value StepStatus::fromWire(QStringView text)
{
    return fromWireText(kSteps, text, Other);
}

QString StepStatus::toWire(Value status)
{
    return toWireText(kSteps, status);
}

RunStatus::Value RunStatus::fromWire(QStringView text)
{
    return fromWireText(kRuns, text, Other);
}

QString RunStatus::toWire(Value status)
{
    return toWireText(kRuns, status);
}

EventKind::Value EventKind::fromWire(QStringView text)
{
    return fromWireText(kKinds, text, Other);
}

QString EventKind::toWire(Value kind)
{
    return toWireText(kKinds, kind);
}

} // namespace orvane
