/*
 * Turns Markdown into plain text in one pass over its lines, with an open code fence as the state
 * carried from line to line. Lines inside a fence are copied as they are. Outside one, a line made
 * of marks alone is dropped, and any other loses its block marks and goes to appendInline, which
 * adds to one output string shared by all lines. The helpers hand on views into the caller's text
 * instead of copies, so that text must stay alive during the call.
 */
#include "presentation/markdown_shown_text.h"

#include <QChar>

namespace orvane {

namespace {

bool isEscapable(QChar c)
{
    const char16_t u = c.unicode();
    // A backslash before a letter, digit or blank stays as text: C:\temp keeps its backslash,
    // while \* gives a plain star.
    return u < 0x80 && u > 0x20 && !c.isLetterOrNumber();
}

bool isMarkdownBlank(QChar c)
{
    return c.isSpace();
}

// A fence of at least three backticks or tildes, at most three blanks in.
qsizetype fenceRun(QStringView line, QChar *mark)
{
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line.at(i) == u' ') {
        ++i;
    }
    if (i >= line.size() || (line.at(i) != u'`' && line.at(i) != u'~')) {
        return 0;
    }
    *mark = line.at(i);
    qsizetype run = 0;
    while (i + run < line.size() && line.at(i + run) == *mark) {
        ++run;
    }
    // A run of one or two gives 0 and is left to appendInline as inline marks. The caller may rely
    // on `mark` when the result is above 0.
    return run >= 3 ? run : 0;
}

// A rule, a setext underline or a table's separator row: marks only.
bool isMarksOnly(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.size() < 3) {
        return false;
    }
    bool dash = false;
    for (const QChar c : trimmed) {
        if (c == u'-' || c == u'=' || c == u'*' || c == u'_') {
            dash = true;
        } else if (c != u' ' && c != u'|' && c != u':' && c != u'\t') {
            return false;
        }
    }
    // "| --- | :-: |" counts, but bars, colons and blanks alone do not, as they hold no rule
    // character.
    return dash;
}

// Block marks at the start of a line: quotes, a heading's hashes, a list's bullet or number.
QStringView withoutBlockMarks(QStringView line)
{
    line = line.trimmed();
    while (line.startsWith(u'>')) {
        line = line.mid(1).trimmed();
    }
    qsizetype hashes = 0;
    while (hashes < line.size() && line.at(hashes) == u'#') {
        ++hashes;
    }
    // A heading's hashes must be followed by a blank or the line's end, so #tag keeps its hash.
    if (hashes > 0 && hashes <= 6 && (hashes == line.size() || isMarkdownBlank(line.at(hashes)))) {
        return line.mid(hashes).trimmed();
    }
    if (line.size() >= 2 && (line.at(0) == u'-' || line.at(0) == u'+' || line.at(0) == u'*')
        && isMarkdownBlank(line.at(1))) {
        return line.mid(2).trimmed();
    }
    qsizetype digits = 0;
    while (digits < line.size() && digits < 9 && line.at(digits).isDigit()) {
        ++digits;
    }
    // "1. step" loses its first three characters; "3.14" stays whole because no blank follows the
    // dot.
    if (digits > 0 && digits + 1 < line.size() && (line.at(digits) == u'.' || line.at(digits) == u')')
        && isMarkdownBlank(line.at(digits + 1))) {
        return line.mid(digits + 2).trimmed();
    }
    return line;
}

void appendInline(QString &out, QStringView text, bool tableRow);

// A link or an image at `open` ('['): its text, and where it ends; -1 when it is none.
qsizetype linkEnd(QStringView text, qsizetype open, QStringView *label)
{
    const qsizetype close = text.indexOf(u']', open + 1);
    if (close < 0) {
        return -1;
    }
    *label = text.mid(open + 1, close - open - 1);
    if (close + 1 < text.size() && text.at(close + 1) == u'(') {
        const qsizetype end = text.indexOf(u')', close + 2);
        return end < 0 ? -1 : end + 1;
    }
    if (close + 1 < text.size() && text.at(close + 1) == u'[') {
        const qsizetype end = text.indexOf(u']', close + 2);
        return end < 0 ? -1 : end + 1;
    }
    return -1;
}

void appendInline(QString &out, QStringView text, bool tableRow)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = text.at(i);
        // Escapes come first, so an escaped mark is not read as markup below, and an escaped bar
        // does not split a table cell.
        if (c == u'\\' && i + 1 < size && isEscapable(text.at(i + 1))) {
            out += text.at(i + 1);
            i += 2;
            continue;
        }
        if (c == u'`') {
            qsizetype run = 0;
            while (i + run < size && text.at(i + run) == u'`') {
                ++run;
            }
            const QString fence(run, u'`');
            qsizetype close = text.indexOf(fence, i + run);
            // The closing run is exactly as long as the opening one.
            while (close >= 0 && close + run < size && text.at(close + run) == u'`') {
                close = text.indexOf(fence, close + run + 1);
            }
            // Without a closing run the backticks are plain text. The whole run is skipped at
            // once, so its tail is not tried again as a shorter opening.
            if (close < 0) {
                out += fence;
                i += run;
                continue;
            }
            QStringView code = text.mid(i + run, close - i - run);
            // One blank on each side is padding that lets code begin or end with a backtick. Code
            // made of blanks alone keeps them.
            if (code.size() >= 2 && code.startsWith(u' ') && code.endsWith(u' ') && !code.trimmed().isEmpty()) {
                code = code.mid(1, code.size() - 2);
            }
            out += code;
            i = close + run;
            continue;
        }
        if (c == u'[' || (c == u'!' && i + 1 < size && text.at(i + 1) == u'[')) {
            const qsizetype open = c == u'!' ? i + 1 : i;
            QStringView label;
            // When there is no link, the bracket or exclamation mark falls through to the end of
            // the loop as an ordinary character, so "[x]" stays as it is.
            if (const qsizetype end = linkEnd(text, open, &label); end > 0) {
                // The label stops at the first closing bracket and so holds none itself: the
                // nested call finds no link, and the recursion goes one level deep.
                appendInline(out, label, tableRow);
                i = end;
                continue;
            }
        }
        if (c == u'*' || c == u'_' || c == u'~') {
            qsizetype run = 0;
            while (i + run < size && text.at(i + run) == c) {
                ++run;
            }
            const bool before = i > 0 && !isMarkdownBlank(text.at(i - 1));
            const bool after = i + run < size && !isMarkdownBlank(text.at(i + run));
            // A run with blanks or the text's edge on both sides is text: "2 * 3" keeps its star,
            // "**bold**" loses its marks.
            bool markup = before || after;
            if (c == u'_') {
                // Inside a word (snake_case) an underscore is a letter.
                const bool wordBefore = i > 0 && text.at(i - 1).isLetterOrNumber();
                const bool wordAfter = i + run < size && text.at(i + run).isLetterOrNumber();
                markup = markup && !(wordBefore && wordAfter);
            } else if (c == u'~') {
                // A lone tilde, as in "~5", is text; a strikethrough needs two.
                markup = markup && run >= 2;
            }
            if (!markup) {
                out += text.mid(i, run);
            }
            i += run;
            continue;
        }
        if (c == u'|' && tableRow) {
            // Cells are drawn apart: a match does not run from one into the next.
            out += u'\n';
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
}

} // namespace

QString markdownShownText(QStringView markdown)
{
    QString out;
    out.reserve(markdown.size());
    bool inFence = false;
    QChar fenceMark;
    qsizetype fenceLength = 0;
    qsizetype start = 0;
    // The bound is inclusive, so an empty text still makes one pass. Each pass moves `start`
    // beyond `end`, which ends the loop.
    while (start <= markdown.size()) {
        qsizetype end = markdown.indexOf(u'\n', start);
        if (end < 0) {
            end = markdown.size();
        }
        QStringView line = markdown.mid(start, end - start);
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        start = end + 1;

        QChar mark;
        const qsizetype run = fenceRun(line, &mark);
        if (!inFence && run > 0) {
            inFence = true;
            fenceMark = mark;
            fenceLength = run;
            continue;
        }
        // A line such as "```cpp" does not close a fence, as its trimmed size is 6 and its run 3.
        // A fence left open lasts to the end of the text.
        if (inFence && run >= fenceLength && mark == fenceMark && line.trimmed().size() == run) {
            inFence = false;
            continue;
        }
        if (inFence) {
            out += line;
            out += u'\n';
            continue;
        }
        // Must come before the block marks are taken off, or "* * *" would pass for a list item,
        // and after the fence check, so that "---" inside code stays.
        if (isMarksOnly(line)) {
            continue;
        }
        const QStringView body = withoutBlockMarks(line);
        if (!body.isEmpty()) {
            const bool tableRow = body.startsWith(u'|');
            // The leading bar goes here, or appendInline would open the row with an empty line.
            appendInline(out, tableRow ? body.mid(1) : body, tableRow);
        }
        out += u'\n';
    }
    while (out.endsWith(u'\n')) {
        out.chop(1);
    }
    return out;
}

} // namespace orvane
