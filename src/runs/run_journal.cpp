/*
 * Keeps a JSON file of backend runs whose end the backend may not have yet, so that a later pass
 * or program start can settle them. Changes go through update(), which reads the whole file,
 * alters the list and writes it back. m_live holds, in memory, the runs this process is still
 * carrying, and leftovers() leaves those out. JournalledRun ties an entry to a scope: begin() when
 * it is made, engineStarted() once the agent reports a process, release() when it is destroyed.
 */
#include "runs/run_journal.h"

#include "agent/local_agent.h"
#include "core/json.h"
#include "core/local_store.h"
#include "core/logger.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace orvane {

namespace {

// A member that, when present and not null, must be a text.
bool readJournalText(const Json &object, const char *key, QString &into)
{
    const Json *value = json::member(object, key);
    if (!value) {
        // The value already in the target stays, so a missing member keeps its default.
        return true;
    }
    if (!value->is_string()) {
        return false;
    }
    into = json::toQString(*value);
    return true;
}

// A member that, when present and not null, must be a whole number of at least `least`.
bool readJournalNumber(const Json &object, const char *key, qint64 least, std::optional<qint64> &into)
{
    const Json *value = json::member(object, key);
    if (!value) {
        return true;
    }
    // 5.0 is not a whole number to the JSON library and is refused. 9223372036854775808 is too
    // large for qint64, turns negative in the cast and fails against least, which callers set to 0
    // or 1.
    if (!value->is_number_integer() || value->get<qint64>() < least) {
        return false;
    }
    into = value->get<qint64>();
    return true;
}

bool readJournalFlag(const Json &object, const char *key, bool &into)
{
    const Json *value = json::member(object, key);
    if (!value) {
        return true;
    }
    if (!value->is_boolean()) {
        return false;
    }
    into = value->get<bool>();
    return true;
}

} // namespace

Json RunJournalEntry::toJson() const
{
    Json object = Json::object();
    object["run_id"] = toStd(runId);
    object["server_project_id"] = toStd(serverProjectId);
    object["task_id"] = toStd(taskId);
    object["origin"] = toStd(origin);
    object["folder"] = toStd(folder);
    // Json() is null, which the readers take as absent, so an entry without an engine reads back
    // without one.
    object["engine_pid"] = engine ? Json(engine->pid) : Json();
    object["engine_started_at"] = engine ? Json(engine->startTime) : Json();
    // 0: not known.
    object["program_pid"] = program.pid > 0 ? Json(program.pid) : Json();
    object["program_started_at"] = program.pid > 0 ? Json(program.startTime) : Json();
    object["ended"] = ended;
    object["closing_event_sent"] = closingEventSent;
    object["written_at"] = toStd(writtenAt.toIso());
    return object;
}

// One member of the wrong type drops the whole entry: half of an entry could name the wrong run or
// process. The run id and the server project id are required, the rest may be missing.
std::optional<RunJournalEntry> RunJournalEntry::fromJson(const Json &object)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    RunJournalEntry entry;
    std::optional<qint64> enginePid;
    std::optional<qint64> engineStarted;
    std::optional<qint64> programPid;
    std::optional<qint64> programStarted;
    QString writtenAt;
    const bool readable = readJournalText(object, "run_id", entry.runId)
        && readJournalText(object, "server_project_id", entry.serverProjectId)
        && readJournalText(object, "task_id", entry.taskId) && readJournalText(object, "origin", entry.origin)
        && readJournalText(object, "folder", entry.folder)
        && readJournalNumber(object, "engine_pid", 1, enginePid)
        // A start time may be 0 (a process started in the boot's first tick).
        && readJournalNumber(object, "engine_started_at", 0, engineStarted)
        && readJournalNumber(object, "program_pid", 1, programPid)
        && readJournalNumber(object, "program_started_at", 0, programStarted)
        && readJournalFlag(object, "ended", entry.ended)
        && readJournalFlag(object, "closing_event_sent", entry.closingEventSent)
        && readJournalText(object, "written_at", writtenAt);
    // Trimmed before the check, so an id of blanks counts as empty.
    entry.runId = entry.runId.trimmed();
    entry.serverProjectId = entry.serverProjectId.trimmed();
    if (!readable || entry.runId.isEmpty() || entry.serverProjectId.isEmpty()) {
        return std::nullopt;
    }
    // A process id without its start time names no process for sure.
    if (enginePid && engineStarted) {
        entry.engine = ProcessIdentity{*enginePid, *engineStarted};
    }
    // Missing values become 0, the mark for not known, which toJson() writes back as null.
    entry.program = ProcessIdentity{programPid.value_or(0), programStarted.value_or(0)};
    entry.writtenAt = Timestamp::parseOrNow(writtenAt);
    return entry;
}

RunJournal::RunJournal(QString folder)
{
    setFolder(folder);
}

void RunJournal::setFolder(const QString &folder)
{
    // An empty folder turns the file off: path() is empty, read() gives nothing and update()
    // returns false. m_live is kept either way.
    m_folder = folder;
    if (!m_folder.isEmpty()) {
        removeLeftoverSaveFiles(path());
    }
}

QString RunJournal::path() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(QLatin1String(kFileName));
}

// Never fails as a whole: text that is not JSON, or has no "runs" array, gives an empty list, and
// an unreadable item is skipped. Of entries with the same run id the first wins, so updateEntry()
// may stop at its first match.
QList<RunJournalEntry> RunJournal::parse(const QByteArray &text)
{
    QList<RunJournalEntry> entries;
    // The last argument turns exceptions off; broken text comes back as a discarded value.
    const Json document = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return entries;
    }
    const auto runs = document.find("runs");
    if (runs == document.end() || !runs->is_array()) {
        return entries;
    }
    for (const Json &item : *runs) {
        std::optional<RunJournalEntry> entry = RunJournalEntry::fromJson(item);
        const bool known = entry && std::any_of(entries.cbegin(), entries.cend(), [&](const RunJournalEntry &other) {
                               return other.runId == entry->runId;
                           });
        if (entry && !known) {
            entries.append(std::move(*entry));
        }
    }
    return entries;
}

QByteArray RunJournal::serialize(const QList<RunJournalEntry> &entries)
{
    Json runs = Json::array();
    for (const RunJournalEntry &entry : entries) {
        runs.push_back(entry.toJson());
    }
    Json document = Json::object();
    document["runs"] = std::move(runs);
    return QByteArray::fromStdString(document.dump(2)) + '\n';
}

QList<RunJournalEntry> RunJournal::read() const
{
    const QString file = path();
    if (file.isEmpty()) {
        return {};
    }
    QFile journal(file);
    if (!journal.open(QIODevice::ReadOnly)) {
        return {};
    }
    return parse(journal.readAll());
}

bool RunJournal::write(const QList<RunJournalEntry> &entries) const
{
    const QString file = path();
    // No entries means no file. A file that is missing already counts as success.
    if (entries.isEmpty()) {
        return !QFile::exists(file) || QFile::remove(file);
    }
    // QSaveFile writes to a temporary file and replaces the journal at commit(), so a program that
    // dies midway leaves the old entries whole.
    QSaveFile save(file);
    const QByteArray bytes = serialize(entries);
    // Unbuffered: a short write (a full disk) shows in the count and the
    // old file stays.
    if (!save.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || save.write(bytes) != bytes.size()
        || !save.commit()) {
        Logger::warn(QStringLiteral("Run journal: writing %1 failed: %2").arg(file, save.errorString()));
        return false;
    }
    return true;
}

template<typename Change>
bool RunJournal::update(Change change)
{
    // Needed before write(), which would otherwise be handed an empty path.
    if (m_folder.isEmpty()) {
        return false;
    }
    // Read anew for each change, not cached, so entries that another copy of the program wrote
    // earlier are carried over.
    QList<RunJournalEntry> entries = read();
    // The change says whether it altered anything; false saves a needless write.
    if (!change(entries)) {
        return false;
    }
    return write(entries);
}

template<typename Change>
bool RunJournal::updateEntry(const QString &runId, Change change)
{
    return update([&](QList<RunJournalEntry> &entries) {
        for (RunJournalEntry &entry : entries) {
            if (entry.runId == runId) {
                change(entry);
                return true;
            }
        }
        // An unknown run is not added: the entry has to come from begin().
        return false;
    });
}

void RunJournal::begin(RunJournalEntry entry)
{
    if (entry.runId.isEmpty()) {
        return;
    }
    // Marked as live before the write and whatever its outcome, so leftovers() cannot hand out a
    // run that is just starting.
    m_live.insert(entry.runId);
    entry.program = currentProcessIdentity();
    update([&entry](QList<RunJournalEntry> &entries) {
        // A run noted twice, as a queued one is, starts over with a fresh entry at the end of the
        // list, without an engine or an ended mark.
        entries.removeIf([&](const RunJournalEntry &other) { return other.runId == entry.runId; });
        entries.append(entry);
        return true;
    });
}

void RunJournal::engineStarted(const QString &runId, qint64 pid)
{
    // The start time is stored with the id because systems reuse process ids; the id alone could
    // later point at a stranger's process.
    const std::optional<qint64> started = processStartTime(pid);
    if (!started) {
        // Gone already: the journal has nothing to stop later.
        return;
    }
    updateEntry(runId, [&](RunJournalEntry &entry) { entry.engine = ProcessIdentity{pid, *started}; });
}

// Three outcomes: completed removes the entry; ended but not completed keeps it with the ended
// mark; neither leaves it as it stands, as for a run cut off with the program.
void RunJournal::release(const QString &runId, bool completed, bool ended)
{
    // From here on leftovers() may return the entry, if it stays.
    m_live.remove(runId);
    if (completed) {
        remove(runId);
        return;
    }
    if (!ended) {
        return;
    }
    Logger::warn(
        QStringLiteral("Run journal: the backend has not taken the end of run %1; it is settled later").arg(runId));
    updateEntry(runId, [](RunJournalEntry &entry) { entry.ended = true; });
}

void RunJournal::markClosingEventSent(const QString &runId)
{
    updateEntry(runId, [](RunJournalEntry &entry) { entry.closingEventSent = true; });
}

void RunJournal::remove(const QString &runId)
{
    update([&](QList<RunJournalEntry> &entries) {
        // removeIf() gives the number removed, so a run that is not in the journal causes no
        // write.
        return entries.removeIf([&](const RunJournalEntry &entry) { return entry.runId == runId; }) > 0;
    });
}

QList<RunJournalEntry> RunJournal::leftovers() const
{
    const ProcessIdentity self = currentProcessIdentity();
    QList<RunJournalEntry> entries = read();
    entries.removeIf([&](const RunJournalEntry &entry) {
        if (m_live.contains(entry.runId)) {
            return true;
        }
        // Both values must match. If this program is process 500 started at 70, an entry of 500
        // and 70 that is not live is a leftover; one of 500 and 40 came from another process and
        // goes to the alive check.
        const bool ours = entry.program.pid == self.pid && entry.program.startTime == self.startTime;
        // Another copy of the program on this data folder still owns its runs.
        return !ours && isProcessAlive(entry.program);
    });
    return entries;
}

// These texts are saved in the journal and differ from the enum names, so a renamed enum value
// must not change them.
QString journalOriginName(RunOrigin origin)
{
    switch (origin) {
    case RunOrigin::Screen:
        return QStringLiteral("task");
    case RunOrigin::Queue:
        return QStringLiteral("queued");
    case RunOrigin::Schedule:
        return QStringLiteral("scheduled");
    }
    return {};
}

// Leaves the process fields open: begin() fills in the program, engineStarted() the engine.
RunJournalEntry journalEntryFor(const RunStart &start, const LocalRunCredentials &credentials)
{
    RunJournalEntry entry;
    entry.runId = credentials.runId;
    entry.serverProjectId = start.project.serverProjectId;
    entry.taskId = start.taskId;
    entry.origin = journalOriginName(start.origin);
    entry.folder = start.project.path;
    return entry;
}

JournalledRun::JournalledRun(std::shared_ptr<RunJournal> journal, const RunStart &start,
                             const LocalRunCredentials &credentials)
    : m_journal(std::move(journal))
    , m_runId(credentials.runId)
{
    // Without a journal the object does nothing, so drive() need not ask whether one is kept.
    if (m_journal) {
        m_journal->begin(journalEntryFor(start, credentials));
    }
}

// The end is taken when drive() marked it or when the agent says its completion was accepted. The
// agent must therefore still exist here for a normal end; if it was watched and is gone, the entry
// is kept without the ended mark.
JournalledRun::~JournalledRun()
{
    if (!m_journal) {
        return;
    }
    // An engine deleted with its run: the program is going away during the run.
    const bool agentGone = m_watching && !m_agent;
    m_journal->release(m_runId, m_completed || (m_agent && m_agent->completionAccepted()), !agentGone);
}

void JournalledRun::watch(LocalAgent *agent)
{
    m_agent = agent;
    // Remembered apart from m_agent, so the destructor can tell an agent that has gone from one
    // that was never given.
    m_watching = agent != nullptr;
    if (!m_journal || !agent) {
        return;
    }
    // The agent can outlive this object, so the slot holds its own copies of the journal and the
    // run id instead of using this.
    QObject::connect(agent, &LocalAgent::engineStarted, agent,
                     [journal = m_journal, runId = m_runId](qint64 pid) { journal->engineStarted(runId, pid); });
}

} // namespace orvane
