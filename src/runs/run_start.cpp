/*
 * Fills a RunStart for a development run by moving the caller's values in; the user message,
 * reserve and credentials stay at their defaults.
 */
#include "runs/run_start.h"

#include <utility>

namespace orvane {

RunStart RunStart::development(RunOrigin origin, QString taskId, LocalProject project, QString prompt, QString title,
                               std::optional<QString> desktopAgentId)
{
    RunStart start;
    start.origin = origin;
    start.taskId = std::move(taskId);
    start.project = std::move(project);
    start.prompt = std::move(prompt);
    start.runMode = QStringLiteral("development");
    start.title = std::move(title);
    start.desktopAgentId = std::move(desktopAgentId);
    // Both flags are the opposite of the struct's defaults, so neither line can go.
    start.approvePlanFirst = true;
    start.continueAfterDrop = false;
    return start;
}

} // namespace orvane
