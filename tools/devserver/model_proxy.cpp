/*
 * Plays a scripted model for the dev server and keeps no session between requests. Each request
 * carries the whole history, which readConversation reduces to user texts, a working folder,
 * declared tools and calls matched with their outputs. scriptedTurn then picks the next step from
 * the calls already in that history, so the call ids and commands it emits must stay in step with
 * the lookups that find them again. It returns either one function call or a closing message, plus
 * token counts. The other two entry points read the request through the same parser, so malformed
 * input is rejected alike everywhere.
 */
#include "model_proxy.h"

#include <QRegularExpression>
#include <QStringList>

namespace orvane::devserver {

namespace {

// One function_call item joined with its output by callId. The answered flag is separate from
// output because a command may well print nothing and still have been answered.
struct Call {
    QString callId;
    QString name;
    QStringList command;
    QString output;
    bool answered = false;
};

// What the script needs from a request, in input order. The lookups below return pointers into
// calls, so the conversation must outlive them and stay unchanged while they are used.
struct Conversation {
    QStringList userTexts;
    QString workdir;
    QList<Call> calls;
    // Needed besides toolNames because an empty list and no list differ: resolveTool refuses every
    // name in the first case and accepts every name in the second.
    bool toolsDeclared = false; // the request carried a "tools" list
    QStringList toolNames;      // the function names it declared, in order
};

// A member of an input item, or null when the item has none.
const Json &memberOf(const Json &item, const char *key)
{
    // Static, so that the returned reference stays valid after the call. A null value then reads
    // as empty text in contentText.
    static const Json none;
    auto it = item.find(key);
    return it == item.end() ? none : *it;
}

// Accepts both shapes of content: a plain string, or a list of parts whose "text" strings are
// joined with line feeds. Parts without such text are skipped, and any other kind of value gives
// an empty string.
QString contentText(const Json &content)
{
    if (content.is_string())
        return qstr(content.get<std::string>());
    QStringList parts;
    if (content.is_array()) {
        for (const Json &part : content) {
            if (part.is_object() && part.contains("text") && part["text"].is_string())
                parts.append(qstr(part["text"].get<std::string>()));
        }
    }
    return parts.join(QLatin1Char('\n'));
}

QString outputText(const Json &output)
{
    QString text = contentText(output);
    // Some engines wrap the command output as {"output": "...", "metadata": {...}}.
    const Json wrapped = parseUntrusted(text.toStdString());
    // The text is replaced only when it parses as an object with a string "output"; {"output":
    // "a", "metadata": {}} becomes "a". Ordinary command output, or JSON of another form, is kept
    // unchanged.
    if (!wrapped.is_discarded() && wrapped.is_object() && wrapped.contains("output") && wrapped["output"].is_string())
        text = qstr(wrapped["output"].get<std::string>());
    return text;
}

// Finds the first line that starts with one of the folder labels, in any letter case. The lazy
// capture leaves trailing blanks out, so "cwd: /srv/app  " gives "/srv/app"; with no such line the
// result is empty.
QString workdirFrom(const QString &text)
{
    static const QRegularExpression line(QStringLiteral("^\\s*(?:cwd|workdir|working directory)\\s*[:=]\\s*(.+?)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::MultilineOption);
    const auto match = line.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Walks the items once, front to back. The working folder comes from the request's own field, else
// from the first developer or system text that names one, else from the first such user text; if
// it is still empty, the caller must supply a fallback.
Conversation readConversation(const Json &request)
{
    if (!request.is_object())
        throw HttpError(400, "request body must be a JSON object");
    auto input = request.find("input");
    if (input == request.end() || !(input->is_array() || input->is_string()))
        throw HttpError(400, "input must be a list");
    Conversation conversation;
    // Set before the items are read: the later sources fill the folder only while it is empty, so
    // this one takes precedence.
    if (auto workdir = request.find("workdir"); workdir != request.end() && workdir->is_string())
        conversation.workdir = qstr(workdir->get<std::string>());
    if (auto tools = request.find("tools"); tools != request.end() && tools->is_array()) {
        conversation.toolsDeclared = true;
        for (const Json &tool : *tools) {
            if (tool.is_object() && tool.contains("name") && tool["name"].is_string())
                conversation.toolNames.append(qstr(tool["name"].get<std::string>()));
        }
    }
    // A bare string stands for a single user text. There is no history in it, so the script starts
    // from its first step.
    if (input->is_string()) {
        conversation.userTexts.append(qstr(input->get<std::string>()));
        return conversation;
    }
    for (const Json &item : *input) {
        if (!item.is_object())
            throw HttpError(400, "input items must be objects");
        const std::string type = item.value("type", std::string());
        const std::string role =
            item.contains("role") && item["role"].is_string() ? item["role"].get<std::string>() : std::string();
        if (type == "function_call") {
            Call call;
            call.callId = qstr(item.value("call_id", std::string()));
            call.name =
                item.contains("name") && item["name"].is_string() ? qstr(item["name"].get<std::string>()) : QString();
            // Arguments are JSON text inside a JSON string and need a parse of their own. When
            // they cannot be read, the call is still recorded with an empty command: findCall
            // passes over it, but lookups by id still find it.
            const Json arguments = parseUntrusted(item.value("arguments", std::string("{}")));
            if (!arguments.is_discarded() && arguments.is_object() && arguments.contains("command")
                && arguments["command"].is_array()) {
                for (const Json &word : arguments["command"]) {
                    if (word.is_string())
                        call.command.append(qstr(word.get<std::string>()));
                }
            }
            conversation.calls.append(call);
        } else if (type == "function_call_output") {
            const QString callId = qstr(item.value("call_id", std::string()));
            // Only calls already read can be matched, so an output standing before its call is
            // dropped. There is no break: if calls share an id, each gets the output, and a later
            // output for the same id replaces the earlier one.
            for (Call &call : conversation.calls) {
                if (call.callId == callId) {
                    call.output = outputText(memberOf(item, "output"));
                    call.answered = true;
                }
            }
        } else if (role == "user") {
            conversation.userTexts.append(contentText(memberOf(item, "content")));
        } else if (role == "developer" || role == "system") {
            const QString found = workdirFrom(contentText(memberOf(item, "content")));
            // The first instruction text that names a folder wins; later ones do not override it.
            if (!found.isEmpty() && conversation.workdir.isEmpty())
                conversation.workdir = found;
        }
    }
    if (conversation.workdir.isEmpty()) {
        for (const QString &text : conversation.userTexts) {
            conversation.workdir = workdirFrom(text);
            if (!conversation.workdir.isEmpty())
                break;
        }
    }
    return conversation;
}

// Finds the first call whose command starts with exactly this program name, answered or not. The
// script uses this as its memory: an "ls" or "cat" found here means that step was already asked
// for.
const Call *findCall(const Conversation &conversation, const QString &program)
{
    for (const Call &call : conversation.calls) {
        if (!call.command.isEmpty() && call.command.first() == program)
            return &call;
    }
    return nullptr;
}

// The write step runs through "sh", so its program name says little; it is recognised by the id
// prefix that scriptedTurn gives it. Changing that id there without this prefix would make the
// write be issued again.
const Call *findWrite(const Conversation &conversation)
{
    for (const Call &call : conversation.calls) {
        if (call.callId.startsWith(QLatin1String("call_write")))
            return &call;
    }
    return nullptr;
}

// Reads names from both long and plain listings, deciding line by line. A line that does not begin
// with a permissions column is taken whole as a name.
QStringList listingNames(const QString &output)
{
    static const QRegularExpression longFormat(QStringLiteral("^[-dlcbps][-rwxsStT]{9}[@+.]?\\s"));
    QStringList names;
    for (QString line : output.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // The summary line at the head of a long listing, in English or Russian, is not an entry.
        if (line.isEmpty() || line.startsWith(QLatin1String("total ")) || line.startsWith(QLatin1String("итого")))
            continue;
        QString name = line;
        if (longFormat.match(line).hasMatch()) {
            const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
            // Eight columns come before the name: permissions, links, owner, group, size, month,
            // day and time. In "-rw-r--r-- 1 me staff 12 Jan 2 10:00 my file.txt" the name starts
            // at index 8, and joining the rest restores "my file.txt".
            if (fields.size() < 9)
                continue;
            name = fields.mid(8).join(QLatin1Char(' '));
            // A symbolic link is listed as "name -> target"; only the name is kept.
            const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow > 0)
                name.truncate(arrow);
        }
        // "ls -la" lists these two even in an empty folder, and finalAnswer would otherwise never
        // see an empty list there.
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    return names;
}

struct FileRequest {
    QString name;
    QString content;
};

// Takes the first text that asks for a file and ignores later requests. From 'create a file
// notes.txt with text "hello"' it gets the name notes.txt and the content hello.
std::optional<FileRequest> fileRequest(const QStringList &texts)
{
    static const QRegularExpression ask(QStringLiteral("(?:созда(?:й|йте|ть)|create)\\s+(?:новый\\s+|a\\s+|the\\s+)?(?:"
                                                       "файл|file)\\s+[«\"'`]?([^\\s«»\"'`]+)[»\"'`]?"),
                                        QRegularExpression::CaseInsensitiveOption
                                            | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression content(QStringLiteral("(?:с\\s+текстом|с\\s+содержимым|содержащий|with\\s+(?:text|"
                                                           "content)|containing)\\s*[:]?\\s*[«\"']([^»\"']*)[»\"']"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &text : texts) {
        const auto match = ask.match(text);
        if (!match.hasMatch())
            continue;
        FileRequest request;
        request.name = match.captured(1);
        // Punctuation that ends the sentence gets caught in the name: "notes.txt." becomes
        // "notes.txt". A name made only of such marks shrinks to nothing, which isSafeRelativePath
        // then refuses.
        while (request.name.endsWith(QLatin1Char('.')) || request.name.endsWith(QLatin1Char(','))
               || request.name.endsWith(QLatin1Char(':')) || request.name.endsWith(QLatin1Char(';')))
            request.name.chop(1);
        // The search starts after the name, so quoted text earlier in the prompt is not mistaken
        // for the content. Empty quotes count as a match and give an empty file; the default
        // sentence is used only when no quoted content is found.
        const auto body = content.match(text, match.capturedEnd());
        request.content = body.hasMatch() ? body.captured(1) : QStringLiteral("Создано Orvane.");
        return request;
    }
    return std::nullopt;
}

// The file must stay inside the working folder: a plain relative path without parent steps.
bool isSafeRelativePath(const QString &name)
{
    if (name.isEmpty() || name.size() > 200 || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('~')) || name.contains(QLatin1Char(':')))
        return false;
    // Both kinds of slash separate parts, so "a\..\b" is refused like "a/../b". A doubled or
    // trailing slash leaves an empty part and is refused too, while "src/notes.txt" passes.
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

// Arguments start as an empty object rather than null, so a marker without braces still sends "{}"
// as its arguments.
struct ToolMarker {
    QString name;
    Json arguments = Json::object();
};

// "[tool:NAME]" or "[tool:NAME {json object}]", in the order they stand.
QList<ToolMarker> toolMarkers(const QStringList &texts)
{
    QList<ToolMarker> markers;
    const QLatin1String opening("[tool:");
    for (const QString &text : texts) {
        // The next search begins one character further whether the marker was accepted or dropped,
        // so a malformed marker does not hide those after it.
        for (qsizetype at = text.indexOf(opening); at >= 0; at = text.indexOf(opening, at + 1)) {
            qsizetype i = at + opening.size();
            const qsizetype nameStart = i;
            // The name also ends at an opening brace, so the blank before the arguments is
            // optional.
            while (i < text.size() && !text.at(i).isSpace() && text.at(i) != u']' && text.at(i) != u'{')
                ++i;
            ToolMarker marker;
            marker.name = text.mid(nameStart, i - nameStart);
            while (i < text.size() && text.at(i).isSpace())
                ++i;
            if (i < text.size() && text.at(i) == u'{') {
                // The object ends at its matching brace; braces inside strings do not count.
                const qsizetype objectStart = i;
                int depth = 0;
                bool inString = false;
                bool escaped = false;
                // For {"a":{"b":"}"}} the depth goes 1, 2, stays 2 over the quoted brace, then
                // falls to 1 and 0. If the text ends before that, the unfinished object fails to
                // parse and the marker is dropped.
                for (; i < text.size(); ++i) {
                    const QChar c = text.at(i);
                    if (inString) {
                        if (escaped)
                            escaped = false;
                        else if (c == u'\\')
                            escaped = true;
                        else if (c == u'"')
                            inString = false;
                    } else if (c == u'"') {
                        inString = true;
                    } else if (c == u'{') {
                        ++depth;
                    } else if (c == u'}' && --depth == 0) {
                        // Steps past the closing brace so that the slice taken below includes it.
                        ++i;
                        break;
                    }
                }
                const Json arguments = parseUntrusted(text.mid(objectStart, i - objectStart).toStdString());
                // Unreadable arguments drop the whole marker; the tool is not called with an empty
                // object instead.
                if (arguments.is_discarded() || !arguments.is_object())
                    continue;
                marker.arguments = arguments;
                while (i < text.size() && text.at(i).isSpace())
                    ++i;
            }
            if (i >= text.size() || text.at(i) != u']' || marker.name.isEmpty())
                continue;
            markers.append(marker);
        }
    }
    return markers;
}

// The declared function a marker names: the name itself, else the one MCP tool whose name ends in "__NAME"
// (the engine names them mcp__<server>__<tool>). Without a "tools" list in the request the name is taken as is.
QString resolveTool(const Conversation &conversation, const QString &name)
{
    // An exact name is tried before any suffix, so a marker may also spell out the full declared
    // name.
    if (!conversation.toolsDeclared || conversation.toolNames.contains(name))
        return name;
    // The leading "__" makes the whole tool part match: "search" finds "mcp__docs__search" but not
    // "mcp__docs__research". If several servers offer the tool, the one declared first is taken.
    for (const QString &declared : conversation.toolNames) {
        if (declared.endsWith(QStringLiteral("__") + name))
            return declared;
    }
    // An empty result tells scriptedTurn that the tool was not offered.
    return {};
}

const Call *findCallId(const Conversation &conversation, const QString &callId)
{
    for (const Call &call : conversation.calls) {
        if (call.callId == callId)
            return &call;
    }
    return nullptr;
}

// Picks the Russian noun form for a count: 1 and 21 take the first, 2 to 4 and 22 the second, 5,
// 12 and 111 the third.
QString plural(qsizetype n, const char *one, const char *few, const char *many)
{
    const qsizetype tens = n % 100;
    const qsizetype units = n % 10;
    // Must come before the tests on the last digit, or 11 would take the singular form and 12 the
    // form for a few.
    if (tens >= 11 && tens <= 14)
        return QString::fromUtf8(many);
    if (units == 1)
        return QString::fromUtf8(one);
    if (units >= 2 && units <= 4)
        return QString::fromUtf8(few);
    return QString::fromUtf8(many);
}

// The dots come on top of the limit, so a clipped text is up to three characters longer than it.
QString clip(const QString &text, qsizetype limit)
{
    return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
}

Json reasoning(const QString &text)
{
    return Json{{"type", "reasoning"}, {"summary", Json::array({Json{{"type", "summary_text"}, {"text", str(text)}}})}};
}

// Arguments are dumped to text because that is the form readConversation parses when the call
// comes back in a later request. The first word of the command is what findCall compares.
Json shellCall(const QString &callId, const QStringList &command, const QString &workdir)
{
    Json words = Json::array();
    for (const QString &word : command)
        words.push_back(str(word));
    const Json arguments{{"command", words}, {"workdir", str(workdir)}};
    return Json{
        {"type", "function_call"}, {"call_id", str(callId)}, {"name", "shell"}, {"arguments", arguments.dump()}};
}

Json functionCall(const QString &callId, const QString &name, const Json &arguments)
{
    return Json{
        {"type", "function_call"}, {"call_id", str(callId)}, {"name", str(name)}, {"arguments", arguments.dump()}};
}

Json message(const QString &text)
{
    return Json{{"type", "message"},
                {"role", "assistant"},
                {"content", Json::array({Json{{"type", "output_text"}, {"text", str(text)}}})}};
}

// Composes the closing text purely from the recorded calls and their outputs, one paragraph per
// finding. It relies on scriptedTurn having gone through the earlier steps first.
QString finalAnswer(const Conversation &conversation, const QString &workdir, bool fullAccess)
{
    QStringList paragraphs;
    const Call *listing = findCall(conversation, QStringLiteral("ls"));
    const QStringList names = listing ? listingNames(listing->output) : QStringList();
    const QString where = workdir == QLatin1String(".") ? QStringLiteral("рабочую папку проекта")
                                                        : QStringLiteral("рабочую папку «%1»").arg(workdir);
    if (names.isEmpty()) {
        paragraphs.append(QStringLiteral("Посмотрел %1: она пуста.").arg(where));
    } else {
        // Names at most twelve entries and counts the rest: with 15 names, 12 are shown and the
        // tail says 3 more.
        QStringList shown = names.mid(0, 12);
        QString list = shown.join(QStringLiteral(", "));
        if (names.size() > shown.size())
            list += QStringLiteral(" и ещё %1").arg(names.size() - shown.size());
        paragraphs.append(QStringLiteral("Посмотрел %1. В ней %2 %3: %4.")
                              .arg(where)
                              .arg(names.size())
                              .arg(plural(names.size(), "элемент", "элемента", "элементов"), list));
    }
    if (const Call *readme = findCall(conversation, QStringLiteral("cat"))) {
        QString firstLine;
        for (const QString &line : readme->output.split(QLatin1Char('\n'))) {
            QString cleaned = line.trimmed();
            // Strips Markdown heading marks one at a time: "## Title" becomes "# Title", then
            // "Title". A line of marks alone ends up empty and the next line is tried.
            while (cleaned.startsWith(QLatin1Char('#')))
                cleaned = cleaned.mid(1).trimmed();
            if (!cleaned.isEmpty()) {
                firstLine = cleaned;
                break;
            }
        }
        // value(1) gives an empty string when the command has no second word, where plain indexing
        // would go out of range.
        const QString file = readme->command.value(1);
        paragraphs.append(firstLine.isEmpty() ? QStringLiteral("Файл %1 пустой.").arg(file)
                                              : QStringLiteral("В %1 сказано: «%2».").arg(file, clip(firstLine, 200)));
    } else if (!names.isEmpty()) {
        paragraphs.append(QStringLiteral("README в папке нет."));
    }
    if (const auto wanted = fileRequest(conversation.userTexts)) {
        // The same path check keeps scriptedTurn from issuing the write, and here the refusal is
        // explained. It precedes the access check, so a bad name is reported as such in read-only
        // runs too. A write that has no output yet adds no paragraph.
        if (!isSafeRelativePath(wanted->name))
            paragraphs.append(QStringLiteral("Файл «%1» создавать не стал: имя должно быть относительным путём внутри "
                                             "проекта.")
                                  .arg(clip(wanted->name, 80)));
        else if (!fullAccess)
            paragraphs.append(
                QStringLiteral("Создать файл %1 не могу: этот запуск только читает проект.").arg(wanted->name));
        else if (const Call *write = findWrite(conversation); write && write->answered)
            paragraphs.append(QStringLiteral("Создал файл %1.").arg(wanted->name));
    }
    paragraphs.append(QStringLiteral("Готово."));
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace

qint64 tokensOf(const QString &text)
{
    // Rounds up: 4 characters count as 1 token and 5 as 2. Empty text counts as 0, which is why
    // scriptedTurn raises its totals to at least 1.
    return (text.size() + 3) / 4;
}

// Runs the parser only for the HttpError it throws and discards the result.
void checkRequest(const Json &request)
{
    (void)readConversation(request);
}

// Looks at user texts alone, so a marker in instructions or tool output has no effect. With
// several markers the first test below wins, whatever their order in the prompt. A marker in an
// older user message still counts for as long as the history includes it.
FailureMarker failureMarker(const Json &request)
{
    const Conversation conversation = readConversation(request);
    const QString all = conversation.userTexts.join(QLatin1Char('\n'));
    if (all.contains(QLatin1String("[fail:429]")))
        return FailureMarker::RateLimited;
    if (all.contains(QLatin1String("[fail:503]")))
        return FailureMarker::Unavailable;
    if (all.contains(QLatin1String("[fail:drop]")))
        return FailureMarker::Drop;
    if (all.contains(QLatin1String("[fail:slow]")))
        return FailureMarker::Slow;
    return FailureMarker::None;
}

// Replays the script against the history and emits the first step not yet found there. Tool
// markers take over the whole turn; without them the order is list, read, write, answer, each
// asked for once even if its output never came.
ModelTurn scriptedTurn(const Json &request, bool fullAccess, const QString &fallbackWorkdir)
{
    const Conversation conversation = readConversation(request);
    QString workdir = conversation.workdir;
    if (workdir.isEmpty())
        workdir = fallbackWorkdir.isEmpty() ? QStringLiteral(".") : fallbackWorkdir;

    Json output = Json::array();
    const Call *listing = findCall(conversation, QStringLiteral("ls"));
    const auto wanted = fileRequest(conversation.userTexts);
    const QList<ToolMarker> markers = toolMarkers(conversation.userTexts);
    if (!markers.isEmpty()) {
        // The prompt asks for tools by name: call them one a turn, then tell what each answered.
        QStringList paragraphs;
        // Stops as soon as a call is queued. With two markers, the first request issues
        // call_tool_1, the next finds it and issues call_tool_2, and the third finds both and
        // answers. Paragraphs gathered before a new call are discarded and rebuilt on the next
        // request.
        for (qsizetype i = 0; i < markers.size() && output.empty(); ++i) {
            const QString name = resolveTool(conversation, markers[i].name);
            // The id comes from the marker's position, counting unresolved ones too, so the same
            // marker gets the same id on each request as long as the earlier user texts are resent
            // unchanged.
            const QString callId = QStringLiteral("call_tool_%1").arg(i + 1);
            // An undeclared tool costs no turn: a note listing at most eight offered names is
            // added and the loop moves on to the next marker.
            if (name.isEmpty()) {
                QString offered = conversation.toolNames.mid(0, 8).join(QStringLiteral(", "));
                if (conversation.toolNames.size() > 8)
                    offered += QStringLiteral(" и ещё %1").arg(conversation.toolNames.size() - 8);
                paragraphs.append(
                    QStringLiteral("Инструмента %1 нет среди доступных (%2).").arg(markers[i].name, offered));
                continue;
            }
            const Call *call = findCallId(conversation, callId);
            if (!call) {
                output.push_back(reasoning(QStringLiteral("Вызываю инструмент %1.").arg(name)));
                output.push_back(functionCall(callId, name, markers[i].arguments));
            } else if (!call->answered) {
                // A call without output is reported rather than issued again, which would
                // otherwise repeat on every request.
                paragraphs.append(QStringLiteral("Инструмент %1 не вернул результата.").arg(name));
            } else if (call->output.startsWith(QLatin1String("error:"))) {
                // Cuts the six characters of "error:" so that the quotation holds only the
                // message.
                paragraphs.append(QStringLiteral("Инструмент %1 сообщил об ошибке: «%2».")
                                      .arg(name, clip(call->output.mid(6).trimmed(), 1500)));
            } else {
                paragraphs.append(QStringLiteral("Инструмент %1 ответил: «%2».").arg(name, clip(call->output, 1500)));
            }
        }
        if (output.empty()) {
            output.push_back(reasoning(QStringLiteral("Собираю ответ по результатам инструментов.")));
            paragraphs.append(QStringLiteral("Готово."));
            output.push_back(message(paragraphs.join(QStringLiteral("\n\n"))));
        }
    } else if (!listing) {
        output.push_back(reasoning(QStringLiteral("Сначала посмотрю, что лежит в рабочей папке.")));
        output.push_back(
            shellCall(QStringLiteral("call_list_1"), {QStringLiteral("ls"), QStringLiteral("-la")}, workdir));
    } else {
        static const QStringList readmes{QStringLiteral("README.md"), QStringLiteral("README"),
                                         QStringLiteral("README.txt")};
        QString readmeName;
        // Takes the first match in listing order and keeps its spelling from the listing, since
        // "cat" needs the real name where file names are case-sensitive.
        for (const QString &name : listingNames(listing->output)) {
            if (readmes.contains(name, Qt::CaseInsensitive)) {
                readmeName = name;
                break;
            }
        }
        // The check for an earlier "cat" lets the script move on after one attempt, whatever that
        // attempt returned.
        if (!readmeName.isEmpty() && !findCall(conversation, QStringLiteral("cat"))) {
            output.push_back(reasoning(QStringLiteral("В папке есть %1, прочитаю его.").arg(readmeName)));
            output.push_back(shellCall(QStringLiteral("call_read_1"), {QStringLiteral("cat"), readmeName}, workdir));
        } else if (wanted && fullAccess && isSafeRelativePath(wanted->name) && !findWrite(conversation)) {
            // After "sh -c" and the script, the next word becomes $0. "orvane-write" fills that
            // place so that the content arrives as $1 and the file name as $2; without it both
            // would shift by one.
            output.push_back(reasoning(QStringLiteral("Создаю файл %1.").arg(wanted->name)));
            // Name and text travel as arguments, never inside the script, so a prompt cannot change the command.
            output.push_back(
                shellCall(QStringLiteral("call_write_1"),
                          {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$1\" > \"$2\""),
                           QStringLiteral("orvane-write"), wanted->content, wanted->name},
                          workdir));
        } else {
            output.push_back(reasoning(QStringLiteral("Собираю ответ по тому, что увидел.")));
            output.push_back(message(finalAnswer(conversation, workdir, fullAccess)));
        }
    }

    ModelTurn turn;
    // The lookup is on a const object and needs the key to exist; readConversation has already
    // thrown if "input" was missing. Tokens are counted over the dumped JSON, so keys and
    // punctuation count as well.
    turn.inputTokens = std::max<qint64>(1, tokensOf(qstr(request["input"].dump())));
    turn.outputTokens = std::max<qint64>(1, tokensOf(qstr(output.dump())));
    // One call per answer: the items before the last call are what the previous request sent, so they are cached.
    if (request["input"].is_array()) {
        const Json &items = request["input"];
        Json seen = Json::array();
        // Counts down from the size and reads at last - 1, so the unsigned index does not wrap
        // below zero. For user, call, output, call, output the last call is at index 3 and the
        // first three items count as seen; with no call nothing does.
        for (auto last = items.size(); last > 0; --last) {
            if (items[last - 1].is_object() && items[last - 1].value("type", std::string()) == "function_call") {
                seen.insert(seen.end(), items.begin(), items.begin() + std::ptrdiff_t(last - 1));
                break;
            }
        }
        // An empty list would dump as "[]" and count as one token, so it is skipped and the cached
        // count stays 0. The minimum keeps the cached part from exceeding the whole input.
        if (!seen.empty())
            turn.cachedInputTokens = std::min(turn.inputTokens, tokensOf(qstr(seen.dump())));
    }
    // The status is "completed" even when the output only asks for a call, because it describes
    // this one answer and not the whole task. The model name is echoed when the request gives one
    // as a string.
    turn.response =
        Json{{"id", "resp_" + str(newId())},
             {"object", "response"},
             {"status", "completed"},
             {"model", request.contains("model") && request["model"].is_string() ? request["model"] : Json("orvane")},
             {"output", output},
             {"usage",
              Json{{"input_tokens", turn.inputTokens},
                   {"input_tokens_details", Json{{"cached_tokens", turn.cachedInputTokens}}},
                   {"output_tokens", turn.outputTokens},
                   {"total_tokens", turn.inputTokens + turn.outputTokens}}}};
    return turn;
}

} // namespace orvane::devserver
