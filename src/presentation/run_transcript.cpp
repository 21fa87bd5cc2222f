/*
 * Folds a list of progress events into transcript entries and words their titles and the run's
 * header. RunTranscript::from makes each event readable, skips those that say nothing and feeds
 * the rest, in order, to a Builder. The Builder collects neighbouring actions in a pending group,
 * which a new paragraph, an error, a "done" event or the end of the list closes into one entry.
 * The titles are then counted from the actions in the group, and the header is worded apart from
 * the entries, from times its caller passes in.
 */
#include "presentation/run_transcript.h"

#include "presentation/plural.h"
#include "presentation/terminal_output.h"

#include "core/json.h"

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

using namespace Qt::StringLiterals;

// A metadata value as text: "" when absent or null.
QString metadataText(const Json &metadata, std::string_view key)
{
    const Json *value = json::member(metadata, key);
    return value ? json::textForm(*value) : QString();
}

// A non-blank text value, trimmed; none for anything else.
std::optional<QString> metadataString(const Json &metadata, std::string_view key)
{
    const Json *value = json::member(metadata, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const QString text = json::toQString(*value).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> nonEmpty(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Blank output counts as none, so finish still takes such an action as waiting.
bool hasOutput(const RunAction &action)
{
    return action.output && !action.output->trimmed().isEmpty();
}

// Changes a single UTF-16 unit, which is enough for the Cyrillic words that actionGroupTitle
// begins with.
QString upperFirst(QString text)
{
    if (!text.isEmpty()) {
        text[0] = text.at(0).toUpper();
    }
    return text;
}

// Takes events oldest first through add, then one call of finish, which moves the entries out. An
// action stays in m_pending until flush turns the group into an entry.
class Builder
{
public:
    void add(const ReadableProcessEvent &event)
    {
        const QString category = metadataText(event.metadata, "category");
        // Output events are tested before actions because they belong to a command already in the
        // group and should not count as an action of their own.
        if (category == u"command_output" || category == u"terminal_output") {
            const Json *raw = json::member(event.metadata, "output");
            const QString output = raw ? cleanTerminalOutputJson(*raw, kTranscriptOutputLimit)
                                       : cleanTerminalOutput(event.detail.value_or(QString()), kTranscriptOutputLimit);
            if (output.isEmpty()) {
                return;
            }
            if (!m_pending.isEmpty()) {
                // Output goes to the newest pending action and replaces what that action held
                // before.
                m_pending.last().output = output;
            } else {
                // With no open group, for example after a paragraph closed it, the output becomes
                // an action itself, so that it is still shown.
                m_pending.append(
                    RunAction{event.kind, event.title, std::nullopt, event.detail, output, event.kind == u"error"});
            }
            return;
        }
        // Comes before the error branch, so a failed command stays in its group with isError set
        // instead of becoming a separate error line.
        if (auto action = RunAction::fromEvent(event)) {
            m_pending.append(std::move(*action));
            return;
        }
        if (event.kind == u"error") {
            // The group is closed first, so the error stands after the actions that came before
            // it.
            flush(false);
            m_entries.append(
                RunTranscriptEntry::errorEntry(event.detail ? event.title + u": "_s + *event.detail : event.title));
        } else if (event.kind == u"thinking" && event.detail) {
            addText(*event.detail);
        } else if (event.kind == u"done") {
            flush(false);
        }
    }

    QList<RunTranscriptEntry> finish(bool active)
    {
        // Must be worked out before flush empties m_pending. Once every pending action has output,
        // the last group is titled as finished even though the run goes on.
        const bool waiting = std::any_of(m_pending.cbegin(), m_pending.cend(),
                                         [](const RunAction &action) { return !hasOutput(action); });
        flush(active && waiting);
        // The oldest entries go: with 20 entries and a limit of 18, the first two are removed.
        if (m_entries.size() > kTranscriptEntryLimit) {
            m_entries.remove(0, m_entries.size() - kTranscriptEntryLimit);
        }
        return std::move(m_entries);
    }

private:
    void addText(const QString &text)
    {
        // Texts are compared after cleaning and clipping, so two messages that differ in white
        // space alone, or beyond the limit, count as the same.
        const QString cleaned = cleanEventDisplayText(text, {}, kTranscriptTextLimit);
        // A repeated agent message shows once and does not split an action group.
        if (cleaned.isEmpty() || cleaned == m_lastText) {
            return;
        }
        flush(false);
        m_entries.append(RunTranscriptEntry::textEntry(cleaned));
        m_lastText = cleaned;
    }

    void flush(bool active)
    {
        if (m_pending.isEmpty()) {
            return;
        }
        // The title is made while the group is still full, as the exchange below leaves m_pending
        // empty for the next one.
        const QString title = actionGroupTitle(m_pending, active);
        m_entries.append(RunTranscriptEntry::actionEntry(title, std::exchange(m_pending, {}), active));
    }

    QList<RunTranscriptEntry> m_entries;
    QList<RunAction> m_pending;
    QString m_lastText;
};

} // namespace

std::optional<RunAction> RunAction::fromEvent(const ReadableProcessEvent &event)
{
    const QString category = metadataText(event.metadata, "category");
    static const QStringList actionCategories{u"command"_s, u"file_change"_s, u"tool"_s, u"read"_s, u"check"_s};
    static const QStringList actionKinds{u"writing"_s, u"reading"_s, u"checking"_s};
    // Either a category or a kind is enough. A "running" event without one of these categories is
    // no action.
    if (!actionCategories.contains(category) && !actionKinds.contains(event.kind)) {
        return std::nullopt;
    }
    RunAction action;
    action.command = metadataString(event.metadata, "command");
    action.title = action.command ? *action.command : actionLabelForEvent(event, category);
    action.detail = actionDetailForEvent(event);
    if (const Json *output = json::member(event.metadata, "output")) {
        action.output = nonEmpty(cleanTerminalOutputJson(*output, kTranscriptOutputLimit));
    }
    action.kind = event.kind;
    action.isError = event.kind == u"error";
    return action;
}

RunTranscriptEntry RunTranscriptEntry::textEntry(const QString &text)
{
    return {text, Kind::Text, {}, false};
}

RunTranscriptEntry RunTranscriptEntry::actionEntry(const QString &title, QList<RunAction> actions, bool active)
{
    return {title, Kind::Action, std::move(actions), active};
}

RunTranscriptEntry RunTranscriptEntry::errorEntry(const QString &text)
{
    return {text, Kind::Error, {}, false};
}

bool RunTranscriptEntry::singleCommand() const
{
    return actions.size() == 1 && actions.first().command && !actions.first().command->trimmed().isEmpty();
}

bool RunTranscriptEntry::hasError() const
{
    return std::any_of(actions.cbegin(), actions.cend(), [](const RunAction &action) { return action.isError; });
}

RunTranscriptEntry::Icon RunTranscriptEntry::icon() const
{
    const auto any = [this](const QString &kind) {
        return std::any_of(actions.cbegin(), actions.cend(), [&kind](const RunAction &a) { return a.kind == kind; });
    };
    if (hasError()) {
        return Icon::ErrorOutline;
    }
    if (active) {
        return Icon::PlayCircle;
    }
    // Changes outrank checks: a group with one write and three checks shows EditNote. Reads and
    // plain commands end at Terminal.
    if (any(u"writing"_s)) {
        return Icon::EditNote;
    }
    if (any(u"checking"_s)) {
        return Icon::FactCheck;
    }
    return Icon::Terminal;
}

RunTranscript RunTranscript::from(const QList<ProcessEvent> &events, bool active)
{
    RunTranscript transcript;
    Builder builder;
    for (const ProcessEvent &source : events) {
        const ReadableProcessEvent event = ReadableProcessEvent::from(source);
        if (!isUsefulReadableEvent(event) || event.title.trimmed().isEmpty()) {
            continue;
        }
        // Set even when the builder adds no entry, as for a repeated message, since the event
        // still shows that the run is alive.
        transcript.lastEventAt = event.createdAt;
        builder.add(event);
    }
    transcript.entries = builder.finish(active);
    return transcript;
}

QString actionGroupTitle(const QList<RunAction> &actions, bool active)
{
    if (actions.isEmpty()) {
        return active ? u"Выполняется"_s : u"Готово"_s;
    }
    if (active) {
        if (actions.size() == 1) {
            return u"Выполняется "_s + shortActionTitle(actions.first());
        }
        return u"Выполняется "_s + pluralRu(actions.size(), u"действие"_s, u"действия"_s, u"действий"_s);
    }
    qint64 commands = 0;
    qint64 files = 0;
    qint64 checks = 0;
    qint64 reads = 0;
    for (const RunAction &action : actions) {
        // The counts overlap: a "writing" action that has a command adds to both files and
        // commands.
        commands += action.command && !action.command->trimmed().isEmpty() ? 1 : 0;
        files += action.kind == u"writing" ? 1 : 0;
        checks += action.kind == u"checking" ? 1 : 0;
        reads += action.kind == u"reading" ? 1 : 0;
    }
    QStringList parts;
    if (files > 0) {
        // The singular verb is for exactly 1, while the noun follows the plural rule, so 21 files
        // give "Изменено 21 файл".
        parts << (files == 1 ? u"изменен "_s : u"изменено "_s) + pluralRu(files, u"файл"_s, u"файла"_s, u"файлов"_s);
    }
    if (commands > 0) {
        parts << (commands == 1 ? u"выполнена "_s : u"выполнено "_s)
                + pluralRu(commands, u"команда"_s, u"команды"_s, u"команд"_s);
    }
    if (checks > 0) {
        parts << (checks == 1 ? u"проверен "_s : u"проверено "_s) + pluralRu(checks, u"шаг"_s, u"шага"_s, u"шагов"_s);
    }
    // Reads are named when nothing else is: one changed file and two reads give a title about the
    // file alone.
    if (parts.isEmpty() && reads > 0) {
        parts << (reads == 1 ? u"изучен "_s : u"изучено "_s) + pluralRu(reads, u"шаг"_s, u"шага"_s, u"шагов"_s);
    }
    // Reached by actions outside all four counts, such as a tool call of kind "running" without a
    // command.
    if (parts.isEmpty()) {
        parts << u"выполнено "_s + pluralRu(actions.size(), u"действие"_s, u"действия"_s, u"действий"_s);
    }
    return upperFirst(parts.join(u" · "_s));
}

QString shortActionTitle(const RunAction &action)
{
    // A command that cleans to nothing gives the general word below; the action's own title is not
    // tried then.
    const QString title = cleanEventDisplayText(action.command.value_or(action.title), {}, kShortActionTitleLimit);
    return title.isEmpty() ? u"действие"_s : title;
}

QString formatRunDuration(std::chrono::milliseconds duration)
{
    // Part seconds are cut off, not rounded: 59.9 seconds is "59 сек".
    const qint64 s = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    if (s < 60) {
        return QString::number(s) + u" сек"_s;
    }
    const qint64 m = s / 60;
    if (m < 60) {
        const qint64 rest = s % 60;
        return rest == 0 ? QString::number(m) + u" мин"_s
                         : QString::number(m) + u" мин "_s + QString::number(rest) + u" сек"_s;
    }
    // Seconds are dropped from an hour on: 3725 seconds make m = 62, h = 1 and rest = 2, so "1 ч 2
    // мин". Hours are not turned into days.
    const qint64 h = s / 3600;
    const qint64 rest = m - 60 * h;
    return rest == 0 ? QString::number(h) + u" ч"_s : QString::number(h) + u" ч "_s + QString::number(rest) + u" мин"_s;
}

QString actionLabelForEvent(const ReadableProcessEvent &event, const QString &category)
{
    // For these categories the detail, when there is one, names the target better than the event's
    // title does.
    if (category == u"file_change" || category == u"read" || category == u"check") {
        return event.detail.value_or(event.title);
    }
    return event.title;
}

std::optional<QString> actionDetailForEvent(const ReadableProcessEvent &event)
{
    const auto folder = metadataString(event.metadata, "cwd");
    if (!folder) {
        return event.detail;
    }
    const QString inFolder = u"в "_s + *folder;
    if (!event.detail || event.detail->isEmpty()) {
        return inFolder;
    }
    // Commands already say where they ran; the folder is not repeated.
    if (*event.detail == inFolder) {
        return event.detail;
    }
    return *event.detail + u" · "_s + inFolder;
}

RunHeader runHeader(bool running, const std::optional<QDateTime> &start, const std::optional<QDateTime> &lastEvent,
                    const QDateTime &now, std::chrono::milliseconds stallAfter)
{
    RunHeader header;
    // An idle run returns here, so its times are ignored and the stall note stays empty.
    if (!running) {
        header.label = u"Последний запуск"_s;
        return header;
    }
    header.label = u"Работает"_s;
    if (start && start->isValid()) {
        header.label += u" уже "_s + formatRunDuration(std::chrono::milliseconds(start->msecsTo(now)));
    }
    if (lastEvent && lastEvent->isValid()) {
        const std::chrono::milliseconds quiet(lastEvent->msecsTo(now));
        const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(quiet);
        // Both sides are cut to whole seconds, the unit the note shows: a quiet time of 45.1
        // seconds reaches a limit of 45.5.
        if (wholeSeconds >= std::chrono::duration_cast<std::chrono::seconds>(stallAfter)) {
            header.stallNote = u"нет новых событий "_s + formatRunDuration(quiet);
        }
    }
    return header;
}

QString emptyTranscriptText()
{
    return u"Готовлю локальный запуск."_s;
}

} // namespace orvane
