#include "core/statuses.h"

#include <array>
#include <utility>

namespace orvane::status {

namespace {

template<typename Enum, std::size_t N>
Enum fromWire(const std::array<std::pair<Enum, const char16_t *>, N> &table, QStringView text)
{
    for (const auto &[value, wire] : table) {
        if (text == QStringView(wire)) {
            return value;
        }
    }
    return Enum::Other;
}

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

constexpr std::array<std::pair<Task, const char16_t *>, 6> kTasks{{
    {Task::Discussion, u"discussion"},
    {Task::Planning, u"planning"},
    {Task::Development, u"development"},
    {Task::Testing, u"testing"},
    {Task::Done, u"done"},
    {Task::Failed, u"failed"},
}};

constexpr std::array<std::pair<Run, const char16_t *>, 3> kRuns{{
    {Run::Completed, u"completed"},
    {Run::Failed, u"failed"},
    {Run::Canceled, u"canceled"},
}};

constexpr std::array<std::pair<EventKind, const char16_t *>, 7> kKinds{{
    {EventKind::Running, u"running"},
    {EventKind::Reading, u"reading"},
    {EventKind::Thinking, u"thinking"},
    {EventKind::Writing, u"writing"},
    {EventKind::Checking, u"checking"},
    {EventKind::Done, u"done"},
    {EventKind::Error, u"error"},
}};

} // namespace

Task taskFromWire(QStringView text)
{
    return fromWire(kTasks, text);
}

Run runFromWire(QStringView text)
{
    return fromWire(kRuns, text);
}

EventKind eventKindFromWire(QStringView text)
{
    return fromWire(kKinds, text);
}

QString toWire(Task status)
{
    return toWireText(kTasks, status);
}

QString toWire(Run status)
{
    return toWireText(kRuns, status);
}

QString toWire(EventKind kind)
{
    return toWireText(kKinds, kind);
}

} // namespace orvane::status
