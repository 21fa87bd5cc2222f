#pragma once

// A read-only JSON reader for engine output lines. The engine writes one JSON
// object per line, many of them carrying long texts; the output translation
// looks at a handful of members of each. The parsing is simdjson's DOM parser
// (it validates the whole line, with the fastest kernel the processor has);
// this wrapper lays the parsed values out in one reusable array with the small
// view API the translation uses, and `toJson()` for the rare full value.
//
// What it accepts and builds is what `Json::parse` does: the same whitespace,
// escapes and surrogate pairs; UTF-8 checked over the whole line (overlong
// forms, surrogates and code points past U+10FFFF refused); a leading
// byte-order mark skipped, nowhere else; a NUL byte after the value ending the
// text (one inside the value leaves it unfinished); trailing content refused;
// "NaN", "Infinity" and numbers beyond the double range ("1e400") refused;
// floats rounded to the same double (underflow to 0 and -0 included); integers
// outside the 64-bit range read as doubles (simdjson refuses them, so such a
// line is read by `Json` itself, as is one with a malformed number, which it
// refuses); the last value of a repeated key winning (`toJson()` keeps the key
// at its first place). Lines of any length are read (engine lines reach 1 MiB).
//
// Deliberate differences from `Json::parse`, stated by `readerExpectation` in
// tests/support/line_json_check.h and held to by the unit and fuzz tests:
// - Nesting deeper than `kMaxDepth` arrays and objects is refused, so that
//   reading stays within a bounded stack. (simdjson's own limit counts only
//   the levels that hold something; it is set one higher, and the empty array
//   or object it then lets through one level too deep is refused here.)
// - "-0" is the unsigned integer 0 where `Json` makes it a signed 0 (simdjson
//   keeps no sign on an integer zero): the same value, equal under `==` and
//   printed alike; only the integer type differs.
//
// A number's value is in toJson() only: simdjson keeps values, not spellings.
// simdjson reads up to 64 bytes past the end of its input; the line is copied
// into a padded buffer that the parser keeps and reuses, so a line costs one
// copy and no allocation once the buffer has grown to the longest line.

#include "core/json.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::linejson {

inline constexpr int kMaxDepth = 256;

enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };

class Builder;

class Value
{
public:
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isNull() const { return m_kind == Kind::Null; }
    [[nodiscard]] bool isBool() const { return m_kind == Kind::False || m_kind == Kind::True; }
    [[nodiscard]] bool isNumber() const { return m_kind == Kind::Number; }
    [[nodiscard]] bool isString() const { return m_kind == Kind::String; }
    [[nodiscard]] bool isArray() const { return m_kind == Kind::Array; }
    [[nodiscard]] bool isObject() const { return m_kind == Kind::Object; }

    // A text's UTF-8 content; empty for other kinds (a number's value is in toJson()).
    [[nodiscard]] std::string_view text() const { return m_text; }
    // Elements of an array or members of an object; 0 for other kinds.
    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_count == 0; }

    // The member's value (the last one when the key repeats), or null when
    // absent or this is not an object.
    [[nodiscard]] const Value *find(std::string_view key) const;

    // Children of an array or object in order (members with their key()).
    class Iterator
    {
    public:
        explicit Iterator(const Value *value)
            : m_value(value)
        {
        }
        const Value &operator*() const { return *m_value; }
        const Value *operator->() const { return m_value; }
        Iterator &operator++()
        {
            m_value = m_value->m_next;
            return *this;
        }
        bool operator==(const Iterator &other) const { return m_value == other.m_value; }
        bool operator!=(const Iterator &other) const { return m_value != other.m_value; }

    private:
        const Value *m_value;
    };
    [[nodiscard]] Iterator begin() const { return Iterator(m_first); }
    [[nodiscard]] Iterator end() const { return Iterator(nullptr); }
    // The key of an object member; empty otherwise.
    [[nodiscard]] std::string_view key() const { return m_key; }

    // The same value as a `Json`, as `Json::parse` would have built it (but
    // for the differences above).
    [[nodiscard]] Json toJson() const;

private:
    friend class Document;
    friend class Builder;

    enum class Number : std::uint8_t { Signed, Unsigned, Float };

    std::string_view m_text;
    std::string_view m_key;
    const Value *m_first = nullptr;
    const Value *m_next = nullptr;
    // While building, children are linked by index (the array may grow).
    std::uint32_t m_firstIndex = 0;
    std::uint32_t m_nextIndex = 0;
    std::uint32_t m_count = 0;
    Kind m_kind = Kind::Null;
    Number m_number = Number::Signed;
    union {
        std::int64_t m_signed = 0;
        std::uint64_t m_unsigned;
        double m_float;
    };
};

// One parsed line. Parsing again reuses the memory; values and texts stay
// valid until then (they point into the document, not into the line).
class Document
{
public:
    Document();
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // False (and no root) when the text is not acceptable JSON.
    bool parse(std::string_view text);
    // The top value after a successful parse, else null.
    [[nodiscard]] const Value *root() const { return m_ok ? &m_values.front() : nullptr; }

private:
    friend class Builder;
    struct Parser; // simdjson's, kept out of this header

    std::unique_ptr<Parser> m_parser;
    Json m_fallback; // a line only `Json` reads (see parse())
    std::vector<Value> m_values;
    bool m_ok = false;
};

} // namespace orvane::linejson
