/*
 * Turns a task's status, mode and plan progress into the strip's icon, tone and two texts. The
 * overload that takes records counts the finished steps and hands plain values to the other one.
 * That one is a chain of early returns, so the order of its tests is the priority: an active run
 * hides even a failed status.
 */
#include "presentation/focus_strip.h"

#include <algorithm>

namespace orvane {

using namespace Qt::StringLiterals;

FocusStripState focusStripState(const QString &taskStatus, bool chatTask, bool active, int stepsDone, int stepsTotal)
{
    using Icon = FocusStripState::Icon;
    using Tone = FocusStripState::Tone;
    if (active) {
        // A task without a plan gets a general sentence instead of "0 из 0"; with 2 of 5 steps
        // done the line ends in "2 из 5.".
        const QString line = stepsTotal <= 0
            ? u"Ход выполнения сохраняется в этой задаче."_s
            : u"Готово пунктов плана: "_s + QString::number(stepsDone) + u" из "_s + QString::number(stepsTotal) + u'.';
        return {Icon::Sync, Tone::Accent, u"Задача выполняется"_s, line};
    }
    if (taskStatus == u"failed") {
        return {Icon::ErrorOutline, Tone::Danger, u"Нужна помощь"_s,
                u"Можно продолжить задачу сообщением или повторить безопасный шаг."_s};
    }
    if (taskStatus == u"done") {
        return {Icon::CheckCircle, Tone::Success, u"Задача выполнена"_s,
                u"Можно попросить Orvane доработать, проверить или запустить проект."_s};
    }
    if (taskStatus == u"planning") {
        return {Icon::Assignment, Tone::PlanAccent, u"План на согласовании"_s,
                u"Обсудите пункты или запускайте разработку."_s};
    }
    // Tested after the statuses, so a chat task that failed or is done shows that outcome instead.
    if (chatTask) {
        return {Icon::AllInclusive, Tone::Accent, u"Рабочий чат"_s,
                u"Каждое сообщение может стать новой итерацией в проекте."_s};
    }
    return {Icon::Forum, Tone::Accent, u"Согласование требований"_s, u"Уточните задачу, затем сформируйте план."_s};
}

FocusStripState focusStripState(const ServerTask &task, bool active, const QList<TaskSubtask> &steps)
{
    const auto done =
        std::count_if(steps.cbegin(), steps.cend(), [](const TaskSubtask &step) { return step.isDone(); });
    return focusStripState(task.status, task.isChatMode(), active, int(done), int(steps.size()));
}

QString focusRunMetric(bool active)
{
    return active ? u"идет"_s : u"-"_s;
}

} // namespace orvane
