#pragma once

#include "core/records.h"

#include <QString>

#include <optional>

namespace orvane {

// Where a run came from. The road is the same; what differs is in RunStart.
enum class RunOrigin { Screen, Queue, Schedule };

// Everything one run needs to go from its start to its end.
struct RunStart {
    RunOrigin origin = RunOrigin::Screen;
    // Blank for a queued run without a task.
    QString taskId;
    LocalProject project;
    QString prompt;
    QString runMode = QStringLiteral("message");
    QString title;
    // The user's own text when the run answers one: sent with the first
    // backend run, and with a continuation only while the backend lacks it.
    QString userMessage;
    std::optional<QString> desktopAgentId;
    // Hundredths of a ruble; by default the run mode's reserve.
    std::optional<qint64> reserveRub;
    // A queued run arrives with its backend run: its first cycle creates none.
    std::optional<LocalRunCredentials> credentials;
    // Approve the task's plan for local work before the run (a failure of
    // the approval is ignored).
    bool approvePlanFirst = false;
    // After a dropped connection, wait for the backend and continue the same
    // work in a new backend run, up to kReconnectLimit times.
    bool continueAfterDrop = true;

    // A development run of the task's plan, as "Запустить разработку" and a
    // due schedule start it: the plan is approved first, and a dropped
    // connection ends the run instead of continuing it.
    [[nodiscard]] static RunStart development(RunOrigin origin, QString taskId, LocalProject project, QString prompt,
                                              QString title, std::optional<QString> desktopAgentId);
};

} // namespace orvane
