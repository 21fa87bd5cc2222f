/*
 * Turns the client's records into JSON and back: projects, tasks, messages, MCP servers,
 * schedules, wallet and run credentials. A reader first checks that it was given an object, then
 * fills a default-built record key by key, with fallbacks for what is absent. Where a record also
 * has toJson(), it writes the same snake_case keys its reader looks up, so a saved record can be
 * loaded again. Absent ids and creation times are made up at the moment of reading, so parsing the
 * same incomplete object twice gives two different records. The last functions make those local
 * ids and format money.
 */
#include "core/records.h"

#include "core/errors.h"

#include <QRandomGenerator>

#include <chrono>

namespace orvane {

namespace {

// Missing or unparsable times become now; a value of another JSON type fails.
Timestamp readTime(const Json &object, std::string_view key)
{
    const auto text = json::optionalText(object, key);
    return text ? Timestamp::parseOrNow(*text) : Timestamp::nowLocal();
}

// Unlike readTime(), an absent time stays none instead of becoming now, so a schedule without a
// last run does not seem to have just run.
std::optional<Timestamp> readOptionalTime(const Json &object, std::string_view key)
{
    const auto text = json::optionalText(object, key);
    return text ? Timestamp::parse(*text) : std::nullopt;
}

// Keys that must be texts when present but are not kept.
void checkTexts(const Json &object, std::initializer_list<std::string_view> keys)
{
    // The read is made for its type check alone, hence the discarded result: a malformed answer is
    // refused even where the bad field would not be used.
    for (const auto key : keys) {
        (void)json::optionalText(object, key);
    }
}

// The same check for keys that must hold numbers; the values are dropped.
void checkNumbers(const Json &object, std::initializer_list<std::string_view> keys)
{
    for (const auto key : keys) {
        (void)json::integer(object, key);
    }
}

// A text that is present is kept as it stands; only an absent id is replaced. The new one differs
// on each read, so such a record keeps its identity only once it has been saved with it.
QString idOrNew(const Json &object)
{
    auto id = json::optionalText(object, "id");
    return id ? *id : newLocalId();
}

// The readers call this before any key is looked up. The error names the type found, for example
// "expected an object, got array". Nothing here catches it, so one bad nested record fails the
// whole record around it.
void requireObject(const Json &object)
{
    if (!object.is_object()) {
        throw RecordParseError(std::string("expected an object, got ") + object.type_name());
    }
}

} // namespace

LocalProject LocalProject::fromJson(const Json &object)
{
    requireObject(object);
    LocalProject p;
    p.id = idOrNew(object);
    p.title = json::text(object, "title", QStringLiteral("Local project"));
    p.path = json::text(object, "path");
    p.serverProjectId = json::text(object, "server_project_id");
    p.createdAt = readTime(object, "created_at");
    return p;
}

Json LocalProject::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["title"] = toStd(title);
    j["path"] = toStd(path);
    j["server_project_id"] = toStd(serverProjectId);
    j["created_at"] = toStd(createdAt.toIso());
    return j;
}

ServerTask ServerTask::fromServerJson(const Json &object)
{
    requireObject(object);
    // The lookup borrows `object` by reference, so it is usable only while this call lasts and
    // must not be kept by fromTexts().
    return fromTexts([&object](std::string_view key) { return json::optionalText(object, key); });
}

ServerTask ServerTask::fromJson(const Json &object)
{
    requireObject(object);
    // The presence of "done" selects the older form. toJson() never writes that key, so tasks
    // saved by this code take the fromServerJson() path.
    const Json *done = json::member(object, "done");
    if (!done) {
        return fromServerJson(object);
    }
    // A task saved by an earlier version of the client.
    ServerTask t;
    t.id = idOrNew(object);
    t.projectId = json::text(object, "project_id");
    t.title = json::text(object, "title");
    // Only a JSON true counts as done; 1 or "true" gives "discussion". The type is tested first
    // because get<bool>() throws on anything else.
    t.status = (done->is_boolean() && done->get<bool>()) ? QStringLiteral("done") : QStringLiteral("discussion");
    t.description.clear();
    t.taskMode = QStringLiteral("chat");
    t.createdAt = readTime(object, "created_at");
    // In this form created_at fills both times; updated_at is not looked at.
    t.updatedAt = readTime(object, "created_at");
    return t;
}

Json ServerTask::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["project_id"] = toStd(projectId);
    j["title"] = toStd(title);
    j["description"] = toStd(description);
    j["status"] = toStd(status);
    j["task_mode"] = toStd(taskMode);
    j["created_at"] = toStd(createdAt.toIso());
    j["updated_at"] = toStd(updatedAt.toIso());
    return j;
}

bool ServerTask::isChatMode() const
{
    return taskMode == QLatin1String("chat");
}

bool ServerTask::isRunning() const
{
    // Two statuses count as running. An unknown status answers false here, as it does in isDone()
    // and isFailed().
    return status == QLatin1String("development") || status == QLatin1String("testing");
}

bool ServerTask::isDone() const
{
    return status == QLatin1String("done");
}

bool ServerTask::isFailed() const
{
    return status == QLatin1String("failed");
}

TaskSubtask TaskSubtask::fromJson(const Json &object)
{
    requireObject(object);
    checkTexts(object, {"id", "task_id", "agent_run_summary"});
    TaskSubtask s;
    s.title = json::text(object, "title");
    s.description = json::text(object, "description");
    s.sortOrder = json::integer(object, "sort_order");
    s.status = json::text(object, "status", QStringLiteral("pending"));
    s.agentRunId = json::optionalText(object, "agent_run_id");
    s.agentRunStatus = json::optionalText(object, "agent_run_status");
    s.estimatedCostRub = json::integer(object, "estimated_cost_rub");
    s.actualCostRub = json::integer(object, "actual_cost_rub");
    return s;
}

bool TaskSubtask::isQueued() const
{
    // A pending subtask counts as queued once it has a run id, even without a run status; pending
    // with no run id is merely planned. The state checks can overlap: "pending" with a run id and
    // run status "running" is both queued and running, so the order in which a caller asks
    // matters.
    return agentRunStatus == QLatin1String("queued") || (status == QLatin1String("pending") && agentRunId.has_value());
}

bool TaskSubtask::isRunning() const
{
    return status == QLatin1String("running") || agentRunStatus == QLatin1String("running");
}

bool TaskSubtask::isDone() const
{
    // The subtask and its run use different words for the end: "done" and "completed". Either one
    // is enough, and an absent run status matches nothing.
    return status == QLatin1String("done") || agentRunStatus == QLatin1String("completed");
}

bool TaskSubtask::isFailed() const
{
    return status == QLatin1String("failed") || agentRunStatus == QLatin1String("failed");
}

TaskMessage TaskMessage::fromJson(const Json &object)
{
    requireObject(object);
    TaskMessage m;
    m.id = idOrNew(object);
    m.taskId = json::text(object, "task_id");
    m.role = json::text(object, "role", QStringLiteral("assistant"));
    m.content = json::text(object, "content");
    m.createdAt = readTime(object, "created_at");
    return m;
}

Json TaskMessage::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["task_id"] = toStd(taskId);
    j["role"] = toStd(role);
    j["content"] = toStd(content);
    j["created_at"] = toStd(createdAt.toIso());
    return j;
}

ChatMessage ChatMessage::fromJson(const Json &object)
{
    requireObject(object);
    ChatMessage m;
    m.id = idOrNew(object);
    m.role = json::text(object, "role", QStringLiteral("assistant"));
    m.content = json::text(object, "content");
    m.createdAt = readTime(object, "created_at");
    return m;
}

Json ChatMessage::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["role"] = toStd(role);
    j["content"] = toStd(content);
    j["created_at"] = toStd(createdAt.toIso());
    return j;
}

// Keeps names unique and the list in order: a known name gets its new value in place, a new one
// goes to the end. Setting A to 3 in A=1, B=2 gives A=3, B=2. Names are compared exactly, so case
// matters.
void setEnv(EnvList &env, const QString &name, QString value)
{
    for (auto &[existing, current] : env) {
        if (existing == name) {
            current = std::move(value);
            return;
        }
    }
    env.emplace_back(name, std::move(value));
}

McpServerConfig McpServerConfig::fromJson(const Json &object)
{
    requireObject(object);
    McpServerConfig c;
    c.id = idOrNew(object);
    c.name = json::text(object, "name");
    c.transport = json::text(object, "transport", QStringLiteral("stdio"));
    c.enabled = json::boolean(object, "enabled", true);
    c.command = json::text(object, "command");
    // An "args" that is not an array is ignored, not refused, and elements that are not texts are
    // converted, so the positions of the arguments are kept.
    if (const Json *args = json::member(object, "args"); args && args->is_array()) {
        for (const auto &arg : *args) {
            c.args.append(json::textForm(arg));
        }
    }
    if (const Json *env = json::member(object, "env"); env && env->is_object()) {
        for (const auto &[name, value] : env->items()) {
            const QString key = QString::fromStdString(name).trimmed();
            if (key.isEmpty()) {
                continue;
            }
            // Names equal after trimming are one variable: the later value wins.
            setEnv(c.env, key, json::textForm(value));
        }
    }
    c.url = json::text(object, "url");
    c.bearerTokenEnvVar = json::text(object, "bearer_token_env_var");
    c.bearerToken = json::text(object, "bearer_token");
    return c;
}

Json McpServerConfig::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["transport"] = toStd(transport);
    j["enabled"] = enabled;
    j["command"] = toStd(command);
    j["args"] = json::textList(args);
    Json envObject = Json::object();
    // A JSON object holds one value per name. A list built through setEnv() has no repeated names,
    // so nothing is lost here.
    for (const auto &[name, value] : env) {
        envObject[toStd(name)] = toStd(value);
    }
    j["env"] = std::move(envObject);
    j["url"] = toStd(url);
    j["bearer_token_env_var"] = toStd(bearerTokenEnvVar);
    // The token is written as it is set on the record. LocalStore promises to keep such tokens out
    // of state.json, so it has to be taken out on the way there.
    j["bearer_token"] = toStd(bearerToken);
    return j;
}

McpServerConfig McpServerConfig::empty()
{
    McpServerConfig c;
    c.id = newLocalId();
    return c;
}

// The copy keeps the id, so it stands for the same server and can replace the original.
McpServerConfig McpServerConfig::copyWith(bool newEnabled) const
{
    McpServerConfig c = *this;
    c.enabled = newEnabled;
    return c;
}

McpMarketplaceTool McpMarketplaceTool::fromJson(const Json &object)
{
    requireObject(object);
    checkTexts(object, {"description"});
    McpMarketplaceTool t;
    t.name = json::text(object, "name");
    return t;
}

McpMarketplaceServer McpMarketplaceServer::fromJson(const Json &object)
{
    requireObject(object);
    McpMarketplaceServer s;
    // No local id is made up for a marketplace entry, unlike the records read with idOrNew().
    s.id = json::text(object, "id");
    s.name = json::text(object, "name");
    s.description = json::text(object, "description");
    s.url = json::text(object, "url");
    if (const Json *tools = json::member(object, "tools"); tools && tools->is_array()) {
        for (const auto &tool : *tools) {
            // Elements that are not objects are skipped, as fromJson() would throw on them and
            // lose the whole server. An object with a wrongly typed field still fails it.
            if (tool.is_object()) {
                s.tools.append(McpMarketplaceTool::fromJson(tool));
            }
        }
    }
    return s;
}

LocalTaskSchedule LocalTaskSchedule::fromJson(const Json &object)
{
    requireObject(object);
    LocalTaskSchedule s;
    s.id = idOrNew(object);
    s.projectId = json::text(object, "project_id");
    s.taskId = json::text(object, "task_id");
    s.title = json::text(object, "title", QStringLiteral("Запланированный запуск"));
    s.prompt = json::text(object, "prompt");
    s.scheduleKind = json::text(object, "schedule_kind", QStringLiteral("once"));
    // Since "enabled" defaults to true, a schedule lacking both keys comes out enabled with its
    // next run set to now.
    s.nextRunAt = readTime(object, "next_run_at");
    s.enabled = json::boolean(object, "enabled", true);
    s.lastRunAt = readOptionalTime(object, "last_run_at");
    // Unreadable: the next run time's own time of day is kept instead.
    if (const auto wallClock = object.find("wall_clock_time"); wallClock != object.end() && wallClock->is_string()) {
        // The form toJson() writes, such as 09:30:00.000. The value is looked up directly, so one
        // of another type is passed over instead of failing the schedule.
        if (const QTime time = QTime::fromString(json::toQString(*wallClock), Qt::ISODateWithMs); time.isValid()) {
            s.wallClockTime = time;
        }
    }
    return s;
}

Json LocalTaskSchedule::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["project_id"] = toStd(projectId);
    j["task_id"] = toStd(taskId);
    j["title"] = toStd(title);
    j["prompt"] = toStd(prompt);
    j["schedule_kind"] = toStd(scheduleKind);
    j["next_run_at"] = toStd(nextRunAt.toIso());
    j["enabled"] = enabled;
    j["last_run_at"] = lastRunAt ? Json(toStd(lastRunAt->toIso())) : Json(nullptr);
    // Written only while it differs from the next run time's reading, so a
    // schedule is saved as before on every other day.
    if (wallClockTime) {
        j["wall_clock_time"] = toStd(wallClockTime->toString(Qt::ISODateWithMs));
    }
    return j;
}

// The last run time is replaced outright: passing none clears it. The wall clock time is carried
// over unchanged.
LocalTaskSchedule LocalTaskSchedule::copyWith(bool newEnabled, std::optional<Timestamp> newLastRunAt,
                                              Timestamp newNextRunAt) const
{
    LocalTaskSchedule s = *this;
    s.enabled = newEnabled;
    s.lastRunAt = std::move(newLastRunAt);
    s.nextRunAt = std::move(newNextRunAt);
    return s;
}

// Metadata that is not an object becomes an empty one, so `metadata` starts out as an object
// whatever the caller passed. Without a time given, the event is stamped with the moment of
// construction.
ProcessEvent::ProcessEvent(QString kind, QString title, std::optional<QString> detail, Json metadata,
                           std::optional<Timestamp> createdAt)
    : kind(std::move(kind))
    , title(std::move(title))
    , detail(std::move(detail))
    , metadata(metadata.is_object() ? std::move(metadata) : Json::object())
    , createdAt(createdAt ? *createdAt : Timestamp::nowLocal())
{
}

Wallet Wallet::fromJson(const Json &object)
{
    requireObject(object);
    checkTexts(object, {"id", "user_id", "created_at", "updated_at"});
    Wallet w;
    w.balanceRub = json::integer(object, "balance_rub");
    return w;
}

LocalRunCredentials LocalRunCredentials::fromJson(const Json &object)
{
    requireObject(object);
    checkTexts(object, {"max_budget_usd"});
    checkNumbers(object, {"max_turns", "estimated_cost_rub"});
    LocalRunCredentials c;
    c.runId = json::text(object, "run_id");
    c.proxyToken = json::text(object, "proxy_token");
    c.proxyBaseUrl = json::text(object, "proxy_base_url");
    // "orvane_model" wins over "codex_model"; "orvane" is used only when both are absent.
    if (auto model = json::optionalText(object, "orvane_model")) {
        c.model = *model;
    } else {
        c.model = json::text(object, "codex_model", QStringLiteral("orvane"));
    }
    return c;
}

DesktopLocalRunClaim DesktopLocalRunClaim::fromJson(const Json &object)
{
    requireObject(object);
    checkTexts(object, {"title"});
    DesktopLocalRunClaim c;
    c.projectId = json::text(object, "project_id");
    c.prompt = json::text(object, "prompt");
    c.taskId = json::text(object, "task_id");
    c.taskRunMode = json::text(object, "task_run_mode", QStringLiteral("message"));
    // The credentials lie flat beside the claim's own keys, so the same object is read again. A
    // fault in them fails the claim as well.
    c.credentials = LocalRunCredentials::fromJson(object);
    return c;
}

bool LocalAgentRunResult::isConnectivityFailure() const
{
    // A failed run without an error text is not counted as a connectivity failure; the has_value()
    // test must stay ahead of the dereference.
    return status == QLatin1String("failed") && error.has_value() && isTransientConnectivityError(*error);
}

QString newLocalId()
{
    using namespace std::chrono;
    const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // The random part tells apart ids made within the same microsecond. Time 1700000000000000 with
    // random 255 gives "1700000000000000-ff".
    const quint32 random = QRandomGenerator::global()->generate();
    return QString::number(micros) + QLatin1Char('-') + QString::number(random, 16);
}

QString formatRubles(qint64 amount)
{
    const bool negative = amount < 0;
    // The amount is in hundredths of a ruble. The sign is handled apart because -5 / 100 is 0 and
    // would lose it: -5 gives "-0,05 ₽", 123405 gives "1234,05 ₽". Negating as unsigned also
    // covers the smallest qint64, whose positive counterpart does not fit in the signed type.
    const quint64 magnitude = negative ? quint64(0) - quint64(amount) : quint64(amount);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char(',')
        + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0')) + QStringLiteral(" ₽");
}

} // namespace orvane
