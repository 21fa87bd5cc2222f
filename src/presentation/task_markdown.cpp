/*
 * Builds the export as one string, appended to in reading order: title, status, description,
 * conversation, then runs or, without them, the latest events. taskMarkdown drives it and passes
 * the same string to writeTranscript and writeChanges. Each block ends with a blank line, which
 * the next heading, paragraph or list relies on, so a new writer must leave one too. Commands,
 * paths and outputs are wrapped by markdownCode or markdownFence, which size their backticks from
 * the content; descriptions, messages and transcript texts go in as Markdown, unescaped.
 */
#include "presentation/task_markdown.h"

#include "presentation/plural.h"
#include "presentation/readable_event.h"
#include "presentation/run_transcript.h"
#include "presentation/status_labels.h"

#include <QRegularExpression>

namespace orvane {

namespace {

// The longest run of `mark` in `text`.
qsizetype longestRun(const QString &text, QChar mark)
{
    // Any other character resets the count, so only unbroken runs are measured: "a``b`" gives 2,
    // and an empty text gives 0.
    qsizetype longest = 0;
    qsizetype current = 0;
    for (const QChar c : text) {
        current = c == mark ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    return longest;
}

QString when(const Timestamp &time)
{
    // An invalid time gives "", which callers test so as to leave out the " · " separator as well.
    if (!time.isValid()) {
        return {};
    }
    return time.dateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString roleName(const QString &role)
{
    if (role == QLatin1String("user")) {
        return QStringLiteral("Вы");
    }
    if (role == QLatin1String("system")) {
        return QStringLiteral("Система");
    }
    // Any role but the two above, an empty one included, takes this name, so no message heading is
    // left without one.
    return QStringLiteral("Orvane");
}

QString runStatusName(const QString &status)
{
    if (status == QLatin1String("completed")) {
        return QStringLiteral("завершен");
    }
    if (status == QLatin1String("canceled")) {
        return QStringLiteral("остановлен");
    }
    if (status == QLatin1String("failed")) {
        return QStringLiteral("ошибка");
    }
    // An unknown status is shown by its raw word rather than dropped.
    return status;
}

// One line of a list item: no line breaks inside.
QString oneLine(QString text)
{
    // Blanks around a break go with it, and several breaks become one: "a  \n\n b" turns into "a
    // b". A break left in would end the heading or tear the bold markers apart.
    return text.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" ")).trimmed();
}

void writeTranscript(QString &out, const QList<ProcessEvent> &events)
{
    const RunTranscript transcript = RunTranscript::from(events, false);
    if (transcript.entries.isEmpty()) {
        out += QStringLiteral("Событий нет.\n\n");
        return;
    }
    for (const RunTranscriptEntry &entry : transcript.entries) {
        switch (entry.kind) {
        case RunTranscriptEntry::Kind::Text:
            // Inner line breaks stay, since this text may hold paragraphs and lists of its own;
            // only its ends are trimmed, to leave exactly one blank line after it.
            out += entry.text.trimmed() + QStringLiteral("\n\n");
            break;
        case RunTranscriptEntry::Kind::Error:
            out += QStringLiteral("**Ошибка:** ") + oneLine(entry.text) + QStringLiteral("\n\n");
            break;
        case RunTranscriptEntry::Kind::Action:
            out += QStringLiteral("**") + oneLine(entry.text) + QStringLiteral("**\n\n");
            for (const RunAction &action : entry.actions) {
                // A command wins over the title and is written as code, so that characters such as
                // * or _ in it are not read as markup.
                out += QStringLiteral("- ")
                    + (action.command ? markdownCode(oneLine(*action.command)) : oneLine(action.title));
                if (action.detail && !action.detail->trimmed().isEmpty()) {
                    out += QStringLiteral(" — ") + oneLine(*action.detail);
                }
                out += u'\n';
                if (action.output && !action.output->trimmed().isEmpty()) {
                    // The fence is not indented, so in Markdown it closes the list instead of
                    // belonging to the item, and the next action starts a new list. The output
                    // itself is not trimmed, which keeps the indentation of its first line.
                    out += QStringLiteral("\n") + markdownFence(*action.output) + QStringLiteral("\n");
                }
            }
            out += u'\n';
            break;
        }
    }
}

void writeChanges(QString &out, const RunChanges &changes)
{
    // None leaves no trace in the document, while Ready with no files says so in words. Every
    // other state writes its message and returns, so the file list is read only when Ready.
    switch (changes.state) {
    case RunChanges::State::None:
        return;
    case RunChanges::State::Ready:
        break;
    default:
        out += QStringLiteral("Изменения файлов: ") + changes.message + QStringLiteral("\n\n");
        return;
    }
    if (changes.files.isEmpty()) {
        out += QStringLiteral("Файлы не изменены.\n\n");
        return;
    }
    out += QStringLiteral("Измененные файлы (%1, +%2 −%3):\n\n")
               .arg(pluralRu(changes.files.size(), QStringLiteral("файл"), QStringLiteral("файла"),
                             QStringLiteral("файлов")))
               .arg(changes.addedLines())
               .arg(changes.removedLines());
    for (const FileChange &file : changes.files) {
        out += QStringLiteral("- ") + markdownCode(file.path);
        if (!file.oldPath.isEmpty()) {
            out += QStringLiteral(" (было ") + markdownCode(file.oldPath) + QStringLiteral(")");
        }
        out += QStringLiteral(" — ") + fileChangeLabel(file).toLower();
        // A binary file gets a word in place of line counts.
        if (file.binary) {
            out += QStringLiteral(", двоичный");
        } else {
            out += QStringLiteral(", +%1 −%2").arg(file.added).arg(file.removed);
        }
        out += u'\n';
    }
    out += u'\n';
}

} // namespace

QString markdownCode(const QString &text)
{
    // A code span closes at a run of backticks as long as its opening one, so the fence is one
    // longer than any run inside: "a``b" gets three, a text without backticks gets one.
    const QString ticks(longestRun(text, u'`') + 1, u'`');
    // A blank keeps a backtick at either end from joining the fence.
    const bool pad = text.startsWith(u'`') || text.endsWith(u'`');
    return ticks + (pad ? QStringLiteral(" ") : QString()) + text + (pad ? QStringLiteral(" ") : QString()) + ticks;
}

QString markdownFence(const QString &text)
{
    // Three is the least Markdown accepts for a block; a text with a run of four gets five, so no
    // line of it can close the block early.
    const QString fence(std::max<qsizetype>(3, longestRun(text, u'`') + 1), u'`');
    QString body = text;
    // The closing fence must stand on a line of its own; a break already there is not doubled.
    if (!body.endsWith(u'\n')) {
        body += u'\n';
    }
    return fence + QStringLiteral("\n") + body + fence + QStringLiteral("\n");
}

QString exportFileName(const QString &title)
{
    // Runs first, so that line breaks and tabs become single blanks instead of underscores in the
    // next step.
    QString name = title.simplified();
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    // A leading dot would hide the file on Unix-like systems; a title of dots alone ends up empty
    // and takes the fallback name below.
    while (name.startsWith(u'.')) {
        name.remove(0, 1);
    }
    // The cut comes before the extension is added, so ".md" is never lost. Trimming follows
    // because the cut can leave a blank at the end, and removed dots one at the start.
    name = name.left(80).trimmed();
    if (name.isEmpty()) {
        name = QStringLiteral("задача");
    }
    return name + QStringLiteral(".md");
}

QString taskMarkdown(const TaskExportInput &input)
{
    QString out;
    const QString title = oneLine(input.task.title);
    out += QStringLiteral("# ") + (title.isEmpty() ? QStringLiteral("Задача") : title) + QStringLiteral("\n\n");
    out += QStringLiteral("Статус: ") + taskStatusLabel(input.task.status, input.task.taskMode);
    if (input.exportedAt.isValid()) {
        out += QStringLiteral(" · выгружено ") + input.exportedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    }
    out += QStringLiteral("\n\n");
    if (!input.task.description.trimmed().isEmpty()) {
        out += input.task.description.trimmed() + QStringLiteral("\n\n");
    }

    out += QStringLiteral("## Переписка\n\n");
    bool anyMessage = false;
    for (const TaskMessage &message : input.messages) {
        const bool user = message.role == QLatin1String("user");
        // Emptiness is tested on the cleaned text, so a message with nothing left to show gets no
        // heading either.
        const QString text = user ? message.content.trimmed() : cleanAssistantText(message.content);
        if (text.isEmpty()) {
            continue;
        }
        // Set only past the skip above: a conversation whose messages are all blank still gets the
        // "no messages" line.
        anyMessage = true;
        out += QStringLiteral("### ") + roleName(message.role);
        const QString at = when(message.createdAt);
        if (!at.isEmpty()) {
            out += QStringLiteral(" · ") + at;
        }
        out += QStringLiteral("\n\n") + text + QStringLiteral("\n\n");
    }
    if (!anyMessage) {
        out += QStringLiteral("Сообщений нет.\n\n");
    }

    if (!input.runs.isEmpty()) {
        out += QStringLiteral("## Запуски\n\n");
        int number = 0;
        for (const RunRecord &run : input.runs) {
            // The status goes in last, because an unknown one is raw text and a "%1" in it would
            // otherwise be taken for a placeholder by a later arg().
            out += QStringLiteral("### Запуск %1 · %2").arg(++number).arg(runStatusName(run.status));
            const QString started = when(run.startedAt);
            if (!started.isEmpty()) {
                out += QStringLiteral(" · ") + started;
            }
            out += QStringLiteral("\n\n");
            if (!run.error.trimmed().isEmpty()) {
                out += QStringLiteral("**Ошибка запуска:** ") + oneLine(run.error) + QStringLiteral("\n\n");
            }
            writeTranscript(out, run.events);
            writeChanges(out, run.changes);
        }
    } else if (!input.events.isEmpty()) {
        out += QStringLiteral("## Ход последнего запуска\n\n");
        writeTranscript(out, input.events);
    }
    return out;
}

} // namespace orvane
