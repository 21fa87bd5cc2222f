#pragma once

// A task as a Markdown document someone can read without the program: the
// task's text, the conversation, and each run with its transcript and the
// files it changed.

#include "core/records.h"
#include "core/run_review.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace orvane {

struct TaskExportInput {
    ServerTask task;
    QList<TaskMessage> messages;
    // Runs that ended in this session, oldest first.
    QList<RunRecord> runs;
    // The task's latest events, as the screen holds them; written out as the
    // last run's course when no run of this session is known.
    QList<ProcessEvent> events;
    QDateTime exportedAt;
};

[[nodiscard]] QString taskMarkdown(const TaskExportInput &input);

// `text` as inline code, and as a fenced block, whatever backticks it holds.
[[nodiscard]] QString markdownCode(const QString &text);
[[nodiscard]] QString markdownFence(const QString &text);

// A file name for the export from the task's title: no separators or
// characters file systems refuse; "задача.md" when nothing is left.
[[nodiscard]] QString exportFileName(const QString &title);

} // namespace orvane
