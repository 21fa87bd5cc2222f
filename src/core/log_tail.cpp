#include "core/log_tail.h"

#include <QFile>

namespace orvane {

namespace {

constexpr qint64 kHeadBytes = 64;

// The bytes at the end that begin a UTF-8 character whose rest has not been
// written yet: 0 to 3. The next read starts with them, so that each read is
// decoded on its own: Qt's decoder, resumed inside a character, dropped the
// byte after it when that byte did not belong to it (a line end, say), and
// what comes before those bytes is followed by a character start, so every
// character in it is complete or broken for good.
qsizetype unfinishedCharacter(const QByteArray &bytes)
{
    qsizetype at = bytes.size();
    int following = 0;
    while (at > 0 && following < 3 && (uchar(bytes.at(at - 1)) & 0xC0) == 0x80) {
        --at;
        ++following;
    }
    if (at == 0) {
        return 0;
    }
    const uchar lead = uchar(bytes.at(at - 1));
    const int length = lead >= 0xF5 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    return length > following + 1 ? following + 1 : 0;
}

} // namespace

QByteArray readLogHead(const QString &path, qint64 count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(count);
}

LogTail readLogTail(const QString &path, qint64 from, qint64 to, qint64 maxBytes, qsizetype blockLimit)
{
    LogTail tail;
    tail.end = from;
    QFile file(path);
    if (to <= from || !file.open(QIODevice::ReadOnly)) {
        return tail;
    }
    tail.head = file.read(kHeadBytes);
    qint64 start = from;
    if (to - from > maxBytes) {
        start = to - maxBytes;
        tail.cut = true;
    }
    if (!file.seek(start)) {
        return tail;
    }
    QByteArray bytes = file.read(to - start);
    bytes.chop(unfinishedCharacter(bytes));
    tail.end = start + bytes.size();
    if (tail.cut) {
        // Show whole lines only.
        const qsizetype lineEnd = bytes.indexOf('\n');
        bytes.remove(0, lineEnd < 0 ? bytes.size() : lineEnd + 1);
    }
    tail.blocks = splitLogBlocks(QString::fromUtf8(bytes), blockLimit);
    return tail;
}

QStringList splitLogBlocks(const QString &text, qsizetype limit)
{
    QStringList blocks;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = std::min(text.size(), at + limit);
        if (end < text.size()) {
            // With limit 10, "abc\ndefghijk" has its line end at 3, so the blocks are "abc\n" and
            // "defghijk".
            const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), end - 1);
            if (lineEnd >= at) {
                end = lineEnd + 1;
            } else if (text.at(end - 1).isHighSurrogate() && end - 1 > at) {
                // The whole pair moves to the next block; the check above keeps this block from
                // becoming empty, which would loop forever.
                --end;
            }
        }
        blocks.append(text.mid(at, end - at));
        at = end;
    }
    return blocks;
}

} // namespace orvane
