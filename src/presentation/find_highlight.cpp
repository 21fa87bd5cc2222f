/*
 * Wraps the matches of a find in coloured spans, for plain text or for HTML. highlightPlainText()
 * escapes the text and marks ranges the caller has already found. highlightHtml() finds them
 * itself: htmlVisibleText() flattens the source to its visible text and records where each unit
 * came from, the search runs on that flat text, and the matches are mapped back to places in the
 * source where spans are inserted.
 */
#include "presentation/find_highlight.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace orvane {

using namespace Qt::StringLiterals;

namespace {

QString openingSpan(const HighlightColors &colors, bool current)
{
    const QString &background = current ? colors.currentBackground : colors.background;
    const QString &text = current ? colors.currentText : colors.text;
    QString span = u"<span style=\"background-color:"_s + background + u';';
    if (!text.isEmpty()) {
        span += u"color:"_s + text + u';';
    }
    return span + u"\">"_s;
}

void appendEscaped(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'<':
            out += u"&lt;"_s;
            break;
        case u'>':
            out += u"&gt;"_s;
            break;
        case u'&':
            out += u"&amp;"_s;
            break;
        case u'"':
            out += u"&quot;"_s;
            break;
        case u'\n':
            out += u"<br />"_s;
            break;
        default:
            out += c;
        }
    }
}

// Tags whose start or end ends a line of the visible text: a match may not
// run across them.
bool isBlockTag(QStringView name)
{
    static const QStringList blocks = {u"p"_s,  u"div"_s, u"br"_s,  u"li"_s, u"ul"_s,  u"ol"_s,   u"table"_s,
                                       u"tr"_s, u"td"_s,  u"th"_s,  u"h1"_s, u"h2"_s,  u"h3"_s,   u"h4"_s,
                                       u"h5"_s, u"h6"_s,  u"pre"_s, u"hr"_s, u"img"_s, u"body"_s, u"blockquote"_s};
    for (const QString &block : blocks) {
        if (name.compare(block, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Tags whose content is never shown.
bool isHiddenContentTag(QStringView name)
{
    return name.compare(u"style"_s, Qt::CaseInsensitive) == 0 || name.compare(u"script"_s, Qt::CaseInsensitive) == 0
        || name.compare(u"head"_s, Qt::CaseInsensitive) == 0 || name.compare(u"title"_s, Qt::CaseInsensitive) == 0;
}

// The end of the tag that starts at `lt` (one past its '>'); quoted attribute
// values may hold '>'.
qsizetype tagEnd(const QString &html, qsizetype lt)
{
    if (html.mid(lt, 4) == u"<!--"_s) {
        const qsizetype end = html.indexOf(u"-->"_s, lt + 4);
        return end < 0 ? html.size() : end + 3;
    }
    // Null outside quotes; inside, it holds the quote character that has to come again, so the
    // other kind and any '>' are passed over.
    QChar quote;
    for (qsizetype i = lt + 1; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    // An unclosed tag takes the rest of the source, so a caller that jumps to the result still
    // moves forward.
    return html.size();
}

// The tag's name and whether it closes ("</p>").
QStringView tagName(QStringView tag, bool *closing)
{
    // Index 0 is the '<'. A comment or doctype has '!' next, which gives an empty name that
    // matches no tag list.
    qsizetype i = 1;
    *closing = i < tag.size() && tag.at(i) == u'/';
    if (*closing) {
        ++i;
    }
    const qsizetype begin = i;
    while (i < tag.size() && (tag.at(i).isLetterOrNumber())) {
        ++i;
    }
    return tag.mid(begin, i - begin);
}

// The character an entity at `amp` stands for, and its end; nothing when it
// is no entity we read (then the '&' stands for itself).
bool readEntity(const QString &html, qsizetype amp, QString *decoded, qsizetype *end)
{
    const qsizetype semicolon = html.indexOf(u';', amp + 1);
    // The largest code point, written "&#1114111;" or "&#x10FFFF;", has its semicolon 9 units
    // after the '&'. The limit keeps a loose '&' from pairing with a semicolon far off in the
    // text.
    if (semicolon < 0 || semicolon - amp > 10) {
        return false;
    }
    const QStringView name = QStringView(html).mid(amp + 1, semicolon - amp - 1);
    static const QList<std::pair<QString, QChar>> named = {{u"amp"_s, u'&'},   {u"lt"_s, u'<'},
                                                           {u"gt"_s, u'>'},    {u"quot"_s, u'"'},
                                                           {u"apos"_s, u'\''}, {u"nbsp"_s, QChar(0x00A0)}};
    for (const auto &[entity, c] : named) {
        if (name == entity) {
            *decoded = QString(c);
            *end = semicolon + 1;
            return true;
        }
    }
    if (name.size() >= 2 && name.at(0) == u'#') {
        bool ok = false;
        const uint code =
            (name.at(1) == u'x' || name.at(1) == u'X') ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        // Zero, surrogates and values past the last code point are refused. A code above 0xFFFF
        // decodes to two units, which then share one source span.
        if (ok && code > 0 && code <= 0x10FFFF && !QChar::isSurrogate(code)) {
            const char32_t c = code;
            *decoded = QString::fromUcs4(&c, 1);
            *end = semicolon + 1;
            return true;
        }
    }
    return false;
}

// The visible text of an HTML document, each unit with the source it came
// from and the run of text (between two tags) it belongs to.
struct VisibleText {
    // The four members run in parallel, one entry per UTF-16 unit. The source "a&amp;b" gives the
    // text "a&b" with starts 0, 1, 6 and ends 1, 6, 7.
    QString text;
    std::vector<qsizetype> sourceStart;
    std::vector<qsizetype> sourceEnd;
    std::vector<int> run; // -1: a line break made of a tag
};

VisibleText htmlVisibleText(const QString &html)
{
    VisibleText visible;
    qsizetype i = 0;
    // Positions stay those of the whole document even when reading begins after the body tag, so
    // marks apply to the source directly.
    if (const qsizetype body = html.indexOf(u"<body"_s, 0, Qt::CaseInsensitive); body >= 0) {
        i = tagEnd(html, body);
    }
    int run = 0;
    int hiddenDepth = 0;
    const auto add = [&](QStringView units, qsizetype start, qsizetype end, int inRun) {
        for (const QChar c : units) {
            visible.text += c;
            visible.sourceStart.push_back(start);
            visible.sourceEnd.push_back(end);
            visible.run.push_back(inRun);
        }
    };
    while (i < html.size()) {
        const QChar c = html.at(i);
        if (c == u'<') {
            const qsizetype end = tagEnd(html, i);
            bool closing = false;
            const QStringView name = tagName(QStringView(html).mid(i, end - i), &closing);
            if (isHiddenContentTag(name)) {
                // Held at zero or above, so a stray closing tag can't cancel a later opening one
                // and let its content show.
                hiddenDepth = std::max(0, hiddenDepth + (closing ? -1 : 1));
            } else if (isBlockTag(name) && hiddenDepth == 0) {
                // The break has no source of its own: start and end are equal, and the run of -1
                // makes highlightHtml() skip it when marking.
                add(u"\n", i, i, -1);
            }
            // Every tag starts a new run, inline ones and comments too, because a span laid across
            // a tag could break the nesting.
            ++run;
            i = end;
            continue;
        }
        if (hiddenDepth > 0) {
            ++i;
            continue;
        }
        if (c == u'&') {
            QString decoded;
            qsizetype end = 0;
            if (readEntity(html, i, &decoded, &end)) {
                add(decoded, i, end, run);
                i = end;
                continue;
            }
        }
        add(QStringView(html).mid(i, 1), i, i + 1, run);
        ++i;
    }
    return visible;
}

} // namespace

QString highlightPlainText(QStringView text, const QList<TextRange> &ranges, qsizetype current,
                           const HighlightColors &colors)
{
    QString out = u"<span style=\"white-space:pre-wrap;\">"_s;
    out.reserve(text.size() + 40 * ranges.size() + 50);
    qsizetype at = 0;
    for (qsizetype k = 0; k < ranges.size(); ++k) {
        // Clamping cuts each range to what is left after the previous one. In a text of 10 units,
        // a range at 8 with length 5 marks 8 to 10, and one at 12 collapses to nothing and is
        // skipped, though it still counts toward `current`.
        const qsizetype start = std::clamp(ranges.at(k).start, at, text.size());
        const qsizetype end = std::clamp(ranges.at(k).start + ranges.at(k).length, start, text.size());
        if (end <= start) {
            continue;
        }
        appendEscaped(out, text.mid(at, start - at));
        out += openingSpan(colors, k == current);
        appendEscaped(out, text.mid(start, end - start));
        out += u"</span>"_s;
        at = end;
    }
    appendEscaped(out, text.mid(at));
    out += u"</span>"_s;
    return out;
}

HtmlHighlight highlightHtml(const QString &html, QStringView typed, qsizetype current, const HighlightColors &colors)
{
    HtmlHighlight result;
    const QString query = findQuery(typed);
    // The test is on what findQuery() returns; when that is empty, the HTML goes back as it was
    // with a count of 0.
    if (query.isEmpty() || html.isEmpty()) {
        result.html = html;
        return result;
    }
    const VisibleText visible = htmlVisibleText(html);
    const QList<TextRange> ranges = FindText(visible.text).find(query);

    // Where each marked piece of the source starts and ends, in source order.
    struct Mark {
        qsizetype start;
        qsizetype end;
        bool current;
    };
    std::vector<Mark> marks;
    qsizetype count = 0;
    for (const TextRange &range : ranges) {
        const bool isCurrent = count == current;
        ++count;
        qsizetype k = range.start;
        const qsizetype end = range.start + range.length;
        // Splits a match into one mark per run. For "bcd" in "a<b>bc</b>d" the range is units 1 to
        // 3 of "abcd": "bc" is run 1 and gives source 4 to 6, "d" is run 2 and gives 10 to 11, so
        // neither span crosses the closing tag. Both marks belong to one match and share its
        // colours.
        while (k < end) {
            if (visible.run[size_t(k)] < 0) {
                ++k;
                continue;
            }
            qsizetype last = k;
            while (last + 1 < end && visible.run[size_t(last + 1)] == visible.run[size_t(k)]) {
                ++last;
            }
            marks.push_back({visible.sourceStart[size_t(k)], visible.sourceEnd[size_t(last)], isCurrent});
            k = last + 1;
        }
    }
    result.count = count;

    QString out;
    out.reserve(html.size() + qsizetype(marks.size()) * 60);
    qsizetype at = 0;
    // The source is copied through and only spans are added, so entities keep their written form.
    // This relies on the marks ascending without overlap, because `at` is where the last one
    // ended.
    for (const Mark &mark : marks) {
        out += QStringView(html).mid(at, mark.start - at);
        out += openingSpan(colors, mark.current);
        out += QStringView(html).mid(mark.start, mark.end - mark.start);
        out += u"</span>"_s;
        at = mark.end;
    }
    out += QStringView(html).mid(at);
    result.html = out;
    return result;
}

} // namespace orvane
