#pragma once

// Compares what the line reader built with what `Json::parse` built for the
// same text, shared by the unit test and the fuzz target. `==` alone would let
// an unsigned integer pass for a signed one and 1.0 for 1, so the types and
// the dumped text are compared too. `readerExpectation` states the reader's
// deliberate differences (listed in core/line_json.h) on top of `Json::parse`.

#include "core/json.h"
#include "core/line_json.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace orvane::testing {

// The number of nested arrays and objects around the deepest value.
inline int jsonDepth(const Json &value)
{
    if (!value.is_structured()) {
        return 0;
    }
    int deepest = 0;
    for (const auto &child : value) {
        deepest = std::max(deepest, jsonDepth(child));
    }
    return deepest + 1;
}

// "-0" is the only text `Json::parse` reads as a signed zero; the reader gives an unsigned one.
inline void unsignZeros(Json &value)
{
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() == 0) {
        value = Json(std::uint64_t(0));
    }
    if (value.is_structured()) {
        for (auto &child : value) {
            unsignZeros(child);
        }
    }
}

// What the reader must give for the text: `Json::parse`'s value (discarded
// when it refuses the text), refused as well when nested deeper than the
// reader's limit, and with "-0" as the unsigned 0.
inline Json readerExpectation(std::string_view text)
{
    Json want = Json::parse(text.begin(), text.end(), nullptr, false);
    if (want.is_discarded()) {
        return want;
    }
    if (jsonDepth(want) > linejson::kMaxDepth) {
        return Json(Json::value_t::discarded);
    }
    unsignZeros(want);
    return want;
}

inline std::string dumpAnyway(const Json &value)
{
    // A faulty reader may produce invalid UTF-8; report it rather than throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Empty when both are the same value of the same types and member order.
inline std::string jsonMismatch(const Json &got, const Json &want, const std::string &where = "$")
{
    if (got.type() != want.type()) {
        return where + ": type " + got.type_name() + " (" + std::to_string(int(got.type())) + "), want "
            + want.type_name() + " (" + std::to_string(int(want.type())) + ")";
    }
    if (got.is_array()) {
        if (got.size() != want.size()) {
            return where + ": " + std::to_string(got.size()) + " elements, want " + std::to_string(want.size());
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            auto m = jsonMismatch(got[i], want[i], where + "[" + std::to_string(i) + "]");
            if (!m.empty()) {
                return m;
            }
        }
        return {};
    }
    if (got.is_object()) {
        if (got.size() != want.size()) {
            return where + ": " + std::to_string(got.size()) + " members, want " + std::to_string(want.size());
        }
        auto g = got.begin();
        auto w = want.begin();
        for (; g != got.end(); ++g, ++w) {
            if (g.key() != w.key()) {
                return where + ": key " + dumpAnyway(Json(g.key())) + ", want " + dumpAnyway(Json(w.key()));
            }
            auto m = jsonMismatch(g.value(), w.value(), where + "." + w.key());
            if (!m.empty()) {
                return m;
            }
        }
        return {};
    }
    if (got != want || dumpAnyway(got) != dumpAnyway(want)) {
        return where + ": " + dumpAnyway(got) + ", want " + dumpAnyway(want);
    }
    return {};
}

// Empty when the view API agrees with the value: kinds, sizes, texts, element
// order, and `find` for every member. Member order is checked only when the
// object has no repeated key, where the reader's own order is not defined.
inline std::string viewMismatch(const linejson::Value &value, const Json &want, const std::string &where = "$")
{
    using linejson::Kind;
    Kind kind = Kind::Null;
    switch (want.type()) {
    case Json::value_t::boolean:
        kind = want.get<bool>() ? Kind::True : Kind::False;
        break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        kind = Kind::Number;
        break;
    case Json::value_t::string:
        kind = Kind::String;
        break;
    case Json::value_t::array:
        kind = Kind::Array;
        break;
    case Json::value_t::object:
        kind = Kind::Object;
        break;
    default:
        break;
    }
    if (value.kind() != kind) {
        return where + ": kind " + std::to_string(int(value.kind())) + ", want " + std::to_string(int(kind));
    }
    if (value.find("") != nullptr && !want.contains("")) {
        return where + ": find(\"\") gave a value";
    }
    switch (kind) {
    case Kind::String:
        if (value.text() != want.get_ref<const std::string &>()) {
            return where + ": text " + dumpAnyway(Json(std::string(value.text()))) + ", want " + dumpAnyway(want);
        }
        return {};
    case Kind::Number: {
        if (!value.text().empty() || value.size() != 0 || value.begin() != value.end()) {
            return where + ": a number with text or children";
        }
        auto m = jsonMismatch(value.toJson(), want);
        return m.empty() ? m : where + ": number " + m;
    }
    case Kind::Array: {
        if (value.size() != want.size() || value.empty() != want.empty()) {
            return where + ": size " + std::to_string(value.size()) + ", want " + std::to_string(want.size());
        }
        std::size_t i = 0;
        for (const auto &element : value) {
            if (i >= want.size()) {
                return where + ": more elements than size()";
            }
            auto m = viewMismatch(element, want[i], where + "[" + std::to_string(i) + "]");
            if (!m.empty()) {
                return m;
            }
            ++i;
        }
        return i == want.size() ? std::string() : where + ": fewer elements than size()";
    }
    case Kind::Object: {
        for (auto it = want.begin(); it != want.end(); ++it) {
            const linejson::Value *member = value.find(it.key());
            if (member == nullptr) {
                return where + ": find(" + dumpAnyway(Json(it.key())) + ") gave nothing";
            }
            auto m = viewMismatch(*member, it.value(), where + "." + it.key());
            if (!m.empty()) {
                return m;
            }
        }
        std::size_t walked = 0;
        for (const auto &member : value) {
            if (!want.contains(member.key())) {
                return where + ": member " + dumpAnyway(Json(std::string(member.key()))) + " is not in the value";
            }
            ++walked;
        }
        if (walked != value.size() || value.size() < want.size()) {
            return where + ": walked " + std::to_string(walked) + " members, size " + std::to_string(value.size())
                + ", want at least " + std::to_string(want.size());
        }
        if (value.size() == want.size()) {
            auto it = want.begin();
            for (const auto &member : value) {
                if (member.key() != it.key()) {
                    return where + ": member order " + dumpAnyway(Json(std::string(member.key()))) + ", want "
                        + dumpAnyway(Json(it.key()));
                }
                ++it;
            }
        }
        return {};
    }
    default:
        if (!value.text().empty() || value.size() != 0 || value.begin() != value.end()) {
            return where + ": a literal with text or children";
        }
        return {};
    }
}

} // namespace orvane::testing
