#pragma once

// Rules for reading the agent engine's output that the live translation and
// the readable form of stored events share: terminal control sequences, the
// engine's event types and tool names, and the members of its JSON objects.
// Pure and total: no rule throws.

#include "core/line_json.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace orvane {

// One escape sequence of terminal output, framed as ECMA-48 frames it. The
// one grammar that both the event texts (stripTerminalControl) and command
// output (cleanTerminalOutput) read; they differ only in how much of a broken
// sequence they drop.
struct TerminalEscape {
    enum class Kind {
        // ESC ] (an operating-system command: a title, a hyperlink), ESC P,
        // ESC _ or ESC ^, then text up to BEL or ESC \.
        String,
        // ESC [ or CSI (0x9B), parameter bytes 0x30-0x3F, intermediate bytes
        // 0x20-0x2F, one final byte 0x40-0x7E.
        ControlSequence,
        // ESC, intermediate bytes 0x20-0x2F, one final byte 0x30-0x7E:
        // "ESC ( B", "ESC 7", "ESC M".
        Escape,
    };
    Kind kind = Kind::Escape;
    // The character after ESC ('[' for CSI); 0 for an ESC at the text's end.
    char16_t introducer = 0;
    // After the terminator or final byte; for a broken sequence, the first
    // character outside the grammar (the text's end when it runs out).
    qsizetype end = 0;
    bool complete = false;
};

[[nodiscard]] constexpr bool isTerminalIntermediate(char16_t c)
{
    return c >= 0x20 && c <= 0x2f;
}

// ESC, or CSI (0x9B) in its one-character form.
[[nodiscard]] constexpr bool isTerminalEscapeStart(char16_t c)
{
    return c == 0x1b || c == 0x9b;
}

// The sequence that starts at `at`, an ESC or a CSI.
[[nodiscard]] TerminalEscape scanTerminalEscape(QStringView text, qsizetype at);

// The text without terminal control: operating-system commands (each ending at
// its first BEL or ESC \, so a hyperlink keeps its visible text), control
// sequences, two-character escapes, any other ESC, and NUL characters. White
// space is left as it is; a broken sequence loses its ESC (and a C1 control's
// letter) only, and a CSI character stays.
[[nodiscard]] QString stripTerminalControl(const QString &text);

// The text without a leading table bar ("| text") and then without a leading
// line number with its bar ("12 | text"); only at the very start.
[[nodiscard]] QString stripLeadingTableBar(const QString &text);

// Error words of terminal output, English and Russian.
[[nodiscard]] bool looksLikeTerminalError(const QString &text);

// Engine event types that carry nothing to show ("ping", "item.started",
// every "*.delta" ...).
[[nodiscard]] bool isNoisyEngineType(const QString &type);

// The event kind a generic engine type suggests, by the words it contains
// ("failed" -> "error", "write" -> "writing" ...; "running" otherwise).
[[nodiscard]] QString kindFromEngineEventType(const QString &type);

// "Orvane использует <name with _ and - as blanks>", or the generic title of a
// nameless step.
[[nodiscard]] QString engineToolLabel(const QString &name);

// Members of the engine's JSON objects (tool calls, items, messages).
namespace enginejson {

using linejson::Value;

[[nodiscard]] inline QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A member that is present and not null; none when `object` is not an object.
[[nodiscard]] const Value *get(const Value *object, std::string_view key);
[[nodiscard]] inline const Value *get(const Value &object, std::string_view key)
{
    return get(&object, key);
}
// The first of the keys that is present and not null.
[[nodiscard]] const Value *firstPresent(const Value *object, std::initializer_list<std::string_view> keys);
[[nodiscard]] inline const Value *firstPresent(const Value &object, std::initializer_list<std::string_view> keys)
{
    return firstPresent(&object, keys);
}

// Texts as they are, other values printed compactly; missing and null empty.
[[nodiscard]] QString textOf(const Value *value);
// A text member's text; empty for any other kind.
[[nodiscard]] QString stringOrEmpty(const Value *value);

// A text trimmed, or a list whose parts (an object's "text", any other
// element's text form) are trimmed, blank ones dropped, joined with line
// breaks; anything else empty.
[[nodiscard]] QString outputText(const Value *value);
// A tool result's output: the first present of "output", "content", "text".
[[nodiscard]] QString toolOutputText(const Value &item);
// A command given as a text, a list of words or an object holding one
// ("command", "cmd", "script", "args"); empty when there is none.
[[nodiscard]] QString commandTextFromValue(const Value *value);
// The text of an item: "text", else "summary", else "content" (text, or the
// "text"/"output_text" of its parts).
[[nodiscard]] QString textFromEventItem(const Value &item);
// The texts of an "assistant" object's message content, joined with line breaks.
[[nodiscard]] QString assistantTextFromJson(const Value &object);
// The trimmed working folder an input names ("cwd", "workdir", "workingDirectory").
[[nodiscard]] QString workingDirectoryOf(const Value *input);

// A text that looks like JSON ("{" or "[" first) is read as JSON into
// `scratch` when it parses; anything else is returned as it is.
[[nodiscard]] const Value *decodeJsonLike(const Value *value, linejson::Document &scratch);

} // namespace enginejson

} // namespace orvane
