/*
 * Turns the bytes of state.json into an AppSnapshot and back. Reading runs from parse() through
 * tryParse(), which takes the file apart with the fast reader, hands everything but the tasks to
 * fromJson() as an ordinary Json object, and then fills in the tasks straight from the fast tree.
 * Writing runs from serialize() through toJson(), which leaves out the secrets that fromJson()
 * still accepts, so a snapshot read back from its own text has no tokens. List and map readers
 * skip elements that are not objects, but an exception from a record reader makes the whole file
 * unreadable.
 */
#include "core/app_snapshot.h"

#include "core/line_json.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

namespace orvane {

namespace {

// Each member whose value is a list becomes an entry of the records read
// from its object elements; other members and elements are skipped.
template<typename Record, typename Reader>
QMap<QString, QList<Record>> readListMap(const Json &object, std::string_view key, Reader reader)
{
    QMap<QString, QList<Record>> result;
    const Json *value = json::member(object, key);
    if (!value || !value->is_object()) {
        return result;
    }
    for (auto it = value->begin(); it != value->end(); ++it) {
        // A member that is not a list leaves no entry at all, while an empty list leaves an entry
        // without records. An exception from the reader is not caught here and ends the whole
        // read.
        if (!it->is_array()) {
            continue;
        }
        QList<Record> records;
        for (const Json &element : *it) {
            if (element.is_object()) {
                records.append(reader(element));
            }
        }
        result.insert(fromStd(it.key()), records);
    }
    return result;
}

// Does for a single list what readListMap() does for a map of lists: file order is kept, elements
// that are not objects are dropped, and a missing or wrongly shaped member gives an empty list.
template<typename Record, typename Reader>
QList<Record> readList(const Json &object, std::string_view key, Reader reader)
{
    QList<Record> result;
    const Json *value = json::member(object, key);
    if (!value || !value->is_array()) {
        return result;
    }
    for (const Json &element : *value) {
        if (element.is_object()) {
            result.append(reader(element));
        }
    }
    return result;
}

template<typename Record>
Json listToJson(const QList<Record> &records)
{
    Json list = Json::array();
    for (const Record &record : records) {
        list.push_back(record.toJson());
    }
    return list;
}

// Keys whose list is empty are written too, as [], and reading brings them back as entries with no
// records.
template<typename Record>
Json mapToJson(const QMap<QString, QList<Record>> &map)
{
    Json object = Json::object();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        object[toStd(it.key())] = listToJson(it.value());
    }
    return object;
}

// A cached task in the shape this program saves it (every member one of
// these and a text), read straight from the fast reader's tree, as
// ServerTask::fromJson reads it; nullopt for any other shape, which goes the
// general way. The cache of tasks is most of a large state file.
std::optional<ServerTask> plainTask(const linejson::Value &object)
{
    // An unlisted key only costs speed, since its task then goes the general way. A key listed
    // here that ServerTask::fromTexts() never asks for would be dropped without notice, so the two
    // have to change together.
    static constexpr std::string_view kKeys[] = {"id",     "project_id", "title",      "description",
                                                 "status", "task_mode",  "created_at", "updated_at"};
    for (const linejson::Value &member : object) {
        if (!member.isString() || std::find(std::begin(kKeys), std::end(kKeys), member.key()) == std::end(kKeys)) {
            return std::nullopt;
        }
    }
    // find() gives the last of a repeated key, as the general reader keeps it.
    return ServerTask::fromTexts([&object](std::string_view key) -> std::optional<QString> {
        const linejson::Value *value = object.find(key);
        if (!value) {
            return std::nullopt;
        }
        return QString::fromUtf8(value->text().data(), qsizetype(value->text().size()));
    });
}

// readListMap() of "tasks_by_project" over the fast reader's tree.
QMap<QString, QList<ServerTask>> readTasks(const linejson::Value &value)
{
    QMap<QString, QList<ServerTask>> result;
    if (!value.isObject()) {
        return result;
    }
    // For {"a": [...], "a": 5} the first member is a list but find() answers with the second, and
    // the second is no list, so "a" gets no entry. tryParse() gives the same precedence to the
    // other top-level keys by assigning them in order.
    for (const linejson::Value &member : value) {
        // A repeated key: the last one counts, list or not.
        if (!member.isArray() || value.find(member.key()) != &member) {
            continue;
        }
        QList<ServerTask> records;
        // An upper bound: elements that are not objects are counted here but skipped below.
        records.reserve(qsizetype(member.size()));
        for (const linejson::Value &element : member) {
            if (!element.isObject()) {
                continue;
            }
            std::optional<ServerTask> task = plainTask(element);
            // The choice is made for each element. A task with a null description goes through a
            // Json copy, while its neighbours keep the quick way.
            records.append(task ? std::move(*task) : ServerTask::fromJson(element.toJson()));
        }
        result.insert(QString::fromUtf8(member.key().data(), qsizetype(member.key().size())), records);
    }
    return result;
}

// Our own key: whatever its shape, it never makes the rest unreadable.
QueuedMessagesByTask readQueuedMessages(const Json &object)
{
    QueuedMessagesByTask result;
    const Json *queues = json::member(object, "queued_messages");
    if (!queues || !queues->is_object()) {
        return result;
    }
    for (auto it = queues->begin(); it != queues->end(); ++it) {
        if (!it.value().is_array()) {
            continue;
        }
        QList<QueuedMessage> messages;
        for (const Json &element : it.value()) {
            const Json *text = element.is_object() ? json::member(element, "text") : nullptr;
            const Json *id = element.is_object() ? json::member(element, "id") : nullptr;
            // Only the faulty message is dropped; the rest of its queue is still read.
            if (!text || !text->is_string() || !id || !id->is_string()) {
                continue;
            }
            // The text is kept trimmed, the id exactly as written. From [{"id": "a", "text": " hi
            // "}, {"id": "b", "text": " "}] one message remains: id "a" with text "hi".
            const QString trimmed = fromStd(text->get<std::string>()).trimmed();
            const QString key = fromStd(id->get<std::string>());
            if (!trimmed.isEmpty() && !key.isEmpty()) {
                messages.append(QueuedMessage{key, trimmed});
            }
        }
        // A queue with nothing left gets no entry, so a task id found in the result has at least
        // one message waiting.
        if (!messages.isEmpty() && !it.key().empty()) {
            result.insert(fromStd(it.key()), messages);
        }
    }
    return result;
}

} // namespace

QString AppSnapshot::defaultApiBaseUrl()
{
    return QStringLiteral("http://127.0.0.1:8080/api/v1");
}

// Members are read independently of each other, and absent ones fall back to a default or stay
// empty. A caller gets either a complete snapshot or an exception, never a half-filled one,
// because the snapshot is local until it is returned.
AppSnapshot AppSnapshot::fromJson(const Json &object)
{
    if (!object.is_object()) {
        throw RecordParseError("state is not a JSON object");
    }
    AppSnapshot snapshot;
    snapshot.apiBaseUrl = json::optionalText(object, "api_base_url").value_or(defaultApiBaseUrl());
    snapshot.token = json::optionalText(object, "token");
    snapshot.refreshToken = json::optionalText(object, "refresh_token");
    snapshot.email = json::optionalText(object, "email");

    // A missing project list is accepted and leaves the list empty, but one of another type
    // rejects the whole state, unlike the maps and lists below, which then just stay empty.
    if (const Json *projects = json::member(object, "projects")) {
        if (!projects->is_array()) {
            throw RecordParseError("projects is not a list");
        }
        for (const Json &element : *projects) {
            if (element.is_object()) {
                snapshot.projects.append(LocalProject::fromJson(element));
            }
        }
    }

    snapshot.messagesByProject = readListMap<ChatMessage>(object, "messages_by_project", &ChatMessage::fromJson);
    snapshot.tasksByProject = readListMap<ServerTask>(object, "tasks_by_project", &ServerTask::fromJson);
    snapshot.mcpServers = readList<McpServerConfig>(object, "mcp_servers", &McpServerConfig::fromJson);
    snapshot.localSchedules = readList<LocalTaskSchedule>(object, "local_schedules", &LocalTaskSchedule::fromJson);

    if (const Json *ids = json::member(object, "enabled_marketplace_mcp_server_ids"); ids && ids->is_array()) {
        for (const Json &id : *ids) {
            // Elements that are not texts are taken in their text form instead of being skipped,
            // and the set merges duplicates.
            snapshot.enabledMarketplaceMcpServerIds.insert(json::textForm(id));
        }
    }

    snapshot.darkMode = json::boolean(object, "dark_mode", false);
    // Only an explicit false turns them off.
    const Json *notifications = json::member(object, "run_notifications");
    snapshot.runNotifications = !(notifications && notifications->is_boolean() && !notifications->get<bool>());
    snapshot.desktopAgentId = json::optionalText(object, "desktop_agent_id");
    snapshot.desktopAgentName = json::optionalText(object, "desktop_agent_name");
    // Our own marker: anything but true is no marker.
    const Json *notStored = json::member(object, "session_not_stored");
    snapshot.sessionNotStored = notStored && notStored->is_boolean() && notStored->get<bool>();
    snapshot.queuedMessages = readQueuedMessages(object);
    return snapshot;
}

// Separates "unreadable" from "readable but empty", a difference that parse() gives up. The work
// is split in two because turning every task into a Json object first would cost the time that the
// fast reader saves.
std::optional<AppSnapshot> AppSnapshot::tryParse(const QByteArray &bytes)
{
    try {
        // The fast reader (the one of engine lines): the file is read at every
        // start, before the signed-in window can show.
        linejson::Document document;
        if (!document.parse(std::string_view(bytes.constData(), size_t(bytes.size())))) {
            return std::nullopt;
        }
        const linejson::Value &root = *document.root();
        if (!root.isObject()) {
            // fromJson() throws for a root that is not an object, and the handler below turns that
            // into nullopt, so the rule about the root stays in one place.
            return fromJson(root.toJson());
        }
        // Members are assigned in file order, so the last of a repeated key wins. The tasks stay
        // out, and fromJson() therefore leaves tasksByProject empty until it is filled below.
        Json rest = Json::object();
        for (const linejson::Value &member : root) {
            if (member.key() != "tasks_by_project") {
                rest[std::string(member.key())] = member.toJson();
            }
        }
        AppSnapshot snapshot = fromJson(rest);
        if (const linejson::Value *tasks = root.find("tasks_by_project"); tasks && !tasks->isNull()) {
            snapshot.tasksByProject = readTasks(*tasks);
        }
        return snapshot;
    } catch (const std::exception &) {
        // One record that throws is enough to lose the whole file; records read before it are not
        // kept.
        return std::nullopt;
    }
}

AppSnapshot AppSnapshot::parse(const QByteArray &bytes)
{
    // Undecodable or wrongly shaped: start from nothing; the next save
    // replaces the file.
    return tryParse(bytes).value_or(empty());
}

// Members that equal their default, such as notifications being on or no messages waiting, are
// left out where fromJson() restores the same value from a missing key. A new optional member
// should keep the two sides matched in this way.
Json AppSnapshot::toJson() const
{
    Json servers = Json::array();
    for (const McpServerConfig &server : mcpServers) {
        Json entry = server.toJson();
        // The secret has to be removed by hand because the record's own JSON form is used. The two
        // session tokens need no such step, as they are simply never put into the object.
        entry.erase("bearer_token");
        servers.push_back(std::move(entry));
    }

    // A QSet has no fixed iteration order. Without the sort, an unchanged set could be written in
    // a different order at each save. By code unit "B" (0x42) comes before "a" (0x61).
    QStringList ids(enabledMarketplaceMcpServerIds.cbegin(), enabledMarketplaceMcpServerIds.cend());
    // QString's operator< compares UTF-16 code units.
    std::sort(ids.begin(), ids.end());

    Json object = Json::object();
    object["api_base_url"] = toStd(apiBaseUrl);
    object["email"] = json::textOrNull(email);
    object["projects"] = listToJson(projects);
    object["messages_by_project"] = mapToJson(messagesByProject);
    object["tasks_by_project"] = mapToJson(tasksByProject);
    object["mcp_servers"] = std::move(servers);
    object["local_schedules"] = listToJson(localSchedules);
    object["dark_mode"] = darkMode;
    object["desktop_agent_id"] = json::textOrNull(desktopAgentId);
    object["desktop_agent_name"] = json::textOrNull(desktopAgentName);
    object["enabled_marketplace_mcp_server_ids"] = json::textList(ids);
    if (!runNotifications) {
        object["run_notifications"] = false;
    }
    if (sessionNotStored) {
        object["session_not_stored"] = true;
    }
    // A task whose list is empty would be written as [] here, and readQueuedMessages() would drop
    // it on the next read.
    if (!queuedMessages.isEmpty()) {
        Json queues = Json::object();
        for (auto it = queuedMessages.cbegin(); it != queuedMessages.cend(); ++it) {
            Json list = Json::array();
            for (const QueuedMessage &message : it.value()) {
                Json entry = Json::object();
                entry["id"] = toStd(message.id);
                entry["text"] = toStd(message.text);
                list.push_back(std::move(entry));
            }
            queues[toStd(it.key())] = std::move(list);
        }
        object["queued_messages"] = std::move(queues);
    }
    return object;
}

QByteArray AppSnapshot::serialize() const
{
    // A lone surrogate cannot be written as UTF-8; it becomes U+FFFD rather
    // than failing the whole save.
    const std::string text = toJson().dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace orvane
