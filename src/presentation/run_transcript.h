#pragma once

// A run as a transcript: the agent's words as paragraphs, its commands, file
// changes, reads and checks folded into action groups with one summarising
// title, errors as lines of their own. A pure function of the event list and
// whether the run is still going; rebuilt at least once a second while it is.

#include "core/records.h"
#include "core/timestamp.h"
#include "presentation/readable_event.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace orvane {

struct RunAction {
    QString kind;
    // What was done: the command, a file or target, or the event's title.
    QString title;
    std::optional<QString> command;
    // One more line, for example the working folder.
    std::optional<QString> detail;
    // The command's output in its own lines (cleanTerminalOutput), at most
    // kTranscriptOutputLimit characters and a line saying what was cut.
    std::optional<QString> output;
    bool isError = false;

    // An action for commands, file changes, tools, reads and checks; none otherwise.
    [[nodiscard]] static std::optional<RunAction> fromEvent(const ReadableProcessEvent &event);

    friend bool operator==(const RunAction &, const RunAction &) = default;
};

struct RunTranscriptEntry {
    enum class Kind { Text, Action, Error };

    // The paragraph, the group's title or the error line.
    QString text;
    Kind kind = Kind::Text;
    // The group's actions; empty for text and error entries.
    QList<RunAction> actions;
    // The group still in progress (only ever the last group of an active run).
    bool active = false;

    [[nodiscard]] static RunTranscriptEntry textEntry(const QString &text);
    [[nodiscard]] static RunTranscriptEntry actionEntry(const QString &title, QList<RunAction> actions, bool active);
    [[nodiscard]] static RunTranscriptEntry errorEntry(const QString &text);

    // One action, and it ran a command.
    [[nodiscard]] bool singleCommand() const;
    [[nodiscard]] bool hasError() const;

    // The icon of an action group: an error outline when some action failed,
    // else a play mark while active, else by what the group did.
    enum class Icon { ErrorOutline, PlayCircle, EditNote, FactCheck, Terminal };
    [[nodiscard]] Icon icon() const;

    friend bool operator==(const RunTranscriptEntry &, const RunTranscriptEntry &) = default;
};

inline constexpr qsizetype kTranscriptEntryLimit = 18;
inline constexpr qsizetype kTranscriptTextLimit = 900;
// Shown output: the engine's lines are clipped at 4000 characters on their
// way, but stored events written elsewhere may hold more.
inline constexpr qsizetype kTranscriptOutputLimit = 20000;
inline constexpr qsizetype kShortActionTitleLimit = 80;

struct RunTranscript {
    // At most kTranscriptEntryLimit, oldest first.
    QList<RunTranscriptEntry> entries;
    // The time of the last useful event.
    std::optional<Timestamp> lastEventAt;

    // `events` oldest first; `active` while the run is in progress.
    [[nodiscard]] static RunTranscript from(const QList<ProcessEvent> &events, bool active);
};

// "Изменено 2 файла · выполнена 1 команда", "Выполняется 3 действия" ...
[[nodiscard]] QString actionGroupTitle(const QList<RunAction> &actions, bool active);
[[nodiscard]] QString shortActionTitle(const RunAction &action);
// "59 сек", "1 мин 5 сек", "2 ч"; a negative duration is 0 сек.
[[nodiscard]] QString formatRunDuration(std::chrono::milliseconds duration);

[[nodiscard]] QString actionLabelForEvent(const ReadableProcessEvent &event, const QString &category);
[[nodiscard]] std::optional<QString> actionDetailForEvent(const ReadableProcessEvent &event);

// The transcript's header line and its stall note.
struct RunHeader {
    // "Работает уже 2 мин 5 сек", "Работает" or "Последний запуск".
    QString label;
    // "нет новых событий 45 сек" when a running run has been quiet for
    // `stallAfter` or longer; empty otherwise.
    QString stallNote;
};
[[nodiscard]] RunHeader runHeader(bool running, const std::optional<QDateTime> &start,
                                  const std::optional<QDateTime> &lastEvent, const QDateTime &now,
                                  std::chrono::milliseconds stallAfter);

// Shown in place of an empty transcript.
[[nodiscard]] QString emptyTranscriptText();

} // namespace orvane
