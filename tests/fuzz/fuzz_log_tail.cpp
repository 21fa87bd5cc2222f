// The log viewer's reader over any file: read in one go or in two reads, one
// starting where the other ended, the text is the same; a read past its limit starts at a
// line; blocks join back to the text read, within their limit, never cutting
// a surrogate pair.
//
// Input: the log's bytes; the first byte picks the cut between two reads,
// the second the block limit and the read limit.

#include "core/log_tail.h"

#include "fuzz_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvane;

namespace {

const QString &logPath()
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("orvane-fuzz-log-%1.log").arg(QCoreApplication::applicationPid()));
    return path;
}

QString joined(const LogTail &tail, qsizetype limit)
{
    QString text;
    for (const QString &block : tail.blocks) {
        FUZZ_REQUIRE(!block.isEmpty() && block.size() <= limit);
        FUZZ_REQUIRE(!block.back().isHighSurrogate() || block.size() == 1);
        text += block;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(logPath());
        FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_REQUIRE(file.write(bytes) == bytes.size());
    }
    const qint64 total = bytes.size();
    const qint64 cut = size == 0 ? 0 : qint64(data[0] % (size + 1));
    const qsizetype blockLimit = size < 2 ? 4096 : qsizetype(2 + data[1] % 200);

    const LogTail once = readLogTail(logPath(), 0, total, total + 1, blockLimit);
    // A character not complete at the end waits for the next read.
    FUZZ_REQUIRE(once.end <= total && total - once.end <= 3 && !once.cut && once.head == bytes.left(64));
    const QString text = joined(once, blockLimit);
    FUZZ_REQUIRE(text == QString::fromUtf8(bytes.left(once.end)));

    const LogTail first = readLogTail(logPath(), 0, cut, total + 1, blockLimit);
    FUZZ_REQUIRE(first.end <= cut && cut - first.end <= 3);
    const QString start = joined(first, blockLimit);
    const LogTail second = readLogTail(logPath(), first.end, total, total + 1, blockLimit);
    FUZZ_REQUIRE(second.end == once.end);
    FUZZ_REQUIRE(start + joined(second, blockLimit) == text);

    // A read that must skip: only its last bytes, from a line start.
    const qint64 maxBytes = size < 2 ? 1 : 1 + data[1] % 64;
    const LogTail tail = readLogTail(logPath(), 0, total, maxBytes, blockLimit);
    FUZZ_REQUIRE(tail.cut == (total > maxBytes) && tail.end >= once.end && tail.end <= total);
    if (tail.cut) {
        const QByteArray last = bytes.mid(total - maxBytes, tail.end - (total - maxBytes));
        const qsizetype lineEnd = last.indexOf('\n');
        FUZZ_REQUIRE(joined(tail, blockLimit) == QString::fromUtf8(lineEnd < 0 ? QByteArray() : last.mid(lineEnd + 1)));
    } else {
        FUZZ_REQUIRE(tail.end == once.end);
    }

    // Blocks of any text, split at line ends where they can be.
    for (const qsizetype limit : {qsizetype(2), qsizetype(5), blockLimit}) {
        QString back;
        for (const QString &block : splitLogBlocks(text, limit)) {
            FUZZ_REQUIRE(!block.isEmpty() && block.size() <= limit);
            back += block;
        }
        FUZZ_REQUIRE(back == text);
    }
    return 0;
}
