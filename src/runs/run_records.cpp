/*
 * Turns the map of finished runs into one JSON document and back, and stores that document in a
 * folder the caller names. Writing flattens the map: the runs of one task after another go into a
 * single "runs" array, and every record carries its own task id, by which reading groups them
 * again. Reading works record by record: the helpers throw on a record they cannot use, and
 * parse() drops that one and goes on. The order within a task has to survive the round trip,
 * because the limit per task cuts from the front of the list.
 */
#include "runs/run_records.h"

#include "core/json.h"
#include "core/logger.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <array>
#include <exception>
#include <utility>

namespace orvane {

namespace {

// States and kinds are stored by name, not by number, so the enums can be reordered without
// changing what old files mean. Changing a name here makes the stored records that use it
// unreadable.
constexpr std::array<std::pair<FileChange::Kind, const char *>, 5> kKinds{{
    {FileChange::Kind::Modified, "modified"},
    {FileChange::Kind::Added, "added"},
    {FileChange::Kind::Deleted, "deleted"},
    {FileChange::Kind::Renamed, "renamed"},
    {FileChange::Kind::TypeChanged, "type_changed"},
}};

constexpr std::array<std::pair<RunChanges::State, const char *>, 5> kStates{{
    {RunChanges::State::None, "none"},
    {RunChanges::State::Ready, "ready"},
    {RunChanges::State::NotRepository, "not_repository"},
    {RunChanges::State::GitMissing, "git_missing"},
    {RunChanges::State::Failed, "failed"},
}};

template<typename Value, std::size_t N>
const char *nameOf(const std::array<std::pair<Value, const char *>, N> &names, Value value)
{
    for (const auto &[known, name] : names) {
        if (known == value) {
            return name;
        }
    }
    // A value without a pair gets the first name: writing never fails on it, but it reads back as
    // the first value of the table.
    return names.front().second;
}

// The match is exact and case-sensitive. An unknown name gives none instead of a default, and both
// callers then reject the record.
template<typename Value, std::size_t N>
std::optional<Value> valueOf(const std::array<std::pair<Value, const char *>, N> &names, const QString &name)
{
    for (const auto &[value, known] : names) {
        if (name == QLatin1String(known)) {
            return value;
        }
    }
    return std::nullopt;
}

Json fileToJson(const FileChange &file)
{
    Json object = Json::object();
    object["path"] = toStd(file.path);
    object["old_path"] = file.oldPath.isEmpty() ? Json() : Json(toStd(file.oldPath));
    object["kind"] = nameOf(kKinds, file.kind);
    object["added"] = file.added;
    object["removed"] = file.removed;
    object["binary"] = file.binary;
    object["untracked"] = file.untracked;
    return object;
}

// A file change needs a path and a known kind. The exception passes through recordFromJson() as
// well, so one bad file costs the whole record, unlike a bad event: a list with a gap would make
// an undo leave that file out.
FileChange fileFromJson(const Json &object)
{
    FileChange file;
    file.path = json::text(object, "path");
    file.oldPath = json::text(object, "old_path");
    const std::optional<FileChange::Kind> kind = valueOf(kKinds, json::text(object, "kind"));
    if (file.path.isEmpty() || !kind) {
        throw std::invalid_argument("not a file change");
    }
    file.kind = *kind;
    file.added = int(json::integer(object, "added"));
    file.removed = int(json::integer(object, "removed"));
    file.binary = json::boolean(object, "binary", false);
    file.untracked = json::boolean(object, "untracked", false);
    return file;
}

Json eventToJson(const ProcessEvent &event)
{
    Json object = Json::object();
    object["kind"] = toStd(event.kind);
    object["title"] = toStd(event.title);
    object["detail"] = json::textOrNull(event.detail);
    object["metadata"] = event.metadata;
    object["created_at"] = toStd(event.createdAt.toIso());
    return object;
}

ProcessEvent eventFromJson(const Json &object)
{
    // Metadata that is missing or is not an object becomes an empty object, so the event itself
    // still loads.
    const Json *metadata = json::member(object, "metadata");
    return ProcessEvent(json::text(object, "kind"), json::text(object, "title"), json::optionalText(object, "detail"),
                        metadata && metadata->is_object() ? *metadata : Json::object(),
                        Timestamp::parseOrNow(json::text(object, "created_at")));
}

Json recordToJson(const RunRecord &record)
{
    const RunChanges &changes = record.changes;
    Json files = Json::array();
    for (const FileChange &file : changes.files) {
        files.push_back(fileToJson(file));
    }
    Json events = Json::array();
    for (const ProcessEvent &event : record.events) {
        events.push_back(eventToJson(event));
    }
    Json object = Json::object();
    object["task_id"] = toStd(record.taskId);
    object["run_id"] = toStd(record.runId);
    object["status"] = toStd(record.status);
    object["error"] = toStd(record.error);
    object["started_at"] = toStd(record.startedAt.toIso());
    object["ended_at"] = toStd(record.endedAt.toIso());
    object["undone"] = record.undone;
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    // This object is written even for a run without changes, and recordFromJson() insists on it.
    object["changes"] = Json{{"state", nameOf(kStates, changes.state)},
                             {"folder", toStd(changes.folder)},
                             {"store", toStd(changes.store)},
                             {"snapshot_key", toStd(changes.snapshotKey)},
                             {"tree_before", toStd(changes.treeBefore)},
                             {"tree_after", toStd(changes.treeAfter)},
                             {"message", toStd(changes.message)},
                             {"files", std::move(files)}};
    object["events"] = std::move(events);
    return object;
}

// Throws on a record that does not read.
RunRecord recordFromJson(const Json &object)
{
    RunRecord record;
    // The trimmed id becomes the key in the map, so ids that differ only in outer spaces land in
    // the same task. A blank one is refused, as the record would belong to no task.
    record.taskId = json::text(object, "task_id").trimmed();
    if (record.taskId.isEmpty()) {
        throw std::invalid_argument("no task");
    }
    record.runId = json::text(object, "run_id");
    record.status = json::text(object, "status");
    record.error = json::text(object, "error");
    record.startedAt = Timestamp::parseOrNow(json::text(object, "started_at"));
    record.endedAt = Timestamp::parseOrNow(json::text(object, "ended_at"));
    record.undone = json::boolean(object, "undone", false);

    const Json *changes = json::member(object, "changes");
    if (!changes || !changes->is_object()) {
        throw std::invalid_argument("no changes");
    }
    const std::optional<RunChanges::State> state = valueOf(kStates, json::text(*changes, "state"));
    if (!state) {
        throw std::invalid_argument("unknown state");
    }
    record.changes.state = *state;
    record.changes.folder = json::text(*changes, "folder");
    record.changes.store = json::text(*changes, "store");
    record.changes.snapshotKey = json::text(*changes, "snapshot_key");
    record.changes.treeBefore = json::text(*changes, "tree_before");
    record.changes.treeAfter = json::text(*changes, "tree_after");
    record.changes.message = json::text(*changes, "message");
    // A missing list, or a value that is not an array, just leaves the record without files; only
    // a bad element inside the array throws.
    if (const Json *files = json::member(*changes, "files"); files && files->is_array()) {
        for (const Json &file : *files) {
            record.changes.files.append(fileFromJson(file));
        }
    }
    if (const Json *events = json::member(object, "events"); events && events->is_array()) {
        for (const Json &event : *events) {
            // One event that does not read costs that event, not the record.
            try {
                record.events.append(eventFromJson(event));
            } catch (const std::exception &) {
            }
        }
    }
    return record;
}

} // namespace

// The map's keys are not written, only each record's own task id. A record kept under a key other
// than its task id would therefore come back under the task id.
QByteArray RunRecordsFile::serialize(const RunRecordMap &records)
{
    Json runs = Json::array();
    for (const QList<RunRecord> &task : records) {
        for (const RunRecord &record : task) {
            runs.push_back(recordToJson(record));
        }
    }
    const Json document{{"version", 1}, {"runs", std::move(runs)}};
    return QByteArray::fromStdString(document.dump(1));
}

RunRecordMap RunRecordsFile::parse(const QByteArray &text)
{
    RunRecordMap records;
    // The last argument turns exceptions off: broken text gives a discarded value, in which no
    // "runs" array is found, and the result is an empty map.
    const Json document = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    const Json *runs = json::member(document, "runs");
    if (!runs || !runs->is_array()) {
        return records;
    }
    for (const Json &item : *runs) {
        try {
            // The record is complete before the map is touched, so a record that throws leaves no
            // empty list behind for its task.
            RunRecord record = recordFromJson(item);
            records[record.taskId].append(std::move(record));
        } catch (const std::exception &) {
            continue;
        }
    }
    // Records were appended in file order, so the oldest stand first and are the ones cut: with
    // three over the limit, the first three go.
    for (QList<RunRecord> &task : records) {
        if (task.size() > kRunRecordsPerTask) {
            task.remove(0, task.size() - kRunRecordsPerTask);
        }
    }
    return records;
}

RunRecordMap RunRecordsFile::read(const QString &folder)
{
    // An empty path would make QDir mean the current directory, and a file that happens to lie
    // there would be read.
    if (folder.isEmpty()) {
        return {};
    }
    QFile file(QDir(folder).filePath(QLatin1String(kFileName)));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return parse(file.readAll());
}

bool RunRecordsFile::write(const QString &folder, const RunRecordMap &records)
{
    if (folder.isEmpty()) {
        return false;
    }
    const QString path = QDir(folder).filePath(QLatin1String(kFileName));
    QSaveFile save(path);
    const QByteArray bytes = serialize(records);
    // The order of the three calls matters: commit() is reached only after every byte was
    // accepted, and without it QSaveFile throws its temporary file away. Unbuffered passes the
    // bytes straight to the system, so a full disk already shows in write().
    if (!save.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || save.write(bytes) != bytes.size()
        || !save.commit()) {
        Logger::warn(QStringLiteral("Run records: writing %1 failed: %2").arg(path, save.errorString()));
        return false;
    }
    return true;
}

} // namespace orvane
