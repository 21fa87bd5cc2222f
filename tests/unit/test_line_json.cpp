// The line reader against `Json::parse` on the inputs where JSON readers
// usually differ, its deliberate differences, its view API and memory reuse.

#include "core/line_json.h"

#include "../support/line_json_check.h"

#include <QTest>

#include <string>
#include <string_view>

using namespace orvane;
using namespace std::string_view_literals;

namespace {

// Runs linejson::Document and Json::parse over the same bytes and demands the same verdict, value
// and number types. Most tests go through COMPARE_WITH_REFERENCE, which parses with both and then
// compares the reader's tree in two ways: converted by toJson() and walked through its view
// methods. Where the two parsers are meant to differ, the tables state both verdicts. Inputs
// travel as QByteArray with explicit lengths, because NUL bytes and invalid UTF-8 are part of the
// cases. The last tests keep one Document across several lines to show that nothing of an earlier
// line remains.
QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Borrows the bytes without copying, so the QByteArray must outlive the view. Callers pass named
// variables, not temporaries.
std::string_view view(const QByteArray &text)
{
    return {text.constData(), std::size_t(text.size())};
}

// The final false turns exceptions off: malformed input comes back as a discarded value, which
// callers test with is_discarded().
Json reference(std::string_view text)
{
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

// Fails the calling test unless the reader's verdict and value are those of
// `Json::parse` (depth within the reader's limit).
void compareWithReference(linejson::Document &document, std::string_view text)
{
    // The checks go from coarse to fine: verdict, printed text, equality, number types, then the
    // view API. The first to fail thus names the simplest difference.
    const Json want = reference(text);
    const bool ok = document.parse(text);
    QCOMPARE(ok, !want.is_discarded());
    if (!ok) {
        // A rejected line must leave no tree, or a caller could read values from a half-parsed or
        // earlier line.
        QVERIFY(document.root() == nullptr);
        return;
    }
    QVERIFY(document.root() != nullptr);
    const Json got = document.root()->toJson();
    // Comparing printed text before equality makes a failure show both documents; the equality
    // check below can only say that they differ.
    QCOMPARE(QString::fromStdString(testing::dumpAnyway(got)), QString::fromStdString(testing::dumpAnyway(want)));
    QVERIFY2(got == want, "toJson() differs from Json::parse");
    // Equality of Json values ignores how a number is stored, so 1 and 1.0 compare equal. This
    // separate check catches such differences; an empty string means none were found.
    const std::string types = testing::jsonMismatch(got, want);
    QVERIFY2(types.empty(), types.c_str());
    // toJson() could be right while iteration or find() is wrong, so the views are compared with
    // the reference on their own.
    const std::string viewed = testing::viewMismatch(*document.root(), want);
    QVERIFY2(viewed.empty(), viewed.c_str());
}

// The helper's QCOMPARE returns only from the helper; stop the test as well.
#define COMPARE_WITH_REFERENCE(document, text)                                                                         \
    do {                                                                                                               \
        compareWithReference(document, text);                                                                          \
        if (QTest::currentTestFailed()) {                                                                              \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

// Builds the given number of containers around a single 0: depth 2 gives [[0]] for arrays and
// {"k":{"k":0}} for objects. The 0 itself adds no level.
QByteArray nested(int depth, bool objects)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i) {
        text += objects ? "{\"k\":" : "[";
    }
    text += "0";
    for (int i = 0; i < depth; ++i) {
        text += objects ? "}" : "]";
    }
    return text;
}

} // namespace

class TestLineJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesJsonParse_data();
    void matchesJsonParse();
    void deliberateDifferences_data();
    void deliberateDifferences();
    void depthLimit_data();
    void depthLimit();
    void longLine_data();
    void longLine();
    void membersInOrder();
    void find_data();
    void find();
    void text_data();
    void text();
    void reparseReplacesRoot();
    void reuseForShorterLine();
};

// Rows are grouped by topic through the prefix of their names. Pairs on either side of a boundary
// matter most, because that is where parsers tend to disagree.
void TestLineJson::matchesJsonParse_data()
{
    QTest::addColumn<QByteArray>("input");
    // What `Json::parse` says, stated so that each row visibly tests what its name claims.
    QTest::addColumn<bool>("accepted");

    // The input is a string_view, so a plain literal ends at its first NUL. Rows with NUL bytes
    // need the sv suffix to keep their full length.
    const auto row = [](const char *name, std::string_view input, bool accepted) {
        QTest::newRow(name) << bytes(input) << accepted;
    };

    // Whitespace is exactly space, tab, line feed and carriage return.
    row("ws: all four around", " \t\r\n{}\n\r\t ", true);
    row("ws: inside containers", "{ \"a\" :\t[ 1 ,\n2 ]\r}", true);
    row("ws: form feed", "\f{}", false);
    row("ws: vertical tab", "{}\v", false);
    row("ws: no-break space", "\xC2\xA0{}", false);
    row("ws: only whitespace", " \t\r\n", false);

    // A byte-order mark is skipped only as the very first bytes.
    row("bom: before object", "\xEF\xBB\xBF{\"a\":1}", true);
    row("bom: before whitespace and scalar", "\xEF\xBB\xBF 1", true);
    row("bom: alone", "\xEF\xBB\xBF", false);
    row("bom: after whitespace", " \xEF\xBB\xBF{}", false);
    row("bom: twice", "\xEF\xBB\xBF\xEF\xBB\xBF{}", false);
    row("bom: after the value", "{}\xEF\xBB\xBF", false);
    row("bom: between members", "{\"a\":1,\xEF\xBB\xBF\"b\":2}", false);
    // A partial mark must not be skipped: the lone EF stays in front of the braces and makes the
    // line invalid.
    row("bom: only EF", "\xEF{}", false);
    row("bom: only EF BB", "\xEF\xBB{}", false);
    row("bom: EF BB BE", "\xEF\xBB\xBE{}", false);
    // Inside quotes the same three bytes are the ordinary character U+FEFF and belong to the
    // value.
    row("bom: inside a text", "\"\xEF\xBB\xBF\"", true);

    row("top: positive integer", "1", true);
    row("top: negative integer", "-12", true);
    row("top: float", "2.5", true);
    row("top: text", "\"line\"", true);
    row("top: true", "true", true);
    row("top: false", "false", true);
    row("top: null", "null", true);
    row("top: empty array", "[]", true);
    row("top: empty object", "{}", true);

    row("empty input", "", false);
    // With sv this is one byte long; without it the row would repeat the empty input above.
    row("nul byte only", "\0"sv, false);
    row("nul byte before value", "\0{}"sv, false);

    // After a complete value only whitespace may follow; a NUL byte ends the input.
    row("trailing: letter", "{}x", false);
    row("trailing: second object", "{}{}", false);
    row("trailing: second number", "1 2", false);
    row("trailing: extra bracket", "[]]", false);
    row("trailing: extra brace", "{}}", false);
    row("trailing: second text", "\"a\"\"b\"", false);
    row("trailing: comma", "{},", false);
    row("trailing: comment", "{}//", false);
    row("trailing: nul then junk", "{}\0junk"sv, true);
    row("trailing: whitespace nul junk", "[1] \0 ]]"sv, true);
    row("trailing: nul after a literal", "true\0"sv, true);
    // The bytes after the NUL contain quotes and colons. A reader that scans the whole buffer for
    // structure before it stops at the NUL could take them for a second value.
    row("trailing: nul then json-looking junk", "0\0\":\"\t\":\t"sv, true);
    // A NUL ends the input only once the value is complete; inside an open array or text the line
    // is malformed.
    row("trailing: nul inside array", "[1\0]"sv, false);
    row("trailing: nul inside text", "\"a\0b\""sv, false);

    row("structure: nested", "{\"a\":{\"b\":[{},[],[null,{\"c\":\"d\"}]]}}", true);
    row("structure: empty key", "{\"\":0}", true);
    row("structure: trailing comma in array", "[1,]", false);
    row("structure: leading comma in array", "[,1]", false);
    row("structure: missing comma", "[1 2]", false);
    row("structure: key without value", "{\"a\"}", false);
    row("structure: colon without value", "{\"a\":}", false);
    row("structure: trailing comma in object", "{\"a\":1,}", false);
    row("structure: number key", "{1:2}", false);
    row("structure: single quotes", "{'a':1}", false);
    row("structure: unclosed array", "[1", false);
    row("structure: unclosed object", "{\"a\":1", false);
    row("structure: unclosed text", "\"abc", false);
    row("structure: lone closer", "]", false);
    row("structure: mismatched closer", "[}", false);
    row("structure: comma in object instead of colon", "{\"a\",1}", false);

    // Raw string literals hand the backslashes to the parser untouched, so these escapes are
    // JSON's and not those of C++.
    row("escape: all simple ones", R"("\"\\\/\b\f\n\r\t")", true);
    row("escape: unicode both cases", R"("\u00e9\u00E9\u20AC")", true);
    row("escape: nul", R"("\u0000")", true);
    row("escape: nul in a key", R"({"a\u0000b":1})", true);
    row("escape: unknown letter", R"("\a")", false);
    row("escape: hex form", R"("\x41")", false);
    row("escape: single quote", R"("\'")", false);
    row("escape: capital U", R"("\U0041")", false);
    row("escape: short unicode", R"("\u12")", false);
    row("escape: non-hex digit", R"("\u12G4")", false);
    row("escape: backslash at end", "\"\\", false);
    // The second quote is escaped and belongs to the text, so the text is never closed.
    row("escape: escaped closing quote only", R"("\")", false);

    // The pair decodes as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one character of four UTF-8
    // bytes.
    row("surrogate: pair upper case", R"("\uD83D\uDE00")", true);
    row("surrogate: pair lower case", R"("\ud83d\ude00")", true);
    row("surrogate: highest pair", R"("\uDBFF\uDFFF")", true);
    row("surrogate: pair in a key", R"({"\uD83D\uDE00":1})", true);
    // The rows below break the pairing rule in each position: a high half needs a low half
    // directly after it, and a low half may not come first.
    row("surrogate: lone high at end", R"("\uD800")", false);
    row("surrogate: lone high then text", R"("\uD800x")", false);
    row("surrogate: lone low", R"("\uDC00")", false);
    row("surrogate: high then non-low", R"("\uD800\u0041")", false);
    row("surrogate: high then high", R"("\uD800\uD800")", false);
    row("surrogate: high then other escape", R"("\uD800\n")", false);
    row("surrogate: low then high", R"("\uDC00\uD800")", false);

    // The accepted rows use the ends of each length: U+0080 and U+07FF here, then U+0800, U+D7FF,
    // U+E000 and U+FFFF, then U+10000 and U+10FFFF.
    row("utf8: two bytes", "\"\xC2\x80\xDF\xBF\"", true);
    row("utf8: three bytes", "\"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\"", true);
    row("utf8: four bytes", "\"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"", true);
    row("utf8: cyrillic", "\"\xD0\x93\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBE\"", true);
    // Overlong forms spell a character in more bytes than it needs: C0 80 would be U+0000, E0 9F
    // BF would be U+07FF and F0 8F BF BF would be U+FFFF.
    row("utf8: overlong C0 80", "\"\xC0\x80\"", false);
    row("utf8: overlong C1 BF", "\"\xC1\xBF\"", false);
    row("utf8: overlong E0 80 80", "\"\xE0\x80\x80\"", false);
    row("utf8: overlong E0 9F BF", "\"\xE0\x9F\xBF\"", false);
    row("utf8: overlong F0 8F BF BF", "\"\xF0\x8F\xBF\xBF\"", false);
    // ED A0 80 and ED BF BF would be U+D800 and U+DFFF, the ends of the surrogate range, which
    // UTF-8 may not encode.
    row("utf8: surrogate ED A0 80", "\"\xED\xA0\x80\"", false);
    row("utf8: surrogate ED BF BF", "\"\xED\xBF\xBF\"", false);
    // This would decode to U+110000, one past the last Unicode character.
    row("utf8: above U+10FFFF F4 90", "\"\xF4\x90\x80\x80\"", false);
    row("utf8: lead F5", "\"\xF5\x80\x80\x80\"", false);
    row("utf8: byte FE", "\"\xFE\"", false);
    row("utf8: byte FF", "\"\xFF\"", false);
    row("utf8: truncated two-byte", "\"\xC3\"", false);
    row("utf8: truncated three-byte", "\"\xE2\x82\"", false);
    row("utf8: truncated four-byte", "\"\xF0\x9F\x98\"", false);
    row("utf8: truncated at end of input", "\"\xF0\x9F", false);
    // The literal is split because a hex escape in C++ takes in every hex digit that follows;
    // written together, the letter a would become part of the escape.
    row("utf8: lead then ascii",
        "\"\xC3"
        "a\"",
        false);
    row("utf8: two leads", "\"\xC2\xC2\x80\"", false);
    row("utf8: stray continuation 80", "\"\x80\"", false);
    row("utf8: stray continuation BF", "\"a\xBF\"", false);
    row("utf8: invalid in a key", "{\"\xC0\x80\":1}", false);
    // The same rules after an escape, where a reader typically switches to decoding.
    row("utf8: valid after an escape", "\"\\n\xF0\x9F\x98\x80\xD0\x96\"", true);
    row("utf8: overlong after an escape", "\"\\n\xC0\x80\"", false);
    row("utf8: surrogate after an escape", "\"\\u0041\xED\xA0\x80\"", false);
    row("utf8: truncated after an escape", "\"\\t\xE2\x82\"", false);
    row("utf8: stray continuation after an escape", "\"\\/\x80\"", false);
    row("utf8: outside a text", "\xC3\xA9", false);

    row("control: 01 in text", "\"\x01\"", false);
    row("control: 1F in text", "\"\x1F\"", false);
    row("control: raw line feed in text", "\"a\nb\"", false);
    row("control: raw tab in text", "\"a\tb\"", false);
    row("control: raw control in a key", "{\"a\rb\":1}", false);
    row("control: raw after an escape", "\"\\n\x01\"", false);
    // The JSON text holds an escaped backslash followed by a raw line feed. The backslash is
    // already used up, so the line feed is unescaped and illegal.
    row("control: raw line feed after an escape", "\"\\\\\n\"", false);
    // Only bytes below 0x20 must be escaped in JSON, so DEL is allowed raw.
    row("control: DEL in text", "\"\x7F\"", true);
    row("control: unterminated after an escape", "\"\\n", false);

    row("number: minus zero float", "-0.0", true);
    row("number: minus zero exponent", "-0e0", true);
    row("number: zero float", "0.0", true);
    row("number: one point zero", "1.0", true);
    row("number: 0.1", "0.1", true);
    row("number: exponent plus", "1e+5", true);
    row("number: exponent capital plus", "1E+5", true);
    row("number: exponent minus", "1.5e-3", true);
    row("number: exponent zero padded", "1e007", true);
    row("number: leading zero", "01", false);
    row("number: double zero", "00", false);
    row("number: negative leading zero", "-01", false);
    row("number: dot without fraction", "1.", false);
    row("number: dot before exponent", "1.e5", false);
    row("number: fraction without integer", ".5", false);
    row("number: exponent without digits", "1e", false);
    row("number: exponent sign without digits", "1e+", false);
    row("number: fraction after exponent", "1e5.0", false);
    row("number: minus alone", "-", false);
    row("number: minus then space", "- 1", false);
    row("number: minus then letter", "-a", false);
    row("number: plus sign", "+1", false);
    row("number: hexadecimal", "0x10", false);
    row("number: Infinity", "Infinity", false);
    row("number: minus Infinity", "-Infinity", false);
    row("number: NaN", "NaN", false);
    // The integer rows walk over the borders of the storage types: 9223372036854775807 fits a
    // signed integer, one more fits only an unsigned one, and the comparison checks the type as
    // well as the value.
    row("number: int64 max", "9223372036854775807", true);
    row("number: int64 max plus one", "9223372036854775808", true);
    row("number: uint64 max", "18446744073709551615", true);
    row("number: int64 min", "-9223372036854775808", true);
    // Integers outside 64 bits are doubles for `Json`; simdjson refuses them, so `Json` reads such a line.
    row("number: uint64 max plus one", "18446744073709551616", true);
    row("number: thirty digits", "123456789012345678901234567890", true);
    row("number: int64 min minus one", "-9223372036854775809", true);
    row("number: big integer as a member",
        R"({"type":"turn.completed","usage":{"input_tokens":18446744073709551616,"ratio":-0.5e-3}})", true);
    row("number: big integer in an array", "[1,-99999999999999999999,\"x\",{\"a\":null}]", true);
    // A line with an oversized integer takes the other route, through Json, and an error later in
    // that line must still reject all of it. The next row repeats this with bad UTF-8.
    row("number: big integer then a malformed number", "[18446744073709551616,01]", false);
    row("number: big integer then invalid utf-8", "[18446744073709551616,\"\xC0\x80\"]", false);
    // A fraction or an exponent makes the number a double whatever its digit count, so the limit
    // for integers must not apply to it.
    row("number: twenty digits with a fraction", "123456789012345678901234567890.5", true);
    row("number: twenty digits with an exponent", "123456789012345678901234567890e0", true);
    row("number: 1e308", "1e308", true);
    row("number: largest double", "1.7976931348623157e308", true);
    // The midpoint between the largest double and the next power of two is about
    // 1.79769313486231581e308. A last digit of 8 stays below it and rounds down; 9 passes it,
    // overflows and is refused.
    row("number: rounds down to the largest double", "1.7976931348623158e308", true);
    row("number: rounds up past the largest double", "1.7976931348623159e308", false);
    row("number: just over the largest double", "1.8e308", false);
    row("number: 1e400", "1e400", false);
    row("number: -1e400", "-1e400", false);
    row("number: 1e400 in an array", "[1,1e400]", false);
    row("number: 1e400 as a member", "{\"n\":1e400}", false);
    // A one followed by 309 zeros is 1e309, too large even as a double, so the route for big
    // integers must refuse it too.
    row("number: integer of 310 digits", "1" + std::string(309, '0'), false);
    // Underflow is not an error, unlike overflow: the value becomes zero and the line is accepted.
    row("number: 1e-400", "1e-400", true);
    row("number: -1e-400", "-1e-400", true);
    row("number: smallest subnormal", "4.9e-324", true);
    // Half of the smallest subnormal is about 2.47032822920623272e-324. This row lies just above
    // it and rounds up; the next lies just below and becomes zero.
    row("number: rounds up to the smallest subnormal", "2.4703282292062328e-324", true);
    row("number: rounds down to zero", "2.4703282292062327e-324", true);
    row("number: exponent of many digits", "1e-0000000000000000000000000000001", true);
    // The digits before the exponent are zero, so the huge exponent must not be reported as
    // overflow.
    row("number: zero with a huge exponent", "0e999999999999999999999", true);
    // More digits than a double can hold; the reader has to round to the same double as the
    // reference.
    row("number: long fraction", "0.10000000000000000555111512312578270211815834045410156250001", true);
    row("number: after a key", "{\"a\":-1,\"b\":1e2,\"c\":18446744073709551616}", true);
    // Library routines such as strtod accept nan and inf, so a reader that passes number text
    // straight to one would let these through.
    row("number: nan", "nan", false);
    row("number: minus NaN", "-NaN", false);
    row("number: inf", "inf", false);
    row("number: NaN in an array", "[1,NaN]", false);
    row("number: Infinity as a member", "{\"n\":Infinity}", false);

    row("literal: all three in an array", "[true,false,null]", true);
    row("literal: tru", "tru", false);
    row("literal: nul", "nul", false);
    row("literal: fals", "fals", false);
    row("literal: truex", "truex", false);
    row("literal: nullnull", "nullnull", false);
    row("literal: True", "True", false);
    row("literal: NULL", "NULL", false);
    row("literal: true false", "true false", false);
    row("literal: unfinished in array", "[nul]", false);

    // The result holds "a" once with the value 3. Here the duplicates are apart; later rows place
    // them side by side and in nested objects.
    row("duplicate: last value wins, first position kept", R"({"a":1,"b":2,"a":3})", true);
    row("duplicate: object replaced by array", R"({"a":{"x":1},"b":0,"a":[2]})", true);
    row("duplicate: three times", R"({"a":1,"a":2,"a":3})", true);
    row("duplicate: nested", R"({"o":{"k":1,"k":{"k":2,"k":3}},"o2":[{"z":0,"z":null}]})", true);
    row("duplicate: same key spelt with escape", R"({"ab":1,"a\u0062":2})", true);

    row("engine line: item completed",
        R"({"type":"item.completed","item":{"id":"item_1","type":"agent_message","text":"Готово"}})", true);
    row("engine line: escaped command output",
        R"({"type":"item.completed","item":{"type":"command_execution","command":"bash -lc 'ls'","aggregated_output":"a\tb\n\u001b[0m","exit_code":0}})",
        true);
}

void TestLineJson::matchesJsonParse()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, accepted);
    // Checks the table itself against Json::parse first, so a row with a wrong expectation fails
    // here and is not blamed on the reader.
    QCOMPARE(!reference(view(input)).is_discarded(), accepted);

    linejson::Document document;
    COMPARE_WITH_REFERENCE(document, view(input));
}

// Two verdict columns, because a row may be valid JSON that the reader still refuses. Where both
// accept, the difference lies in the stored number type.
void TestLineJson::deliberateDifferences_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("parseAccepts");
    QTest::addColumn<bool>("readerAccepts");

    // Minus zero: the same value, an unsigned integer instead of a signed one.
    QTest::newRow("minus zero") << QByteArray("-0") << true << true;
    // Only the integer spelling is special: -0.0 and -0e0 remain floating point, and the plain 0
    // beside them shows the ordinary case.
    QTest::newRow("minus zero among numbers") << QByteArray(R"({"a":[-0,0,-0.0,-0e0],"b":-0})") << true << true;
    // The second number is one past the unsigned 64-bit range, so this line goes through Json, and
    // the first number must come out the same way as on the normal route.
    QTest::newRow("minus zero in a line read by Json") << QByteArray("[-0,18446744073709551616]") << true << true;
    // Nesting past kMaxDepth.
    QTest::newRow("depth 257") << nested(257, false) << true << false;
}

void TestLineJson::deliberateDifferences()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, parseAccepts);
    QFETCH(bool, readerAccepts);
    const std::string_view text = view(input);
    QCOMPARE(!reference(text).is_discarded(), parseAccepts);

    // The expectation carries the reader's own number types and depth limit, and it must agree
    // with the table before the reader is tried.
    const Json want = testing::readerExpectation(text);
    QCOMPARE(!want.is_discarded(), readerAccepts);
    linejson::Document document;
    QCOMPARE(document.parse(text), readerAccepts);
    if (!readerAccepts) {
        QVERIFY(document.root() == nullptr);
        return;
    }
    const Json got = document.root()->toJson();
    // Value and printed text are compared with plain Json::parse: signed and unsigned zero are
    // equal and both print as 0. Types are then checked against the reader's expectation, where
    // they may differ.
    QVERIFY2(got == reference(text), "toJson() is not equal to Json::parse's value");
    QCOMPARE(QByteArray::fromStdString(got.dump()), QByteArray::fromStdString(reference(text).dump()));
    const std::string types = testing::jsonMismatch(got, want);
    QVERIFY2(types.empty(), types.c_str());
    const std::string viewed = testing::viewMismatch(*document.root(), want);
    QVERIFY2(viewed.empty(), viewed.c_str());
}

void TestLineJson::depthLimit_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("arrays 256") << nested(256, false) << true;
    QTest::newRow("arrays 257") << nested(257, false) << false;
    QTest::newRow("objects 256") << nested(256, true) << true;
    QTest::newRow("objects 257") << nested(257, true) << false;
    // Going back up and down again must not count the earlier levels.
    QTest::newRow("two branches of 256") << "[" + nested(255, true) + "," + nested(255, false) + "]" << true;
    QTest::newRow("mixed 257") << "{\"a\":" + nested(256, false) + "}" << false;
    // The innermost array holds nothing, so the limit must be applied when a container opens, not
    // when a value is met inside it.
    QTest::newRow("empty innermost 257") << QByteArray(257, '[') + QByteArray(257, ']') << false;
    QTest::newRow("empty innermost 256") << QByteArray(256, '[') + QByteArray(256, ']') << true;
    // simdjson's own limit counts only levels that hold something; the reader counts every level.
    QTest::newRow("empty object innermost 257") << nested(256, true).replace("0", "{}") << false;
    // The value 0 sits at the permitted depth; the empty array next to it opens level 257.
    QTest::newRow("empty array beside a value at 257") << nested(256, false).replace("0", "0,[]") << false;
    QTest::newRow("empty innermost 258") << QByteArray(258, '[') + QByteArray(258, ']') << false;
    QTest::newRow("unclosed 300") << QByteArray(300, '[') << false;
}

void TestLineJson::depthLimit()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, accepted);

    linejson::Document document;
    QCOMPARE(document.parse(view(input)), accepted);
    // Refused rows are not compared, because Json::parse accepts deeper nesting and the verdicts
    // would differ by design.
    if (accepted) {
        COMPARE_WITH_REFERENCE(document, view(input));
    }
}

// Inputs of about 1 MiB: one long text without escapes, one full of them, many small values, and
// one broken in the middle. Each loop may overshoot the target by part of one fragment.
void TestLineJson::longLine_data()
{
    QTest::addColumn<QByteArray>("input");

    const int mebibyte = 1 << 20;
    QByteArray plain = "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"";
    while (plain.size() < mebibyte) {
        plain += "Строка вывода без экранирования. ";
    }
    plain += "\"}}";
    QTest::newRow("1 MiB text without escapes") << plain;

    QByteArray escaped = "{\"type\":\"item.completed\",\"item\":{\"aggregated_output\":\"";
    while (escaped.size() < mebibyte) {
        // Doubled backslashes leave single ones in the JSON. Decoding shortens the text, and the
        // raw Ж between escapes has to be copied unchanged.
        escaped += "line\\twith \\\"quotes\\\" \\u00e9 \\uD83D\\uDE00 Ж\\n";
    }
    escaped += "\",\"exit_code\":1}}";
    QTest::newRow("1 MiB text with escapes") << escaped;

    QByteArray many = "[";
    while (many.size() < mebibyte) {
        many += "{\"n\":-12.5e-3,\"s\":\"x\",\"b\":[true,null]},";
    }
    // Each object above ends with a comma, so a final value is needed before the bracket to keep
    // the array valid.
    many += "0]";
    QTest::newRow("1 MiB of small values") << many;

    QByteArray bad = plain;
    // The middle of the buffer lies inside the long text, where a raw control byte is illegal.
    // Writing to the copy detaches it, so the earlier row keeps its data.
    bad[bad.size() / 2] = '\x01';
    QTest::newRow("1 MiB with a control byte in the middle") << bad;
}

// No verdict column: the expected result comes from the reference alone, including the refusal of
// the damaged line.
void TestLineJson::longLine()
{
    QFETCH(QByteArray, input);
    linejson::Document document;
    COMPARE_WITH_REFERENCE(document, view(input));
}

// Exercises the view API directly on one small line, with expectations written by hand instead of
// taken from the shared helper.
void TestLineJson::membersInOrder()
{
    const std::string_view line = R"({"z":1,"a":[3,"two",{"k":null}],"m":{},"b":true})";
    linejson::Document document;
    QVERIFY(document.parse(line));
    const linejson::Value *root = document.root();
    QVERIFY(root != nullptr);
    QVERIFY(root->isObject());
    // size() counts direct members only; the three array elements do not add to it.
    QCOMPARE(root->size(), std::size_t(4));

    QStringList keys;
    for (const auto &member : *root) {
        // key() gives a view, so the length is passed along and no terminating NUL is assumed.
        keys << QString::fromUtf8(member.key().data(), qsizetype(member.key().size()));
    }
    QCOMPARE(keys, QStringList({"z", "a", "m", "b"}));

    const linejson::Value *array = root->find("a");
    QVERIFY(array != nullptr && array->isArray());
    QCOMPARE(array->size(), std::size_t(3));
    auto it = array->begin();
    QVERIFY(it->isNumber());
    // A number has no text; its value is read through toJson(), where 3 has to be stored as
    // unsigned.
    QVERIFY(it->text().empty());
    QVERIFY(it->toJson().is_number_unsigned() && it->toJson() == Json(3));
    // Array elements use the same type as object members but have an empty key.
    QVERIFY(it->key().empty());
    ++it;
    QVERIFY(it->isString());
    QCOMPARE(bytes(it->text()), QByteArray("two"));
    ++it;
    QVERIFY(it->isObject());
    QVERIFY(it->find("k") != nullptr && it->find("k")->isNull());
    ++it;
    // After three steps the iterator must equal end(), although the last element is an object with
    // a member of its own: iteration passes over nested content.
    QVERIFY(it == array->end());

    const linejson::Value *empty = root->find("m");
    QVERIFY(empty != nullptr && empty->isObject() && empty->empty());
    QVERIFY(empty->begin() == empty->end());
    QVERIFY(root->find("b")->isBool());
    QCOMPARE(root->find("b")->kind(), linejson::Kind::True);
}

// A null QByteArray in the last column means that nothing may be found. It differs from an empty
// one, and find() relies on isNull() to tell them apart.
void TestLineJson::find_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("key");
    // The member's value as JSON text, or empty when find gives nothing.
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("present") << QByteArray(R"({"a":1,"b":"x"})") << QByteArray("b") << QByteArray(R"("x")");
    QTest::newRow("absent") << QByteArray(R"({"a":1})") << QByteArray("b") << QByteArray();
    // These two rows need the whole key to match: neither a shorter nor a longer name may be
    // found.
    QTest::newRow("prefix of a key") << QByteArray(R"({"abc":1})") << QByteArray("ab") << QByteArray();
    QTest::newRow("longer than a key") << QByteArray(R"({"ab":1})") << QByteArray("abc") << QByteArray();
    QTest::newRow("empty key") << QByteArray(R"({"":[1]})") << QByteArray("") << QByteArray("[1]");
    // find() returns the last of the repeated members, in agreement with toJson(), where the last
    // value wins.
    QTest::newRow("last duplicate") << QByteArray(R"({"a":1,"b":2,"a":{"c":3}})") << QByteArray("a")
                                    << QByteArray(R"({"c":3})");
    QTest::newRow("escaped key") << QByteArray(R"({"t\u0079pe":"x"})") << QByteArray("type") << QByteArray(R"("x")");
    // The key is three bytes long with a NUL in the middle. A comparison that stops at the NUL
    // would match "a" and return 2 instead of 1.
    QTest::newRow("key with nul") << QByteArray(R"({"a\u0000b":1,"a":2})") << bytes("a\0b"sv) << QByteArray("1");
    QTest::newRow("not in a nested object") << QByteArray(R"({"o":{"a":1}})") << QByteArray("a") << QByteArray();
    // From here the root is not an object, and find() has to return null even when the key equals
    // an element or the value's own text.
    QTest::newRow("on an array") << QByteArray(R"(["a",1])") << QByteArray("a") << QByteArray();
    QTest::newRow("on a text") << QByteArray(R"("a")") << QByteArray("a") << QByteArray();
    QTest::newRow("on a number") << QByteArray("1") << QByteArray("1") << QByteArray();
    QTest::newRow("on null") << QByteArray("null") << QByteArray("null") << QByteArray();
    QTest::newRow("on true") << QByteArray("true") << QByteArray("") << QByteArray();
}

void TestLineJson::find()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);

    linejson::Document document;
    QVERIFY(document.parse(view(input)));
    const linejson::Value *found = document.root()->find(view(key));
    if (expected.isNull()) {
        QVERIFY(found == nullptr);
        return;
    }
    QVERIFY(found != nullptr);
    // The member is compared as printed JSON, so one column can describe texts, numbers, arrays
    // and objects.
    QCOMPARE(QByteArray::fromStdString(found->toJson().dump()), expected);
}

void TestLineJson::text_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray(R"("plain")") << QByteArray("plain");
    QTest::newRow("empty") << QByteArray(R"("")") << QByteArray("");
    // Each escape follows the letter that names it, so a wrong mapping shows up next to its
    // letter.
    QTest::newRow("simple escapes") << QByteArray(R"("q\"b\\s\/b\bf\fn\nr\rt\t")")
                                    << QByteArray("q\"b\\s/b\bf\fn\nr\rt\t");
    // The three characters take 2, 2 and 3 bytes in UTF-8, which covers two output lengths; the
    // next row adds the four-byte form.
    QTest::newRow("unicode escapes") << QByteArray(R"("\u00e9\u0416\u20ac")")
                                     << QByteArray("é"
                                                   "Ж"
                                                   "€");
    QTest::newRow("surrogate pair") << QByteArray(R"("\uD83D\uDE00!")") << QByteArray("\xF0\x9F\x98\x80!");
    // The expected bytes are built with an explicit length, since constructing a QByteArray from a
    // plain literal would stop at the NUL and leave only "a".
    QTest::newRow("nul escape") << QByteArray(R"("a\u0000b")") << bytes("a\0b"sv);
    QTest::newRow("raw utf-8 next to escapes") << QByteArray(R"("Готово\n")") << QByteArray("Готово\n");
    QTest::newRow("escape at both ends") << QByteArray(R"("\tx\t")") << QByteArray("\tx\t");
    // A number's value is in toJson() only.
    QTest::newRow("number has no text") << QByteArray("1E+05") << QByteArray("");
    QTest::newRow("null has no text") << QByteArray("null") << QByteArray("");
    QTest::newRow("true has no text") << QByteArray("true") << QByteArray("");
    QTest::newRow("array has no text") << QByteArray("[1]") << QByteArray("");
}

void TestLineJson::text()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    linejson::Document document;
    QVERIFY(document.parse(view(input)));
    const std::string_view got = document.root()->text();
    // Copies by length, so a decoded NUL and the bytes after it take part in the comparison.
    QCOMPARE(QByteArray(got.data(), qsizetype(got.size())), expected);
}

// Reads an object, then an array, a broken line and the object again with one Document, checking
// after each step that root() describes the latest line.
void TestLineJson::reparseReplacesRoot()
{
    linejson::Document document;
    QVERIFY(document.root() == nullptr);

    const std::string first = R"({"type":"turn.started","n":[1,2,3],"text":"a\nb"})";
    const std::string second = R"(["other",{"text":"c\td"}])";
    COMPARE_WITH_REFERENCE(document, first);
    QVERIFY(document.root()->find("type") != nullptr);

    COMPARE_WITH_REFERENCE(document, second);
    QVERIFY(document.root()->isArray());
    // The key existed in the first line, so finding it now would mean that old data is still
    // reachable.
    QVERIFY(document.root()->find("type") == nullptr);
    QCOMPARE(bytes(document.root()->begin()->text()), QByteArray("other"));

    // A failed parse leaves no root behind, and the next line reads normally.
    QVERIFY(!document.parse(R"({"type":"item.started",)"));
    QVERIFY(document.root() == nullptr);
    COMPARE_WITH_REFERENCE(document, first);
    QCOMPARE(bytes(document.root()->find("text")->text()), QByteArray("a\nb"));
}

void TestLineJson::reuseForShorterLine()
{
    linejson::Document document;
    QByteArray longLine = "{\"items\":[";
    for (int i = 0; i < 20000; ++i) {
        // Each item has two escapes in its text, so the long line fills the reader with many
        // values and much decoded text before the short one arrives.
        longLine += "{\"id\":\"item_" + QByteArray::number(i) + "\",\"text\":\"x\\ny\\u00e9\"},";
    }
    longLine += "null],\"type\":\"long\"}";
    COMPARE_WITH_REFERENCE(document, view(longLine));

    // Nothing of the longer line may show through: fewer values, shorter decoded texts.
    const QByteArray shortLine = R"({"type":"short","text":"\u0416"})";
    COMPARE_WITH_REFERENCE(document, view(shortLine));
    QCOMPARE(document.root()->size(), std::size_t(2));
    QVERIFY(document.root()->find("items") == nullptr);
    // The short line also contains an escape, so its text has to be decoded again; leftovers of
    // the earlier texts would show as wrong or extra bytes.
    QCOMPARE(bytes(document.root()->find("text")->text()), QByteArray("Ж"));

    COMPARE_WITH_REFERENCE(document, "7");
    QVERIFY(document.root()->isNumber());
    // A scalar root has nothing to iterate, so the range is empty even though the same Document
    // held containers a moment before.
    QVERIFY(document.root()->begin() == document.root()->end());
}

// The tests use no event loop, so main() is generated without an application object.
QTEST_APPLESS_MAIN(TestLineJson)

#include "test_line_json.moc"
