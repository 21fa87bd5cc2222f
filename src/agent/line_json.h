#pragma once

// A read-only JSON reader for engine output lines. The engine writes one JSON
// object per line, many of them carrying long texts; the output translation
// looks at a handful of members of each. This reader keeps texts without
// escapes as views into the line and lays out every value in one reusable
// array, which makes it several times faster than building a full `Json`.
//
// It accepts and rejects exactly what `Json::parse` does (UTF-8 checked in
// texts, a leading byte-order mark skipped, non-finite numbers refused), plus
// one limit of its own: nesting deeper than `kMaxDepth` is refused, so that
// reading stays within a bounded stack whatever the engine writes. Where an
// object repeats a key, the last value counts, as with `Json`.

#include "core/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::linejson {

inline constexpr int kMaxDepth = 256;

enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };

class Document;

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

    // A text's UTF-8 content; a number's JSON text; empty for other kinds.
    [[nodiscard]] std::string_view text() const { return m_text; }
    // Elements of an array or members of an object; 0 for other kinds.
    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_count == 0; }

    // The member's value, or null when absent or this is not an object.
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

    // The same value as a `Json`, as `Json::parse` would have built it.
    [[nodiscard]] Json toJson() const;

private:
    friend class Document;
    friend class Parser;

    std::string_view m_text;
    std::string_view m_key;
    const Value *m_first = nullptr;
    const Value *m_next = nullptr;
    // While parsing, children are linked by index (the array may grow).
    std::uint32_t m_firstIndex = 0;
    std::uint32_t m_nextIndex = 0;
    std::uint32_t m_count = 0;
    Kind m_kind = Kind::Null;
};

// One parsed line. Parsing again reuses the memory; values and texts stay
// valid until then (and need the line itself to stay alive).
class Document
{
public:
    Document() = default;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // False (and no root) when the text is not acceptable JSON.
    bool parse(std::string_view text);
    // The top value after a successful parse, else null.
    [[nodiscard]] const Value *root() const { return m_ok ? &m_values.front() : nullptr; }

private:
    friend class Parser;

    std::vector<Value> m_values;
    std::string m_decoded; // texts with escapes, decoded
    bool m_ok = false;
};

} // namespace orvane::linejson
