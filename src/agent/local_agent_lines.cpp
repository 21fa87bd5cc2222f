/*
 * Cuts a byte stream that arrives in chunks of any size into text lines and passes each one to the
 * sink before feed() returns. An unfinished line waits in m_pending between calls, and emitLine()
 * decodes and resets it at the break. finish() has to follow the last chunk, or a final line
 * without a break stays unsent.
 */
#include "agent/local_agent_lines.h"

namespace orvane {

LineSplitter::LineSplitter(Sink sink, qsizetype maxLineBytes)
    : m_sink(std::move(sink))
    , m_maxLineBytes(maxLineBytes > 0 ? maxLineBytes : kDefaultMaxLineBytes)
{
}

void LineSplitter::feed(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r') {
            continue;
        }
        // The flag outlives the call, so "a\r" and "\nb" in two chunks still make one break; a
        // second "\n" after that does give an empty line.
        if (c == '\n' && m_afterCarriageReturn && i == start && m_pending.isEmpty() && !m_skipping) {
            // The second half of "\r\n".
            m_afterCarriageReturn = false;
            start = i + 1;
            continue;
        }
        if (!m_skipping) {
            const qsizetype room = m_maxLineBytes - m_pending.size();
            const qsizetype length = i - start;
            m_pending.append(data + start, qMin(length, qMax<qsizetype>(room, 0)));
            if (length > room) {
                ++m_truncatedLines;
            }
        }
        emitLine();
        m_afterCarriageReturn = (c == '\r');
        start = i + 1;
    }
    if (start < size) {
        m_afterCarriageReturn = false;
        if (!m_skipping) {
            const qsizetype room = m_maxLineBytes - m_pending.size();
            const qsizetype length = size - start;
            // With a cap of 4, "abcdef" then "gh\n" keeps "abcd", drops "gh" and counts one
            // truncated line.
            m_pending.append(data + start, qMin(length, qMax<qsizetype>(room, 0)));
            if (length > room) {
                m_skipping = true;
                ++m_truncatedLines;
            }
        }
    }
}

void LineSplitter::finish()
{
    if (!m_pending.isEmpty() || m_skipping) {
        emitLine();
    }
    m_afterCarriageReturn = false;
}

void LineSplitter::emitLine()
{
    const QString line = QString::fromUtf8(m_pending);
    m_pending.clear();
    m_skipping = false;
    m_sink(line);
}

} // namespace orvane
