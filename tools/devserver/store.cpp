/*
 * Keeps projects, tasks, plan steps, messages, runs, run events and desktop agents in the SQL
 * database and hands them out as JSON. Methods that act for a user first check ownership and
 * answer 404 when the row is not theirs; those without a user id, such as setTaskStatus or meter,
 * leave that to the caller. A run starts in createLocalRun, or waits in the queue from enqueueRun
 * until claim takes it. While it runs, its proxy token finds it and meter adds up tokens; closeRun
 * finally turns them into a charge and ends the token. Writes that belong together share one
 * transaction.
 */
#include "store.h"

#include "auth.h"

#include <QSet>
#include <QSqlQuery>

namespace orvane::devserver {

namespace {

// The statuses that createStagedTask and setTaskStatus accept. approveLocal, closeRun and the
// INSERT in createTask spell some of them out again, so a renamed status has to change there too.
const QStringList kTaskStatuses = {QStringLiteral("discussion"),  QStringLiteral("planning"),
                                   QStringLiteral("development"), QStringLiteral("testing"),
                                   QStringLiteral("done"),        QStringLiteral("failed")};

// Unreadable text yields the fallback instead of an exception, so one damaged row cannot fail a
// whole list.
Json parseStored(const QString &text, Json fallback)
{
    Json value = Json::parse(text.toStdString(), nullptr, false);
    return value.is_discarded() ? fallback : value;
}

// A NULL column leaves the member out altogether, while an empty string is still written, so
// readers can tell "not set" from "set to nothing".
void putText(Json &object, const char *key, const QVariant &value)
{
    if (!value.isNull())
        object[key] = str(value.toString());
}

// Trims before testing, so a title of spaces counts as missing, and the trimmed form is what gets
// stored.
QString requiredTitle(const Json &body)
{
    const QString title = optString(body, "title").value_or(QString()).trimmed();
    if (title.isEmpty())
        throw HttpError(400, "title is required");
    return title;
}

// Every row of a query as JSON, in the query's order.
template<typename RowJson>
Json jsonRows(QSqlQuery query, RowJson rowJson)
{
    // Starts as an array so that a query without rows gives [] and not null.
    Json list = Json::array();
    while (query.next())
        list.push_back(rowJson(query));
    return list;
}

// Reads by position: the indexes 0 to 6 follow the order of kProjectColumns, and a column added or
// moved there must be matched here.
Json projectFrom(const QSqlQuery &row)
{
    return Json{{"id", str(row.value(0).toString())},        {"user_id", str(row.value(1).toString())},
                {"title", str(row.value(2).toString())},     {"description", str(row.value(3).toString())},
                {"type", str(row.value(4).toString())},      {"created_at", str(row.value(5).toString())},
                {"updated_at", str(row.value(6).toString())}};
}

const QString kProjectColumns = QStringLiteral("id, user_id, title, description, type, created_at, updated_at");
// The order is a contract with taskFrom, which reads these columns by index.
const QString kTaskColumns =
    QStringLiteral("id, project_id, title, description, status, task_mode, created_at, updated_at");

Json taskFrom(const QSqlQuery &row)
{
    return Json{{"id", str(row.value(0).toString())},         {"project_id", str(row.value(1).toString())},
                {"title", str(row.value(2).toString())},      {"description", str(row.value(3).toString())},
                {"status", str(row.value(4).toString())},     {"task_mode", str(row.value(5).toString())},
                {"created_at", str(row.value(6).toString())}, {"updated_at", str(row.value(7).toString())}};
}

} // namespace

// A project that is missing, deleted or owned by someone else gives the same 404, so the answer
// does not reveal which ids exist.
void Store::requireProject(const QString &userId, const QString &projectId)
{
    if (!m_db.firstPrepared(
            QStringLiteral("SELECT 1 FROM projects WHERE id = ? AND user_id = ? AND deleted_at IS NULL"),
            {projectId, userId}))
        throw HttpError(404, "not found");
}

// The join hides tasks whose project was deleted, because deleteProject marks the project and
// leaves the task rows alone. An empty projectId skips the project comparison; with one given, a
// task from another of the user's projects is also a 404.
void Store::requireTask(const QString &userId, const QString &taskId, const QString &projectId)
{
    auto row = m_db.first(QStringLiteral("SELECT t.project_id FROM tasks t JOIN projects p ON p.id = t.project_id "
                                         "WHERE t.id = ? AND t.user_id = ? AND t.deleted_at IS NULL "
                                         "AND p.deleted_at IS NULL"),
                          {taskId, userId});
    if (!row || (!projectId.isEmpty() && row->value(0).toString() != projectId))
        throw HttpError(404, "not found");
}

// The run must belong to this project and this user, and the project must still be live, so the
// runs of a deleted project can no longer be read, completed or given events through here.
void Store::requireRun(const QString &userId, const QString &projectId, const QString &runId)
{
    if (!m_db.firstPrepared(QStringLiteral("SELECT 1 FROM runs r JOIN projects p ON p.id = r.project_id "
                                           "WHERE r.id = ? AND r.project_id = ? AND r.user_id = ? "
                                           "AND p.user_id = r.user_id AND p.deleted_at IS NULL"),
                            {runId, projectId, userId}))
        throw HttpError(404, "not found");
}

Json Store::createProject(const QString &userId, const Json &body)
{
    const QString title = requiredTitle(body);
    const QString description = optString(body, "description").value_or(QString());
    const QString type = optString(body, "type").value_or(QStringLiteral("local_windows_app"));
    const QString id = newId();
    const QString now = nowIso();
    m_db.run(QStringLiteral("INSERT INTO projects (id, user_id, title, description, type, created_at, updated_at) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {id, userId, title, description, type, now, now});
    // Read back through the shared column list, so a new project has the same shape as an entry of
    // listProjects.
    auto row = m_db.first(QStringLiteral("SELECT %1 FROM projects WHERE id = ?").arg(kProjectColumns), {id});
    return projectFrom(*row);
}

Json Store::listProjects(const QString &userId)
{
    // The rowid settles the order of projects that carry the same creation time.
    QSqlQuery query = m_db.run(QStringLiteral("SELECT %1 FROM projects WHERE user_id = ? AND deleted_at IS NULL "
                                              "ORDER BY created_at, rowid")
                                   .arg(kProjectColumns),
                               {userId});
    return jsonRows(std::move(query), projectFrom);
}

// Marks the project as deleted without removing rows, and cancels its unfinished runs in the same
// transaction, so a reserve is not left held by a run that nobody can reach any more.
void Store::deleteProject(const QString &userId, const QString &projectId)
{
    requireProject(userId, projectId);
    Database::Transaction transaction(m_db);
    const QString now = nowIso();
    m_db.run(QStringLiteral("UPDATE projects SET deleted_at = ?, updated_at = ? WHERE id = ?"), {now, now, projectId});
    // The ids are gathered before anything is closed, because closeRun changes the very status
    // this query filters on.
    QStringList open;
    QSqlQuery query = m_db.run(QStringLiteral("SELECT id FROM runs WHERE project_id = ? AND user_id = ? "
                                              "AND status IN ('running', 'queued')"),
                               {projectId, userId});
    while (query.next())
        open.append(query.value(0).toString());
    // Ends the read before closeRun starts to update the same table.
    query.finish();
    // Tokens already metered go through the same settlement as in a normal end, and linked plan
    // steps fall back to pending.
    for (const QString &runId : open)
        closeRun(userId, runId, QStringLiteral("canceled"), std::nullopt, Json::object(),
                 QStringLiteral("project deleted"));
    transaction.commit();
}

// Checks neither the owner nor the deletion mark, so callers settle access first or pass the id of
// a task they have just inserted.
Json Store::taskJson(const QString &taskId)
{
    auto row = m_db.first(QStringLiteral("SELECT %1 FROM tasks WHERE id = ?").arg(kTaskColumns), {taskId});
    if (!row)
        throw HttpError(404, "not found");
    return taskFrom(*row);
}

Json Store::createTask(const QString &userId, const QString &projectId, const Json &body)
{
    requireProject(userId, projectId);
    const QString title = requiredTitle(body);
    const QString description = optString(body, "description").value_or(QString());
    // The client always asks for "chat"; staged tasks come from the admin command line.
    (void)optString(body, "task_mode");
    const QString id = newId();
    const QString now = nowIso();
    // Status and mode are literals, so a task_mode in the body has no effect. As a chat task it is
    // refused by approveLocal and passed over by linkPlanSteps.
    m_db.run(QStringLiteral("INSERT INTO tasks (id, project_id, user_id, title, description, status, task_mode, "
                            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'discussion', 'chat', ?, ?)"),
             {id, projectId, userId, title, description, now, now});
    return taskJson(id);
}

// Creates a task together with its plan. Any known status may be the starting one, but "planning"
// is the one from which approveLocal can move the task on. The arguments are checked before the
// transaction opens, and the task and its steps are committed together, so a failed insert cannot
// leave half a plan.
Json Store::createStagedTask(const QString &userId, const QString &projectId, const QString &title,
                             const QString &description, const QString &status, const QList<PlanStep> &steps)
{
    requireProject(userId, projectId);
    if (title.trimmed().isEmpty())
        throw HttpError(400, "title is required");
    if (!kTaskStatuses.contains(status))
        throw HttpError(400, "unknown task status");
    Database::Transaction transaction(m_db);
    const QString id = newId();
    const QString now = nowIso();
    m_db.run(QStringLiteral("INSERT INTO tasks (id, project_id, user_id, title, description, status, task_mode, "
                            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'staged', ?, ?)"),
             {id, projectId, userId, title.trimmed(), description, status, now, now});
    int order = 0;
    // Steps are numbered from 1 in the order of the list, so two steps get 1 and 2; listSubtasks
    // sorts by this number.
    for (const PlanStep &step : steps) {
        m_db.run(QStringLiteral("INSERT INTO subtasks (id, task_id, title, description, sort_order, status, "
                                "estimated_cost_rub) VALUES (?, ?, ?, ?, ?, 'pending', ?)"),
                 {newId(), id, step.title, step.description, ++order, step.estimatedCostRub});
    }
    transaction.commit();
    return taskJson(id);
}

// Newest first, the reverse of listProjects. The query needs no user condition because
// requireProject has already tied the project to the user.
Json Store::listTasks(const QString &userId, const QString &projectId)
{
    requireProject(userId, projectId);
    QSqlQuery query = m_db.run(QStringLiteral("SELECT %1 FROM tasks WHERE project_id = ? AND deleted_at IS NULL "
                                              "ORDER BY created_at DESC, rowid DESC")
                                   .arg(kTaskColumns),
                               {projectId});
    return jsonRows(std::move(query), taskFrom);
}

Json Store::getTask(const QString &userId, const QString &taskId)
{
    requireTask(userId, taskId);
    return taskJson(taskId);
}

// Only marks the task. Its runs are left as they are, and one still in progress can finish and be
// settled as usual.
void Store::deleteTask(const QString &userId, const QString &taskId)
{
    requireTask(userId, taskId);
    const QString now = nowIso();
    m_db.run(QStringLiteral("UPDATE tasks SET deleted_at = ?, updated_at = ? WHERE id = ?"), {now, now, taskId});
}

// Any known status may follow any other here; the rules about transitions live in approveLocal and
// closeRun. An update that touches no row means the id is unknown.
void Store::setTaskStatus(const QString &taskId, const QString &status)
{
    if (!kTaskStatuses.contains(status))
        throw HttpError(400, "unknown task status");
    if (m_db.changed(QStringLiteral("UPDATE tasks SET status = ?, updated_at = ? WHERE id = ?"),
                     {status, nowIso(), taskId})
        != 1)
        throw HttpError(404, "not found");
}

Json Store::listMessages(const QString &userId, const QString &taskId)
{
    requireTask(userId, taskId);
    // Sorted by seq and not by time, since a question and its answer could carry the same
    // timestamp.
    QSqlQuery query = m_db.run(QStringLiteral("SELECT id, task_id, role, content, created_at FROM task_messages "
                                              "WHERE task_id = ? ORDER BY seq"),
                               {taskId});
    return jsonRows(std::move(query), [](const QSqlQuery &row) {
        return Json{{"id", str(row.value(0).toString())},
                    {"task_id", str(row.value(1).toString())},
                    {"role", str(row.value(2).toString())},
                    {"content", str(row.value(3).toString())},
                    {"created_at", str(row.value(4).toString())}};
    });
}

// The LEFT JOIN keeps steps that no run has taken up yet; for those the three agent_run members
// are simply missing from the answer.
Json Store::listSubtasks(const QString &userId, const QString &taskId)
{
    requireTask(userId, taskId);
    QSqlQuery query = m_db.run(
        QStringLiteral(
            "SELECT s.id, s.task_id, s.title, s.description, s.sort_order, s.status, s.agent_run_id, r.status, "
            "r.summary, s.estimated_cost_rub, s.actual_cost_rub FROM subtasks s LEFT JOIN runs r ON r.id = "
            "s.agent_run_id "
            "WHERE s.task_id = ? ORDER BY s.sort_order, s.rowid"),
        {taskId});
    return jsonRows(std::move(query), [](const QSqlQuery &row) {
        Json step{{"id", str(row.value(0).toString())},      {"task_id", str(row.value(1).toString())},
                  {"title", str(row.value(2).toString())},   {"description", str(row.value(3).toString())},
                  {"sort_order", row.value(4).toLongLong()}, {"status", str(row.value(5).toString())}};
        putText(step, "agent_run_id", row.value(6));
        putText(step, "agent_run_status", row.value(7));
        putText(step, "agent_run_summary", row.value(8));
        // A cost that is still NULL reads as 0, so both cost members are present for every step.
        step["estimated_cost_rub"] = row.value(9).toLongLong();
        step["actual_cost_rub"] = row.value(10).toLongLong();
        return step;
    });
}

// Moves a staged task from planning to development. Each other known status is turned away with
// its own 409, so "planning" is what remains when the checks are through. The mode is tested
// first, so a chat task gets the answer about chat whatever its status.
Json Store::approveLocal(const QString &userId, const QString &taskId)
{
    requireTask(userId, taskId);
    Json task = taskJson(taskId);
    const QString status = qstr(task["status"].get<std::string>());
    if (task["task_mode"] == "chat")
        throw HttpError(409, "chat tasks have no plan to approve");
    if (status == QLatin1String("discussion"))
        throw HttpError(409, "local development can start only after plan discussion");
    if (status == QLatin1String("development") || status == QLatin1String("testing"))
        throw HttpError(409, "task development is already running");
    if (status == QLatin1String("done") || status == QLatin1String("failed"))
        throw HttpError(409, "task development has already finished");
    // Without steps there would be nothing for a development run to work through.
    if (!m_db.first(QStringLiteral("SELECT 1 FROM subtasks WHERE task_id = ?"), {taskId}))
        throw HttpError(409, "task plan is empty");
    m_db.run(QStringLiteral("UPDATE tasks SET status = 'development', updated_at = ? WHERE id = ?"),
             {nowIso(), taskId});
    // The task is read again because the copy above still holds the old status and update time.
    return Json{{"status", "development"}, {"task", taskJson(taskId)}};
}

// Also moves the task's update time, using the same instant as the message. It opens no
// transaction of its own, since createLocalRun and closeRun call it inside one.
void Store::addMessage(const QString &taskId, const QString &role, const QString &content, const QString &runId)
{
    const QString now = nowIso();
    m_db.run(QStringLiteral("INSERT INTO task_messages (id, task_id, role, content, run_id, created_at) "
                            "VALUES (?, ?, ?, ?, ?, ?)"),
             {newId(), taskId, role, content, runId, now});
    m_db.run(QStringLiteral("UPDATE tasks SET updated_at = ? WHERE id = ?"), {now, taskId});
}

// Takes over steps that are pending or failed, so a new run retries what went wrong before, while
// finished steps keep their link to the run that did them. With steps done, failed and pending,
// the new run gets the last two.
void Store::linkPlanSteps(const QString &taskId, const QString &runId, const QString &stepStatus)
{
    // Only a staged task's development run works through its plan.
    m_db.run(QStringLiteral("UPDATE subtasks SET agent_run_id = ?, status = ? WHERE task_id = ? "
                            "AND status IN ('pending', 'failed') AND EXISTS (SELECT 1 FROM tasks t "
                            "WHERE t.id = subtasks.task_id AND t.task_mode <> 'chat')"),
             {runId, stepStatus, taskId});
}

// An unknown agent or one of another user turns into an empty id instead of an error; the run is
// then stored without an agent.
QString Store::ownAgent(const QString &userId, const QString &agentId)
{
    if (agentId.isEmpty()
        || !m_db.first(QStringLiteral("SELECT 1 FROM desktop_agents WHERE id = ? AND user_id = ?"), {agentId, userId}))
        return QString();
    return agentId;
}

// The part of the answer that createLocalRun and claim share. The token appears here in clear
// because the database keeps just its hash, so it cannot be handed out a second time. The budget
// and turn limits are fixed and do not follow what the client asked for.
Json Store::credentials(const QString &runId, const QString &proxyToken, const QString &proxyBaseUrl, qint64 reserve)
{
    return Json{{"run_id", str(runId)},
                {"proxy_token", str(proxyToken)},
                {"proxy_base_url", str(proxyBaseUrl)},
                {"orvane_model", str(m_settings.model)},
                {"max_budget_usd", "3.00"},
                {"max_turns", 24},
                {"estimated_cost_rub", reserve}};
}

// Starts a run that the client carries out at once: it is stored as running with its claim time
// set, so claim, which looks for queued runs, passes it by. Everything about the request is
// checked before the transaction opens.
Json Store::createLocalRun(const QString &userId, const QString &projectId, const Json &body,
                           const QString &proxyBaseUrl)
{
    requireProject(userId, projectId);
    const QString prompt = optString(body, "prompt").value_or(QString());
    if (prompt.trimmed().isEmpty())
        throw HttpError(400, "prompt is required");
    const QString workspace = optString(body, "workspace_path").value_or(QString());
    // A request that names no reserve holds 25000; a negative one is refused straight away.
    const qint64 reserve = optInteger(body, "reserve_amount_rub").value_or(25000);
    if (reserve < 0)
        throw HttpError(400, "reserve_amount_rub must not be negative");
    // The charge stops at the reserve, so a tiny reserve would be a nearly free run.
    const bool belowMinimum = reserve < m_settings.minReserveRub;
    (void)optString(body, "max_budget_usd");
    (void)optInteger(body, "max_turns");
    const QString title = optString(body, "title").value_or(QString()).trimmed();
    const QString taskId = optString(body, "task_id").value_or(QString()).trimmed();
    const QString taskMessage = optString(body, "task_message").value_or(QString()).trimmed();
    QString mode = optString(body, "task_run_mode").value_or(QString()).trimmed();
    if (mode.isEmpty())
        mode = QStringLiteral("message");
    const QString agentId = ownAgent(userId, optString(body, "desktop_agent_id").value_or(QString()).trimmed());
    if (!taskId.isEmpty())
        requireTask(userId, taskId, projectId);
    // Thrown only here, so problems with the other members or with the task are reported before
    // the minimum. With the default of 1500, a reserve of 1499 is refused and 1500 passes.
    if (belowMinimum)
        throw HttpError(400, "reserve_amount_rub must be at least " + std::to_string(m_settings.minReserveRub));

    const QString runId = newId();
    const QString token = newSecretToken();
    const QString now = nowIso();
    Database::Transaction transaction(m_db);
    m_db.run(QStringLiteral("INSERT INTO runs (id, user_id, project_id, task_id, origin, status, prompt, "
                            "workspace_path, title, task_run_mode, desktop_agent_id, reserve_rub, proxy_token_hash, "
                            "created_at, updated_at, claimed_at) "
                            "VALUES (?, ?, ?, ?, 'local', 'running', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {runId, userId, projectId, Database::nullIfEmpty(taskId), prompt, workspace, title, mode,
              Database::nullIfEmpty(agentId), reserve, tokenHash(token), now, now, now});
    // Done inside the transaction, so if the wallet throws, the run inserted above is not
    // committed either.
    m_wallets.reserve(userId, reserve, runId);
    // The chat shows task_message and not the prompt; without that text the run leaves no user
    // message in the task.
    if (!taskId.isEmpty() && !taskMessage.isEmpty())
        addMessage(taskId, QStringLiteral("user"), taskMessage, runId);
    // The run is already under way, so its steps skip the pending stage that enqueueRun gives
    // them.
    if (!taskId.isEmpty() && mode == QLatin1String("development"))
        linkPlanSteps(taskId, runId, QStringLiteral("running"));
    transaction.commit();
    Json answer = credentials(runId, token, proxyBaseUrl, reserve);
    answer["status"] = "running";
    return answer;
}

// Puts a run in the queue for a desktop to pick up through claim. Unlike createLocalRun it applies
// no minimum reserve and refuses just negative amounts.
Json Store::enqueueRun(const QString &userId, const QString &projectId, const QString &taskId, const QString &prompt,
                       const QString &mode, const QString &title, qint64 reserve)
{
    requireProject(userId, projectId);
    if (prompt.trimmed().isEmpty())
        throw HttpError(400, "prompt is required");
    if (reserve < 0)
        throw HttpError(400, "reserve_amount_rub must not be negative");
    if (!taskId.isEmpty())
        requireTask(userId, taskId, projectId);
    const QString runId = newId();
    const QString now = nowIso();
    Database::Transaction transaction(m_db);
    // No proxy token is stored yet: claim makes it when a desktop takes the run, and until then
    // there is nothing to call the proxy with.
    m_db.run(QStringLiteral("INSERT INTO runs (id, user_id, project_id, task_id, origin, status, prompt, "
                            "workspace_path, title, task_run_mode, reserve_rub, created_at, updated_at) "
                            "VALUES (?, ?, ?, ?, 'queued', 'queued', ?, '', ?, ?, ?, ?, ?)"),
             {runId, userId, projectId, Database::nullIfEmpty(taskId), prompt, title,
              mode.isEmpty() ? QStringLiteral("message") : mode, reserve, now, now});
    // The money is held from the moment of queueing, not from the claim.
    m_wallets.reserve(userId, reserve, runId);
    // Links the steps to the run now but leaves them pending; claim finds them by this link and
    // sets them to running.
    if (!taskId.isEmpty() && mode == QLatin1String("development"))
        linkPlanSteps(taskId, runId, QStringLiteral("pending"));
    transaction.commit();
    return runJson(runId);
}

// Checks no owner, so callers do that first. Indexes follow the SELECT above, and the nullable
// text columns are left out of the answer when they are NULL.
Json Store::runJson(const QString &runId)
{
    auto row =
        m_db.first(QStringLiteral("SELECT id, project_id, task_id, origin, status, title, prompt, task_run_mode, "
                                  "workspace_path, desktop_agent_id, reserve_rub, cost_rub, input_tokens, "
                                  "output_tokens, summary, error_message, output, created_at, updated_at, "
                                  "completed_at FROM runs WHERE id = ?"),
                   {runId});
    if (!row)
        throw HttpError(404, "not found");
    Json run{{"id", str(row->value(0).toString())}, {"project_id", str(row->value(1).toString())}};
    putText(run, "task_id", row->value(2));
    run["origin"] = str(row->value(3).toString());
    run["status"] = str(row->value(4).toString());
    run["title"] = str(row->value(5).toString());
    run["prompt"] = str(row->value(6).toString());
    run["task_run_mode"] = str(row->value(7).toString());
    run["workspace_path"] = str(row->value(8).toString());
    putText(run, "desktop_agent_id", row->value(9));
    run["reserve_amount_rub"] = row->value(10).toLongLong();
    run["cost_rub"] = row->value(11).toLongLong();
    run["input_tokens"] = row->value(12).toLongLong();
    run["output_tokens"] = row->value(13).toLongLong();
    putText(run, "summary", row->value(14));
    putText(run, "error_message", row->value(15));
    // A run that has not been closed has no output yet and shows an empty object, as does one
    // whose stored text cannot be parsed.
    run["output"] = row->value(16).isNull() ? Json::object() : parseStored(row->value(16).toString(), Json::object());
    run["created_at"] = str(row->value(17).toString());
    run["updated_at"] = str(row->value(18).toString());
    putText(run, "completed_at", row->value(19));
    return run;
}

Json Store::getRun(const QString &userId, const QString &projectId, const QString &runId)
{
    requireRun(userId, projectId, runId);
    return runJson(runId);
}

// Ends a running run with the outcome the client reports. It can be repeated: the same status
// again returns the stored run and its cost without charging twice, and the summary and output
// sent the second time are ignored. A different outcome for a finished run is a 409.
Json Store::completeRun(const QString &userId, const QString &projectId, const QString &runId, const Json &body)
{
    requireRun(userId, projectId, runId);
    const QString status = optString(body, "status").value_or(QString()).trimmed();
    if (status != QLatin1String("completed") && status != QLatin1String("canceled")
        && status != QLatin1String("failed"))
        throw HttpError(400, "status must be completed, canceled or failed");
    // Kept optional so that a missing summary is stored as NULL and an empty one as empty text.
    const std::optional<QString> summary = optString(body, "summary");
    const Json output = optObject(body, "output");
    (void)optObject(body, "token_usage");
    const QString errorMessage = optString(body, "error_message").value_or(QString()).trimmed();

    // The status is read inside the transaction that goes on to close the run, so the check and
    // the settlement form one unit.
    Database::Transaction transaction(m_db);
    auto row = m_db.first(QStringLiteral("SELECT status FROM runs WHERE id = ?"), {runId});
    const QString current = row->value(0).toString();
    row.reset();
    if (current != QLatin1String("running")) {
        // The client repeats this PATCH after a lost answer: the same outcome again is not an error.
        if (current == status) {
            const Json run = runJson(runId);
            return Json{{"run", run}, {"charged_rub", run.at("cost_rub")}};
        }
        // A queued run has to be claimed before it can be completed, so it gets its own message.
        if (current == QLatin1String("queued"))
            throw HttpError(409, "run is not running");
        throw HttpError(409, "run is already finished");
    }
    const qint64 charged = closeRun(userId, runId, status, summary, output, errorMessage);
    transaction.commit();
    return Json{{"run", runJson(runId)}, {"charged_rub", charged}};
}

// The one place where a run ends: it settles the money, stores the outcome, then updates the task
// and its plan. It opens no transaction and does not check the status; completeRun and
// deleteProject both hold a transaction and pass runs that are still open, which is what keeps a
// run from being settled twice.
qint64 Store::closeRun(const QString &userId, const QString &runId, const QString &status,
                       const std::optional<QString> &summary, const Json &output, const QString &errorMessage)
{
    auto row = m_db.first(QStringLiteral("SELECT reserve_rub, input_tokens, output_tokens, task_id, task_run_mode "
                                         "FROM runs WHERE id = ?"),
                          {runId});
    const qint64 reserve = row->value(0).toLongLong();
    // Input and output count alike: 900 in and 100 out are priced as 1000 tokens. The separate
    // count of cached input plays no part.
    const qint64 tokens = row->value(1).toLongLong() + row->value(2).toLongLong();
    const QString taskId = row->value(3).toString();
    const QString mode = row->value(4).toString();
    row.reset();
    // What the wallet returns, not the raw cost, is stored as the run's cost and reported to the
    // client.
    const qint64 charged = m_wallets.settle(userId, runId, reserve, m_wallets.costOf(tokens));
    const QString now = nowIso();
    // Clearing the token hash means that runForProxyToken no longer finds the run, so the model
    // proxy stops serving it.
    m_db.run(QStringLiteral("UPDATE runs SET status = ?, summary = ?, output = ?, error_message = ?, cost_rub = ?, "
                            "proxy_token_hash = NULL, completed_at = ?, updated_at = ? WHERE id = ?"),
             {status, summary ? QVariant(*summary) : QVariant(), qstr(output.dump()),
              Database::nullIfEmpty(errorMessage), charged, now, now, runId});
    if (!taskId.isEmpty()) {
        // The final answer also becomes a chat message of the task, besides staying in the stored
        // output. An answer that is missing, blank or not a string adds no message.
        auto answer = output.find("assistant_response");
        if (answer != output.end() && answer->is_string()) {
            const QString text = qstr(answer->get<std::string>()).trimmed();
            if (!text.isEmpty())
                addMessage(taskId, QStringLiteral("assistant"), text, runId);
        }
        // Completed gives done and failed gives failed; canceled returns the steps to pending, so
        // the next development run can take them up again.
        const QString stepStatus = status == QLatin1String("completed") ? QStringLiteral("done")
            : status == QLatin1String("failed")                         ? QStringLiteral("failed")
                                                                        : QStringLiteral("pending");
        // The amount written to each linked step is the charge of the whole run, not a share of
        // it.
        m_db.run(QStringLiteral("UPDATE subtasks SET status = ?, actual_cost_rub = ? WHERE agent_run_id = ?"),
                 {stepStatus, charged, runId});
        // A canceled run leaves the task where it is, ready for another attempt. Otherwise the
        // task follows the outcome, but just from development or testing, so one that has been
        // moved elsewhere in the meantime keeps its status.
        if (mode == QLatin1String("development") && status != QLatin1String("canceled")) {
            m_db.run(QStringLiteral("UPDATE tasks SET status = ?, updated_at = ? WHERE id = ? AND task_mode <> 'chat' "
                                    "AND status IN ('development', 'testing')"),
                     {status == QLatin1String("completed") ? QStringLiteral("done") : QStringLiteral("failed"), now,
                      taskId});
        }
    }
    return charged;
}

// Stores one event for a run that is queued, running or finished a short while ago. The answer is
// put together from the values just written, with no second read.
Json Store::addRunEvent(const QString &userId, const QString &projectId, const QString &runId, const Json &body)
{
    requireRun(userId, projectId, runId);
    {
        auto run = m_db.firstPrepared(QStringLiteral("SELECT status, completed_at FROM runs WHERE id = ?"), {runId});
        const QString status = run->at(0).toString();
        if (status != QLatin1String("running") && status != QLatin1String("queued")) {
            // The client uploads without waiting and sends its closing event after the completion, so events may
            // trail the end of their run by a little; later ones are refused.
            const QDateTime completed = QDateTime::fromString(run->at(1).toString(), Qt::ISODateWithMs);
            // With a grace of 60 seconds, an event 59999 ms after the completion is kept and one
            // at 60000 ms is refused. A completion time that cannot be read counts as too late.
            if (!completed.isValid()
                || completed.msecsTo(QDateTime::currentDateTimeUtc()) >= m_settings.lateEventGraceSeconds * 1000)
                throw HttpError(409, "run is already finished");
        }
    }
    const QString type = optString(body, "event_type").value_or(QString()).trimmed();
    if (type.isEmpty())
        throw HttpError(400, "event_type is required");
    const Json payload = optObject(body, "payload");
    const std::optional<QString> summary = optString(body, "summary");
    const QString id = newId();
    const QString now = nowIso();
    m_db.runPrepared(QStringLiteral("INSERT INTO run_events (id, run_id, event_type, payload, summary, created_at) "
                                    "VALUES (?, ?, ?, ?, ?, ?)"),
                     {id, runId, type, qstr(payload.dump()), summary ? QVariant(*summary) : QVariant(), now});
    Json event{{"id", str(id)}, {"run_id", str(runId)}, {"event_type", str(type)}, {"payload", payload}};
    // Events carry an explicit null for a missing summary, whereas runJson leaves the member out;
    // listRunEvents does the same as here.
    event["summary"] = summary ? Json(str(*summary)) : Json(nullptr);
    event["created_at"] = str(now);
    return event;
}

Json Store::listRunEvents(const QString &userId, const QString &projectId, const QString &runId)
{
    requireRun(userId, projectId, runId);
    // Newest first; readers keep the most recent ones, so an endless run cannot make the answer endless, and
    // a few huge payloads cannot make it huge: the list stops at a byte budget (the newest event always fits).
    QSqlQuery query = m_db.run(
        QStringLiteral("SELECT length(CAST(payload AS BLOB)) + coalesce(length(CAST(summary AS BLOB)), 0), id, "
                       "event_type, payload, summary, created_at FROM run_events "
                       "WHERE run_id = ? ORDER BY seq DESC LIMIT 1000"),
        {runId});
    Json list = Json::array();
    qint64 bytes = 0;
    while (query.next()) {
        // The size comes from the database as bytes of the stored payload and summary; the cast to
        // BLOB matters because length() of a text counts characters. The id, the type and the JSON
        // around them are not counted.
        bytes += query.value(0).toLongLong();
        // With a budget of 4 MiB and events of 3 and 2 MiB, the first is kept and the second stops
        // the list at 5. Stopping instead of skipping means the answer is an unbroken run of the
        // newest events.
        if (bytes > m_settings.maxEventListBytes && !list.empty())
            break;
        const QString summary = query.value(4).toString();
        Json event{{"id", str(query.value(1).toString())},
                   {"run_id", str(runId)},
                   {"event_type", str(query.value(2).toString())},
                   {"payload", parseStored(query.value(3).toString(), Json::object())}};
        event["summary"] = query.value(4).isNull() ? Json(nullptr) : Json(str(summary));
        event["created_at"] = str(query.value(5).toString());
        list.push_back(std::move(event));
    }
    return list;
}

// Registers a desktop or refreshes its entry. An id the user already owns is updated, and an
// unused one is stored as the client sent it. A blank id, one longer than 128 characters or one
// held by another user is replaced by a new id without an error, so the client has to go on with
// the id in the answer.
Json Store::registerAgent(const QString &userId, const Json &body)
{
    QString id = optString(body, "id").value_or(QString()).trimmed();
    QString name = optString(body, "name").value_or(QString()).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Desktop agent");
    const QString kind = optString(body, "kind").value_or(QStringLiteral("desktop"));
    const QString version = optString(body, "version").value_or(QString());
    const Json metadata = optObject(body, "metadata");
    const QString now = nowIso();
    bool known = false;
    if (!id.isEmpty() && id.size() <= 128) {
        auto row = m_db.first(QStringLiteral("SELECT user_id FROM desktop_agents WHERE id = ?"), {id});
        if (row && row->value(0).toString() != userId)
            id.clear(); // someone else's id: this desktop gets its own
        else
            known = row.has_value();
    } else {
        id.clear();
    }
    if (id.isEmpty())
        id = newId();
    if (known) {
        // The creation time is left alone; name, kind, version and metadata are overwritten with
        // what this call sent or with their defaults.
        m_db.run(QStringLiteral("UPDATE desktop_agents SET name = ?, kind = ?, version = ?, metadata = ?, "
                                "last_seen_at = ? WHERE id = ?"),
                 {name, kind, version, qstr(metadata.dump()), now, id});
    } else {
        m_db.run(QStringLiteral("INSERT INTO desktop_agents (id, user_id, name, kind, version, metadata, created_at, "
                                "last_seen_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {id, userId, name, kind, version, qstr(metadata.dump()), now, now});
    }
    return Json{{"id", str(id)},           {"name", str(name)},    {"kind", str(kind)},
                {"version", str(version)}, {"metadata", metadata}, {"last_seen_at", str(now)}};
}

// Gives a desktop the oldest queued run among the projects it names, or a null run when there is
// none. Taking the run, issuing its token and starting its plan steps happen in one transaction.
Json Store::claim(const QString &userId, const Json &body, const QString &proxyBaseUrl)
{
    auto ids = body.find("project_ids");
    if (ids == body.end() || !ids->is_array())
        throw HttpError(400, "project_ids must be a list of strings");
    QStringList projectIds;
    QSet<QString> seen;
    // Blank ids and repeats are dropped, so the limit of 500 below counts distinct projects. A
    // single element that is not a string rejects the whole request.
    for (const Json &value : *ids) {
        if (!value.is_string())
            throw HttpError(400, "project_ids must be a list of strings");
        const QString id = qstr(value.get<std::string>()).trimmed();
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            projectIds.append(id);
        }
    }
    if (projectIds.size() > 500)
        throw HttpError(400, "too many project_ids");
    const QString requestedAgent = optString(body, "agent_id").value_or(QString()).trimmed();
    // Nothing to look up, so the answer is the same as for an empty queue. It comes after the
    // checks, so a malformed body is still reported.
    if (projectIds.isEmpty())
        return Json{{"run", nullptr}};
    const QString agentId = ownAgent(userId, requestedAgent);

    QStringList marks;
    // The user id goes first because its placeholder comes first in the query. Each project then
    // adds one mark and one value: three projects give "?,?,?" and four bound values.
    QVariantList values{userId};
    for (const QString &id : projectIds) {
        marks.append(QStringLiteral("?"));
        values.append(id);
    }
    Database::Transaction transaction(m_db);
    // Projects that are deleted or belong to someone else match nothing and cause no error. The
    // rowid decides between runs queued at the same instant.
    auto row = m_db.first(QStringLiteral("SELECT r.id FROM runs r JOIN projects p ON p.id = r.project_id "
                                         "WHERE r.user_id = ? AND r.status = 'queued' AND p.deleted_at IS NULL "
                                         "AND r.project_id IN (%1) ORDER BY r.created_at, r.rowid LIMIT 1")
                              .arg(marks.join(QLatin1Char(','))),
                          values);
    if (!row) {
        transaction.commit();
        return Json{{"run", nullptr}};
    }
    const QString runId = row->value(0).toString();
    row.reset();
    // The run was queued without a token, so its first one is made now, and just the hash is
    // stored.
    const QString token = newSecretToken();
    const QString now = nowIso();
    // The status is tested again in the UPDATE itself, so a run that has left the queue since the
    // SELECT changes no row, and the client hears that there is nothing to do instead of sharing a
    // run.
    if (m_db.changed(QStringLiteral("UPDATE runs SET status = 'running', desktop_agent_id = ?, claimed_at = ?, "
                                    "updated_at = ?, proxy_token_hash = ? WHERE id = ? AND status = 'queued'"),
                     {Database::nullIfEmpty(agentId), now, now, tokenHash(token), runId})
        != 1) {
        transaction.commit();
        return Json{{"run", nullptr}};
    }
    // These are the steps that enqueueRun linked as pending.
    m_db.run(QStringLiteral("UPDATE subtasks SET status = 'running' WHERE agent_run_id = ?"), {runId});
    transaction.commit();

    const Json run = runJson(runId);
    // The client gets a selection of the run's members, to which the credentials are added at the
    // end.
    Json claimed{{"id", run["id"]}, {"project_id", run["project_id"]}};
    // runJson omits task_id for a run without a task, and a const Json must not be indexed with a
    // key it lacks.
    if (run.contains("task_id"))
        claimed["task_id"] = run["task_id"];
    claimed["prompt"] = run["prompt"];
    claimed["title"] = run["title"];
    claimed["task_run_mode"] = run["task_run_mode"];
    claimed["status"] = "running";
    claimed.update(credentials(runId, token, proxyBaseUrl, run["reserve_amount_rub"].get<qint64>()));
    return Json{{"run", claimed}};
}

// Finds the run behind a proxy request. The token is hashed and compared with the stored hash, and
// the run must still be running, so a token stops working once its run is closed. An empty or
// unknown token gives no value instead of an exception, leaving the answer to the caller.
std::optional<ProxyRun> Store::runForProxyToken(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    auto row = m_db.first(QStringLiteral("SELECT id, task_run_mode, workspace_path, reserve_rub, "
                                         "input_tokens + output_tokens FROM runs "
                                         "WHERE proxy_token_hash = ? AND status = 'running'"),
                          {tokenHash(token)});
    if (!row)
        return std::nullopt;
    // Filled by position, so the SELECT has to keep the order of the fields in ProxyRun. The last
    // value is the input and output used so far, to be set against the reserve before it.
    return ProxyRun{row->value(0).toString(), row->value(1).toString(), row->value(2).toString(),
                    row->value(3).toLongLong(), row->value(4).toLongLong()};
}

// Adds to the run's counters, so each call must pass the tokens of one exchange and not a running
// total. closeRun later prices the sums.
void Store::meter(const QString &runId, qint64 inputTokens, qint64 outputTokens, qint64 cachedInputTokens)
{
    // Cached input is a part of the input, so it is held between 0 and that count: 150 cached of
    // 100 input is stored as 100, and -5 as 0. The clamp needs an input count that is not
    // negative.
    m_db.run(QStringLiteral("UPDATE runs SET input_tokens = input_tokens + ?, output_tokens = output_tokens + ?, "
                            "cached_input_tokens = cached_input_tokens + ?, updated_at = ? WHERE id = ?"),
             {inputTokens, outputTokens, std::clamp<qint64>(cachedInputTokens, 0, inputTokens), nowIso(), runId});
}

} // namespace orvane::devserver
