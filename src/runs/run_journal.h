#pragma once

#include "core/process_identity.h"
#include "core/records.h"
#include "runs/run_start.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

class LocalAgent;

// One backend run that this desktop started and whose end the backend has
// not taken yet.
struct RunJournalEntry {
    QString runId;
    QString serverProjectId;
    QString taskId;
    // "task", "queued" or "scheduled".
    QString origin;
    QString folder;
    // The engine; none before it has started.
    std::optional<ProcessIdentity> engine;
    // The program that wrote the entry.
    ProcessIdentity program;
    // The run ended in its program, but the backend did not take its completion.
    bool ended = false;
    // The settle step has stored its closing event on the backend.
    bool closingEventSent = false;
    // Local time the entry was first written.
    Timestamp writtenAt = Timestamp::nowLocal();

    [[nodiscard]] Json toJson() const;
    // None when the object lacks the run or project id or holds a wrong type.
    [[nodiscard]] static std::optional<RunJournalEntry> fromJson(const Json &object);
};

// The runs of this desktop whose backend run may still be open, in
// `run_journal.json` beside state.json: written before an engine starts,
// updated once its process id is known, and the entry removed when the
// backend has taken the run's completion. What a crash leaves behind is
// settled at the next start (JournalSettler). Every change reads the file,
// changes it and replaces it whole (QSaveFile), so a kill at any moment
// leaves the old or the new content.
class RunJournal
{
public:
    static constexpr const char *kFileName = "run_journal.json";

    // An empty folder: a journal that keeps nothing (until setFolder).
    explicit RunJournal(QString folder = {});

    // Also removes old leftovers of writes that were killed before their rename.
    void setFolder(const QString &folder);
    [[nodiscard]] QString path() const;

    // The file's text as entries: a text that is not a journal gives none,
    // entries that do not read are skipped.
    [[nodiscard]] static QList<RunJournalEntry> parse(const QByteArray &text);
    [[nodiscard]] static QByteArray serialize(const QList<RunJournalEntry> &entries);

    // The entries in the file now.
    [[nodiscard]] QList<RunJournalEntry> read() const;

    // A run of this program begins: its entry is written (replacing one of the
    // same run), and it is not settled while it goes on.
    void begin(RunJournalEntry entry);
    // Its engine runs under `pid`.
    void engineStarted(const QString &runId, qint64 pid);
    // The run no longer goes on here: `completed` when the backend took its
    // completion (the entry goes); otherwise it stays for the settle step,
    // marked as `ended` when the run reached its end in this program (not
    // when the program went away under it).
    void release(const QString &runId, bool completed, bool ended = true);
    void markClosingEventSent(const QString &runId);
    void remove(const QString &runId);

    // What the settle step may take on: entries of runs that do not go on
    // in this program, left out those of another living copy of the program.
    [[nodiscard]] QList<RunJournalEntry> leftovers() const;
    [[nodiscard]] bool isLive(const QString &runId) const { return m_live.contains(runId); }

private:
    // Reads, applies `change` and writes back; false when nothing was written.
    template<typename Change>
    bool update(Change change);
    // update() of the run's entry, when there is one.
    template<typename Change>
    bool updateEntry(const QString &runId, Change change);
    bool write(const QList<RunJournalEntry> &entries) const;

    QString m_folder;
    QSet<QString> m_live;
};

// The name the journal gives an origin.
[[nodiscard]] QString journalOriginName(RunOrigin origin);
// The entry of a run's backend run.
[[nodiscard]] RunJournalEntry journalEntryFor(const RunStart &start, const LocalRunCredentials &credentials);

// The journal's part of one run's cycle, on every path out of it: written
// when the backend run is known, updated when the engine starts, released
// when the cycle ends (also by an exception or a deleted run).
class JournalledRun
{
public:
    JournalledRun(std::shared_ptr<RunJournal> journal, const RunStart &start, const LocalRunCredentials &credentials);
    ~JournalledRun();
    JournalledRun(const JournalledRun &) = delete;
    JournalledRun &operator=(const JournalledRun &) = delete;

    // The engine of the run; its start and its completion are recorded.
    void watch(LocalAgent *agent);
    // The backend took a completion made without the engine.
    void markCompleted() { m_completed = true; }

private:
    std::shared_ptr<RunJournal> m_journal;
    QString m_runId;
    QPointer<LocalAgent> m_agent;
    bool m_watching = false;
    bool m_completed = false;
};

} // namespace orvane
