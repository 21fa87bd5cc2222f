#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace orvane {

// Splits a byte stream into lines at a line feed, a carriage return or both,
// and decodes each line as UTF-8 (malformed bytes become U+FFFD). A line
// longer than the cap keeps its first `maxLineBytes` bytes and the rest is
// skipped up to the next break, so one endless line cannot take the memory.
class LineSplitter
{
public:
    using Sink = std::function<void(const QString &line)>;

    explicit LineSplitter(Sink sink, qsizetype maxLineBytes = kDefaultMaxLineBytes);

    void feed(const QByteArray &bytes);
    // The end of the stream: a last line without a break is given out too.
    void finish();

    [[nodiscard]] qint64 truncatedLines() const { return m_truncatedLines; }

    static constexpr qsizetype kDefaultMaxLineBytes = 1024 * 1024;

private:
    void emitLine();

    Sink m_sink;
    qsizetype m_maxLineBytes;
    QByteArray m_pending;
    bool m_skipping = false;            // past the cap: bytes are dropped until the break
    bool m_afterCarriageReturn = false; // a "\n" right after "\r" ends nothing
    qint64 m_truncatedLines = 0;
};

} // namespace orvane
