/*
 * Follows a growing text file and serves its end to QML as blocks of lines. A timer drives
 * refresh(), which compares the file's size and time with those of the last read, chooses between
 * going on at the stored offset and starting over, and hands over to the coroutine read(). That
 * fetches the text, on a pool thread when there is much of it, and gives it to the block model,
 * which then sheds its oldest blocks. The offset, size, time and head kept from one read steer the
 * next, and a generation number lets clear() disown a read still suspended.
 */
#include "app/settings/log_viewer.h"

#include "core/logger.h"
#include "core/timings.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

namespace orvane {

namespace {

// Reads up to this size are done in place; larger ones on a pool thread.
constexpr qint64 kReadInPlaceBytes = 256 * 1024;
// Bytes compared to tell the same file from one that replaced it.
constexpr qint64 kHeadBytes = 64;
// Blocks of at most this many characters: a screenful of lines, laid out within a frame.
constexpr qsizetype kBlockCharacters = 2048;

// Parameters are taken by value because the coroutine outlives the caller's expressions while
// suspended. A QPromise cannot be copied, so a shared pointer lets the copyable lambda own it; the
// result is shared too, so that the future hands over a pointer and the text is moved out at the
// end.
QCoro::Task<LogTail> readOffThread(QString path, qint64 from, qint64 to, qint64 limit, qsizetype blockLimit)
{
    using Result = std::shared_ptr<LogTail>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, from, to, limit, blockLimit] {
        promise->addResult(std::make_shared<LogTail>(readLogTail(path, from, to, limit, blockLimit)));
        promise->finish();
    });
    const Result result = co_await future;
    co_return std::move(*result);
}

} // namespace

int LogBlockModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QVariant LogBlockModel::data(const QModelIndex &index, int role) const
{
    // checkIndex() turns away rows outside the list, so at() below stays in range.
    if (role != TextRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const QString &block = m_blocks.at(index.row());
    // Only the shown text loses the line end, which would add an empty line under the block; the
    // stored block keeps it for joining.
    return block.endsWith(QLatin1Char('\n')) ? block.chopped(1) : block;
}

QHash<int, QByteArray> LogBlockModel::roleNames() const
{
    return {{TextRole, "text"}};
}

QString LogBlockModel::textBetween(int fromBlock, int fromPosition, int toBlock, int toPosition) const
{
    if (m_blocks.isEmpty()) {
        return {};
    }
    // Pairs compare by block first, then by position: (0, 5) comes before (1, 0), so a selection
    // dragged backwards is put in order.
    if (std::pair(toBlock, toPosition) < std::pair(fromBlock, fromPosition)) {
        std::swap(fromBlock, toBlock);
        std::swap(fromPosition, toPosition);
    }
    const int last = int(m_blocks.size()) - 1;
    // A block's "text" lacks its last line end; a position past it stops before.
    const auto shownLength = [this](int block) {
        const QString &text = m_blocks.at(block);
        return text.endsWith(QLatin1Char('\n')) ? text.size() - 1 : text.size();
    };
    const auto clampPosition = [&](int block, int position) {
        return std::clamp<qsizetype>(position, 0, shownLength(block));
    };
    // An end outside the list is pulled to the nearest edge of the text, whatever its position
    // was.
    if (fromBlock < 0) {
        fromBlock = 0;
        fromPosition = 0;
    }
    if (toBlock > last) {
        toBlock = last;
        toPosition = int(shownLength(last));
    }
    // Both ends lay on the same side of the list. This must come before the clamping, which looks
    // up the blocks.
    if (fromBlock > last || toBlock < 0) {
        return {};
    }
    const qsizetype from = clampPosition(fromBlock, fromPosition);
    const qsizetype to = clampPosition(toBlock, toPosition);
    if (fromBlock == toBlock) {
        return m_blocks.at(fromBlock).mid(from, std::max<qsizetype>(0, to - from));
    }
    // Stored blocks are joined, line ends included: with "ab\n" and "cd\n", from (0, 1) to (1, 1)
    // gives "b\nc".
    QString text = m_blocks.at(fromBlock).mid(from);
    for (int block = fromBlock + 1; block < toBlock; ++block) {
        text += m_blocks.at(block);
    }
    text += QStringView(m_blocks.at(toBlock)).left(to);
    return text;
}

// The character count is kept beside the blocks so that trimming and the empty check need not go
// through them; each change of the blocks has to update it.
void LogBlockModel::reset(QStringList blocks)
{
    beginResetModel();
    m_blocks = std::move(blocks);
    m_characters = 0;
    for (const QString &block : std::as_const(m_blocks)) {
        m_characters += block.size();
    }
    endResetModel();
}

// With a limit of 2048, a last block of 2000 characters ending in a line end takes a first piece
// of 40, while one of 100 starts a new row. An open line is continued whatever the size.
void LogBlockModel::append(const QStringList &blocks)
{
    if (blocks.isEmpty()) {
        return;
    }
    qsizetype first = 0;
    // A last block that ends inside a line, or has room, takes the start of the new text.
    if (!m_blocks.isEmpty()) {
        QString &last = m_blocks.last();
        if (!last.endsWith(QLatin1Char('\n')) || last.size() + blocks.first().size() <= m_blockLimit) {
            last += blocks.first();
            m_characters += blocks.first().size();
            first = 1;
            const QModelIndex changed = index(int(m_blocks.size()) - 1);
            Q_EMIT dataChanged(changed, changed, {TextRole});
        }
    }
    if (first == blocks.size()) {
        return;
    }
    // The last index counts only the pieces not merged above: 3 rows and 4 pieces, one of them
    // merged, insert rows 3 to 5.
    beginInsertRows({}, int(m_blocks.size()), int(m_blocks.size() + blocks.size() - first - 1));
    for (qsizetype i = first; i < blocks.size(); ++i) {
        m_blocks.append(blocks.at(i));
        m_characters += blocks.at(i).size();
    }
    endInsertRows();
}

// The last block always stays, even when it alone exceeds the limit. Blocks of 50, 40 and 30
// characters with a limit of 80 lose only the first, leaving 70.
bool LogBlockModel::trimFront(qsizetype limit)
{
    qsizetype drop = 0;
    qsizetype characters = m_characters;
    while (drop < m_blocks.size() - 1 && characters > limit) {
        characters -= m_blocks.at(drop).size();
        ++drop;
    }
    if (drop == 0) {
        return false;
    }
    beginRemoveRows({}, 0, int(drop - 1));
    m_blocks.remove(0, drop);
    m_characters = characters;
    endRemoveRows();
    return true;
}

LogViewer::LogViewer(QObject *parent)
    : LogViewer(Logger::path(), kDefaultShownLimit, parent)
{
}

// The default limit of 4 MiB gives blocks of 2048 characters, a limit of 4096 gives 512, and a
// tiny one no less than 64. The timer is only set up here; setActive() starts it.
LogViewer::LogViewer(QString path, qint64 shownLimit, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_limit(shownLimit)
{
    // Blocks small against the limit, so that dropping the oldest keeps close to it.
    m_blocks.setBlockLimit(qsizetype(std::clamp<qint64>(m_limit / 8, 64, kBlockCharacters)));
    m_timer.setInterval(Timings::current().logReread);
    connect(&m_timer, &QTimer::timeout, this, &LogViewer::refresh);
}

// The timer's own state is the active flag. The first refresh() comes before the timer starts, so
// the text does not wait for a whole interval.
void LogViewer::setActive(bool active)
{
    if (active == m_timer.isActive()) {
        return;
    }
    if (active) {
        refresh();
        m_timer.start();
    } else {
        m_timer.stop();
    }
    Q_EMIT activeChanged();
}

void LogViewer::refresh()
{
    // One read at a time: a second would start at the same offset and append the same text twice.
    if (m_reading) {
        return;
    }
    const QFileInfo info(m_path);
    if (m_path.isEmpty() || !info.exists()) {
        forget();
        Q_EMIT refreshed();
        return;
    }
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    // Same size and time as at the last read: nothing is read and no signal is sent.
    if (size == m_size && modified == m_modified) {
        return;
    }
    // Emptied, replaced (another start), or grown past what is shown: read afresh.
    const bool fresh = m_size < 0 || size < m_offset || size - m_offset > m_limit
        || !readLogHead(m_path, kHeadBytes).startsWith(m_head);
    // The task is not awaited; it runs on by itself. Size and time are those measured above, so
    // text written meanwhile is noticed by a later refresh().
    read(fresh, size, modified, m_generation);
}

void LogViewer::clear()
{
    if (m_path.isEmpty()) {
        return;
    }
    if (m_path == Logger::path()) {
        Logger::clear();
    } else {
        QFile file(m_path);
        // The existence check keeps a missing file from being created by opening it for writing.
        if (file.exists() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.close();
        }
    }
    // The panel empties at once; a read under way is forgotten.
    ++m_generation;
    // The disowned read returns without resetting this flag, and the refresh() below would do
    // nothing while it is set.
    m_reading = false;
    forget();
    refresh();
}

QCoro::Task<> LogViewer::read(bool fresh, qint64 size, QDateTime modified, quint64 generation)
{
    QPointer<LogViewer> self(this);
    m_reading = true;
    const qint64 from = fresh ? 0 : m_offset;
    LogTail tail;
    // A fresh read counts the whole file here: one of 300 KiB goes to the pool, while 10 KiB added
    // to a long log are read in place.
    if (size - from > kReadInPlaceBytes) {
        tail = co_await readOffThread(m_path, from, size, m_limit, m_blocks.blockLimit());
        // The viewer may be gone after the wait, so `self` is tested before any member is touched.
        // An outdated read also leaves m_reading alone, as a newer one may have set it.
        if (!self || generation != m_generation) {
            co_return;
        }
    } else {
        tail = readLogTail(m_path, from, size, m_limit, m_blocks.blockLimit());
    }
    m_reading = false;
    const bool wasEmpty = isEmpty();
    if (fresh) {
        m_blocks.reset(std::move(tail.blocks));
        setCut(tail.cut);
    } else {
        m_blocks.append(tail.blocks);
    }
    // Trimming can only turn the mark on; it goes off through a fresh read or forget().
    if (m_blocks.trimFront(m_limit)) {
        setCut(true);
    }
    m_offset = tail.end;
    // A continued read that brings no head keeps the former one; a fresh read replaces it even
    // with an empty one.
    if (!tail.head.isEmpty() || fresh) {
        m_head = tail.head;
    }
    m_size = size;
    m_modified = modified;
    if (wasEmpty != isEmpty()) {
        Q_EMIT emptyChanged();
    }
    Q_EMIT refreshed();
}

void LogViewer::copyAll() const
{
    if (isEmpty()) {
        return;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(m_blocks.text());
    }
}

void LogViewer::copyBetween(int fromBlock, int fromPosition, int toBlock, int toPosition) const
{
    // An empty selection leaves the clipboard as it was.
    const QString text = m_blocks.textBetween(fromBlock, fromPosition, toBlock, toPosition);
    if (text.isEmpty()) {
        return;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

// Proportional heights are percentages, so a factor of 1.5 becomes 150. Only the first and last
// blocks are compared to tell whether the height is already set.
void LogViewer::setLineHeight(QQuickTextDocument *document, qreal factor) const
{
    if (!document || !document->textDocument()) {
        return;
    }
    QTextDocument *text = document->textDocument();
    const qreal height = factor * 100;
    // A format change is a content change to the view, which asks again: once is enough.
    if (text->firstBlock().blockFormat().lineHeight() == height
        && text->lastBlock().blockFormat().lineHeight() == height) {
        return;
    }
    text->setUndoRedoEnabled(false);
    QTextBlockFormat format;
    format.setLineHeight(height, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(text);
    // The edit block groups the change into one, and merging touches the line height alone,
    // leaving other block formatting as it is.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    cursor.endEditBlock();
}

void LogViewer::forget()
{
    const bool wasEmpty = isEmpty();
    m_blocks.reset({});
    setCut(false);
    m_offset = 0;
    // A size of -1 makes the next refresh() of an existing file a fresh read.
    m_size = -1;
    m_modified = {};
    m_head.clear();
    if (!wasEmpty) {
        Q_EMIT emptyChanged();
    }
}

void LogViewer::setCut(bool cut)
{
    if (cut != m_cut) {
        m_cut = cut;
        Q_EMIT cutChanged();
    }
}

} // namespace orvane
