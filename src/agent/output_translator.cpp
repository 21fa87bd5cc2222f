/*
 * Translates a line of engine output into an optional progress event and, for agent messages, the
 * text that belongs to the answer. A standard-output line is parsed as JSON and run through rules
 * from specific to general: fixed types, the run's result, a nested item, a flat envelope,
 * assistant text and finally a title made from the type. Lines that are not JSON, and error-stream
 * lines, take the terminal text path instead. Parsed values live in per-thread documents, so what
 * an event needs is turned into its own texts before the next line is parsed.
 */
#include "agent/output_translator.h"

#include "core/engine_text.h"
#include "core/line_json.h"
#include "core/text_clip.h"

#include <QHash>

#include <initializer_list>

namespace orvane {

namespace {

using namespace Qt::StringLiterals;
using namespace enginejson;

// Limits of texts shown in events.
constexpr qsizetype kDetailLimit = 240;
// Error-stream lines get a longer detail than standard output, which is cut at kDetailLimit.
constexpr qsizetype kStderrDetailLimit = 600;
constexpr qsizetype kTitleCommandLimit = 140;
constexpr qsizetype kInputDetailLimit = 180;
constexpr qsizetype kQueryLimit = 120;
// The same output appears twice in an event: briefly as the detail and up to this length in the
// metadata.
constexpr qsizetype kOutputLimit = 4000;
// The title shows at most kTitleCommandLimit of a command; the metadata keeps up to this much of
// it.
constexpr qsizetype kCommandLimit = 1200;
constexpr qsizetype kToolDetailLimit = 400;

// Selects the detail limit and whether the last-message warning is filtered out; only Stderr drops
// that warning.
enum class Stream { Stdout, Stderr };

// A "type" that is not a text: the whole line is read as terminal text.
struct UnexpectedShape {
};

bool containsAny(const QString &text, std::initializer_list<QStringView> words)
{
    for (const QStringView word : words) {
        if (text.contains(word)) {
            return true;
        }
    }
    return false;
}

// Lets callers pass a text that may be empty and get "no detail" instead of an empty one.
std::optional<QString> nonEmpty(QString text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Each thread keeps one parse buffer for its lines and one for the JSON texts
// inside them (tool arguments), which are read while the line's values are in use.
linejson::Document &lineDocument()
{
    // One document per thread means no locking, but values read from it must not be kept past this
    // thread's next parse.
    thread_local linejson::Document document;
    return document;
}

// Shared by toolEvent() and eventFromCodexEnvelope(). That works because each has finished with
// its decoded input before it returns.
linejson::Document &argumentsDocument()
{
    thread_local linejson::Document document;
    return document;
}

QStringList errorMessages(const Value &object);

QString outputTextFromEnvelope(const Value &object)
{
    return outputText(firstPresent(object, {"output", "stdout", "stderr", "result", "content"}));
}

// The id ties a command's event to the later event with its output. An empty result makes both
// metadata builders leave "call_id" out.
QString callIdOf(const Value &object)
{
    const Value *value = firstPresent(object, {"call_id", "callId", "id", "tool_call_id", "function_call_id"});
    return stringOrEmpty(value).trimmed();
}

std::optional<QString> workingDirectoryDetail(const Value *input)
{
    const QString cwd = workingDirectoryOf(input);
    if (cwd.isEmpty()) {
        return std::nullopt;
    }
    return nonEmpty(u"в "_s + lastPathComponent(cwd));
}

// Picks the one fact that best describes a call; the first match wins. A search with both a path
// and a pattern shows the path, and because "cwd" and "workdir" count as paths, a command with a
// folder shows the folder, not the command. Input that is missing or not an object gives no
// detail.
std::optional<QString> toolDetail(const Value *input)
{
    if (!input || !input->isObject()) {
        return std::nullopt;
    }
    const QString path = stringOrEmpty(firstPresent(input, {"file_path", "path", "notebook_path", "cwd", "workdir"}));
    if (!path.trimmed().isEmpty()) {
        return nonEmpty(lastPathComponent(path));
    }
    const QString command = commandTextFromValue(firstPresent(input, {"command", "cmd"}));
    if (!command.isEmpty()) {
        return compactClip(command, kInputDetailLimit);
    }
    const QString pattern = stringOrEmpty(get(input, "pattern"));
    if (!pattern.trimmed().isEmpty()) {
        return compactClip(pattern, kQueryLimit);
    }
    const QString query = stringOrEmpty(firstPresent(input, {"query", "q"}));
    if (!query.trimmed().isEmpty()) {
        return compactClip(query, kQueryLimit);
    }
    // Parallel calls are shown as a number only: three entries give a detail starting with "3".
    if (const Value *uses = get(input, "tool_uses"); uses && uses->isArray() && !uses->empty()) {
        return QString::number(uses->size()) + u" параллельных действия"_s;
    }
    if (!stringOrEmpty(get(input, "patch")).trimmed().isEmpty()) {
        return u"патч к файлам"_s;
    }
    return std::nullopt;
}

// Only the category is certain to be there; an empty value leaves its key out, so readers have to
// test for presence. `input` may be null, as it is when commandExecutionEvent() calls this. Of the
// working folder only the last component is stored, not the full path.
Json toolMetadata(const QString &callId, const QString &category, const Value *input, const QString &tool,
                  const std::optional<QString> &detail, const QString &command)
{
    Json metadata = Json::object();
    metadata["category"] = toStd(category);
    const QString toolName = tool.trimmed();
    if (!toolName.isEmpty()) {
        metadata["tool"] = toStd(toolName);
    }
    const QString commandText = command.trimmed();
    if (!commandText.isEmpty()) {
        metadata["command"] = toStd(clipText(commandText, kCommandLimit));
    }
    const QString detailText = detail ? detail->trimmed() : QString();
    if (!detailText.isEmpty()) {
        metadata["detail"] = toStd(clipText(detailText, kToolDetailLimit));
    }
    const QString cwd = workingDirectoryOf(input);
    if (!cwd.isEmpty()) {
        metadata["cwd"] = toStd(lastPathComponent(cwd));
    }
    if (!callId.isEmpty()) {
        metadata["call_id"] = toStd(callId);
    }
    return metadata;
}

// Uses the same "call_id" key as toolMetadata(), so that output can be joined to the command that
// produced it.
Json outputMetadata(const QString &output, const QString &callId)
{
    Json metadata = Json::object();
    metadata["category"] = "command_output";
    if (!output.isEmpty()) {
        metadata["output"] = toStd(clipText(output, kOutputLimit));
    }
    if (!callId.isEmpty()) {
        metadata["call_id"] = toStd(callId);
    }
    return metadata;
}

QString commandTitle(const QString &command)
{
    return command.isEmpty() ? u"Orvane выполняет команду"_s
                             : u"Команда: "_s + compactClip(command, kTitleCommandLimit);
}

// Reads the arguments whether they come as an object or as JSON text, then classifies the call by
// words found in the tool's name. Every path yields an event; an unknown name falls back to a
// general label.
std::optional<ProcessEvent> toolEvent(const Value &item)
{
    const QString name = textOf(firstPresent(item, {"name", "tool_name"})).toLower();
    const Value *rawInput = firstPresent(item, {"arguments", "input"});
    linejson::Document &arguments = argumentsDocument();
    const Value *input = decodeJsonLike(rawInput, arguments);
    // From here on, null means "no named arguments"; a plain text or a list still counts as input
    // and is used for the detail below.
    const Value *inputMap = input && input->isObject() ? input : nullptr;

    QString command;
    // A command on the item itself takes precedence over one in the arguments, even if its text
    // turns out empty.
    if (const Value *own = get(item, "command")) {
        command = commandTextFromValue(own);
    } else {
        command = commandTextFromValue(firstPresent(inputMap, {"command", "cmd"}));
    }

    std::optional<QString> detail;
    if (inputMap) {
        detail = toolDetail(inputMap);
    } else if (rawInput) {
        detail = nonEmpty(compactClip(textOf(input), kInputDetailLimit));
    }

    const QString callId = callIdOf(item);
    // Tested before the other words, so a name such as "exec_read" counts as a command, not as
    // reading.
    if (containsAny(name, {u"shell", u"exec"})) {
        // The title already shows the command, so the visible detail is its folder. Without a
        // command, the general detail is all there is to show. The metadata gets the general
        // detail in both cases.
        return ProcessEvent(u"running"_s, commandTitle(command),
                            command.isEmpty() ? detail : workingDirectoryDetail(inputMap),
                            toolMetadata(callId, u"command"_s, inputMap, name, detail, command));
    }
    QString kind;
    QString title;
    QString category;
    // These are substring tests and the first group that matches wins, so the order matters:
    // "write_test" counts as writing, not as checking.
    if (containsAny(name, {u"apply_patch", u"edit", u"write"})) {
        kind = u"writing"_s, title = u"Orvane меняет файлы"_s, category = u"file_change"_s;
    } else if (containsAny(name, {u"read", u"list", u"rg"})) {
        kind = u"reading"_s, title = u"Orvane изучает проект"_s, category = u"read"_s;
    } else if (containsAny(name, {u"test", u"browser"})) {
        kind = u"checking"_s, title = u"Orvane проверяет результат"_s, category = u"check"_s;
    } else {
        kind = u"running"_s, title = translation::toolLabel(name), category = u"tool"_s;
    }
    return ProcessEvent(kind, title, detail, toolMetadata(callId, category, inputMap, name, detail, {}));
}

// The engine reports a shell command it runs itself twice: as it starts
// ("in_progress", no exit code yet) and when it ends, with its output. The
// start is the command the transcript shows; the end only brings the output to
// it, so that one command is not counted twice.
std::optional<ProcessEvent> commandExecutionEvent(const Value &item)
{
    const Value *status = get(item, "status");
    // A text status decides alone: "in_progress" means started even beside an exit code, and
    // "failed" means finished. Only without such a status does the presence of an exit code
    // decide, so an exit code of 0 still counts as finished.
    const bool finished =
        status && status->isString() ? status->text() != "in_progress" : get(item, "exit_code") != nullptr;
    const QString callId = callIdOf(item);
    if (finished) {
        const QString output = outputText(firstPresent(item, {"aggregated_output", "output"}));
        return ProcessEvent(u"running"_s,
                            output.isEmpty() ? u"Технический шаг завершился"_s : u"Orvane получил результат команды"_s,
                            nonEmpty(compactClip(output, kDetailLimit)), outputMetadata(output, callId));
    }
    // The start carries the command but no arguments object, hence no folder and no detail; the id
    // in its metadata is what the closing report is matched by.
    const QString command = commandTextFromValue(get(item, "command"));
    return ProcessEvent(u"running"_s, commandTitle(command), std::nullopt,
                        toolMetadata(callId, u"command"_s, nullptr, {}, std::nullopt, command));
}

// Handles the object nested under "item". No event here does not drop the line: eventFromObject()
// goes on to its later rules with the outer object.
std::optional<ProcessEvent> eventFromCodexItem(const Value &item)
{
    const QString type = textOf(get(item, "type")).toLower();
    if (type == u"agent_message" || type == u"message") {
        const QString text = textFromEventItem(item);
        // A blank message would make an answer event with nothing to show. The check also means
        // the detail below needs no nonEmpty().
        if (text.trimmed().isEmpty()) {
            return std::nullopt;
        }
        return ProcessEvent(u"thinking"_s, u"Orvane формирует ответ"_s, compactClip(text, kDetailLimit));
    }
    if (type.contains(u"reasoning")) {
        return ProcessEvent(u"thinking"_s, u"Orvane обдумывает следующий шаг"_s,
                            nonEmpty(compactClip(textFromEventItem(item), kDetailLimit)));
    }
    if (type == u"function_call" || type == u"tool_call" || type == u"mcp_tool_call") {
        return toolEvent(item);
    }
    if (type == u"command_execution") {
        return commandExecutionEvent(item);
    }
    // Output of a called tool has the same form as the finished half of commandExecutionEvent(),
    // including the neutral title when there is no output.
    if (type == u"function_call_output" || type == u"tool_call_output" || type == u"mcp_tool_call_output") {
        const QString output = toolOutputText(item);
        return ProcessEvent(u"running"_s,
                            output.isEmpty() ? u"Технический шаг завершился"_s : u"Orvane получил результат команды"_s,
                            nonEmpty(compactClip(output, kDetailLimit)), outputMetadata(output, callIdOf(item)));
    }
    return std::nullopt;
}

// Handles objects that carry name, arguments and output at the top level. Types and names vary
// here, so the rules look for words in them, and their order decides between overlapping matches.
// No match returns no event and leaves the line to the caller's remaining rules.
std::optional<ProcessEvent> eventFromCodexEnvelope(const Value &object)
{
    const QString type = textOf(get(object, "type")).toLower();
    const QString name = textOf(firstPresent(object, {"name", "tool_name", "call_name"})).toLower();
    linejson::Document &arguments = argumentsDocument();
    const Value *input = decodeJsonLike(firstPresent(object, {"arguments", "input", "params"}), arguments);
    const Value *inputMap = input && input->isObject() ? input : nullptr;

    QString command;
    // Fields of the object itself are tried before those in the arguments, as in toolEvent(), but
    // "cmd" and "script" are accepted too.
    if (const Value *own = firstPresent(object, {"command", "cmd", "script"})) {
        command = commandTextFromValue(own);
    } else {
        command = commandTextFromValue(firstPresent(inputMap, {"command", "cmd", "script"}));
    }

    const QString output = outputTextFromEnvelope(object);
    const QString callId = callIdOf(object);
    // Output has to be tested before commands: a result that repeats its command would otherwise
    // be shown as a new command. The type must name an output, result or completion first; only
    // then do "error" or "failed" turn it into an error, as in "exec_output_failed".
    if (!output.isEmpty() && containsAny(type, {u"output", u"result", u"completed"})) {
        const bool failed = containsAny(type, {u"error", u"failed"});
        return ProcessEvent(failed ? u"error"_s : u"running"_s,
                            failed ? u"Команда завершилась с ошибкой"_s : u"Результат команды"_s,
                            nonEmpty(compactClip(output, kDetailLimit)), outputMetadata(output, callId));
    }

    // The space stops a word from matching across the join: type "re" and name "ad" do not make
    // "read".
    const QString haystack = type + u' ' + name;
    // A command text is enough by itself, whatever the type and name say, so an edit made through
    // a shell command is shown as a command.
    if (!command.isEmpty() || containsAny(haystack, {u"exec", u"shell", u"command"})) {
        return ProcessEvent(u"running"_s, commandTitle(command), workingDirectoryDetail(inputMap),
                            toolMetadata(callId, u"command"_s, inputMap, name, std::nullopt, command));
    }
    if (containsAny(haystack, {u"apply_patch", u"patch", u"edit", u"write"})) {
        // The decoded input can be passed even when it is not an object, since toolDetail() then
        // gives no detail.
        const auto detail = toolDetail(input);
        return ProcessEvent(u"writing"_s, u"Orvane меняет файлы"_s, detail,
                            toolMetadata(callId, u"file_change"_s, inputMap, name, detail, {}));
    }
    if (containsAny(haystack, {u"read", u"list", u"search", u"rg"})) {
        const auto detail = toolDetail(input);
        return ProcessEvent(u"reading"_s, u"Orvane изучает проект"_s, detail,
                            toolMetadata(callId, u"read"_s, inputMap, name, detail, {}));
    }
    if (containsAny(type, {u"reason", u"thinking"})) {
        return ProcessEvent(u"thinking"_s, u"Orvane обдумывает следующий шаг"_s,
                            nonEmpty(compactClip(textFromEventItem(object), kDetailLimit)));
    }
    return std::nullopt;
}

// `cleaned` is `cleanTerminalText(line)`.
std::optional<ProcessEvent> terminalEvent(const QString &line, const QString &cleaned, Stream stream)
{
    // This check reads the raw line, while all later ones read the cleaned text. On standard
    // output the same words are kept.
    if (stream == Stream::Stderr && translation::isLastMessageWriteWarning(line)) {
        return std::nullopt;
    }
    if (cleaned.isEmpty() || translation::isLowValueTerminalLine(cleaned)) {
        return std::nullopt;
    }
    // The wording decides, not the stream: an ordinary error-stream line stays a "running" event,
    // and a standard-output line that reads like an error is marked as one.
    const bool error = translation::looksLikeTerminalError(cleaned);
    Json metadata = Json::object();
    metadata["category"] = "terminal_output";
    metadata["output"] = toStd(clipText(cleaned, kOutputLimit));
    return ProcessEvent(error ? u"error"_s : u"running"_s, error ? u"Команда сообщила об ошибке"_s : u"Вывод команды"_s,
                        compactClip(cleaned, stream == Stream::Stderr ? kStderrDetailLimit : kDetailLimit),
                        std::move(metadata));
}

std::optional<ProcessEvent> terminalEvent(const QString &line, Stream stream)
{
    return terminalEvent(line, cleanTerminalText(line), stream);
}

// Applies its rules from exact types to loose ones. A rule that finds nothing to show falls
// through to the next instead of ending the search, so moving a rule changes how lines that fit
// several are shown.
std::optional<ProcessEvent> eventFromObject(const Value &object)
{
    QString type = u"event"_s;
    if (const Value *value = get(object, "type")) {
        if (!value->isString()) {
            // UnexpectedShape does not derive from std::exception, so eventFromParsed() needs its
            // own handler for it.
            throw UnexpectedShape{};
        }
        type = fromUtf8(value->text());
    }

    if (type == u"thread.started") {
        return ProcessEvent(u"reading"_s, u"Orvane готовит сессию"_s, u"проверяет рабочую папку и настройки прокси"_s);
    }
    if (type == u"turn.started") {
        return ProcessEvent(u"thinking"_s, u"Orvane анализирует задачу"_s);
    }
    if (type == u"turn.completed") {
        return ProcessEvent(u"done"_s, u"Orvane завершил итерацию"_s);
    }
    if (type == u"response.completed") {
        return ProcessEvent(u"done"_s, u"Orvane завершил ответ"_s);
    }
    if (type == u"turn.failed" || type == u"error") {
        const QStringList messages = errorMessages(object);
        // errorMessages() lists the nested error after the outer message, so the last entry is the
        // nested one when both exist. If neither has text, the whole object is shown as JSON so
        // that the failure is not left without a reason.
        const QString last = messages.isEmpty() ? QString() : messages.last().trimmed();
        const QString detail = last.isEmpty()
            ? fromStd(object.toJson().dump(-1, ' ', false, Json::error_handler_t::replace))
            : humanAgentFailure(last);
        return ProcessEvent(u"error"_s, u"Orvane сообщил об ошибке"_s, compactClip(detail, kDetailLimit));
    }

    // A run's result reads the same whatever its value's type; before the
    // envelope rules, which would take a text result for a tool's output.
    if (type == u"result") {
        const Value *result = get(object, "result");
        const Value *error = get(object, "error");
        // When both values are found, the text comes from `result`, but the presence of `error`
        // still makes it an error event. A blank text falls through to the rules below.
        const QString text = textOf(result ? result : error).trimmed();
        if (!text.isEmpty()) {
            return ProcessEvent(error ? u"error"_s : u"done"_s,
                                error ? u"Orvane сообщил об ошибке"_s : u"Orvane вернул результат"_s,
                                compactClip(text, kDetailLimit));
        }
    }

    // The nested item is more precise than its wrapper, so the wrapper is examined only when the
    // item gives no event.
    if (const Value *item = get(object, "item"); item && item->isObject()) {
        if (auto event = eventFromCodexItem(*item)) {
            return event;
        }
    }
    if (auto event = eventFromCodexEnvelope(object)) {
        return event;
    }

    // A blank assistant text does not end here; the general rules below still get to judge the
    // type.
    if (type == u"assistant") {
        const QString text = assistantTextFromJson(object);
        if (!text.trimmed().isEmpty()) {
            return ProcessEvent(u"thinking"_s, u"Orvane формирует ответ"_s, compactClip(text, kDetailLimit));
        }
    }
    // The last filter before the catch-all: without it, each bookkeeping type would appear as a
    // step of its own.
    if (translation::isNoisyCodexType(type) || type.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Makes an unknown type readable: "patch.apply_begin" becomes "patch apply begin".
    QString human = type;
    human.replace(u'.', u' ').replace(u'_', u' ');
    return ProcessEvent(translation::kindFromAgentEventType(type), translation::titleFromAgentEventType(type),
                        nonEmpty(human.trimmed()));
}

// Parses once; `lineText` gives the line as text for the terminal fallback.
template<typename LineText>
std::optional<ProcessEvent> eventFromParsed(const Value *parsed, LineText lineText)
{
    // A null value means the line is not JSON, so it is treated as plain terminal text. `lineText`
    // is called only on such fallbacks, which spares decoding the line when JSON gives the event.
    if (!parsed) {
        return terminalEvent(lineText(), Stream::Stdout);
    }
    // Valid JSON that is not an object, such as a line holding just 42, is dropped and not shown
    // as terminal text.
    if (!parsed->isObject()) {
        return std::nullopt;
    }
    try {
        return eventFromObject(*parsed);
    } catch (const UnexpectedShape &) {
        return terminalEvent(lineText(), Stream::Stdout);
    } catch (const std::exception &) {
        // Nothing above is expected to throw; a surprise still must not end the run.
        return terminalEvent(lineText(), Stream::Stdout);
    }
}

QString visibleTextFromParsed(const Value *parsed)
{
    if (!parsed || !parsed->isObject()) {
        return {};
    }
    // The same test as the item's event ("Orvane формирует ответ"): a message
    // shown as an answer must also reach the run's answer.
    const auto isAgentMessage = [](const Value &object) {
        const Value *type = get(object, "type");
        return type && type->isString() && fromUtf8(type->text()).toLower() == u"agent_message";
    };
    // An item that is not an agent message does not end the search; the outer object is tested
    // next. Once the item is a message, its text is returned even if it is empty.
    if (const Value *item = get(*parsed, "item"); item && item->isObject() && isAgentMessage(*item)) {
        return textFromEventItem(*item);
    }
    if (isAgentMessage(*parsed)) {
        return textFromEventItem(*parsed);
    }
    return {};
}

// Collects the outer message first and the nested one second, an order eventFromObject() relies on
// when it takes the last. "error" may be an object with a message or a plain text:
// {"message":"a","error":{"message":"b"}} and {"message":"a","error":"b"} both give "a", "b".
// Equal texts are not merged.
QStringList errorMessages(const Value &object)
{
    QStringList messages;
    if (!object.isObject()) {
        return messages;
    }
    const QString message = stringOrEmpty(get(object, "message")).trimmed();
    if (!message.isEmpty()) {
        messages << message;
    }
    if (const Value *error = get(object, "error")) {
        const QString text =
            (error->isObject() ? stringOrEmpty(get(*error, "message")) : stringOrEmpty(error)).trimmed();
        if (!text.isEmpty()) {
            messages << text;
        }
    }
    return messages;
}

// The returned pointer leads into this thread's line document, so the next call on the same thread
// ends its use. Callers take null to mean that the line is not JSON.
const Value *parseLine(std::string_view utf8Line)
{
    linejson::Document &document = lineDocument();
    document.parse(utf8Line);
    return document.root();
}

} // namespace

// The caller's bytes must stay valid during the call, both for the parser and for the terminal
// fallback that decodes them again.
std::optional<ProcessEvent> eventFromAgentLine(std::string_view utf8Line)
{
    try {
        return eventFromParsed(parseLine(utf8Line),
                               [&] { return QString::fromUtf8(utf8Line.data(), qsizetype(utf8Line.size())); });
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<ProcessEvent> eventFromAgentLine(const QString &line)
{
    try {
        // A named variable keeps the bytes alive while the view and the values parsed from it are
        // in use; a temporary would be gone after its own statement.
        const QByteArray utf8 = line.toUtf8();
        return eventFromParsed(parseLine(std::string_view(utf8.constData(), size_t(utf8.size()))),
                               [&] { return line; });
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<ProcessEvent> eventFromAgentStderr(const QString &line)
{
    try {
        return terminalEvent(line, Stream::Stderr);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Cleans the line once and returns the cleaned text as well, even when the event is suppressed, so
// a caller can keep lines that are not shown. The text is stored first and therefore survives an
// exception while the event is being made.
AgentStderrTranslation translateAgentStderr(const QString &line)
{
    AgentStderrTranslation result;
    try {
        result.cleanedText = cleanTerminalText(line);
        result.event = terminalEvent(line, result.cleanedText, Stream::Stderr);
    } catch (const std::exception &) {
    }
    return result;
}

QString visibleTextFromAgentLine(std::string_view utf8Line)
{
    try {
        return visibleTextFromParsed(parseLine(utf8Line));
    } catch (const std::exception &) {
        return {};
    }
}

QString visibleTextFromAgentLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    return visibleTextFromAgentLine(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// One parse serves both results. Building the event may parse tool arguments, but those go to the
// other document, so `parsed` still holds for the visible text. If the second step throws, the
// event already made is still returned.
AgentLineTranslation translateAgentLine(std::string_view utf8Line)
{
    AgentLineTranslation result;
    try {
        const Value *parsed = parseLine(utf8Line);
        result.event =
            eventFromParsed(parsed, [&] { return QString::fromUtf8(utf8Line.data(), qsizetype(utf8Line.size())); });
        result.visibleText = visibleTextFromParsed(parsed);
    } catch (const std::exception &) {
    }
    return result;
}

AgentLineTranslation translateAgentLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    return translateAgentLine(std::string_view(utf8.constData(), size_t(utf8.size())));
}

QString cleanTerminalText(const QString &text)
{
    // The order matters: control sequences go first because they may stand before the table bar,
    // and trimming then brings the bar to the front. simplified() comes last and turns inner line
    // breaks and runs of spaces into single spaces.
    return stripLeadingTableBar(stripTerminalControl(text).trimmed()).simplified();
}

// Plain text and JSON that is not an object both give an empty list, so callers need not tell
// these cases apart.
QStringList agentErrorMessagesFromLine(const QString &line)
{
    try {
        const QByteArray utf8 = line.toUtf8();
        const Value *parsed = parseLine(std::string_view(utf8.constData(), size_t(utf8.size())));
        return parsed ? errorMessages(*parsed) : QStringList();
    } catch (const std::exception &) {
        return {};
    }
}

// Replaces known failures with a readable explanation and returns any other text trimmed but
// otherwise unchanged. Matching ignores case and stops at the first hit.
QString humanAgentFailure(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString lower = trimmed.toLower();
    // Both parts are needed: "unauthorized" without a mention of an API key may concern something
    // else and is passed on as it is.
    if (containsAny(lower, {u"authentication fails", u"unauthorized"}) && lower.contains(u"api key")) {
        return u"DeepSeek отклонил API-ключ. Проверьте ключ в админке: текущий ключ недействителен или заменён."_s;
    }
    if (containsAny(lower, {u"deepseek api key not configured", u"api key is not configured"})) {
        return u"API-ключ DeepSeek не настроен. Добавьте рабочий ключ в админке."_s;
    }
    // "429" is matched anywhere in the text, so "HTTP 429" is recognized without the words "rate
    // limit".
    if (containsAny(lower, {u"rate limit", u"429"})) {
        return u"DeepSeek временно ограничил запросы. Попробуйте позже или проверьте лимиты ключа."_s;
    }
    return trimmed;
}

namespace translation {

bool isNoisyCodexType(const QString &type)
{
    return isNoisyEngineType(type);
}

QString kindFromAgentEventType(const QString &type)
{
    return kindFromEngineEventType(type);
}

// The live titles name the product; stored events have titles of their own.
QString titleFromAgentEventType(const QString &type)
{
    // Built once, on first use. A kind without an entry, such as "running", gets the general title
    // given as the default below.
    static const QHash<QString, QString> titles{
        {u"error"_s, u"Orvane остановился с ошибкой"_s},  {u"done"_s, u"Orvane завершил шаг"_s},
        {u"writing"_s, u"Orvane меняет файлы"_s},         {u"reading"_s, u"Orvane изучает проект"_s},
        {u"checking"_s, u"Orvane проверяет результат"_s}, {u"thinking"_s, u"Orvane обдумывает следующий шаг"_s},
    };
    return titles.value(kindFromEngineEventType(type), u"Orvane работает"_s);
}

QString toolLabel(const QString &name)
{
    return engineToolLabel(name);
}

bool looksLikeTerminalError(const QString &text)
{
    // The qualifier is required: the unqualified name would find this function itself and recurse
    // without end.
    return orvane::looksLikeTerminalError(text);
}

bool isLowValueTerminalLine(const QString &text)
{
    // Compares the whole line, so "item completed" is dropped but "item completed: 3 files" is
    // kept.
    const QString lower = text.trimmed().toLower();
    return lower.isEmpty() || lower == u"item started" || lower == u"item completed" || lower == u"response completed"
        || lower == u"turn started" || lower == u"turn completed";
}

bool isLastMessageWriteWarning(const QString &text)
{
    const QString lower = text.toLower();
    // Both parts must occur, so a failure to write some other file is still reported.
    return lower.contains(u"failed to write last message file") && lower.contains(u"last-message.txt");
}

} // namespace translation

} // namespace orvane
