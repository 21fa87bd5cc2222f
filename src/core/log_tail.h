#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvane {

// What one read of the log brings: the new text, already in display blocks.
struct LogTail {
    // The text read, split at line ends into blocks of at most `blockLimit` characters.
    QStringList blocks;
    // The byte offset read up to: the next read starts here, with a
    // character whose last bytes had not been written yet.
    qint64 end = 0;
    // The read skipped the start of the file to stay within its limit.
    bool cut = false;
    // The file's first bytes, to tell the same file from a replaced one.
    QByteArray head;
};

// The bytes of the log from `from` to `to` as UTF-8 (bytes that are not
// become replacement characters), but for a character cut off at `to`. When
// the range holds more than `maxBytes`, only its last `maxBytes` are read,
// from the first line start in them, and the result is marked cut.
[[nodiscard]] LogTail readLogTail(const QString &path, qint64 from, qint64 to, qint64 maxBytes, qsizetype blockLimit);

// The first bytes of a file (at most `count`); empty when it cannot be read.
[[nodiscard]] QByteArray readLogHead(const QString &path, qint64 count);

// Splits text into blocks of at most `limit` characters, each ending at a
// line end where one is within reach, never inside a surrogate pair.
[[nodiscard]] QStringList splitLogBlocks(const QString &text, qsizetype limit);

} // namespace orvane
