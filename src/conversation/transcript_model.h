#pragma once

#include "core/records.h"
#include "presentation/run_transcript.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace orvane {

class Runs;

// The actions of one action group, for its expanded card.
class TranscriptActionModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TranscriptModel gives each group's actions")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // "title": the command, file or target (text)
        CommandRole,                  // "command": the shell command, "" when none (text)
        HasCommandRole,               // "hasCommand": the action ran a command (bool)
        DetailRole,                   // "detail": one more line, "" when none (text)
        OutputRole,                   // "output": the command's output in its lines, "" when none (text)
        // "outputHead": its first lines, shown while folded, one past the fold
        // so that the folded text knows it is cut (text)
        OutputHeadRole,
        OutputLineCountRole, // "outputLineCount": its number of lines (int)
        KindRole,            // "kind": the event kind ("writing", "running" ...) (text)
        IsErrorRole,         // "isError" (bool)
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Rows that stay the same are left alone; new ones are inserted at the end.
    void setActions(const QList<RunAction> &actions);

Q_SIGNALS:
    void countChanged();

private:
    QList<RunAction> m_actions;
};

// A run's events as transcript rows, with the header above them. Appending
// an event updates only the rows that changed (usually one row changes or
// one is inserted), so the delegates above keep their state (an expanded
// card stays expanded) while a run streams. A task screen's transcript reads
// the task's live feed in Runs; one without a feed (previews, view tests)
// holds the events it is given.
class TranscriptModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    // A run is in progress: the last group may be active and the header counts.
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // When the run started; invalid: the first event's time.
    Q_PROPERTY(QDateTime runStartedAt READ runStartedAt WRITE setRunStartedAt NOTIFY runStartedAtChanged)
    // When the last event came; invalid: the last useful event's time.
    Q_PROPERTY(QDateTime lastEventAt READ lastEventAt WRITE setLastEventAt NOTIFY lastEventAtChanged)
    // The time the header is computed for; invalid: the clock, re-read every
    // second while running. Shots and tests fix it.
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY nowChanged)
    // "Работает уже 2 мин 5 сек", "Последний запуск".
    Q_PROPERTY(QString headerLabel READ headerLabel NOTIFY headerChanged)
    // "нет новых событий 45 сек" while a running run is quiet; "" otherwise.
    Q_PROPERTY(QString stallNote READ stallNote NOTIFY headerChanged)
    // Shown as the header while the run has not begun yet (it waits for its
    // turn); "" otherwise.
    Q_PROPERTY(QString waitingNote READ waitingNote WRITE setWaitingNote NOTIFY headerChanged)
    // Shown as the only paragraph while there are no rows.
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // How many events are kept (the newest ones).
    Q_PROPERTY(int eventCount READ eventCount NOTIFY countChanged)

public:
    enum Kind { Text, Action, Error };
    Q_ENUM(Kind)

    enum Role {
        KindRole = Qt::UserRole + 1, // "kind": Kind (Text, Action or Error)
        TextRole,                    // "text": the paragraph, the group's title or the error line
        ActiveRole,                  // "active": the group still in progress (bool)
        HasErrorRole,                // "hasError": some action of the group failed (bool)
        SingleCommandRole,           // "singleCommand": one action, and it ran a command (bool)
        IconRole,                    // "icon": "error", "play", "edit", "check" or "terminal" ("" for text)
        ActionsRole,                 // "actions": TranscriptActionModel of the group (null for text and errors)
        ActionCountRole,             // "actionCount" (int)
    };
    Q_ENUM(Role)

    // Events kept, as everywhere a task's events are kept.
    static constexpr qsizetype kEventLimit = 80;

    explicit TranscriptModel(QObject *parent = nullptr);
    ~TranscriptModel() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool running() const { return m_running; }
    void setRunning(bool running);
    [[nodiscard]] QDateTime runStartedAt() const { return m_runStartedAt; }
    void setRunStartedAt(const QDateTime &time);
    [[nodiscard]] QDateTime lastEventAt() const { return m_lastEventAt; }
    void setLastEventAt(const QDateTime &time);
    [[nodiscard]] QDateTime now() const { return m_now; }
    void setNow(const QDateTime &now);
    [[nodiscard]] QString headerLabel() const { return m_header.label; }
    [[nodiscard]] QString stallNote() const { return m_header.stallNote; }
    [[nodiscard]] QString waitingNote() const { return m_waitingNote; }
    void setWaitingNote(const QString &note);
    [[nodiscard]] static QString emptyText();
    [[nodiscard]] int eventCount() const { return m_eventCount; }

    // Shows the task's live feed from now on, following its changes; a null
    // `runs` goes back to the model's own events.
    void setFeed(Runs *runs, const QString &taskId);
    // Without a feed: the run's events, oldest first (the newest kEventLimit are kept).
    void setEvents(const QList<ProcessEvent> &events);
    // What the rows show, oldest first.
    [[nodiscard]] QList<ProcessEvent> events() const;
    [[nodiscard]] const QList<RunTranscriptEntry> &entries() const { return m_entries; }

    // One more event, as a view or a preview builds it: `metadata` holds the
    // event's metadata keys ("category", "command", "output", "cwd" ...);
    // an invalid `createdAt` is the current time.
    Q_INVOKABLE void appendEvent(const QString &kind, const QString &title, const QString &detail = {},
                                 const QVariantMap &metadata = {}, const QDateTime &createdAt = {});
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void runningChanged();
    void runStartedAtChanged();
    void lastEventAtChanged();
    void nowChanged();
    void headerChanged();
    void countChanged();

private:
    void rebuild();
    // The events changed: the rows, and the count when it changed.
    void refresh();
    void applyEntries(QList<RunTranscriptEntry> entries);
    void updateHeader();
    void updateTicking();

    QPointer<Runs> m_feed;
    QString m_feedTaskId;
    // The model's own events, without a feed.
    QList<ProcessEvent> m_events;
    int m_eventCount = 0;
    std::optional<QDateTime> m_firstEventAt;
    QList<RunTranscriptEntry> m_entries;
    // A view may still hold a group's action model for a moment after its
    // row went away; it is deleted from the event loop.
    struct LaterDeleter {
        void operator()(QObject *object) const { object->deleteLater(); }
    };
    using ActionModelPtr = std::unique_ptr<TranscriptActionModel, LaterDeleter>;
    // One action model per row (null for text and error rows), in row order.
    std::vector<ActionModelPtr> m_actionModels;
    std::optional<Timestamp> m_transcriptLastEventAt;
    bool m_running = false;
    QDateTime m_runStartedAt;
    QDateTime m_lastEventAt;
    QDateTime m_now;
    QString m_waitingNote;
    RunHeader m_header;
    QTimer m_tick;
};

} // namespace orvane
