/*
 * Parses one JSON text into a flat array of nodes instead of a tree of separate allocations.
 * Document::parse clears the previous result, lets Parser append nodes joined by index, and turns
 * the indexes into pointers once the array has stopped growing; Value::find and Value::toJson
 * follow those pointers. Keys and texts are views into the caller's text or the document's decoded
 * buffer, so both must stay alive and unchanged while values are in use, and the next parse ends
 * the old ones. Malformed UTF-8, lone surrogates and trailing commas are refused.
 */
#include "agent/line_json.h"

namespace orvane::linejson {

namespace {

// Zero is free to mean "no link" because the node at index 0 would be stored as 1.
constexpr std::uint32_t kNone = 0; // links hold index + 1

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The lead byte carries the top bits and each following byte six more: U+00E9 becomes C3 A9, as
// 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29. Surrogates and values past U+10FFFF must not be passed
// in; parseString sees to that.
void appendUtf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

// A recursive-descent parser over one text, used once. The parse methods return false at the first
// error and leave position and nodes half done, so the caller has to throw the whole result away.
// Nodes are named by index because appending a child can move the array.
class Parser
{
public:
    Parser(Document &document, std::string_view text)
        : m_values(document.m_values)
        , m_decoded(document.m_decoded)
        , m_p(text.data())
        , m_end(text.data() + text.size())
    {
    }

    bool run()
    {
        // A byte-order mark is allowed before the value, nowhere else.
        if (m_end - m_p >= 3 && std::string_view(m_p, 3) == "\xEF\xBB\xBF") {
            m_p += 3;
        }
        // The root lands at index 0: the array is empty on entry, and a container's node is made
        // before those of its children.
        std::uint32_t root = 0;
        if (!parseValue(root, 0)) {
            return false;
        }
        // As with `Json`, a NUL byte after the value ends the text.
        skipSpace();
        return m_p == m_end || *m_p == '\0';
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
        }
    }

    // The index stays valid as the array grows; a reference to the new node would not.
    std::uint32_t newValue(Kind kind)
    {
        m_values.emplace_back();
        m_values.back().m_kind = kind;
        return std::uint32_t(m_values.size() - 1);
    }

    bool parseValue(std::uint32_t &index, int depth)
    {
        skipSpace();
        if (m_p == m_end) {
            return false;
        }
        switch (*m_p) {
        case '{':
            index = newValue(Kind::Object);
            // Only containers add to the depth: the outermost one has depth 1, and a bare number
            // or text stays at 0.
            return parseContainer(index, depth + 1, '}');
        case '[':
            index = newValue(Kind::Array);
            return parseContainer(index, depth + 1, ']');
        case '"': {
            std::string_view text;
            // The text is parsed before its node is made; parseString adds no nodes, so the order
            // of the array is unaffected.
            if (!parseString(text)) {
                return false;
            }
            index = newValue(Kind::String);
            m_values[index].m_text = text;
            return true;
        }
        case 't':
            index = newValue(Kind::True);
            return literal("true");
        case 'f':
            index = newValue(Kind::False);
            return literal("false");
        case 'n':
            index = newValue(Kind::Null);
            return literal("null");
        default:
            // Any other character ends up here, and parseNumber refuses what does not begin like a
            // number. Passing a reference into the array is fine because parseNumber adds no
            // nodes.
            index = newValue(Kind::Number);
            return parseNumber(m_values[index].m_text);
        }
    }

    bool literal(std::string_view word)
    {
        // What follows the word is left to the caller: in "truex" the word matches, and the x is
        // then refused as neither a comma, a closing bracket nor the end.
        if (std::size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) {
            return false;
        }
        m_p += word.size();
        return true;
    }

    bool parseContainer(std::uint32_t index, int depth, char close)
    {
        ++m_p;
        // Bounds the recursion here and, because toJson follows the same nesting, there as well.
        // Checked before the empty case, so an empty container that is too deep is refused too.
        if (depth > kMaxDepth) {
            return false;
        }
        const bool object = close == '}';
        skipSpace();
        // Only an empty container may close here. After a comma the loop demands another element,
        // which is why "[1,]" fails.
        if (m_p < m_end && *m_p == close) {
            ++m_p;
            return true;
        }
        std::uint32_t last = kNone;
        std::uint32_t count = 0;
        for (;;) {
            std::string_view key;
            if (object) {
                skipSpace();
                if (m_p == m_end || *m_p != '"' || !parseString(key)) {
                    return false;
                }
                skipSpace();
                if (m_p == m_end || *m_p != ':') {
                    return false;
                }
                ++m_p;
            }
            std::uint32_t child = 0;
            if (!parseValue(child, depth)) {
                return false;
            }
            // The key is read before its value but can be stored only now that the child has a
            // node. In an array it is an empty view.
            m_values[child].m_key = key;
            // Siblings need links because nested nodes can lie between them. In [[7],8] the outer
            // array is 0, the inner one 1, the 7 is 2 and the 8 is 3: node 0 gets first = 2, and
            // node 1 gets next = 4.
            if (last == kNone) {
                m_values[index].m_firstIndex = child + 1;
            } else {
                m_values[last - 1].m_nextIndex = child + 1;
            }
            last = child + 1;
            ++count;
            skipSpace();
            if (m_p == m_end) {
                return false;
            }
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == close) {
                ++m_p;
                m_values[index].m_count = count;
                return true;
            }
            return false;
        }
    }

    // One UTF-8 character of two to four bytes at m_p, with the ranges of
    // well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
    bool skipMultibyte()
    {
        // Checks the bounds before reading, so a character cut off at the end of the text is
        // refused rather than read past.
        const auto in = [this](std::ptrdiff_t i, unsigned lo, unsigned hi) {
            return m_end - m_p > i && static_cast<unsigned char>(m_p[i]) >= lo
                && static_cast<unsigned char>(m_p[i]) <= hi;
        };
        const unsigned c = static_cast<unsigned char>(*m_p);
        int length = 0;
        // The narrower second-byte ranges below do the strict part: ED A0 80 would be the
        // surrogate U+D800 and fails because A0 is above 9F. Bytes that match no branch, such as a
        // stray 80 or C0, leave the length at 0.
        if (c >= 0xC2 && c <= 0xDF) {
            length = in(1, 0x80, 0xBF) ? 2 : 0;
        } else if (c == 0xE0) {
            length = in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            length = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        } else if (c == 0xED) {
            length = in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
        } else if (c == 0xF0) {
            length = in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        } else if (c >= 0xF1 && c <= 0xF3) {
            length = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        } else if (c == 0xF4) {
            length = in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        }
        m_p += length;
        return length != 0;
    }

    // Gives 0 to 0xFFFF, or -1 when fewer than four characters are left or one is not a hex digit;
    // the position moves only on success. "00e9" runs through 0, 0, 14 and 233.
    int readHex4()
    {
        if (m_end - m_p < 4) {
            return -1;
        }
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_p[i]);
            if (digit < 0) {
                return -1;
            }
            value = value * 16 + digit;
        }
        m_p += 4;
        return value;
    }

    // A text without escapes stays a view into the line; one with escapes is
    // decoded into the document's buffer, which was reserved at the line's
    // length and never grows past it (decoding only shortens).
    bool parseString(std::string_view &out)
    {
        // Callers make sure that m_p is on the opening quote.
        ++m_p;
        const char *start = m_p;
        for (;;) {
            if (m_p == m_end) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out = std::string_view(start, std::size_t(m_p - start));
                ++m_p;
                return true;
            }
            if (c == '\\') {
                break;
            }
            if (c < 0x20) {
                return false;
            }
            if (c < 0x80) {
                ++m_p;
            } else if (!skipMultibyte()) {
                return false;
            }
        }

        // Decoded texts share one buffer, so the start is remembered. Everything before the first
        // backslash is copied over unchanged.
        const std::size_t outStart = m_decoded.size();
        m_decoded.append(start, std::size_t(m_p - start));
        for (;;) {
            if (m_p == m_end) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                out = std::string_view(m_decoded.data() + outStart, m_decoded.size() - outStart);
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c >= 0x80) {
                const char *from = m_p;
                if (!skipMultibyte()) {
                    return false;
                }
                m_decoded.append(from, std::size_t(m_p - from));
                continue;
            }
            if (c != '\\') {
                m_decoded += char(c);
                ++m_p;
                continue;
            }
            ++m_p;
            if (m_p == m_end) {
                return false;
            }
            const char escape = *m_p++;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                m_decoded += escape;
                break;
            case 'b':
                m_decoded += '\b';
                break;
            case 'f':
                m_decoded += '\f';
                break;
            case 'n':
                m_decoded += '\n';
                break;
            case 'r':
                m_decoded += '\r';
                break;
            case 't':
                m_decoded += '\t';
                break;
            case 'u': {
                const int unit = readHex4();
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
                    return false;
                }
                std::uint32_t cp = std::uint32_t(unit);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') {
                        return false;
                    }
                    m_p += 2;
                    const int low = readHex4();
                    // The lower bound also catches the -1 of a failed readHex4.
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    // Each half adds ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600. The largest pair gives 0x10FFFF, the highest value appendUtf8 may
                    // get.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + std::uint32_t(low - 0xDC00);
                }
                appendUtf8(m_decoded, cp);
                break;
            }
            default:
                return false;
            }
        }
    }

    // Checks the form and keeps the number as text; toJson converts it when asked.
    bool parseNumber(std::string_view &out)
    {
        const char *start = m_p;
        bool integral = true;
        if (*m_p == '-') {
            ++m_p;
        }
        if (m_p == m_end) {
            return false;
        }
        // A leading zero stands alone: in "01" the number ends after the 0, and the caller refuses
        // the 1.
        if (*m_p == '0') {
            ++m_p;
        } else if (*m_p >= '1' && *m_p <= '9') {
            while (m_p < m_end && isDigit(*m_p)) {
                ++m_p;
            }
        } else {
            return false;
        }
        // Demands at least one digit, so "1." and "1e+" are refused.
        const auto digits = [this] {
            if (m_p == m_end || !isDigit(*m_p)) {
                return false;
            }
            while (m_p < m_end && isDigit(*m_p)) {
                ++m_p;
            }
            return true;
        };
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            integral = false;
            if (!digits()) {
                return false;
            }
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            integral = false;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-')) {
                ++m_p;
            }
            if (!digits()) {
                return false;
            }
        }
        out = std::string_view(start, std::size_t(m_p - start));
        // Integers are always finite; other numbers are refused when they do
        // not fit a double, and `Json` itself decides that.
        if (!integral || out.size() > 300) {
            // An integer of up to 300 characters stays below 1e300, well within a double, and
            // skips this second parse. Something like 1e999 is refused here.
            return !Json::parse(out.begin(), out.end(), nullptr, false).is_discarded();
        }
        return true;
    }

    // Both containers belong to the Document, so the result outlives the parser.
    std::vector<Value> &m_values;
    std::string &m_decoded;
    // The next unread character; m_end is one past the last, so m_p may be read only while the two
    // differ.
    const char *m_p;
    const char *m_end;
};

const Value *Value::find(std::string_view key) const
{
    if (m_kind != Kind::Object) {
        return nullptr;
    }
    // Goes through all members instead of stopping at the first match, so the last of several
    // equal keys wins, as in toJson: {"a":1,"a":2} yields the 2. Each call costs a walk over the
    // whole object.
    const Value *found = nullptr;
    for (const Value *member = m_first; member; member = member->m_next) {
        if (member->m_key == key) {
            found = member;
        }
    }
    return found;
}

Json Value::toJson() const
{
    switch (m_kind) {
    case Kind::Null:
        return Json();
    case Kind::False:
        return Json(false);
    case Kind::True:
        return Json(true);
    case Kind::String:
        // Copies the text, so the result no longer depends on the line or the document.
        return Json(std::string(m_text));
    case Kind::Number:
        return Json::parse(m_text.begin(), m_text.end(), nullptr, false);
    case Kind::Array: {
        Json array = Json::array();
        for (const Value &element : *this) {
            array.push_back(element.toJson());
        }
        return array;
    }
    case Kind::Object: {
        // A repeated key keeps its first place and its last value.
        Json object = Json::object();
        for (const Value &member : *this) {
            object[std::string(member.key())] = member.toJson();
        }
        return object;
    }
    }
    return Json();
}

bool Document::parse(std::string_view text)
{
    // A huge line (many values, or long escaped texts) must not pin its memory
    // for every line after it.
    constexpr std::size_t kKeptValues = 16 * 1024;
    constexpr std::size_t kKeptBytes = 256 * 1024;
    // Cleared first, so it is true only after a complete success.
    m_ok = false;
    // clear() keeps the capacity, which saves allocations from line to line; only the swap gives
    // oversized memory back.
    if (m_values.capacity() > kKeptValues) {
        std::vector<Value>().swap(m_values);
    }
    m_values.clear();
    // If the new text is itself over the limit, the large buffer is kept, since the reserve below
    // may need it.
    if (m_decoded.capacity() > kKeptBytes && text.size() <= kKeptBytes) {
        std::string().swap(m_decoded);
    }
    m_decoded.clear();
    // Must come before parsing: it is what keeps the decoded views from dangling.
    m_decoded.reserve(text.size());
    if (!Parser(*this, text).run()) {
        // Drops the half-built nodes, whose indexes have not been turned into pointers.
        m_values.clear();
        return false;
    }
    // Possible only now, because each append during parsing could have moved the nodes. A stored 2
    // becomes the address of node 1. Adding to the array after this would break the links.
    for (Value &value : m_values) {
        value.m_first = value.m_firstIndex == kNone ? nullptr : &m_values[value.m_firstIndex - 1];
        value.m_next = value.m_nextIndex == kNone ? nullptr : &m_values[value.m_nextIndex - 1];
    }
    m_ok = true;
    return true;
}

} // namespace orvane::linejson
