#pragma once

#include "core/log_tail.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The shown part of the log in blocks of whole lines, so that a view builds
// only the blocks on screen however long the log is.
class LogBlockModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LogViewer.blocks")

public:
    enum Role {
        TextRole = Qt::UserRole + 1, // "text": the block's lines, without the last line end (text)
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The size a block grows to before a new one starts, in characters.
    [[nodiscard]] qsizetype blockLimit() const { return m_blockLimit; }
    void setBlockLimit(qsizetype limit) { m_blockLimit = limit; }
    [[nodiscard]] qsizetype characters() const { return m_characters; }
    // The whole text shown.
    [[nodiscard]] QString text() const { return m_blocks.join(QString()); }
    // The text from a position in one block to a position in another (the
    // order of the ends does not matter), the line ends between blocks
    // included; positions count in a block's "text" and are clamped to it.
    Q_INVOKABLE QString textBetween(int fromBlock, int fromPosition, int toBlock, int toPosition) const;

    void reset(QStringList blocks);
    // New text after the last block; a line the last block left open goes on in it.
    void append(const QStringList &blocks);
    // Drops blocks from the front until at most `limit` characters are left; true when some went.
    bool trimFront(qsizetype limit);

private:
    QStringList m_blocks;
    qsizetype m_characters = 0;
    qsizetype m_blockLimit = 2048;
};

// The log viewer's state: the application log as it grows, read again every
// couple of seconds while the dialog is open. Only what changed is read: the
// new tail of a growing file, the whole (last few megabytes) of an emptied or
// replaced one. Large reads run on a pool thread.
class LogViewer : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // The log file's full path; empty when the log is not open.
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(LogBlockModel *blocks READ blocks CONSTANT)
    // Nothing to show: no log, an empty or unreadable file.
    Q_PROPERTY(bool empty READ isEmpty NOTIFY emptyChanged)
    // The start of the log is not shown: it holds more than `shownLimit` bytes.
    Q_PROPERTY(bool cut READ isCut NOTIFY cutChanged)
    // How much of the end of the log is shown, in bytes.
    Q_PROPERTY(qint64 shownLimit READ shownLimit CONSTANT)
    // The viewer reads and re-reads while active (the dialog is open).
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    explicit LogViewer(QObject *parent = nullptr);
    // Tests and benchmarks: another file, another limit of the shown text.
    LogViewer(QString path, qint64 shownLimit, QObject *parent = nullptr);

    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] LogBlockModel *blocks() { return &m_blocks; }
    [[nodiscard]] bool isEmpty() const { return m_blocks.characters() == 0; }
    [[nodiscard]] bool isCut() const { return m_cut; }
    [[nodiscard]] qint64 shownLimit() const { return m_limit; }
    [[nodiscard]] bool isActive() const { return m_timer.isActive(); }
    void setActive(bool active);

    // Reads what changed since the last read; a call while a read runs does nothing.
    Q_INVOKABLE void refresh();
    // Empties the log file (through the logger when it is the open log) and the view.
    Q_INVOKABLE void clear();
    // "Скопировать всё": the whole text shown, on the clipboard.
    Q_INVOKABLE void copyAll() const;
    // A selection that may span blocks, on the clipboard (see textBetween).
    Q_INVOKABLE void copyBetween(int fromBlock, int fromPosition, int toBlock, int toPosition) const;
    // Sets a block's line height, a multiple of the font's (TextEdit has no property for it).
    Q_INVOKABLE void setLineHeight(QQuickTextDocument *document, qreal factor) const;

    // The default of the shown text: the last 4 MiB.
    static constexpr qint64 kDefaultShownLimit = 4 * 1024 * 1024;

Q_SIGNALS:
    void emptyChanged();
    void cutChanged();
    void activeChanged();
    // A read has been applied to the blocks (also one that found nothing new).
    void refreshed();

private:
    QCoro::Task<> read(bool fresh, qint64 size, QDateTime modified, quint64 generation);
    void forget();
    void setCut(bool cut);

    QString m_path;
    qint64 m_limit;
    LogBlockModel m_blocks;
    QTimer m_timer;
    bool m_reading = false;
    // Each emptying starts a new one; a read begun before it is dropped.
    quint64 m_generation = 0;
    // What the last read saw.
    qint64 m_offset = 0;
    qint64 m_size = -1;
    QDateTime m_modified;
    QByteArray m_head;
    bool m_cut = false;
};

} // namespace orvane
