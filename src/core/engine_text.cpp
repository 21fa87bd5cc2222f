/*
 * Cleans and classifies the text an agent engine prints, and pulls readable text out of its JSON
 * objects. For terminal output, scanTerminalEscape() frames one sequence, and
 * stripTerminalControl() runs removeEscapes() over the text several times, each pass choosing by
 * the framed result what to drop. The JSON helpers rest on get() and firstPresent(), which answer
 * a null pointer for anything missing; the text helpers accept that pointer and turn it into an
 * empty string, so calls can be nested without checks between them.
 */
#include "core/engine_text.h"

#include "core/json.h"

#include <QRegularExpression>
#include <QStringList>

namespace orvane {

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t kEscape = 0x1b;
constexpr char16_t kBell = 0x07;
constexpr char16_t kCsi = 0x9b;

// `text` without the sequences `drop` takes: at each ESC it gets the sequence
// there and its start, and answers where the dropped part ends, or -1.
template<typename Drop>
QString removeEscapes(const QString &text, Drop drop)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // Only ESC is searched for, so a sequence opened by the one-character CSI is copied
        // through unchanged.
        const qsizetype next = text.indexOf(QChar(kEscape), i);
        if (next < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, next - i);
        // The position that `drop` answers must lie after `next`, or the loop would not advance.
        // scanTerminalEscape() ensures this, since its end is at least one past the start.
        const qsizetype end = drop(scanTerminalEscape(text, next), next);
        if (end < 0) {
            // A kept ESC is copied alone and the scan resumes at the very next character, so a
            // sequence nested inside a broken one is still found.
            out += QChar(kEscape);
            i = next + 1;
        } else {
            i = end;
        }
    }
    return out;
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

// Trimming comes before the emptiness test, so blank parts leave no doubled separators: {" a ", "
// ", "b"} joined with a line feed gives "a", one line feed and "b".
QString joinNonEmpty(const QStringList &parts, QChar separator)
{
    QStringList kept;
    for (const QString &part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) {
            kept << trimmed;
        }
    }
    return kept.join(separator);
}

} // namespace

// `at` must be a valid index, as the character there is read unchecked. For ESC [ 3 1 m at index
// 0, the parameters take indexes 2 and 3, the final byte is at 4, and the result is complete with
// end 5.
TerminalEscape scanTerminalEscape(QStringView text, qsizetype at)
{
    const qsizetype n = text.size();
    TerminalEscape seq;
    qsizetype i = at + 1;
    if (text.at(at) == kCsi) {
        seq.kind = TerminalEscape::Kind::ControlSequence;
        seq.introducer = u'[';
    } else {
        if (i >= n) {
            seq.end = n;
            return seq;
        }
        seq.introducer = text.at(i).unicode();
        switch (seq.introducer) {
        case u'[':
            seq.kind = TerminalEscape::Kind::ControlSequence;
            ++i;
            break;
        case u']':
        case u'P':
        case u'_':
        case u'^':
            seq.kind = TerminalEscape::Kind::String;
            for (++i; i < n; ++i) {
                const char16_t c = text.at(i).unicode();
                if (c == kBell || (c == kEscape && i + 1 < n && text.at(i + 1) == u'\\')) {
                    seq.complete = true;
                    seq.end = i + (c == kBell ? 1 : 2);
                    return seq;
                }
                // Any other ESC breaks the string off, and `end` stays on that ESC so that it can
                // be scanned as the start of a new sequence.
                if (c == kEscape) {
                    break;
                }
            }
            seq.end = i;
            return seq;
        default:
            // `i` still stands on the introducer, which is itself tested as an intermediate or
            // final byte. In ESC ( B the "(" is intermediate and B final, so end is 3; in ESC 7
            // the 7 is already final, so end is 2.
            while (i < n && isTerminalIntermediate(text.at(i).unicode())) {
                ++i;
            }
            seq.complete = i < n && text.at(i).unicode() >= 0x30 && text.at(i).unicode() <= 0x7e;
            seq.end = seq.complete ? i + 1 : i;
            return seq;
        }
    }
    // The order is fixed: once an intermediate byte has been seen, a parameter byte no longer
    // fits. ESC [ 1, a blank, 2 m therefore stops incomplete at the 2, with end 4.
    while (i < n && text.at(i).unicode() >= 0x30 && text.at(i).unicode() <= 0x3f) {
        ++i;
    }
    while (i < n && isTerminalIntermediate(text.at(i).unicode())) {
        ++i;
    }
    seq.complete = i < n && text.at(i).unicode() >= 0x40 && text.at(i).unicode() <= 0x7e;
    seq.end = seq.complete ? i + 1 : i;
    return seq;
}

QString stripTerminalControl(const QString &text)
{
    QString out = text;
    if (out.contains(QChar(kEscape))) {
        // Operating-system commands first, then control sequences, then the
        // C1 controls written as ESC and a byte 0x40-0x5F: a sequence that
        // another one interrupts (a title inside a colour) goes as well.
        using Kind = TerminalEscape::Kind;
        // Take a title inside a colour: ESC [ 3, then ESC ] 0;t BEL, then 1m. This pass keeps the
        // first ESC, whose sequence is broken, and drops the title; what remains is ESC [ 3 1 m,
        // which the next pass can remove whole.
        out = removeEscapes(out, [](const TerminalEscape &seq, qsizetype) {
            return seq.kind == Kind::String && seq.introducer == u']' && seq.complete ? seq.end : -1;
        });
        out = removeEscapes(out, [](const TerminalEscape &seq, qsizetype) {
            return seq.kind == Kind::ControlSequence && seq.complete ? seq.end : -1;
        });
        out = removeEscapes(out, [](const TerminalEscape &seq, qsizetype at) {
            // An unterminated title loses its ESC and "]" here but keeps its text. An ESC at the
            // end of the text has introducer 0 and fails the range test, so `at + 2` cannot pass
            // the end.
            const bool c1 = seq.kind != Kind::ControlSequence && seq.introducer >= 0x40 && seq.introducer <= 0x5f;
            return c1 ? at + 2 : -1;
        });
        out.remove(QChar(kEscape));
    }
    // Outside the ESC branch, because NUL characters are removed from texts without any escape
    // too.
    out.remove(QChar(0));
    return out;
}

// White space goes only together with a bar, so a text without one comes back unchanged,
// indentation included. " | 12 | text" first becomes "12 | text" and then "text", while "12 text"
// stays whole.
QString stripLeadingTableBar(const QString &text)
{
    QString out = text;
    // Captures `out` by reference, so it sees the shortened text after the first removal.
    const auto skipSpace = [&out](qsizetype pos) {
        while (pos < out.size() && out.at(pos).isSpace()) {
            ++pos;
        }
        return pos;
    };
    // "| text"
    qsizetype pos = skipSpace(0);
    if (pos < out.size() && out.at(pos) == u'|') {
        out.remove(0, skipSpace(pos + 1));
    }
    // "12 | text"
    pos = skipSpace(0);
    const qsizetype digitsStart = pos;
    while (pos < out.size() && out.at(pos) >= u'0' && out.at(pos) <= u'9') {
        ++pos;
    }
    // Digits are required for the second step: "| | text" loses its first bar only.
    if (pos > digitsStart) {
        pos = skipSpace(pos);
        if (pos < out.size() && out.at(pos) == u'|') {
            out.remove(0, skipSpace(pos + 1));
        }
    }
    return out;
}

bool looksLikeTerminalError(const QString &text)
{
    // The words are compared in lower case, so new entries in the list must be written in lower
    // case as well.
    const QString lower = text.toLower();
    return containsAny(lower,
                       {u"error", u"exception", u"failed", u"not recognized", u"syntax error", u"invalid character",
                        u"cannot find", u"не является", u"ошибка"});
}

bool isNoisyEngineType(const QString &type)
{
    static const QStringList noisy{
        u"system"_s,
        u"ping"_s,
        u"item.started"_s,
        u"item.completed"_s,
        u"response.output_item.added"_s,
        u"response.output_item.done"_s,
        u"message_start"_s,
        u"message_delta"_s,
        u"message_stop"_s,
        u"content_block_delta"_s,
        u"content_block_stop"_s,
    };
    // Listed types must match exactly, including case. The suffix rule needs the dot, which is why
    // "content_block_delta" has an entry of its own.
    return noisy.contains(type) || type.endsWith(u".delta");
}

QString kindFromEngineEventType(const QString &type)
{
    struct Row {
        QStringView word;
        QStringView kind;
    };
    // The first matching row wins, so outcomes stand before activities: "write_failed" gives
    // "error" rather than "writing", and "test.completed" gives "done" rather than "checking".
    static const Row rows[] = {
        {u"failed", u"error"},  {u"error", u"error"},    {u"completed", u"done"},  {u"done", u"done"},
        {u"write", u"writing"}, {u"edit", u"writing"},   {u"read", u"reading"},    {u"search", u"reading"},
        {u"test", u"checking"}, {u"check", u"checking"}, {u"reason", u"thinking"},
    };
    const QString lower = type.toLower();
    for (const Row &row : rows) {
        if (lower.contains(row.word)) {
            return row.kind.toString();
        }
    }
    return u"running"_s;
}

QString engineToolLabel(const QString &name)
{
    QString label = name;
    static const QRegularExpression separators(u"[_-]+"_s);
    label.replace(separators, u" "_s);
    // A name made only of separators, such as "__", becomes empty here and gets the generic title.
    label = label.simplified();
    return label.isEmpty() ? u"Orvane выполняет технический шаг"_s : u"Orvane использует "_s + label;
}

namespace enginejson {

const Value *get(const Value *object, std::string_view key)
{
    const Value *value = object ? object->find(key) : nullptr;
    return value && !value->isNull() ? value : nullptr;
}

// The order of the keys is their priority. The kind of value is not looked at, so a present value
// of an unsuitable kind still hides the later keys.
const Value *firstPresent(const Value *object, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys) {
        if (const Value *value = get(object, key)) {
            return value;
        }
    }
    return nullptr;
}

QString textOf(const Value *value)
{
    if (!value || value->isNull()) {
        return {};
    }
    if (value->isString()) {
        return fromUtf8(value->text());
    }
    return json::textForm(value->toJson());
}

QString stringOrEmpty(const Value *value)
{
    return value && value->isString() ? fromUtf8(value->text()) : QString();
}

QString outputText(const Value *value)
{
    if (!value) {
        return {};
    }
    if (value->isString()) {
        return stringOrEmpty(value).trimmed();
    }
    if (value->isArray()) {
        QStringList parts;
        for (const Value &element : *value) {
            // An object without "text" adds an empty part, which the join drops: [{"text": " a "},
            // "b", {"x": 1}] gives "a" and "b" on two lines.
            parts << (element.isObject() ? textOf(get(element, "text")) : textOf(&element));
        }
        return joinNonEmpty(parts, u'\n').trimmed();
    }
    return {};
}

QString toolOutputText(const Value &item)
{
    return outputText(firstPresent(item, {"output", "content", "text"}));
}

QString commandTextFromValue(const Value *value)
{
    if (!value) {
        return {};
    }
    if (value->isString()) {
        return stringOrEmpty(value).trimmed();
    }
    if (value->isArray()) {
        QStringList parts;
        for (const Value &element : *value) {
            parts << textOf(&element);
        }
        return joinNonEmpty(parts, u' ');
    }
    if (value->isObject()) {
        // The member found may again be a text, a list or an object, hence the recursion:
        // {"command": ["ls", " -l "]} gives "ls -l". With none of the keys present, the null
        // pointer ends it with an empty text.
        return commandTextFromValue(firstPresent(*value, {"command", "cmd", "script", "args"}));
    }
    return {};
}

QString textFromEventItem(const Value &item)
{
    // A "text" member that is a string settles the answer even when it is blank; the later members
    // are tried only when it is missing or of another kind.
    if (const Value *text = get(item, "text"); text && text->isString()) {
        return stringOrEmpty(text).trimmed();
    }
    // A summary reads like a tool's output; an empty list of parts falls through.
    if (const Value *summary = get(item, "summary"); summary && (summary->isString() || summary->isArray())) {
        QString text = outputText(summary);
        if (summary->isString() || !text.isEmpty()) {
            return text;
        }
    }
    if (const Value *content = get(item, "content")) {
        if (content->isString()) {
            return stringOrEmpty(content).trimmed();
        }
        if (content->isArray()) {
            QStringList parts;
            for (const Value &element : *content) {
                // Unlike in outputText(), bare strings in the list are skipped; only objects
                // contribute.
                if (element.isObject()) {
                    parts << textOf(firstPresent(element, {"text", "output_text"}));
                }
            }
            return joinNonEmpty(parts, u'\n');
        }
    }
    return {};
}

QString assistantTextFromJson(const Value &object)
{
    const Value *message = get(object, "message");
    if (!message || !message->isObject()) {
        return {};
    }
    const Value *content = get(*message, "content");
    if (!content || !content->isArray()) {
        return {};
    }
    QStringList parts;
    for (const Value &element : *content) {
        // Parts without a "text" member add nothing, and content given as a plain string instead
        // of a list yields an empty result.
        if (element.isObject()) {
            parts << textOf(get(element, "text"));
        }
    }
    return joinNonEmpty(parts, u'\n');
}

QString workingDirectoryOf(const Value *input)
{
    return stringOrEmpty(firstPresent(input, {"cwd", "workdir", "workingDirectory"})).trimmed();
}

// The answer points either to the value passed in or into `scratch`, so both must outlive its use.
const Value *decodeJsonLike(const Value *value, linejson::Document &scratch)
{
    if (value && value->isString()) {
        const std::string_view text = value->text();
        const auto first = text.find_first_not_of(" \t\n\r\f\v");
        // The npos test has to come before the indexing, and the look at the first character
        // spares ordinary texts a parse. A text like "[1" passes that look but fails to parse, so
        // the original value is returned.
        if (first != std::string_view::npos && (text[first] == '{' || text[first] == '[') && scratch.parse(text)) {
            return scratch.root();
        }
    }
    return value;
}

} // namespace enginejson

} // namespace orvane
