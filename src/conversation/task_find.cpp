/*
 * Finds a query in the texts of several sources (item models, child models of their rows, plain
 * lists) and keeps the matches in one sorted list with a current position. Texts are read and
 * folded when a query or prepare() first needs them; afterwards model signals re-read the affected
 * rows, or the whole source on a reset. Edits follow one path: snapshot, change the list, seek the
 * current match again, announce the differences. Binary searches rely on the order source, row,
 * child, part, start, so whatever edits the list has to keep it.
 */
#include "conversation/task_find.h"

#include "presentation/markdown_shown_text.h"

#include <algorithm>
#include <limits>

namespace orvane {

using namespace Qt::StringLiterals;

// The cached texts of one row. A position in `parts` is a position in the source's roleNames,
// which is what a match stores as its part.
struct TaskFind::Row {
    // One folded text per text role.
    std::vector<FindText> parts;
    // Turns null by itself when the child model is deleted, so it is tested before each disconnect
    // or read.
    QPointer<QAbstractItemModel> child;
    // Per row of the child model, one folded text per child text role.
    std::vector<std::vector<FindText>> childParts;
};

// One searched source: either `model` or `texts` supplies its rows. Once `prepared`, `rows`
// mirrors the model row for row, and the signal handlers keep the numbering equal; before that it
// is empty and changes need no handling, because the first read takes the model as it is then.
struct TaskFind::Source {
    QString name;
    QPointer<QAbstractItemModel> model;
    std::function<QStringList()> texts;
    // For a model these two lists run in parallel: roles[i] is the id of roleNames[i]. A text list
    // has one role name and no ids.
    QStringList roleNames;
    QList<int> roles;
    QByteArray childRoleName;
    int childRole = -1;
    QStringList childRoleNames;
    // Texts are Markdown shown rendered, except in rows where this role is true.
    bool markdown = false;
    // -1 when there is no such role; then a Markdown source has all its rows rendered.
    int plainWhenRole = -1;
    std::vector<Row> rows;
    bool prepared = false;
    // Connections to the source's own model only. Those to child models are dropped per child
    // object instead.
    QList<QMetaObject::Connection> connections;
};

namespace {

// Looks a role id up by its name; -1 means the model has no such role, and callers test for that
// with `>= 0` or `< 0`.
int roleOf(const QAbstractItemModel *model, const QByteArray &name)
{
    const QHash<int, QByteArray> names = model->roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == name) {
            return it.key();
        }
    }
    return -1;
}

// An invalid colour gives an empty string. Alpha is written only when needed: opaque red is
// "#ff0000", red with alpha 128 is "#80ff0000".
QString cssColor(const QColor &color)
{
    if (!color.isValid()) {
        return {};
    }
    return color.name(color.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb);
}

} // namespace

TaskFind::TaskFind(QObject *parent)
    : QObject(parent)
{
    // Marked text carries the colours, so the revision has to rise on a colour change although no
    // match has moved.
    connect(this, &TaskFind::colorsChanged, this, [this] {
        ++m_revision;
        Q_EMIT revisionChanged();
    });
}

// The slots use Source pointers and m_sources, while QObject's own destructor would disconnect
// them only after the members are gone.
TaskFind::~TaskFind()
{
    for (const auto &source : m_sources) {
        for (const QMetaObject::Connection &connection : source->connections) {
            disconnect(connection);
        }
    }
}

QString TaskFind::label() const
{
    if (m_folded.isEmpty()) {
        return {};
    }
    if (m_matches.empty()) {
        return u"Нет совпадений"_s;
    }
    // m_current counts from 0 and the label from 1: the first of three matches reads "1 из 3".
    return u"%1 из %2"_s.arg(m_current + 1).arg(m_matches.size());
}

// Describes the current match for the view: which text it is in, its range and line there, and its
// ordinal among the matches of that same text. Empty when there is no current match.
QVariantMap TaskFind::currentPiece() const
{
    if (m_current < 0) {
        return {};
    }
    const Match &match = m_matches[size_t(m_current)];
    const Source &source = *m_sources[size_t(match.source)];
    const QStringList &roles = match.child < 0 ? source.roleNames : source.childRoleNames;
    const auto first = textBegin(match.source, match.row, match.child, match.part);
    const Row &row = source.rows[size_t(match.row)];
    const FindText &text =
        match.child < 0 ? row.parts[size_t(match.part)] : row.childParts[size_t(match.child)][size_t(match.part)];
    // The ordinal is the distance from the text's first match in the whole list: with the text's
    // matches at 4, 5 and 6 and m_current at 5, it is 1.
    return {{u"source"_s, source.name},
            {u"row"_s, match.row},
            {u"child"_s, match.child},
            {u"role"_s, roles.value(match.part)},
            {u"start"_s, qlonglong(match.start)},
            {u"length"_s, qlonglong(match.length)},
            {u"line"_s, qlonglong(text.lineOf(match.start))},
            {u"ordinal"_s, int(m_current - (first - m_matches.cbegin()))}};
}

void TaskFind::setQuery(const QString &query)
{
    if (query == m_query) {
        return;
    }
    // Taken before search(), which clears both the matches and the current position; without it
    // the old place would be lost.
    const Snapshot before = snapshot();
    m_query = query;
    m_folded = findQuery(query);
    Q_EMIT queryChanged();
    search();
    // The same place or the next match after it, as typing narrows the query.
    seekCurrent(before.match);
    announce(before);
}

// The state that announce() compares against. The match is copied, not referenced, because the
// list is edited before the comparison.
TaskFind::Snapshot TaskFind::snapshot() const
{
    Snapshot s{count(), m_current, std::nullopt, label()};
    if (m_current >= 0) {
        s.match = m_matches[size_t(m_current)];
    }
    return s;
}

// Compares the state with the snapshot taken before a change and emits signals only for what
// differs. It has to run last, after seekCurrent(), so that receivers read a consistent list and
// position.
void TaskFind::announce(const Snapshot &before)
{
    const Snapshot now = snapshot();
    if (now.count != before.count) {
        Q_EMIT countChanged();
    }
    // The index alone is not enough: when rows without matches are inserted above, the current
    // match keeps its index but its row changes, and the view needs the new row.
    const bool sameMatch = now.match.has_value() == before.match.has_value()
        && (!now.match || (now.match->key() == before.match->key() && now.match->length == before.match->length));
    if (now.current != before.current || !sameMatch) {
        Q_EMIT currentChanged();
    }
    if (now.label != before.label) {
        Q_EMIT labelChanged();
    }
    if (m_folded.isEmpty() && before.count == 0) {
        return; // nothing was marked, nothing is
    }
    // Raised even if count and current stayed equal, since other matches may have moved. Clearing
    // a query that had matches also gets here, so that their marks disappear.
    ++m_revision;
    Q_EMIT revisionChanged();
}

int TaskFind::sourceIndex(const QString &name) const
{
    for (size_t i = 0; i < m_sources.size(); ++i) {
        if (m_sources[i]->name == name) {
            return int(i);
        }
    }
    return -1;
}

// Gives -1 for an unknown role. No match has part -1, so rangesAt() then returns nothing.
int TaskFind::partIndex(const Source &source, int child, const QString &role) const
{
    return int((child < 0 ? source.roleNames : source.childRoleNames).indexOf(role));
}

// The first match of one text, or the place where it would stand if there is none; callers have to
// check that the match found really belongs to the text. Child -1 means the row's own texts, which
// sort before those of child row 0.
std::vector<TaskFind::Match>::const_iterator TaskFind::textBegin(int source, int row, int child, int part) const
{
    return std::lower_bound(m_matches.cbegin(), m_matches.cend(), Match{source, row, child, part, 0, 0});
}

HighlightColors TaskFind::colors() const
{
    return {cssColor(m_markColor), cssColor(m_markTextColor), cssColor(m_currentMarkColor),
            cssColor(m_currentMarkTextColor)};
}

std::unique_ptr<TaskFind::Source> TaskFind::modelSource(const QString &name, QAbstractItemModel *model,
                                                        const QStringList &textRoles, const QString &childModelRole,
                                                        const QStringList &childTextRoles)
{
    auto source = std::make_unique<Source>();
    source->name = name;
    source->model = model;
    for (const QString &role : textRoles) {
        // A role the model lacks is left out of both lists, which keeps them parallel.
        if (const int id = roleOf(model, role.toUtf8()); id >= 0) {
            source->roleNames << role;
            source->roles << id;
        }
    }
    if (!childModelRole.isEmpty()) {
        source->childRoleName = childModelRole.toUtf8();
        source->childRole = roleOf(model, source->childRoleName);
        // Kept in full, unlike the row's own roles: the ids are looked up in each child model when
        // it is read.
        source->childRoleNames = childTextRoles;
    }
    return source;
}

// Adds a source, or replaces the one of the same name. Its texts are read at once only while a
// query is set; otherwise they wait for the next query or prepare().
void TaskFind::addSource(std::unique_ptr<Source> source)
{
    const Snapshot before = snapshot();
    int index = sourceIndex(source->name);
    if (index >= 0) {
        // In its old place, so that the order of the matches stays the screen's.
        detach(*m_sources[size_t(index)]);
        // The old matches go while the index still means the old source. The bound is one below
        // the maximum because eraseRows() computes last + 1, which would overflow.
        eraseRows(index, 0, std::numeric_limits<int>::max() - 1);
        m_sources[size_t(index)] = std::move(source);
    } else {
        index = int(m_sources.size());
        m_sources.push_back(std::move(source));
    }
    if (m_sources[size_t(index)]->model) {
        connectSource(index);
    }
    if (!m_folded.isEmpty()) {
        ensurePrepared();
        // A source without rows passes last = -1, and insertMatches() then does nothing.
        insertMatches(index, 0, int(m_sources[size_t(index)]->rows.size()) - 1);
    }
    seekCurrent(before.match);
    announce(before);
}

// Has to run before a Source is destroyed or replaced: the slots hold a raw pointer to it. Child
// models are cut off as well, since they may outlive the source.
void TaskFind::detach(Source &source)
{
    for (const QMetaObject::Connection &connection : std::as_const(source.connections)) {
        disconnect(connection);
    }
    source.connections.clear();
    for (const Row &row : source.rows) {
        if (row.child) {
            disconnect(row.child, nullptr, this, nullptr);
        }
    }
}

void TaskFind::addModel(const QString &name, QAbstractItemModel *model, const QStringList &textRoles,
                        const QString &childModelRole, const QStringList &childTextRoles)
{
    if (model) {
        addSource(modelSource(name, model, textRoles, childModelRole, childTextRoles));
    }
}

void TaskFind::addConversation(const QString &name, QAbstractItemModel *messages)
{
    if (!messages) {
        return;
    }
    auto source = modelSource(name, messages, {u"text"_s}, {}, {});
    source->markdown = true;
    // The list's own layout model knows which replies it shows plain (past
    // the Markdown limit); the bare conversation only whose they are.
    source->plainWhenRole = roleOf(messages, "plainText");
    if (source->plainWhenRole < 0) {
        source->plainWhenRole = roleOf(messages, "isUser");
    }
    addSource(std::move(source));
}

void TaskFind::addTexts(const QString &name, std::function<QStringList()> texts)
{
    auto source = std::make_unique<Source>();
    source->name = name;
    source->texts = std::move(texts);
    source->roleNames = QStringList{u"text"_s};
    addSource(std::move(source));
}

void TaskFind::setTexts(const QString &name, const QStringList &texts)
{
    // The list is captured by value, so a later refresh() reads the same texts again; new ones
    // need another setTexts().
    addTexts(name, [texts] { return texts; });
}

// Reads a source again, calling its text function anew if it has one. A source not yet prepared is
// left alone, as its first read is still to come.
void TaskFind::refresh(const QString &name)
{
    if (const int index = sourceIndex(name); index >= 0) {
        onReset(m_sources[size_t(index)].get());
    }
}

// Callers may pass the source's own name by reference, as the `destroyed` slot does, so `name`
// must not be used after the erase below.
void TaskFind::removeSource(const QString &name)
{
    const int index = sourceIndex(name);
    if (index < 0) {
        return;
    }
    const Snapshot before = snapshot();
    detach(*m_sources[size_t(index)]);
    m_sources.erase(m_sources.begin() + index);
    // Matches of later sources move up one source.
    std::optional<Match> at = before.match;
    // Keeps the old place valid under the new numbering. With source 1 removed, a place in source
    // 2 becomes one in source 1; a place in the removed source becomes the start of whatever
    // source now has its index.
    if (at && at->source > index) {
        --at->source;
    } else if (at && at->source == index) {
        *at = Match{index, 0, -1, 0, 0, 0};
    }
    std::erase_if(m_matches, [index](const Match &m) { return m.source == index; });
    for (Match &match : m_matches) {
        if (match.source > index) {
            --match.source;
        }
    }
    seekCurrent(at);
    announce(before);
}

// Lets the owner pay for reading and folding ahead of the first query. Sources already prepared
// are skipped.
void TaskFind::prepare()
{
    ensurePrepared();
}

void TaskFind::next()
{
    if (m_matches.empty()) {
        return;
    }
    const Snapshot before = snapshot();
    // Wraps round: with three matches, index 2 goes to (2 + 1) % 3 = 0.
    m_current = (m_current + 1) % int(m_matches.size());
    announce(before);
}

void TaskFind::previous()
{
    if (m_matches.empty()) {
        return;
    }
    const Snapshot before = snapshot();
    m_current = m_current <= 0 ? int(m_matches.size()) - 1 : m_current - 1;
    announce(before);
}

QVariantList TaskFind::rangesAt(const QString &sourceName, int row, int child, const QString &role) const
{
    QVariantList ranges;
    const int source = sourceIndex(sourceName);
    if (source < 0) {
        return ranges;
    }
    const int part = partIndex(*m_sources[size_t(source)], child, role);
    // Matches of one text lie next to each other, so the walk starts at the first and stops at the
    // first foreign one.
    for (auto it = textBegin(source, row, child, part); it != m_matches.cend(); ++it) {
        if (it->source != source || it->row != row || it->child != child || it->part != part) {
            break;
        }
        ranges.append(QVariantMap{{u"start"_s, qlonglong(it->start)},
                                  {u"length"_s, qlonglong(it->length)},
                                  {u"current"_s, int(it - m_matches.cbegin()) == m_current}});
    }
    return ranges;
}

int TaskFind::matchCountAt(const QString &source, int row, int child, const QString &role) const
{
    return int(rangesAt(source, row, child, role).size());
}

QString TaskFind::markedText(const QString &sourceName, int row, int child, const QString &role,
                             const QString &text) const
{
    QList<TextRange> ranges;
    qsizetype current = -1;
    for (const QVariant &value : rangesAt(sourceName, row, child, role)) {
        const QVariantMap range = value.toMap();
        if (range.value(u"current"_s).toBool()) {
            // The size before the append is the index this range is about to get.
            current = ranges.size();
        }
        ranges.append({range.value(u"start"_s).toLongLong(), range.value(u"length"_s).toLongLong()});
    }
    return highlightPlainText(text, ranges, current, colors());
}

// Works by ordinal, not by offsets: the stored ranges count characters of the searched text, not
// of the HTML, so highlightHtml() is given the query itself and the number of the current match
// within this text.
QString TaskFind::markedHtml(const QString &sourceName, int row, int child, const QString &role,
                             const QString &html) const
{
    qsizetype current = -1;
    const QVariantMap piece = currentPiece();
    if (!piece.isEmpty() && piece.value(u"source"_s).toString() == sourceName && piece.value(u"row"_s).toInt() == row
        && piece.value(u"child"_s).toInt() == child && piece.value(u"role"_s).toString() == role) {
        current = piece.value(u"ordinal"_s).toInt();
    }
    return highlightHtml(html, m_query, current, colors()).html;
}

// The slots capture the Source pointer, which stays valid while m_sources grows or shifts because
// the vector holds unique_ptrs. An index would go stale when an earlier source is removed, so
// handlers look it up by name.
void TaskFind::connectSource(int index)
{
    Source *source = m_sources[size_t(index)].get();
    QAbstractItemModel *model = source->model;
    auto &c = source->connections;
    c << connect(model, &QAbstractItemModel::rowsInserted, this,
                 [this, source](const QModelIndex &parent, int a, int b) {
                     // Only top-level rows are cached; the numbers of nested rows count within
                     // their parent and would hit the wrong entries.
                     if (!parent.isValid()) {
                         onRowsInserted(source, a, b);
                     }
                 });
    c << connect(model, &QAbstractItemModel::rowsRemoved, this,
                 [this, source](const QModelIndex &parent, int a, int b) {
                     if (!parent.isValid()) {
                         onRowsRemoved(source, a, b);
                     }
                 });
    c << connect(model, &QAbstractItemModel::dataChanged, this,
                 [this, source](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                     // A change of roles no text comes from (a stored message's new id) is no change here.
                     const bool texts = roles.isEmpty() || roles.contains(source->childRole)
                         || roles.contains(source->plainWhenRole)
                         || std::any_of(roles.cbegin(), roles.cend(),
                                        [source](int role) { return source->roles.contains(role); });
                     // An empty role list is Qt's way of saying that any role may have changed, so
                     // it counts as a text change.
                     if (texts && !topLeft.parent().isValid()) {
                         onRowsChanged(source, topLeft.row(), bottomRight.row());
                     }
                 });
    c << connect(model, &QAbstractItemModel::modelReset, this, [this, source] { onReset(source); });
    c << connect(model, &QAbstractItemModel::layoutChanged, this, [this, source] { onReset(source); });
    // Moves and layout changes are not tracked row by row; the source is read and searched again
    // as a whole.
    c << connect(model, &QAbstractItemModel::rowsMoved, this, [this, source] { onReset(source); });
    c << connect(model, &QObject::destroyed, this, [this, source] { removeSource(source->name); });
}

void TaskFind::ensurePrepared()
{
    for (const auto &source : m_sources) {
        if (!source->prepared) {
            prepareSource(*source);
        }
    }
}

// Rebuilds all cached rows of a source. It leaves m_matches alone, so a caller with a query set
// has to replace the source's matches itself, as onReset() does.
void TaskFind::prepareSource(Source &source)
{
    // Children of the old rows are cut off first, as they may not appear in the new ones;
    // readRow() connects those that do.
    for (const Row &row : source.rows) {
        if (row.child) {
            disconnect(row.child, nullptr, this, nullptr);
        }
    }
    source.rows.clear();
    if (!source.model) {
        const QStringList texts = source.texts ? source.texts() : QStringList();
        for (const QString &text : texts) {
            Row row;
            row.parts.emplace_back(text);
            source.rows.push_back(std::move(row));
        }
    } else {
        const int rows = source.model->rowCount();
        source.rows.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            source.rows.push_back(readRow(source, r));
        }
    }
    source.prepared = true;
}

// Reads and folds one row of the model, and starts watching its child model if it has one.
TaskFind::Row TaskFind::readRow(Source &source, int r)
{
    Row row;
    const QModelIndex index = source.model->index(r, 0);
    row.parts.reserve(size_t(source.roles.size()));
    const bool shownAsMarkdown =
        source.markdown && !(source.plainWhenRole >= 0 && source.model->data(index, source.plainWhenRole).toBool());
    for (const int role : std::as_const(source.roles)) {
        const QString text = source.model->data(index, role).toString();
        // Markdown is searched as it is shown, so that its markup does not match and offsets fit
        // the visible text.
        row.parts.emplace_back(shownAsMarkdown ? markdownShownText(text) : text);
    }
    if (source.childRole >= 0) {
        row.child = qobject_cast<QAbstractItemModel *>(source.model->data(index, source.childRole).value<QObject *>());
        readChild(row, source);
        watchChild(row.child);
    }
    return row;
}

void TaskFind::readChild(Row &row, const Source &source)
{
    row.childParts.clear();
    QAbstractItemModel *child = row.child;
    if (!child) {
        return;
    }
    QList<int> roles;
    for (const QString &name : source.childRoleNames) {
        roles << roleOf(child, name.toUtf8());
    }
    const int rows = child->rowCount();
    row.childParts.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        const QModelIndex index = child->index(r, 0);
        std::vector<FindText> parts;
        for (const int role : std::as_const(roles)) {
            // A role missing in this child gives an empty text instead of being skipped; skipping
            // would shift the later parts against childRoleNames.
            parts.emplace_back(role >= 0 ? child->data(index, role).toString() : QString());
        }
        row.childParts.push_back(std::move(parts));
    }
}

void TaskFind::watchChild(QAbstractItemModel *child)
{
    if (!child) {
        return;
    }
    // Once per child model, however often its row is read again.
    disconnect(child, nullptr, this, nullptr);
    const auto changed = [this, child] { onChildChanged(child); };
    connect(child, &QAbstractItemModel::rowsInserted, this, changed);
    connect(child, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(child, &QAbstractItemModel::dataChanged, this, changed);
    connect(child, &QAbstractItemModel::modelReset, this, changed);
    connect(child, &QAbstractItemModel::layoutChanged, this, changed);
}

// Searches everything from scratch. Sources and rows are visited in ascending order, so the list
// comes out sorted without a sort.
void TaskFind::search()
{
    m_matches.clear();
    m_current = -1;
    if (m_folded.isEmpty()) {
        return;
    }
    ensurePrepared();
    for (size_t s = 0; s < m_sources.size(); ++s) {
        const int rows = int(m_sources[s]->rows.size());
        for (int r = 0; r < rows; ++r) {
            searchRow(int(s), r, m_matches);
        }
    }
}

// Appends the matches of one row: its own texts first (child -1), then the child rows in order.
// This has to agree with the order of the binary searches.
void TaskFind::searchRow(int s, int r, std::vector<Match> &out) const
{
    const Row &row = m_sources[size_t(s)]->rows[size_t(r)];
    for (size_t p = 0; p < row.parts.size(); ++p) {
        for (const TextRange &range : row.parts[p].find(m_folded)) {
            out.push_back({s, r, -1, int(p), range.start, range.length});
        }
    }
    for (size_t c = 0; c < row.childParts.size(); ++c) {
        const auto &parts = row.childParts[c];
        for (size_t p = 0; p < parts.size(); ++p) {
            for (const TextRange &range : parts[p].find(m_folded)) {
                out.push_back({s, r, int(c), int(p), range.start, range.length});
            }
        }
    }
}

// Removes the matches of rows first to last, both included, with those in their child models. The
// upper bound is where row last + 1 would begin.
void TaskFind::eraseRows(int source, int first, int last)
{
    const auto begin = std::lower_bound(m_matches.begin(), m_matches.end(), Match{source, first, -1, 0, 0, 0});
    const auto end = std::lower_bound(begin, m_matches.end(), Match{source, last + 1, -1, 0, 0, 0});
    m_matches.erase(begin, end);
}

// Searches the rows and puts their matches in as one block. Old matches of these rows must have
// been erased or renumbered before, or they would stay beside the new ones.
void TaskFind::insertMatches(int source, int first, int last)
{
    if (m_folded.isEmpty() || last < first) {
        return;
    }
    std::vector<Match> found;
    for (int r = first; r <= last; ++r) {
        searchRow(source, r, found);
    }
    const auto at = std::lower_bound(m_matches.begin(), m_matches.end(), Match{source, first, -1, 0, 0, 0});
    m_matches.insert(at, found.begin(), found.end());
}

// Makes the match at the given place current, or else the next one after it, wrapping to the first
// past the end. With matches in rows 2 and 7, a place in row 5 gives index 1 and a place in row 9
// gives index 0. Without a place the first match is taken.
void TaskFind::seekCurrent(const std::optional<Match> &at)
{
    if (m_matches.empty()) {
        m_current = -1;
        return;
    }
    if (!at) {
        m_current = 0;
        return;
    }
    const auto it = std::lower_bound(m_matches.cbegin(), m_matches.cend(), *at);
    m_current = it == m_matches.cend() ? 0 : int(it - m_matches.cbegin());
}

void TaskFind::onRowsInserted(Source *source, int first, int last)
{
    if (!source->prepared) {
        return;
    }
    const int s = sourceIndex(source->name);
    const int n = last - first + 1;
    const Snapshot before = snapshot();
    std::vector<Row> rows;
    for (int r = first; r <= last; ++r) {
        rows.push_back(readRow(*source, r));
    }
    source->rows.insert(source->rows.begin() + first, std::make_move_iterator(rows.begin()),
                        std::make_move_iterator(rows.end()));
    std::optional<Match> at = before.match;
    // Later rows are renumbered before the new matches go in. After inserting rows 2 and 3, a
    // match in row 2 moves to row 4, which leaves rows 2 and 3 free for the new block.
    for (Match &match : m_matches) {
        if (match.source == s && match.row >= first) {
            match.row += n;
        }
    }
    // The remembered place moves along, so the same match stays current.
    if (at && at->source == s && at->row >= first) {
        at->row += n;
    }
    insertMatches(s, first, last);
    seekCurrent(at);
    announce(before);
}

void TaskFind::onRowsRemoved(Source *source, int first, int last)
{
    if (!source->prepared) {
        return;
    }
    const int s = sourceIndex(source->name);
    const int n = last - first + 1;
    const Snapshot before = snapshot();
    for (int r = first; r <= last && r < int(source->rows.size()); ++r) {
        if (QAbstractItemModel *child = source->rows[size_t(r)].child) {
            disconnect(child, nullptr, this, nullptr);
        }
    }
    // Both ends are clamped to the cached size, so the iterators stay within the vector.
    source->rows.erase(source->rows.begin() + std::min<qsizetype>(first, source->rows.size()),
                       source->rows.begin() + std::min<qsizetype>(last + 1, source->rows.size()));
    // Erased before the renumbering: after removing rows 2 and 3, a match from row 5 moves to row
    // 3, where it would otherwise be taken for a removed one.
    eraseRows(s, first, last);
    for (Match &match : m_matches) {
        if (match.source == s && match.row > last) {
            match.row -= n;
        }
    }
    std::optional<Match> at = before.match;
    if (at && at->source == s && at->row > last) {
        at->row -= n;
    } else if (at && at->source == s && at->row >= first) {
        // Its row went away: the next match after the gap.
        *at = Match{s, first, -1, 0, 0, 0};
    }
    seekCurrent(at);
    announce(before);
}

void TaskFind::onRowsChanged(Source *source, int first, int last)
{
    if (!source->prepared) {
        return;
    }
    const int s = sourceIndex(source->name);
    // Clamped to the cached rows; a range that is empty after this is ignored.
    last = std::min(last, int(source->rows.size()) - 1);
    if (first < 0 || last < first) {
        return;
    }
    const Snapshot before = snapshot();
    for (int r = first; r <= last; ++r) {
        source->rows[size_t(r)] = readRow(*source, r);
    }
    // Row numbers do not change here, so erasing and searching the same rows is enough, and the
    // old place can be sought as it was.
    eraseRows(s, first, last);
    insertMatches(s, first, last);
    seekCurrent(before.match);
    announce(before);
}

void TaskFind::onReset(Source *source)
{
    if (!source->prepared) {
        return;
    }
    const int s = sourceIndex(source->name);
    const Snapshot before = snapshot();
    prepareSource(*source);
    eraseRows(s, 0, std::numeric_limits<int>::max() - 1);
    insertMatches(s, 0, int(source->rows.size()) - 1);
    seekCurrent(before.match);
    announce(before);
}

// Re-reads the row that holds this child and searches it again, including the row's own cached
// texts. Sources not yet prepared have no rows and so are passed over; a child that no row holds
// any more changes nothing.
void TaskFind::onChildChanged(QAbstractItemModel *child)
{
    for (size_t s = 0; s < m_sources.size(); ++s) {
        Source &source = *m_sources[s];
        for (size_t r = 0; r < source.rows.size(); ++r) {
            Row &row = source.rows[r];
            if (row.child != child) {
                continue;
            }
            const Snapshot before = snapshot();
            readChild(row, source);
            eraseRows(int(s), int(r), int(r));
            insertMatches(int(s), int(r), int(r));
            seekCurrent(before.match);
            announce(before);
            // Ends at the first row found, so a child model is expected to belong to one row.
            return;
        }
    }
}

} // namespace orvane
