// A typed query over arbitrary texts and HTML: matches stay inside their text,
// in order and apart, never split a character; marking plain text and HTML
// changes nothing but the marks it adds; a reply's shown text is read.
//
// Input: the first line is the query, the rest is the text (and the HTML).

#include "presentation/find_highlight.h"
#include "presentation/markdown_shown_text.h"
#include "presentation/text_find.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace orvane;
using namespace Qt::StringLiterals;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

const HighlightColors kColors{u"#ffff00"_s, u"#000000"_s, u"#ff8800"_s, QString()};

QString withoutMarks(QString html)
{
    html.remove(u"<span style=\"background-color:#ffff00;color:#000000;\">"_s);
    html.remove(u"<span style=\"background-color:#ff8800;\">"_s);
    html.remove(u"</span>"_s);
    return html;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf(u'\n');
    const QString query = newline < 0 ? input : input.left(newline);
    const QString text = newline < 0 ? QString() : input.mid(newline + 1);

    const FindText prepared(text);
    const QList<TextRange> ranges = prepared.find(findQuery(query));
    qsizetype end = 0;
    for (const TextRange &range : ranges) {
        require(range.length > 0 && range.start >= end && range.start + range.length <= text.size());
        // Never between the halves of a pair, nor before a combining mark.
        require(!text.at(range.start).isLowSurrogate());
        const qsizetype after = range.start + range.length;
        require(after == text.size() || (!text.at(after).isLowSurrogate() && !text.at(after).isMark()));
        end = after;
    }
    require(findQuery(query).isEmpty() == query.trimmed().isEmpty());

    const QString plain = highlightPlainText(text, ranges, ranges.size() / 2, kColors);
    require(plain.size() >= text.size());

    const HtmlHighlight html = highlightHtml(text, query, 0, kColors);
    require(withoutMarks(html.html) == withoutMarks(text));
    require(html.count >= 0 && (html.count == 0) == (html.html == text));
    // What a reply shows is never longer than its Markdown.
    require(markdownShownText(text).size() <= text.size());
    return 0;
}
