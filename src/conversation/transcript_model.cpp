/*
 * Turns a task's process events into list rows for QML and keeps those rows in step as events
 * arrive. New events, from a connected feed or handed in directly, pass through refresh() and
 * rebuild(), which derive transcript entries from the newest ones; applyEntries() then changes
 * just the rows that differ. An action row also owns a nested list model holding its actions, kept
 * in a vector that runs parallel to the entries. The header is computed separately from the run
 * state, the event times and the clock, and a timer recomputes it while a run is in progress.
 */
#include "conversation/transcript_model.h"

#include "core/json.h"
#include "core/timings.h"
#include "presentation/terminal_output.h"
#include "runs/event_list.h"
#include "runs/runs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>

#include <algorithm>

namespace orvane {

using namespace Qt::StringLiterals;

namespace {

QString iconName(const RunTranscriptEntry &entry)
{
    // Text and error rows have no icon; the empty string tells the delegate so.
    if (entry.kind != RunTranscriptEntry::Kind::Action) {
        return {};
    }
    switch (entry.icon()) {
    case RunTranscriptEntry::Icon::ErrorOutline:
        return u"error"_s;
    case RunTranscriptEntry::Icon::PlayCircle:
        return u"play"_s;
    case RunTranscriptEntry::Icon::EditNote:
        return u"edit"_s;
    case RunTranscriptEntry::Icon::FactCheck:
        return u"check"_s;
    // Leaves the switch for the shared return below, so a value without a case of its own would
    // also show as "terminal".
    case RunTranscriptEntry::Icon::Terminal:
        break;
    }
    return u"terminal"_s;
}

// Length of the common start of two lists.
template<typename T>
qsizetype commonPrefix(const QList<T> &a, const QList<T> &b)
{
    // Counting stops at the first difference even if later items match again: A B C against A X C
    // gives 1. Callers rewrite everything from that index on.
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a.at(i) == b.at(i)) {
        ++i;
    }
    return i;
}

} // namespace

int TranscriptActionModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_actions.size());
}

QVariant TranscriptActionModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows out of range and indexes of other models, so the at() below stays within
    // bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const RunAction &action = m_actions.at(index.row());
    switch (role) {
    case TitleRole:
        return action.title;
    case CommandRole:
        return action.command.value_or(QString());
    case HasCommandRole:
        // A command of blanks alone counts as none here, although CommandRole still returns it as
        // it is.
        return action.command.has_value() && !action.command->trimmed().isEmpty();
    case DetailRole:
        return action.detail.value_or(QString());
    case OutputRole:
        return action.output.value_or(QString());
    case OutputHeadRole:
        return firstTerminalLines(action.output.value_or(QString()), kFoldedOutputLines + 1);
    case OutputLineCountRole:
        return int(terminalLineCount(action.output.value_or(QString())));
    case KindRole:
        return action.kind;
    case IsErrorRole:
        return action.isError;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptActionModel::roleNames() const
{
    return {
        {TitleRole, "title"},
        {CommandRole, "command"},
        {HasCommandRole, "hasCommand"},
        {DetailRole, "detail"},
        {OutputRole, "output"},
        {OutputHeadRole, "outputHead"},
        {OutputLineCountRole, "outputLineCount"},
        {KindRole, "kind"},
        {IsErrorRole, "isError"},
    };
}

void TranscriptActionModel::setActions(const QList<RunAction> &actions)
{
    // Rows are matched by position, not by identity. With old actions A B and new ones A B2 C,
    // same is 1 and common is 2: row 1 is rewritten and announced, then C is inserted as row 2.
    // Equal lists emit nothing.
    const qsizetype same = commonPrefix(m_actions, actions);
    const qsizetype common = std::min(m_actions.size(), actions.size());
    for (qsizetype i = same; i < common; ++i) {
        m_actions[i] = actions.at(i);
    }
    if (same < common) {
        Q_EMIT dataChanged(index(int(same)), index(int(common - 1)));
    }
    if (actions.size() > m_actions.size()) {
        beginInsertRows({}, int(m_actions.size()), int(actions.size() - 1));
        // mid() is evaluated before the append, so it still sees the old size and yields exactly
        // the missing tail.
        m_actions.append(actions.mid(m_actions.size()));
        endInsertRows();
        Q_EMIT countChanged();
    } else if (actions.size() < m_actions.size()) {
        beginRemoveRows({}, int(actions.size()), int(m_actions.size() - 1));
        m_actions.resize(actions.size());
        endRemoveRows();
        Q_EMIT countChanged();
    }
}

TranscriptModel::TranscriptModel(QObject *parent)
    : QAbstractListModel(parent)
{
    m_tick.setInterval(Timings::current().livenessTick);
    connect(&m_tick, &QTimer::timeout, this, &TranscriptModel::updateHeader);
    updateHeader();
}

TranscriptModel::~TranscriptModel()
{
    // Views are gone with their model: no need to wait for the event loop.
    for (ActionModelPtr &model : m_actionModels) {
        // release() bypasses LaterDeleter, which would call deleteLater(), and leaves the pointer
        // null so that the vector's own destruction has nothing left to delete.
        delete model.release();
    }
}

int TranscriptModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const RunTranscriptEntry &entry = m_entries.at(index.row());
    switch (role) {
    case KindRole:
        // QML reads this number as TranscriptModel::Kind, so that enum and
        // RunTranscriptEntry::Kind must keep matching values.
        return int(entry.kind);
    case TextRole:
        return entry.text;
    case ActiveRole:
        return entry.active;
    case HasErrorRole:
        return entry.hasError();
    case SingleCommandRole:
        return entry.singleCommand();
    case IconRole:
        return iconName(entry);
    case ActionsRole:
        // Indexed by the same row as m_entries, hence both containers must change together. Text
        // and error rows give a null object.
        return QVariant::fromValue<QObject *>(m_actionModels.at(size_t(index.row())).get());
    case ActionCountRole:
        return int(entry.actions.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    return {
        {KindRole, "kind"},
        {TextRole, "text"},
        {ActiveRole, "active"},
        {HasErrorRole, "hasError"},
        {SingleCommandRole, "singleCommand"},
        {IconRole, "icon"},
        {ActionsRole, "actions"},
        {ActionCountRole, "actionCount"},
    };
}

void TranscriptModel::setRunning(bool running)
{
    if (m_running == running) {
        return;
    }
    m_running = running;
    Q_EMIT runningChanged();
    // The running state feeds into the entries themselves, not just the header: the last group may
    // be active during a run. The rows therefore have to be derived again even though no event
    // came.
    rebuild();
    updateTicking();
}

void TranscriptModel::setWaitingNote(const QString &note)
{
    if (m_waitingNote == note) {
        return;
    }
    m_waitingNote = note;
    updateHeader();
    // waitingNote shares this signal, and updateHeader() emits it only when the label or stall
    // note differs. A note equal to the label already shown would otherwise change without notice.
    Q_EMIT headerChanged();
}

void TranscriptModel::setRunStartedAt(const QDateTime &time)
{
    if (m_runStartedAt == time) {
        return;
    }
    m_runStartedAt = time;
    Q_EMIT runStartedAtChanged();
    updateHeader();
}

void TranscriptModel::setLastEventAt(const QDateTime &time)
{
    if (m_lastEventAt == time) {
        return;
    }
    m_lastEventAt = time;
    Q_EMIT lastEventAtChanged();
    updateHeader();
}

void TranscriptModel::setNow(const QDateTime &now)
{
    if (m_now == now) {
        return;
    }
    m_now = now;
    Q_EMIT nowChanged();
    updateHeader();
    // A fixed time stops the timer; going back to an invalid one restarts it if a run is in
    // progress.
    updateTicking();
}

QString TranscriptModel::emptyText()
{
    return emptyTranscriptText();
}

void TranscriptModel::setFeed(Runs *runs, const QString &taskId)
{
    if (m_feed) {
        // Drops the connections made below with this object as their context, so that setting a
        // feed twice doesn't refresh twice per signal.
        m_feed->disconnect(this);
    }
    m_feed = runs;
    m_feedTaskId = taskId;
    if (runs) {
        // The task id is read when the signal arrives, not captured, and changes to other tasks in
        // the same Runs are ignored.
        const auto follow = [this](const QString &changed) {
            if (changed == m_feedTaskId) {
                refresh();
            }
        };
        connect(runs, &Runs::eventsAppended, this, follow);
        connect(runs, &Runs::eventsReset, this, follow);
    }
    refresh();
}

QList<ProcessEvent> TranscriptModel::events() const
{
    // The QPointer turns null when the Runs object is destroyed, after which the model's own
    // events are used again.
    return m_feed ? m_feed->taskEvents(m_feedTaskId) : m_events;
}

void TranscriptModel::setEvents(const QList<ProcessEvent> &events)
{
    // Keeps the tail: of 83 events, mid(3) drops the three oldest. While a feed is set the list is
    // stored, but the rows go on showing the feed.
    m_events = events.size() > kEventLimit ? events.mid(events.size() - kEventLimit) : events;
    refresh();
}

void TranscriptModel::refresh()
{
    // rebuild() overwrites m_eventCount, so the old value is saved first. Once the limit is
    // reached the count stays at 80, and further events no longer signal from here.
    const int before = m_eventCount;
    rebuild();
    if (before != m_eventCount) {
        Q_EMIT countChanged();
    }
}

void TranscriptModel::appendEvent(const QString &kind, const QString &title, const QString &detail,
                                  const QVariantMap &metadata, const QDateTime &createdAt)
{
    Json meta = Json::object();
    if (!metadata.isEmpty()) {
        const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(metadata)).toJson(QJsonDocument::Compact);
        // Parsing without exceptions gives a discarded value on failure, which is not an object
        // and so falls back to an empty one below.
        meta = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
        if (!meta.is_object()) {
            meta = Json::object();
        }
    }
    const std::optional<Timestamp> time =
        createdAt.isValid() ? std::optional(Timestamp::fromDateTime(createdAt)) : std::nullopt;
    // Starts from the model's own list rather than events(), so a feed's events are not copied
    // into it. setEvents() then applies the limit.
    QList<ProcessEvent> events = m_events;
    events.append(
        ProcessEvent(kind, title, detail.isEmpty() ? std::nullopt : std::optional(detail), std::move(meta), time));
    setEvents(events);
}

void TranscriptModel::clear()
{
    setEvents({});
}

void TranscriptModel::rebuild()
{
    // The feed's list is cut here too, since it doesn't pass through setEvents().
    const QList<ProcessEvent> shown = takeLast(events(), kEventLimit);
    m_eventCount = int(shown.size());
    m_firstEventAt = shown.isEmpty() ? std::nullopt : std::optional(shown.first().createdAt.dateTime());
    RunTranscript transcript = RunTranscript::from(shown, m_running);
    m_transcriptLastEventAt = transcript.lastEventAt;
    applyEntries(std::move(transcript.entries));
    updateHeader();
}

void TranscriptModel::applyEntries(QList<RunTranscriptEntry> next)
{
    const int before = rowCount();
    // The transcript keeps its last entries only: when the oldest fell off,
    // remove them as rows rather than shifting every row's contents.
    if (const qsizetype same = commonPrefix(m_entries, next); same + 1 < m_entries.size()) {
        const qsizetype oldSize = m_entries.size();
        // Looks for the smallest number k of rows dropped from the front. Old rows A B C D and
        // next B C D2 E: k = 1 leaves kept = 2, B C matches the start of next, and row 0 is
        // removed. The steps below then see B C D, rewrite D as D2 and insert E. Without a match
        // nothing is removed and rows are compared by position.
        for (qsizetype k = 1; k + 1 < oldSize; ++k) {
            const qsizetype kept = oldSize - 1 - k; // all but the last old row, which may have changed
            if (kept <= next.size()
                && std::equal(m_entries.cbegin() + k, m_entries.cbegin() + k + kept, next.cbegin())) {
                beginRemoveRows({}, 0, int(k - 1));
                m_entries.remove(0, k);
                m_actionModels.erase(m_actionModels.begin(), m_actionModels.begin() + k);
                endRemoveRows();
                break;
            }
        }
    }

    // Takes over the row's old model and returns the one to store. An existing model is reused, so
    // an expanded card keeps the object it is bound to; if the row is no longer an action group,
    // the old model is dropped through LaterDeleter.
    const auto actionModelFor = [](const RunTranscriptEntry &entry, ActionModelPtr model) {
        if (entry.kind != RunTranscriptEntry::Kind::Action) {
            return ActionModelPtr();
        }
        if (!model) {
            model = ActionModelPtr(new TranscriptActionModel);
            // The model has no parent, and the QML engine could otherwise claim such an object and
            // garbage-collect it while the unique_ptr still owns it.
            QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
        }
        model->setActions(entry.actions);
        return model;
    };

    // Computed anew, because removing rows at the front shifts the positions.
    const qsizetype same = commonPrefix(m_entries, next);
    const qsizetype common = std::min(m_entries.size(), next.size());
    for (qsizetype i = same; i < common; ++i) {
        m_entries[i] = next.at(i);
        auto &model = m_actionModels[size_t(i)];
        model = actionModelFor(m_entries.at(i), std::move(model));
    }
    if (same < common) {
        Q_EMIT dataChanged(index(int(same)), index(int(common - 1)));
    }
    if (next.size() > m_entries.size()) {
        beginInsertRows({}, int(m_entries.size()), int(next.size() - 1));
        // Entry and action model are added as a pair before endInsertRows(), when views start
        // asking for the new rows.
        for (qsizetype i = m_entries.size(); i < next.size(); ++i) {
            m_entries.append(next.at(i));
            m_actionModels.push_back(actionModelFor(next.at(i), nullptr));
        }
        endInsertRows();
    } else if (next.size() < m_entries.size()) {
        beginRemoveRows({}, int(next.size()), int(m_entries.size() - 1));
        m_entries.resize(next.size());
        m_actionModels.resize(size_t(next.size()));
        endRemoveRows();
    }
    // One row dropped and one inserted leaves the count as it was, so there is no signal then.
    if (before != rowCount()) {
        Q_EMIT countChanged();
    }
}

void TranscriptModel::updateHeader()
{
    // An explicitly set time wins over one derived from the events: with a run start of 12:00 and
    // a first event at 12:01, the time counts from 12:00. With neither, start stays empty.
    std::optional<QDateTime> start;
    if (m_runStartedAt.isValid()) {
        start = m_runStartedAt;
    } else if (m_firstEventAt) {
        start = m_firstEventAt;
    }
    std::optional<QDateTime> last;
    if (m_lastEventAt.isValid()) {
        last = m_lastEventAt;
    } else if (m_transcriptLastEventAt) {
        last = m_transcriptLastEventAt->dateTime();
    }
    const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTime();
    // Waiting is no work: neither the time nor a stall counts yet.
    const RunHeader header = m_waitingNote.isEmpty()
        ? runHeader(m_running, start, last, now, Timings::current().transcriptStallNote)
        : RunHeader{m_waitingNote, {}};
    // Runs on every timer tick, so bindings are notified only when the visible text differs.
    if (header.label != m_header.label || header.stallNote != m_header.stallNote) {
        m_header = header;
        Q_EMIT headerChanged();
    }
}

void TranscriptModel::updateTicking()
{
    // Ticking is of use only when the header depends on the moving clock, that is, during a run
    // without a fixed time.
    if (m_running && !m_now.isValid()) {
        m_tick.start();
    } else {
        m_tick.stop();
    }
}

} // namespace orvane
