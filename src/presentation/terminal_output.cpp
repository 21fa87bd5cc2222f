#include "presentation/terminal_output.h"

#include "core/engine_text.h"
#include "presentation/plural.h"

namespace orvane {

using namespace Qt::StringLiterals;

namespace {

// Skips the escape sequence that starts at `i` (an ESC or a CSI); returns the
// index after it. A broken sequence is dropped further than stripTerminalControl
// drops it, as a terminal swallows it: a control sequence up to the next final
// byte, any other up to and with the character that broke it.
qsizetype skipEscape(QStringView raw, qsizetype i)
{
    const qsizetype n = raw.size();
    const TerminalEscape seq = scanTerminalEscape(raw, i);
    if (seq.kind == TerminalEscape::Kind::ControlSequence) {
        qsizetype end = seq.end;
        if (!seq.complete) {
            while (end < n) {
                const char16_t c = raw.at(end).unicode();
                ++end;
                if (c >= 0x40 && c <= 0x7e) {
                    break;
                }
            }
        }
        return end;
    }
    qsizetype end = seq.complete ? seq.end : std::min(n, seq.end + 1);
    if (seq.kind == TerminalEscape::Kind::Escape && !isTerminalIntermediate(seq.introducer)) {
        // Intermediate bytes after a two-character escape go with it.
        while (end < n && isTerminalIntermediate(raw.at(end).unicode())) {
            ++end;
        }
    }
    return end;
}

// One line of the screen, with the cursor a carriage return or a backspace moves.
class LineBuffer
{
public:
    void put(QChar c)
    {
        if (m_cursor < m_line.size()) {
            m_line[m_cursor] = c;
        } else {
            m_line.append(c);
        }
        ++m_cursor;
    }
    void home() { m_cursor = 0; }
    void back() { m_cursor = std::max<qsizetype>(0, m_cursor - 1); }
    // The line without its trailing blanks; the buffer starts anew.
    QString take()
    {
        qsizetype end = m_line.size();
        while (end > 0 && (m_line.at(end - 1) == u' ' || m_line.at(end - 1) == u'\t')) {
            --end;
        }
        QString line = m_line.left(end);
        m_line.clear();
        m_cursor = 0;
        return line;
    }
    [[nodiscard]] bool isEmpty() const { return m_line.isEmpty(); }

private:
    QString m_line;
    qsizetype m_cursor = 0;
};

} // namespace

QString cleanTerminalOutput(QStringView raw, qsizetype maxLength)
{
    QString out;
    qsizetype emptyRun = 0; // empty lines held back until a line with text follows
    qsizetype shownChars = 0;
    bool cut = false;
    // The cut line's start is shown (it alone was longer than the limit).
    bool partial = false;
    qsizetype i = 0;
    const qsizetype n = raw.size();
    LineBuffer line;

    const auto endLine = [&] {
        const QString text = line.take();
        if (text.isEmpty()) {
            if (!out.isEmpty()) {
                ++emptyRun;
            }
            return;
        }
        const qsizetype added = emptyRun + (out.isEmpty() ? 0 : 1) + text.size();
        if (shownChars + added > maxLength) {
            cut = true;
            if (out.isEmpty()) {
                // One line longer than the limit: its start.
                out = text.left(maxLength);
                partial = true;
            }
            return;
        }
        if (!out.isEmpty()) {
            out += QString(emptyRun + 1, u'\n');
        }
        emptyRun = 0;
        out += text;
        shownChars += added;
    };

    while (i < n && !cut) {
        const QChar c = raw.at(i);
        const char16_t u = c.unicode();
        if (isTerminalEscapeStart(u)) {
            i = skipEscape(raw, i);
            continue;
        }
        ++i;
        if (u == u'\n') {
            endLine();
        } else if (u == u'\r') {
            if (i < n && raw.at(i) == u'\n') {
                continue; // CR LF ends the line at the LF
            }
            line.home();
        } else if (u == u'\b') {
            line.back();
        } else if (u == u'\t' || (u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0))) {
            line.put(c);
        }
    }
    if (!cut && !line.isEmpty()) {
        endLine();
    }
    if (!cut) {
        return out;
    }
    // The lines not shown: the one being cut, and those after it.
    qsizetype rest = (partial ? 0 : 1) + (i < n ? 1 : 0);
    for (qsizetype k = i; k + 1 < n; ++k) {
        if (raw.at(k) == u'\n') {
            ++rest;
        }
    }
    if (rest == 0) {
        return out + u"\n… вывод обрезан"_s;
    }
    out += u"\n… ещё "_s + pluralRu(rest, u"строка"_s, u"строки"_s, u"строк"_s)
        + (pluralFormRu(rest) == PluralForm::One ? u" не показана"_s : u" не показаны"_s);
    return out;
}

QString cleanTerminalOutputJson(const Json &value, qsizetype maxLength)
{
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        return cleanTerminalOutput(QString::fromUtf8(text.data(), qsizetype(text.size())), maxLength);
    }
    return {};
}

qsizetype terminalLineCount(const QString &output)
{
    return output.isEmpty() ? 0 : output.count(u'\n') + 1;
}

QString firstTerminalLines(const QString &output, qsizetype count)
{
    qsizetype at = -1;
    for (qsizetype k = 0; k < count; ++k) {
        at = output.indexOf(u'\n', at + 1);
        if (at < 0) {
            return output;
        }
    }
    return output.left(at);
}

} // namespace orvane
