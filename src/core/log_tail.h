#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace orvane {

// What one read of the log brings: the new text, already in display blocks.
struct LogTail {
    // The text read, split at line ends into blocks of at most `blockLimit` characters.
    QStringList blocks;
    // The byte offset read up to: before a character that is not complete yet.
    qint64 end = 0;
    // The read skipped the start of the file to stay within its limit.
    bool cut = false;
    // The file's first bytes, to tell the same file from a replaced one.
    QByteArray head;
    // The decoder, to go on from `end` next time (a character may be split there).
    QStringDecoder decoder{QStringDecoder::Utf8};
};

// The bytes of the log from `from` to `to`, decoded with `decoder` (bytes
// that are not UTF-8 become replacement characters). When the range holds
// more than `maxBytes`, only its last `maxBytes` are read, from the first
// line start in them, and the result is marked cut.
[[nodiscard]] LogTail readLogTail(const QString &path, qint64 from, qint64 to, qint64 maxBytes, QStringDecoder decoder,
                                  qsizetype blockLimit);

// The first bytes of a file (at most `count`); empty when it cannot be read.
[[nodiscard]] QByteArray readLogHead(const QString &path, qint64 count);

// Splits text into blocks of at most `limit` characters, each ending at a
// line end where one is within reach, never inside a surrogate pair.
[[nodiscard]] QStringList splitLogBlocks(const QString &text, qsizetype limit);

} // namespace orvane
