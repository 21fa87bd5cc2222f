/*
 * Rewrites process events and raw engine JSON lines into a kind, a short title and an optional
 * detail. ReadableProcessEvent::from tries the title as JSON, then the detail, and otherwise
 * cleans the event's own texts. JSON that parses goes through readableEventFromMap and, for items,
 * readableEventFromItem and readableToolEvent; JSON that does not is read by patterns. Event texts
 * pass through displayClip, which strips control sequences before it clips. The functions at the
 * end pull the visible reply out of agent output and share the per-thread line document with the
 * event readers.
 */
#include "presentation/readable_event.h"

#include "core/engine_text.h"
#include "core/json.h"
#include "core/line_json.h"
#include "core/text_clip.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace orvane {

// Where stored events read differently from the live output translation
// (agent/output_translator.cpp), on purpose:
// - generic event types get "AI ..." titles (titleFromEventType), not the
//   product's name;
// - tool calls produce no metadata; a non-object tool input is display-cleaned
//   and clipped at 220, the command title clipped at 140 the same way, and a
//   file change without detail reads "готовит изменение";
// - in a tool input the path is trimmed before its last component is taken,
//   a command is display-cleaned at 220, and "pattern", "query" and "q" are
//   one chain decided by the first key present;
// - every shown text goes through cleanEventDisplayText, which never shows
//   raw JSON, instead of the translation's compacting.
// The terminal control patterns, the noisy types, the kinds of generic types,
// tool labels, error words and the JSON member readers are shared (core/).

namespace {

using namespace Qt::StringLiterals;
using namespace enginejson;

constexpr qsizetype kCommandTitleLimit = 140;
constexpr qsizetype kPatternLimit = 120;

// Turns an empty text into no value, so a caller can test the optional and move on to its next
// source.
std::optional<QString> nonEmpty(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

bool containsAny(const QString &text, std::initializer_list<QStringView> words)
{
    for (const QStringView word : words) {
        if (text.contains(word)) {
            return true;
        }
    }
    return false;
}

// One parse buffer for whole lines and one for the JSON texts inside them
// (tool arguments), read while the line's values are still in use.
linejson::Document &lineDocument()
{
    // One document per thread: threads do not disturb each other, but the next parse on the same
    // thread reuses the buffer, so no Value from an earlier line may be kept.
    thread_local linejson::Document document;
    return document;
}

linejson::Document &argumentsDocument()
{
    // Must differ from lineDocument: readableToolEvent still reads members of the line's item
    // after it has decoded the arguments into this one.
    thread_local linejson::Document document;
    return document;
}

QString fallbackTitle(const QString &kind);

// Texts taken from JSON (a type, a tool's name) may carry control characters
// of their own: they are cleaned like every other shown text. Cleaning a
// cleaned text changes nothing.
ReadableProcessEvent makeEvent(const QString &kind, const QString &title, const std::optional<QString> &detail,
                               const Timestamp &time)
{
    // `metadata` stays the default empty object. A title that cleans to nothing, or that looks
    // like JSON, is replaced by the general title of its kind.
    ReadableProcessEvent event;
    event.kind = kind;
    event.title = cleanEventDisplayText(title, fallbackTitle(kind));
    event.detail = cleanEventDisplayDetail(detail);
    event.createdAt = time;
    return event;
}

// Is the escape sequence starting at `esc` complete within `prefix`? A cut
// inside one would leave part of it visible.
bool escapeCompleteWithin(QStringView prefix, qsizetype esc)
{
    const qsizetype next = esc + 1;
    // With ESC as the last unit the kind of sequence is still unknown, so more text is needed.
    if (next >= prefix.size()) {
        return false;
    }
    const QChar c = prefix.at(next);
    if (c == u']') {
        // An operating-system command ends at BEL; a later ESC would have been the last one.
        return prefix.indexOf(QChar(0x07), next) >= 0;
    }
    if (c == u'[') {
        // Units from space to "?" are parameters and keep the scan going; one from "@" to "~" ends
        // the sequence. ESC[31m is complete at "m", while a prefix that stops at ESC[31 runs out
        // of the loop and counts as incomplete.
        for (qsizetype i = next + 1; i < prefix.size(); ++i) {
            const char16_t u = prefix.at(i).unicode();
            if (u >= u'@' && u <= u'~') {
                return true;
            }
            if (u < u' ' || u > u'?') {
                return true; // not a control sequence after all: ESC alone is removed
            }
        }
        return false;
    }
    return true;
}

// The cleaning of cleanEventDisplayText up to its clip, reading only as much
// of the text as the clipped result needs: command output may be megabytes.
// `prefixOf(n)` gives the text's start, about n units long, and whether that
// is the whole text.
template<typename PrefixOf>
QString displayClip(PrefixOf prefixOf, qsizetype maxLength)
{
    const qsizetype limit = qMax<qsizetype>(maxLength, 0);
    // For the default limit of 220 the first window is 696 units. It doubles whenever it proves
    // too short, and the loop ends at the latest when the window covers the text, because `whole`
    // is then true.
    qsizetype window = limit * 2 + 256;
    while (true) {
        const auto [prefix, whole] = prefixOf(window);
        // Only a partial prefix is tested: in a whole text nothing follows that could complete an
        // open sequence.
        if (!whole) {
            const qsizetype lastEsc = prefix.lastIndexOf(QChar(0x1B));
            if (lastEsc >= 0 && !escapeCompleteWithin(prefix, lastEsc)) {
                window *= 2;
                continue;
            }
        }
        const QString clipped = compactClip(stripLeadingTableBar(stripTerminalControl(prefix)), limit);
        // A clipped result no longer depends on what follows the prefix.
        if (whole || clipped.size() > limit) {
            return clipped;
        }
        // The prefix shrank to `limit` units or fewer, for instance because it was mostly white
        // space or colour codes, so later text may still belong to the result. Cleaning starts
        // over from the raw text with a larger window.
        window *= 2;
    }
}

QString displayClip(const QString &text, qsizetype maxLength)
{
    return displayClip(
        [&text](qsizetype window) {
            // A window equal to the size already counts as whole. Capturing `text` by reference
            // holds because the lambda runs only during this call.
            const bool whole = window >= text.size();
            return std::pair(whole ? text : text.left(window), whole);
        },
        maxLength);
}

// The same over UTF-8 bytes, converting only the prefixes it reads.
QString displayClipUtf8(std::string_view text, qsizetype maxLength)
{
    return displayClip(
        [text](qsizetype window) {
            if (std::size_t(window) >= text.size()) {
                return std::pair(QString::fromUtf8(text.data(), qsizetype(text.size())), true);
            }
            std::size_t cut = std::size_t(window);
            // Bytes of the form 10xxxxxx continue a character. If the cut falls between the bytes
            // D0 AF of "Я", text[cut] is AF, so the cut moves back to D0 and the letter waits for
            // a larger window.
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
                --cut; // not inside a character
            }
            return std::pair(QString::fromUtf8(text.data(), qsizetype(cut)), false);
        },
        maxLength);
}

// Tries the sources in a fixed order and returns the first usable one: path, command, pattern,
// number of parallel calls, patch. An input with both "path": "src/main.cpp" and a command
// therefore shows only main.cpp.
std::optional<QString> toolDetailFromInput(const Value &input)
{
    const QString path = stringOrEmpty(firstPresent(input, {"file_path", "path", "notebook_path", "cwd", "workdir"}));
    if (!path.trimmed().isEmpty()) {
        // A path that is not blank ends the search here, even if its last component turns out
        // empty; the command and pattern below fall through instead when cleaning leaves nothing
        // of them.
        return nonEmpty(lastPathComponent(path.trimmed()));
    }
    const QString command = commandTextFromValue(firstPresent(input, {"command", "cmd"}));
    if (!command.isEmpty()) {
        if (auto cleaned = nonEmpty(cleanEventDisplayText(command))) {
            return cleaned;
        }
    }
    const QString pattern = stringOrEmpty(firstPresent(input, {"pattern", "query", "q"}));
    if (!pattern.trimmed().isEmpty()) {
        if (auto cleaned = nonEmpty(cleanEventDisplayText(pattern, {}, kPatternLimit))) {
            return cleaned;
        }
    }
    if (const Value *uses = get(input, "tool_uses"); uses && uses->isArray() && !uses->empty()) {
        return QString::number(uses->size()) + u" параллельных действия"_s;
    }
    if (!stringOrEmpty(get(input, "patch")).trimmed().isEmpty()) {
        return u"патч к файлам"_s;
    }
    return std::nullopt;
}

// Serves as the detail beside a command title, where the command itself is already shown: a
// working directory of /home/me/app reads "в app".
std::optional<QString> workingDirectoryDetail(const Value *input)
{
    const QString cwd = workingDirectoryOf(input);
    if (cwd.isEmpty()) {
        return std::nullopt;
    }
    return u"в "_s + lastPathComponent(cwd);
}

// Describes a tool call by its name. The groups are tested in order and by substring, so a name
// that fits two of them lands in the earlier one: "write_test" is writing, not checking.
ReadableProcessEvent readableToolEvent(const Value &item, const Timestamp &time)
{
    const QString name = textOf(firstPresent(item, {"name", "tool_name"})).toLower();
    const Value *rawInput = firstPresent(item, {"arguments", "input"});
    const Value *input = decodeJsonLike(rawInput, argumentsDocument());
    const Value *inputObject = input && input->isObject() ? input : nullptr;

    // The item's own command comes first; the one inside its input is looked up only when the item
    // has none.
    const Value *commandValue = get(item, "command");
    if (!commandValue) {
        commandValue = firstPresent(inputObject, {"command", "cmd"});
    }
    const QString command = commandTextFromValue(commandValue);

    std::optional<QString> detail;
    // An object is described by its known keys, while other input, such as plain text, is shown as
    // cleaned text.
    if (inputObject) {
        detail = toolDetailFromInput(*inputObject);
    } else if (rawInput) {
        detail = cleanEventDisplayDetail(textOf(input));
    }

    if (containsAny(name, {u"shell", u"exec"})) {
        // Without a command the general title keeps the detail found above. With one, the title
        // names the command and the detail becomes the working directory.
        if (command.isEmpty()) {
            return makeEvent(u"running"_s, u"Orvane выполняет команду"_s, detail, time);
        }
        return makeEvent(u"running"_s, u"Команда: "_s + cleanEventDisplayText(command, {}, kCommandTitleLimit),
                         workingDirectoryDetail(inputObject), time);
    }
    if (containsAny(name, {u"apply_patch", u"edit", u"write"})) {
        return makeEvent(u"writing"_s, u"Orvane меняет файлы"_s, detail ? detail : u"готовит изменение"_s, time);
    }
    if (containsAny(name, {u"read", u"list", u"rg"})) {
        return makeEvent(u"reading"_s, u"Orvane изучает проект"_s, detail, time);
    }
    if (containsAny(name, {u"test", u"browser"})) {
        return makeEvent(u"checking"_s, u"Orvane проверяет результат"_s, detail, time);
    }
    // The label is looked up by the lower-cased name, so "Bash" and "bash" get the same one.
    return makeEvent(u"running"_s, name.isEmpty() ? u"Orvane выполняет технический шаг"_s : engineToolLabel(name),
                     detail, time);
}

// Gives none for an item type it does not know and for a message without text;
// readableEventFromMap then goes on with the type of the line itself.
std::optional<ReadableProcessEvent> readableEventFromItem(const Value &item, const Timestamp &time)
{
    const QString type = textOf(get(item, "type")).toLower();
    if (type == u"agent_message" || type == u"message") {
        const QString text = textFromEventItem(item);
        if (text.isEmpty()) {
            return std::nullopt;
        }
        return makeEvent(u"thinking"_s, u"Orvane формирует ответ"_s, cleanEventDisplayText(text), time);
    }
    // Unlike a message, reasoning without text still makes an event; makeEvent turns the empty
    // text into no detail.
    if (type.contains(u"reasoning")) {
        return makeEvent(u"thinking"_s, u"Orvane обдумывает следующий шаг"_s,
                         cleanEventDisplayText(textFromEventItem(item)), time);
    }
    if (type == u"function_call" || type == u"tool_call" || type == u"mcp_tool_call") {
        return readableToolEvent(item, time);
    }
    if (type == u"function_call_output" || type == u"tool_call_output" || type == u"mcp_tool_call_output") {
        // The title depends on the raw output, the detail on the cleaned one. Output that is a
        // JSON object therefore keeps the title about a received result but has no detail.
        const QString output = toolOutputText(item);
        return makeEvent(u"running"_s,
                         output.isEmpty() ? u"Технический шаг завершился"_s : u"Orvane получил результат команды"_s,
                         cleanEventDisplayText(output), time);
    }
    return std::nullopt;
}

std::optional<ReadableProcessEvent> readableEventFromMap(const Value &map, const Timestamp &time)
{
    const QString type = textOf(get(map, "type")).trimmed();
    // The item is more telling than the line around it, so it goes first: an "item.completed" line
    // holding an agent message reads as a reply being written, not as a generic event.
    if (const Value *item = get(map, "item"); item && item->isObject()) {
        if (auto event = readableEventFromItem(*item, time)) {
            return event;
        }
    }
    if (type == u"thread.started") {
        return makeEvent(u"reading"_s, u"Orvane готовит сессию"_s, u"проверяет рабочую папку и настройки"_s, time);
    }
    if (type == u"turn.started") {
        return makeEvent(u"thinking"_s, u"Orvane анализирует задачу"_s, std::nullopt, time);
    }
    if (type == u"turn.completed" || type == u"response.completed") {
        return makeEvent(u"done"_s, u"Orvane завершил итерацию"_s, std::nullopt, time);
    }
    if (type == u"turn.failed" || type == u"error") {
        // `error` is read only when the line has no `message` member; with neither, the event has
        // no detail.
        const Value *message = get(map, "message");
        const Value *source = message ? message : get(map, "error");
        return makeEvent(u"error"_s, u"Orvane сообщил об ошибке"_s,
                         source ? cleanEventDisplayDetail(textOf(source)) : std::nullopt, time);
    }
    // An assistant line without text is not dropped here but falls through to the generic handling
    // at the end, as a blank result does.
    if (type == u"assistant") {
        const QString text = assistantTextFromJson(map);
        if (!text.isEmpty()) {
            return makeEvent(u"thinking"_s, u"Orvane формирует ответ"_s, cleanEventDisplayText(text), time);
        }
    }
    if (type == u"result") {
        const Value *result = get(map, "result");
        const Value *error = get(map, "error");
        // The text comes from `result` when that member is there and from `error` otherwise, while
        // the presence of `error` alone selects the error kind and title.
        const QString text = textOf(result ? result : error).trimmed();
        if (!text.isEmpty()) {
            return makeEvent(error ? u"error"_s : u"done"_s,
                             error ? u"Orvane сообщил об ошибке"_s : u"Orvane вернул результат"_s,
                             cleanEventDisplayText(text), time);
        }
    }
    if (type.isEmpty() || isNoisyEngineType(type)) {
        return std::nullopt;
    }
    // Last resort for types without a phrase of their own: kind and title follow from the type,
    // and the type itself becomes the detail, "foo.bar" as "foo bar".
    return makeEvent(kindFromEventType(type), titleFromEventType(type), humanEventType(type), time);
}

// The returned value belongs to `document` and is valid only until that document is parsed again;
// null means the text did not parse.
const Value *parseJson(const QString &text, linejson::Document &document)
{
    const QByteArray utf8 = text.toUtf8();
    if (!document.parse(std::string_view(utf8.constData(), size_t(utf8.size())))) {
        return nullptr;
    }
    return document.root();
}

QString fallbackTitle(const QString &kind)
{
    return fallbackEventTitle(kind);
}

} // namespace

ReadableProcessEvent ReadableProcessEvent::from(const ProcessEvent &event)
{
    try {
        // A title that is itself an engine line decides everything; the event's own kind, detail
        // and metadata are then not used.
        if (auto fromTitle = readableEventFromJson(event.title, event.createdAt)) {
            return *fromTitle;
        }
        const auto detailEvent = readableEventFromJson(event.detail.value_or(QString()), event.createdAt);
        const bool technical = isTechnicalEventTitle(event.title);
        // A technical title names no action, so the event read from the detail replaces it whole.
        // With a title like "Сборка" the code goes on instead, keeps that title and folds the
        // detail's event into one line.
        if (detailEvent && technical) {
            return *detailEvent;
        }
        ReadableProcessEvent result;
        result.kind = event.kind;
        result.title = cleanEventDisplayText(event.title, fallbackEventTitle(event.kind));
        result.detail = detailEvent ? joinEventDetail(detailEvent->title, detailEvent->detail)
                                    : cleanEventDisplayDetail(event.detail);
        // Reached only when the detail held no engine event, as that case has returned above. The
        // detail is therefore treated as command output, and its wording decides between an error
        // and plain output.
        if (technical && result.detail) {
            if (looksLikeTerminalError(*result.detail)) {
                result.kind = u"error"_s;
                result.title = u"Команда сообщила об ошибке"_s;
            } else {
                // Only "terminal" is renamed; another kind, such as "checking", is kept.
                if (result.kind == u"terminal") {
                    result.kind = u"running"_s;
                }
                result.title = u"Вывод команды"_s;
            }
        }
        result.createdAt = event.createdAt;
        // Anything but an object is replaced by an empty one, so readers of the result can look up
        // members without testing the type first.
        result.metadata = event.metadata.is_object() ? event.metadata : Json::object();
        return result;
    } catch (const std::exception &) {
        // Nothing above is expected to throw (allocation aside); an event still reads as something.
        return makeEvent(event.kind, fallbackEventTitle(event.kind), std::nullopt, event.createdAt);
    }
}

bool isUsefulReadableEvent(const ReadableProcessEvent &event)
{
    // Compared trimmed and in lower case. The phrases below are what humanEventType makes of types
    // such as "item.started" and "response.output_item.added".
    const QString title = event.title.trimmed().toLower();
    const QString detail = event.detail.value_or(QString()).trimmed().toLower();
    if (title.isEmpty() || detail == u"item started" || detail == u"item completed") {
        return false;
    }
    // These details are dropped only under the general title of fallbackEventTitle; with a more
    // telling title the event stays.
    if (title == u"orvane работает"
        && (detail == u"response output item added" || detail == u"response output item done")) {
        return false;
    }
    return true;
}

std::optional<ReadableProcessEvent> readableEventFromJson(const QString &text, const Timestamp &time)
{
    // A view: long terminal output is not copied just to be looked at.
    const QStringView view = QStringView(text).trimmed();
    // Ordinary text is refused here, before it is copied or parsed. A text without the leading
    // brace but with a quoted "type", such as a line whose start was cut off, goes on and can
    // still be read by patterns.
    if (view.isEmpty() || !(view.startsWith(u'{') || view.contains(u"\"type\""))) {
        return std::nullopt;
    }
    try {
        const QString trimmed = view.toString();
        linejson::Document &document = lineDocument();
        const Value *root = parseJson(trimmed, document);
        if (!root) {
            return readableEventFromClippedJson(trimmed, time);
        }
        // Valid JSON that is not an object, such as an array, carries no event. It does not go to
        // the patterns, which are meant for text that failed to parse.
        if (!root->isObject()) {
            return std::nullopt;
        }
        return readableEventFromMap(*root, time);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<ReadableProcessEvent> readableEventFromClippedJson(const QString &text, const Timestamp &time)
{
    static const QRegularExpression typePattern(uR"re("type"\s*:\s*"([^"]+)")re"_s);
    static const QRegularExpression namePattern(uR"re("(?:name|tool_name)"\s*:\s*"([^"]+)")re"_s);
    // The optional backslashes also match a command inside arguments stored as a JSON string:
    // \"command\":\"git status\" gives "git status". No closing quote is required, unlike in the
    // two patterns above, so a command cut off in the middle is still found, up to the cut.
    static const QRegularExpression commandPattern(uR"re(\\?"command\\?"\s*:\s*\\?"([^"\\]+))re"_s);
    // A failed match captures an empty text, which the code below treats as not found.
    const auto firstGroup = [&text](const QRegularExpression &pattern) { return pattern.match(text).captured(1); };
    // The closing quote is part of the search, so "function_call_output" does not pass for a call.
    if (text.contains(u"\"function_call\"") || text.contains(u"\"tool_call\"")) {
        const QString name = firstGroup(namePattern);
        const QString command = firstGroup(commandPattern);
        const QString lowerName = name.toLower();
        const QString kind = containsAny(lowerName, {u"patch", u"edit"}) ? u"writing"_s : u"running"_s;
        QString title;
        if (!command.isEmpty()) {
            title = u"Orvane выполняет команду"_s;
        } else if (!name.isEmpty()) {
            title = engineToolLabel(name);
        } else {
            title = u"Orvane выполняет технический шаг"_s;
        }
        // The command is the better detail; the name stands in when no command was found, even
        // though the title may already carry its label.
        const QString detail = !command.isEmpty() ? command : name;
        return makeEvent(kind, title, detail.isEmpty() ? std::nullopt : cleanEventDisplayDetail(detail), time);
    }
    // The match runs from the left, so with nested members the first "type" in the text decides,
    // usually that of the line rather than of its item.
    const QString type = firstGroup(typePattern);
    if (!type.isEmpty() && !isNoisyEngineType(type)) {
        return makeEvent(kindFromEventType(type), titleFromEventType(type), humanEventType(type), time);
    }
    return std::nullopt;
}

QString cleanEventDisplayText(const QString &text, const QString &fallback, qsizetype maxLength)
{
    const QString clipped = displayClip(text, maxLength);
    // Tested after cleaning, so colour codes or spaces before a brace do not hide it. Only the
    // first character counts, and `fallback` is returned as given, neither cleaned nor clipped.
    if (clipped.isEmpty() || clipped.startsWith(u'{') || clipped.startsWith(u'[')) {
        return fallback; // raw JSON is never shown
    }
    return clipped;
}

QString cleanEventDisplayJson(const Json &value, const QString &fallback, qsizetype maxLength)
{
    QString clipped;
    if (value.is_string()) {
        // Borrowed by reference and converted piece by piece, so a string of megabytes is neither
        // copied nor decoded whole. Other values are first written out in full, and null leaves
        // `clipped` empty, which leads to the fallback.
        const std::string &text = value.get_ref<const std::string &>();
        clipped = displayClipUtf8(std::string_view(text), maxLength);
    } else if (!value.is_null()) {
        clipped = displayClip(json::textForm(value), maxLength);
    }
    if (clipped.isEmpty() || clipped.startsWith(u'{') || clipped.startsWith(u'[')) {
        return fallback;
    }
    return clipped;
}

std::optional<QString> cleanEventDisplayDetail(const std::optional<QString> &text)
{
    return nonEmpty(cleanEventDisplayText(text.value_or(QString())));
}

std::optional<QString> joinEventDetail(const QString &first, const std::optional<QString> &second)
{
    QStringList parts;
    // Each part is cleaned and clipped on its own, so the limit holds per part and the joined text
    // can be about twice as long.
    for (const auto &part : {std::optional<QString>(first), second}) {
        if (auto cleaned = cleanEventDisplayDetail(part)) {
            parts << *cleaned;
        }
    }
    return nonEmpty(parts.join(u" · "_s));
}

QString fallbackEventTitle(const QString &kind)
{
    static const QHash<QString, QString> titles{
        {u"done"_s, u"Orvane завершил шаг"_s},           {u"error"_s, u"Orvane сообщил об ошибке"_s},
        {u"writing"_s, u"Orvane меняет файлы"_s},        {u"reading"_s, u"Orvane изучает проект"_s},
        {u"thinking"_s, u"Orvane анализирует задачу"_s}, {u"checking"_s, u"Orvane проверяет результат"_s},
    };
    // Kinds outside the table, "running" among them, get this general title. isUsefulReadableEvent
    // compares against it in lower case, so the two texts must change together.
    return titles.value(kind, u"Orvane работает"_s);
}

bool isTechnicalEventTitle(const QString &title)
{
    if (title.trimmed().startsWith(u'{')) {
        return true;
    }
    const QString lower = title.toLower();
    // The first two are word stems and cover different endings, "служебное" as well as
    // "служебный". The search is case-sensitive, hence the lower-casing above.
    return containsAny(lower, {u"служеб", u"техническ", u"raw json"});
}

QString humanEventType(const QString &type)
{
    QString human = type;
    human.replace(u'.', u' ').replace(u'_', u' ');
    return human.trimmed();
}

QString kindFromEventType(const QString &type)
{
    return kindFromEngineEventType(type);
}

QString titleFromEventType(const QString &type)
{
    static const QHash<QString, QString> titles{
        {u"error"_s, u"AI остановился с ошибкой"_s},  {u"done"_s, u"AI завершил шаг"_s},
        {u"writing"_s, u"AI вносит изменения"_s},     {u"reading"_s, u"AI изучает проект"_s},
        {u"checking"_s, u"AI проверяет результат"_s}, {u"thinking"_s, u"AI продумывает следующий шаг"_s},
    };
    // Looked up by kind, so different types of one kind share a title; a kind missing from the
    // table reads "AI работает".
    return titles.value(kindFromEngineEventType(type), u"AI работает"_s);
}

QString cleanAssistantText(const QString &text)
{
    QString out = text;
    // Both spellings of the marker go before the JSON lines are read, so it also disappears from
    // inside a JSON string. The trimming afterwards removes the blank space it leaves at the ends.
    out.remove(u"ГОТОВО_К_ПЛАНИРОВАНИЮ"_s);
    out.remove(u"ГОТОВО К ПЛАНИРОВАНИЮ"_s);
    return extractVisibleAgentText(out.trimmed()).trimmed();
}

// Plain lines count only until the first engine line is recognised: an introduction before it is
// kept, while plain lines after it are dropped.
QString extractVisibleAgentText(const QString &text)
{
    if (text.isEmpty()) {
        return {};
    }
    bool sawJson = false;
    QStringList kept;
    const QStringList lines = text.split(u'\n');
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed(); // also drops the "\r" of "\r\n"
        if (line.isEmpty()) {
            continue;
        }
        if (const auto visible = visibleTextFromAgentJson(line)) {
            // Set even when the line shows nothing, so a reply made only of service lines comes
            // out empty instead of as raw JSON.
            sawJson = true;
            const QString piece = visible->trimmed();
            // Drops a piece equal to the one just kept, as when a final result line repeats the
            // assistant's last message. Equal pieces with another between them both stay.
            if (!piece.isEmpty() && (kept.isEmpty() || kept.last() != piece)) {
                kept << piece;
            }
        } else if (!sawJson) {
            kept << line;
        }
    }
    // Without an engine line the text is returned untouched, with its blank lines and indentation,
    // which `kept` has lost.
    return sawJson ? kept.join(u"\n\n"_s) : text;
}

std::optional<QString> visibleTextFromAgentJson(const QString &line)
{
    if (!line.startsWith(u'{')) {
        return std::nullopt;
    }
    try {
        const Value *root = parseJson(line, lineDocument());
        if (!root || !root->isObject()) {
            return std::nullopt;
        }
        const QString type = textOf(get(*root, "type"));
        // An agent message in an item is shown whatever the type of the line; another item, or a
        // blank text, leaves the decision to that type.
        if (const Value *item = get(*root, "item"); item && item->isObject()) {
            const Value *itemText = get(*item, "text");
            if (stringOrEmpty(get(*item, "type")) == u"agent_message" && itemText && itemText->isString()
                && !stringOrEmpty(itemText).trimmed().isEmpty()) {
                return stringOrEmpty(itemText).trimmed();
            }
        }
        if (type == u"assistant") {
            const Value *message = get(*root, "message");
            const Value *content = message && message->isObject() ? get(*message, "content") : nullptr;
            if (!content || !content->isArray()) {
                // Empty rather than none: the line is recognised, and none would make
                // extractVisibleAgentText take it for plain text.
                return QString();
            }
            QStringList parts;
            for (const Value &element : *content) {
                if (!element.isObject()) {
                    continue;
                }
                const Value *partType = get(element, "type");
                const Value *partText = get(element, "text");
                // A part without a `type` counts as text; one with another type, such as a tool
                // call, is skipped.
                if ((!partType || stringOrEmpty(partType) == u"text") && partText && partText->isString()) {
                    const QString piece = stringOrEmpty(partText).trimmed();
                    if (!piece.isEmpty()) {
                        parts << piece;
                    }
                }
            }
            return parts.join(u'\n');
        }
        if (type == u"result") {
            // `result` goes first, and `error` is used only when `result` is blank or no string.
            for (const char *key : {"result", "error"}) {
                const QString value = stringOrEmpty(get(*root, key)).trimmed();
                if (!value.isEmpty()) {
                    return value;
                }
            }
            return QString();
        }
        static const QStringList silent{
            u"thread.started"_s,     u"turn.started"_s,  u"turn.completed"_s, u"system"_s,
            u"message_start"_s,      u"message_delta"_s, u"message_stop"_s,   u"content_block_delta"_s,
            u"content_block_stop"_s, u"ping"_s,
        };
        // These types are known but have nothing to show. An unlisted type gives none below, so
        // extractVisibleAgentText handles its line like plain text.
        if (silent.contains(type)) {
            return QString();
        }
        return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace orvane
