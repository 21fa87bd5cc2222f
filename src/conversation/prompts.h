#pragma once

// The prompts of the task screen's runs, built line by line from the task,
// its conversation, its plan and the backend's templates, and the composer's
// ready-made suggestions.

#include "core/records.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace orvane {

// What every prompt is built from.
struct PromptContext {
    ServerTask task;
    // The project folder.
    QString projectPath;
    QList<TaskMessage> messages;
    QList<TaskSubtask> subtasks;
    // Templates by key from the backend; empty when not (yet) loaded.
    QMap<QString, QString> templates;
};

// The template for `key` trimmed; `fallback` when missing or blank.
[[nodiscard]] QString taskPrompt(const QMap<QString, QString> &templates, const QString &key, const QString &fallback);

// "План еще не сформирован." or each step as "N. title\ndescription"
// trimmed, joined with an empty line.
[[nodiscard]] QString planText(const QList<TaskSubtask> &steps);

// The automatic first run of a staged task.
[[nodiscard]] QString buildInitialDiscussionPrompt(const PromptContext &context);
// A user message while a staged task is in "discussion" or "planning".
[[nodiscard]] QString buildDiscussionPrompt(const PromptContext &context, const QString &text);
// The development of a staged task's agreed plan (started now or by a schedule).
[[nodiscard]] QString buildDevelopmentPrompt(const PromptContext &context);
// Every run of a chat task; `initial` for its automatic first run.
[[nodiscard]] QString buildChatPrompt(const PromptContext &context, const QString &text, bool initial = false);
// A user message after the task ended.
[[nodiscard]] QString buildFollowupPrompt(const PromptContext &context, const QString &text);

// The run a user message starts: its prompt, run mode and title.
struct MessageRun {
    QString prompt;
    QString runMode;
    QString title;
};
// A chat task's next turn, a follow-up of an ended task, or a message of a
// discussion or planning; none in the statuses that take no messages
// ("development", "testing").
[[nodiscard]] std::optional<MessageRun> messageRun(const PromptContext &context, const QString &text);

// The user message of a chat task's automatic first run: the trimmed title,
// and the trimmed description after an empty line when there is one.
[[nodiscard]] QString initialChatMessage(const ServerTask &task);

struct ComposerSuggestion {
    // A Material Icons ligature name.
    QString icon;
    QString label;
    // Put into the composer as it stands.
    QString text;

    friend bool operator==(const ComposerSuggestion &, const ComposerSuggestion &) = default;
};

// The suggestions for the task's kind and status; none while a run is active.
[[nodiscard]] QList<ComposerSuggestion> composerSuggestions(const ServerTask &task, bool running);

} // namespace orvane
