#include "core/line_json.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

namespace orvane::linejson {

namespace {

constexpr std::uint32_t kNone = 0; // links hold index + 1

// The parser starts this large and grows to the longest line; after a line
// longer than kKeptCapacity it starts again with the next shorter line, so
// that one huge line does not pin its memory (about 15 bytes per byte of
// line) for every line after it.
constexpr std::size_t kStartCapacity = 4 * 1024;
constexpr std::size_t kKeptCapacity = 256 * 1024;
// The same for the array of values.
constexpr std::size_t kKeptValues = 16 * 1024;

} // namespace

struct Document::Parser {
    simdjson::dom::parser dom;
};

class Builder
{
public:
    explicit Builder(std::vector<Value> &values)
        : m_values(values)
    {
    }

    // Appends the element (inside `depth` arrays and objects) and everything
    // in it; gives its index. An array or object past kMaxDepth sets tooDeep.
    std::uint32_t add(simdjson::dom::element element, int depth = 0)
    {
        using simdjson::dom::element_type;
        const auto index = std::uint32_t(m_values.size());
        m_values.emplace_back();
        switch (element.type()) {
        case element_type::ARRAY: {
            if (depth >= kMaxDepth) {
                tooDeep = true;
                break;
            }
            m_values[index].m_kind = Kind::Array;
            Links links(m_values, index);
            const simdjson::dom::array array = element.get_array().value_unsafe();
            for (const simdjson::dom::element child : array) {
                links.append(add(child, depth + 1), {});
            }
            break;
        }
        case element_type::OBJECT: {
            if (depth >= kMaxDepth) {
                tooDeep = true;
                break;
            }
            m_values[index].m_kind = Kind::Object;
            Links links(m_values, index);
            const simdjson::dom::object object = element.get_object().value_unsafe();
            for (const simdjson::dom::key_value_pair member : object) {
                links.append(add(member.value, depth + 1), member.key);
            }
            break;
        }
        case element_type::STRING:
            m_values[index].m_kind = Kind::String;
            m_values[index].m_text = element.get_string().value_unsafe();
            break;
        case element_type::INT64:
            setInteger(m_values[index], element.get_int64().value_unsafe());
            break;
        case element_type::UINT64:
            setNumber(m_values[index], Value::Number::Unsigned);
            m_values[index].m_unsigned = element.get_uint64().value_unsafe();
            break;
        case element_type::DOUBLE:
            setNumber(m_values[index], Value::Number::Float);
            m_values[index].m_float = element.get_double().value_unsafe();
            break;
        case element_type::BOOL:
            m_values[index].m_kind = element.get_bool().value_unsafe() ? Kind::True : Kind::False;
            break;
        case element_type::NULL_VALUE:
            break;
        }
        return index;
    }

    // The same from a `Json` value, for the lines only `Json` reads.
    std::uint32_t add(const Json &json, int depth = 0)
    {
        const auto index = std::uint32_t(m_values.size());
        m_values.emplace_back();
        switch (json.type()) {
        case Json::value_t::array: {
            if (depth >= kMaxDepth) {
                tooDeep = true;
                break;
            }
            m_values[index].m_kind = Kind::Array;
            Links links(m_values, index);
            for (const Json &child : json) {
                links.append(add(child, depth + 1), {});
            }
            break;
        }
        case Json::value_t::object: {
            if (depth >= kMaxDepth) {
                tooDeep = true;
                break;
            }
            m_values[index].m_kind = Kind::Object;
            Links links(m_values, index);
            for (const auto &member : json.items()) {
                links.append(add(member.value(), depth + 1), member.key());
            }
            break;
        }
        case Json::value_t::string:
            m_values[index].m_kind = Kind::String;
            m_values[index].m_text = json.get_ref<const std::string &>();
            break;
        case Json::value_t::number_integer:
            setInteger(m_values[index], json.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            setNumber(m_values[index], Value::Number::Unsigned);
            m_values[index].m_unsigned = json.get<std::uint64_t>();
            break;
        case Json::value_t::number_float:
            setNumber(m_values[index], Value::Number::Float);
            m_values[index].m_float = json.get<double>();
            break;
        case Json::value_t::boolean:
            m_values[index].m_kind = json.get<bool>() ? Kind::True : Kind::False;
            break;
        default:
            break;
        }
        return index;
    }

    bool tooDeep = false;

private:
    static void setNumber(Value &value, Value::Number number)
    {
        value.m_kind = Kind::Number;
        value.m_number = number;
    }

    // `Json` reads a literal without a sign as unsigned. simdjson gives "-0"
    // as 0, without its sign, so every integer zero is unsigned here.
    static void setInteger(Value &value, std::int64_t number)
    {
        if (number < 0) {
            setNumber(value, Value::Number::Signed);
            value.m_signed = number;
        } else {
            setNumber(value, Value::Number::Unsigned);
            value.m_unsigned = std::uint64_t(number);
        }
    }

    // Links the children of one array or object in order and counts them.
    class Links
    {
    public:
        Links(std::vector<Value> &values, std::uint32_t parent)
            : m_values(values)
            , m_parent(parent)
        {
        }
        void append(std::uint32_t child, std::string_view key)
        {
            m_values[child].m_key = key;
            if (m_last == kNone) {
                m_values[m_parent].m_firstIndex = child + 1;
            } else {
                m_values[m_last - 1].m_nextIndex = child + 1;
            }
            m_last = child + 1;
            ++m_values[m_parent].m_count;
        }

    private:
        std::vector<Value> &m_values;
        std::uint32_t m_parent;
        std::uint32_t m_last = kNone;
    };

    std::vector<Value> &m_values;
};

const Value *Value::find(std::string_view key) const
{
    if (m_kind != Kind::Object) {
        return nullptr;
    }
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
        return Json(std::string(m_text));
    case Kind::Number:
        switch (m_number) {
        case Number::Signed:
            return Json(m_signed);
        case Number::Unsigned:
            return Json(m_unsigned);
        case Number::Float:
            return Json(m_float);
        }
        return Json();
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

Document::Document() = default;
Document::~Document() = default;

bool Document::parse(std::string_view text)
{
    m_ok = false;
    if (m_values.capacity() > kKeptValues) {
        std::vector<Value>().swap(m_values);
    }
    m_values.clear();
    if (!m_fallback.is_null()) {
        m_fallback = Json();
    }
    if (text.empty()) {
        return false;
    }

    // As `Json::parse` reads it, a NUL byte ends the text (inside a value it
    // leaves the value unfinished, so the line is refused all the same) ...
    if (const void *nul = std::memchr(text.data(), 0, text.size())) {
        text = text.substr(0, std::size_t(static_cast<const char *>(nul) - text.data()));
    }
    // ... and a byte-order mark is allowed before the value, nowhere else.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    if (text.empty()) {
        return false;
    }

    if (m_parser && m_parser->dom.capacity() > kKeptCapacity && text.size() <= kKeptCapacity) {
        m_parser.reset();
    }
    if (!m_parser) {
        // The depth limit is set with the first allocation; the parser keeps
        // it when it grows for a longer line. Its depth counts only arrays and
        // objects that hold something, which kMaxDepth + 1 limits to
        // kMaxDepth, with an empty one allowed below (refused by the Builder).
        m_parser = std::make_unique<Parser>();
        if (m_parser->dom.allocate(std::max(text.size(), kStartCapacity), kMaxDepth + 1) != simdjson::SUCCESS) {
            m_parser.reset();
            return false;
        }
    }

    // The parser copies the line into its own padded buffer (simdjson reads
    // past the end), which it keeps for the next line.
    simdjson::dom::element root;
    Builder builder(m_values);
    const simdjson::error_code error = m_parser->dom.parse(text.data(), text.size(), true).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        // simdjson refuses an integer outside the 64-bit range, which `Json`
        // reads as a double: such a line (or one with a malformed number,
        // which `Json` refuses as well) is left to `Json`.
        m_fallback = Json::parse(text.begin(), text.end(), nullptr, false);
        if (m_fallback.is_discarded()) {
            m_fallback = Json();
            return false;
        }
        builder.add(m_fallback);
    } else if (error != simdjson::SUCCESS) {
        return false;
    } else {
        builder.add(root);
    }
    if (builder.tooDeep) {
        m_values.clear();
        return false;
    }
    for (Value &value : m_values) {
        value.m_first = value.m_firstIndex == kNone ? nullptr : &m_values[value.m_firstIndex - 1];
        value.m_next = value.m_nextIndex == kNone ? nullptr : &m_values[value.m_nextIndex - 1];
    }
    m_ok = true;
    return true;
}

} // namespace orvane::linejson
