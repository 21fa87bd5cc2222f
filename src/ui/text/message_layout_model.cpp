/*
 * Adds a rendered body and its measured size to each row of a message model, so that a list can
 * place messages before their text items exist. data() answers from caches keyed by text and kind.
 * Short texts are laid out on the spot, longer ones by pool workers, whose results come back
 * through finished() and are announced with dataChanged. Changes of source, width, font or style
 * go through invalidate(), which raises a generation number so that late results are dropped. The
 * caches belong to the model's thread; workers get copies and share just the atomic generation.
 */
#include "ui/text/message_layout_model.h"

#include "conversation/task_message_model.h"

#include <QFontMetricsF>
#include <QTextDocument>
#include <QTextOption>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvane {

// Runs on the UI thread for short texts and on workers for long ones, so it touches only its
// arguments and a document of its own. Empty renderedHtml or renderedPieces means "not rendered
// yet" and is filled in here; passing them saves the Markdown pass when only width or font
// changed.
MessageLayout layOutMessage(const QString &text, bool rich, const MarkdownStyle &style, const QFont &font,
                            qreal maxWidth, const QString &renderedHtml, const QStringList &renderedPieces)
{
    MessageLayout layout;
    if (text.trimmed().isEmpty()) {
        return layout;
    }
    if (rich) {
        layout.richText = renderedHtml.isEmpty() ? markdownToHtml(text, style) : renderedHtml;
        layout.richPieces = !renderedPieces.isEmpty() ? renderedPieces
            : layout.richText.isEmpty()               ? QStringList()
                                        : splitRenderedHtml(layout.richText, MessageLayoutModel::kPieceCharacters);
    }
    // As the bubble's TextEdit holds it: no margin, its font, wrapping at
    // words or anywhere, design metrics.
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    doc.setDefaultTextOption(option);
    doc.setUseDesignMetrics(true);
    if (rich) {
        // The pieces add up to the same document.
        doc.setHtml(layout.richText);
    } else {
        doc.setPlainText(text);
    }
    // Without a text width nothing wraps, so idealWidth() is the natural width of the longest
    // line.
    doc.setTextWidth(-1);
    // Rounded up, so that a fraction of a pixel lost does not wrap the last word: with a maxWidth
    // of 400, an ideal 212.3 becomes 213 and an ideal 900 becomes 400. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp does not allow.
    layout.width = std::clamp(std::ceil(doc.idealWidth()), 0.0, std::max(0.0, maxWidth));
    doc.setTextWidth(layout.width);
    layout.height = doc.size().height();
    return layout;
}

MessageLayoutModel::MessageLayoutModel(QObject *parent)
    : QIdentityProxyModel(parent)
{
    m_rendered.setMaxCost(kCacheCharacters);
    // One core stays with the UI thread.
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
}

MessageLayoutModel::~MessageLayoutModel()
{
    // A worker's answer must not outlive the model it goes to.
    m_liveGeneration->store(-1);
    // Jobs not yet started are dropped; running ones hold a bare pointer to this model, so they
    // are waited for.
    m_pool.clear();
    m_pool.waitForDone();
}

void MessageLayoutModel::setSourceModel(QAbstractItemModel *source)
{
    QIdentityProxyModel::setSourceModel(source);
    // After the base call, since invalidate() counts the rows of the new source. Rendered HTML
    // depends on text and style alone and is kept.
    invalidate(false);
}

QHash<int, QByteArray> MessageLayoutModel::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(RichTextRole, "richText");
    names.insert(BodyWidthRole, "bodyWidth");
    names.insert(BodyHeightRole, "bodyHeight");
    names.insert(MeasuredRole, "measured");
    names.insert(PlainTextRole, "plainText");
    names.insert(RichPiecesRole, "richPieces");
    return names;
}

// Rows with the same text and kind share a key, and so one layout. Without a source the text is
// empty, which data() answers without any layout.
MessageLayoutModel::Key MessageLayoutModel::keyAt(int row) const
{
    const QModelIndex source = sourceModel() ? sourceModel()->index(row, 0) : QModelIndex();
    QString text = source.data(TaskMessageModel::TextRole).toString();
    // Past the Markdown limit a reply is shown as the plain text it is.
    const bool rich =
        !source.data(TaskMessageModel::IsUserRole).toBool() && text.size() <= MarkdownRenderer::kMaxMarkdownLength;
    return {std::move(text), rich};
}

QVariant MessageLayoutModel::data(const QModelIndex &index, int role) const
{
    // Relies on the model's own roles lying together, from RichTextRole to RichPiecesRole; a new
    // one has to fall inside that range.
    if (role < RichTextRole || role > RichPiecesRole) {
        return QIdentityProxyModel::data(index, role);
    }
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Key key = keyAt(index.row());
    if (role == PlainTextRole) {
        return !key.rich;
    }
    // Blank text counts as measured at size zero, so it never waits for a job.
    if (key.text.trimmed().isEmpty()) {
        return role == MeasuredRole  ? QVariant(true)
            : role == RichTextRole   ? QVariant(QString())
            : role == RichPiecesRole ? QVariant(QStringList())
                                     : QVariant(0.0);
    }
    if (leftToTheTextItem(key)) {
        // The text item lays such a text out slice by slice anyway and
        // takes its size from that: a second layout here would double a
        // megabyte's work and memory. An estimate holds its place meanwhile.
        switch (role) {
        case RichTextRole:
            return QString();
        case RichPiecesRole:
            return QStringList();
        case BodyWidthRole:
            return m_textWidth;
        case BodyHeightRole:
            return estimatedHeight(key.text);
        default:
            return false;
        }
    }
    const Rendered *rendered = key.rich ? m_rendered.object(key) : nullptr;
    auto size = m_sizes.constFind(key);
    // The bounded HTML cache can evict an entry whose size is still in m_sizes. Such a row is
    // rendered again, but keeps reporting its known size meanwhile.
    const bool missing = size == m_sizes.cend() || (key.rich && !rendered);
    if (missing && m_textWidth > 0 && key.text.size() <= kInlineCharacters) {
        const MessageLayout layout = layOutMessage(key.text, key.rich, m_style, m_font, m_textWidth);
        if (key.rich) {
            keepRendered(key, layout);
            // Looked up again, as the insertion may have evicted entries, or refused this one if
            // it costs more than the whole cache.
            rendered = m_rendered.object(key);
        }
        size = m_sizes.insert(key, {layout.width, layout.height});
    } else if (missing) {
        // Must leave the contents of m_sizes and m_rendered alone: `size` and `rendered` are still
        // used below.
        request(index.row());
    }
    const bool measured = size != m_sizes.cend();
    switch (role) {
    case RichTextRole:
        return rendered ? rendered->html : QString();
    case RichPiecesRole:
        return rendered ? rendered->pieces : QStringList();
    case BodyWidthRole:
        return measured ? size->width : m_textWidth;
    case BodyHeightRole:
        return measured ? size->height : estimatedHeight(key.text);
    default:
        return measured;
    }
}

bool MessageLayoutModel::leftToTheTextItem(const Key &key)
{
    return !key.rich && key.text.size() > MarkdownRenderer::kMaxMarkdownLength;
}

qreal MessageLayoutModel::estimatedHeight(const QString &text) const
{
    // Lines of average characters at the full width; rich text runs taller,
    // which errs on the side of reserving room.
    const QFontMetricsF metrics(m_font);
    const qsizetype perLine =
        std::max<qsizetype>(1, qsizetype(m_textWidth / std::max(1.0, metrics.averageCharWidth())));
    qsizetype lines = 0;
    qsizetype start = 0;
    // With <=, empty text and the end after a last line break count as a line: "ab\n" gives two.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = text.size();
        }
        // Division rounded up: at 40 characters a line, 100 characters take (100 + 39) / 40 = 3
        // lines. An empty line gives 0 and is raised to 1.
        lines += std::max<qsizetype>(1, (end - start + perLine - 1) / perLine);
        start = end + 1;
    }
    return std::ceil(qreal(lines) * metrics.lineSpacing());
}

void MessageLayoutModel::request(int row) const
{
    // Without a width there is nothing to measure against; once one is set, invalidate() announces
    // all rows and the view can ask again.
    if (m_textWidth <= 0 || !sourceModel()) {
        return;
    }
    const int count = rowCount();
    // The farthest neighbours first: the asked row goes last and so runs first.
    for (int distance = kPrefetchRows; distance >= 1; --distance) {
        for (const int neighbour : {row + distance, row - distance}) {
            if (neighbour >= 0 && neighbour < count) {
                const Key key = keyAt(neighbour);
                // Short texts are laid out when asked, at once.
                if (key.text.size() > kInlineCharacters && !leftToTheTextItem(key) && !m_sizes.contains(key)) {
                    enqueue(neighbour, key);
                }
            }
        }
    }
    enqueue(row, keyAt(row));
}

void MessageLayoutModel::enqueue(int row, const Key &key) const
{
    // One job per key: further rows with the same text only join the list that finished() will
    // notify.
    auto waiting = m_pending.find(key);
    if (waiting != m_pending.end()) {
        if (!waiting->contains(row)) {
            waiting->append(row);
        }
        return;
    }
    m_pending.insert(key, {row});
    notifyPending();
    // Copied into the job, because the cache may evict the entry before a worker gets to it.
    const Rendered *cached = key.rich ? m_rendered.object(key) : nullptr;
    auto *self = const_cast<MessageLayoutModel *>(this);
    // Each job gets a higher priority than the one before, so the newest request overtakes those
    // still waiting.
    m_pool.start(
        // The font travels as its description: a copy would share the UI
        // thread's font data, which caches font engines as it is used.
        [self, key, generation = m_generation, live = m_liveGeneration, style = m_style,
         fontDescription = m_font.toString(), width = m_textWidth, rendered = cached ? *cached : Rendered()] {
            if (live->load() != generation) {
                return;
            }
            QFont font;
            font.fromString(fontDescription);
            MessageLayout layout =
                layOutMessage(key.text, key.rich, style, font, width, rendered.html, rendered.pieces);
            // Checked again, since settings may have changed during the layout. finished() checks
            // once more, for a change between posting and delivery.
            if (live->load() != generation) {
                return;
            }
            QMetaObject::invokeMethod(
                self, [self, generation, key, layout = std::move(layout)] { self->finished(generation, key, layout); },
                Qt::QueuedConnection);
        },
        ++m_nextPriority);
}

void MessageLayoutModel::notifyPending() const
{
    // Asked from data(): the change is told once the view is done asking.
    if (m_pendingNotified) {
        return;
    }
    m_pendingNotified = true;
    auto *self = const_cast<MessageLayoutModel *>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            // Cleared before the signal, so that a request made by a slot can queue the next
            // notice.
            self->m_pendingNotified = false;
            Q_EMIT self->pendingChanged();
        },
        Qt::QueuedConnection);
}

void MessageLayoutModel::finished(int generation, const Key &key, const MessageLayout &layout)
{
    if (generation != m_generation) {
        return;
    }
    const QList<int> rows = m_pending.take(key);
    // Stored before dataChanged goes out, as a view may call data() from within that signal.
    m_sizes.insert(key, {layout.width, layout.height});
    if (key.rich) {
        keepRendered(key, layout);
    }
    const QList<int> roles = {RichTextRole, RichPiecesRole, BodyWidthRole, BodyHeightRole, MeasuredRole};
    QList<int> changed;
    for (const int row : rows) {
        // The rows were noted when asked for; insertions or removals may since have put other text
        // there.
        if (row < rowCount() && keyAt(row) == key) {
            changed.append(row);
        }
    }
    if (changed.size() < rows.size()) {
        // Rows moved meanwhile: find the text where it is now.
        changed.clear();
        for (int row = 0; row < rowCount(); ++row) {
            if (keyAt(row) == key) {
                changed.append(row);
            }
        }
    }
    for (const int row : std::as_const(changed)) {
        Q_EMIT dataChanged(index(row, 0), index(row, 0), roles);
    }
    Q_EMIT pendingChanged();
}

// The cache owns the new entry and may delete it at once if it is too large. HTML of 3000
// characters costs 6000; the minimum of 1 keeps empty results from being free.
void MessageLayoutModel::keepRendered(const Key &key, const MessageLayout &layout) const
{
    // The whole and the pieces: each as long as the HTML.
    m_rendered.insert(key, new Rendered{layout.richText, layout.richPieces},
                      std::max<qsizetype>(1, 2 * layout.richText.size()));
}

void MessageLayoutModel::invalidate(bool styleChanged)
{
    // The generation goes up before any signal: running jobs become stale, and requests made by
    // slots below already belong to the new one.
    ++m_generation;
    m_liveGeneration->store(m_generation);
    m_pool.clear();
    m_sizes.clear();
    m_pending.clear();
    if (styleChanged) {
        m_rendered.clear();
    }
    const int count = rowCount();
    if (count > 0) {
        // The rich text too: a row asked before the width was known got none.
        Q_EMIT dataChanged(index(0, 0), index(count - 1, 0),
                           {RichTextRole, RichPiecesRole, BodyWidthRole, BodyHeightRole, MeasuredRole});
    }
    Q_EMIT pendingChanged();
}

template<typename T>
void MessageLayoutModel::change(T &field, const T &value, bool styleChanged)
{
    // Setting an equal value again must not throw the layouts away.
    if (field == value) {
        return;
    }
    // Assigned first, since invalidate() makes views ask for data with the new value.
    field = value;
    invalidate(styleChanged);
    Q_EMIT settingsChanged();
}

void MessageLayoutModel::setTextWidth(qreal width)
{
    // Whole pixels spare needless layouts: 412.7 and 412.2 both become 412. Negative widths become
    // 0, for which nothing is laid out.
    change(m_textWidth, std::max(0.0, std::floor(width)), false);
}

void MessageLayoutModel::setFont(const QFont &font)
{
    // The HTML body carries no font of its own, so only the sizes go stale.
    change(m_font, font, false);
}

void MessageLayoutModel::setAccent(const QColor &colour)
{
    // Colours are written into the HTML, so this and the other style setters drop the rendered
    // texts too.
    change(m_style.accent, colour, true);
}

void MessageLayoutModel::setAccentSoft(const QColor &colour)
{
    change(m_style.accentSoft, colour, true);
}

void MessageLayoutModel::setTerminal(const QColor &colour)
{
    change(m_style.terminal, colour, true);
}

void MessageLayoutModel::setTerminalText(const QColor &colour)
{
    change(m_style.terminalText, colour, true);
}

void MessageLayoutModel::setBorder(const QColor &colour)
{
    change(m_style.border, colour, true);
}

void MessageLayoutModel::setMonoFamily(const QString &family)
{
    // The family is named in the HTML of code, so a change needs a new rendering.
    change(m_style.monoFamily, family, true);
}

} // namespace orvane
