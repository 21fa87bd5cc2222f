/*
 * Turns a unified diff that arrives in byte chunks into lines with a kind and line numbers. feed()
 * joins each chunk to the unfinished rest of the last one and hands whole lines to parseLine();
 * finish() must follow the last feed() to release a final line without a newline. A hunk header
 * sets both counters, and the body lines after it advance them.
 */
#include "presentation/diff_lines.h"

#include <limits>

namespace orvane {

namespace {

QString lineText(QByteArrayView bytes)
{
    if (bytes.endsWith('\r')) {
        bytes.chop(1);
    }
    // UTF-8 spends at most three bytes on each UTF-16 unit, so the first 8000 bytes still give
    // more than the 2000 units kept. This spares decoding a huge line whole, and a character split
    // at the cut falls past the truncation.
    const bool cut = bytes.size() > DiffParser::kLineLimit * 4;
    QString text = QString::fromUtf8(cut ? bytes.first(DiffParser::kLineLimit * 4) : bytes);
    if (cut || text.size() > DiffParser::kLineLimit) {
        text.truncate(DiffParser::kLineLimit);
        text.append(QStringLiteral(" …"));
    }
    return text;
}

int numberAfter(const QByteArray &header, char sign)
{
    const qsizetype at = header.indexOf(sign);
    if (at < 0) {
        return 0;
    }
    qsizetype end = at + 1;
    while (end < header.size() && header.at(end) >= '0' && header.at(end) <= '9') {
        ++end;
    }
    // In "@@ -12,3 +14,5 @@" this gives 12 for '-' and 14 for '+'; no digits, or a number too
    // large for int, gives 0.
    return header.mid(at + 1, end - at - 1).toInt();
}

// The line number for this line, and the next one's: a header may name any
// number, and counting on from the largest stays there.
int advance(int &number)
{
    const int current = number;
    if (number < std::numeric_limits<int>::max()) {
        ++number;
    }
    return current;
}

} // namespace

QList<DiffLine> DiffParser::feed(const QByteArray &chunk)
{
    QList<DiffLine> out;
    m_pending.append(chunk);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0) {
            break;
        }
        parseLine(QByteArrayView(m_pending).sliced(start, end - start), out);
        start = end + 1;
    }
    // Removed once after the loop, so a chunk of many lines shifts the buffer a single time.
    m_pending.remove(0, start);
    return out;
}

QList<DiffLine> DiffParser::finish()
{
    QList<DiffLine> out;
    if (!m_pending.isEmpty()) {
        parseLine(m_pending, out);
        m_pending.clear();
    }
    return out;
}

void DiffParser::parseLine(QByteArrayView line, QList<DiffLine> &out)
{
    if (line.startsWith("@@")) {
        // "@@ -old[,count] +new[,count] @@ context"
        m_inHunk = true;
        const QByteArray header = line.toByteArray();
        m_old = numberAfter(header, '-');
        m_new = numberAfter(header, '+');
        out.append({DiffLine::Kind::Hunk, 0, 0, lineText(line)});
        return;
    }
    // Checked before the file headers, since a removed line whose text starts with "-- " reads
    // "--- " here and must count as removed.
    if (m_inHunk) {
        // An empty line counts as an empty context line and advances both numbers.
        const char first = line.isEmpty() ? ' ' : line.front();
        const QByteArrayView rest = line.isEmpty() ? line : line.sliced(1);
        switch (first) {
        case ' ':
            out.append({DiffLine::Kind::Context, advance(m_old), advance(m_new), lineText(rest)});
            return;
        case '+':
            out.append({DiffLine::Kind::Added, 0, advance(m_new), lineText(rest)});
            return;
        case '-':
            out.append({DiffLine::Kind::Removed, advance(m_old), 0, lineText(rest)});
            return;
        case '\\':
            out.append({DiffLine::Kind::Note, 0, 0, QStringLiteral("Нет перевода строки в конце файла")});
            return;
        default:
            // The next file's header.
            m_inHunk = false;
            break;
        }
    }
    if (line.startsWith("diff --git ") || line.startsWith("index ") || line.startsWith("--- ")
        || line.startsWith("+++ ") || line.startsWith("similarity index") || line.startsWith("dissimilarity index")) {
        return;
    }
    QString note;
    if (line.startsWith("new file mode")) {
        note = QStringLiteral("Новый файл");
    } else if (line.startsWith("deleted file mode")) {
        note = QStringLiteral("Файл удален");
    } else if (line.startsWith("rename from ")) {
        note = QStringLiteral("Прежнее имя: ") + lineText(line.sliced(12));
    } else if (line.startsWith("rename to ")) {
        note = QStringLiteral("Новое имя: ") + lineText(line.sliced(10));
    } else if (line.startsWith("Binary files ")) {
        note = QStringLiteral("Двоичный файл: построчное сравнение недоступно");
    } else {
        // Any other line outside a hunk, such as a mode change, is shown as it stands.
        note = lineText(line);
    }
    out.append({DiffLine::Kind::Note, 0, 0, note});
}

} // namespace orvane
