// The backend operations of ApiClient: method, path, body members in order,
// and how each answer is read.
#include "api/api_client.h"

#include "api/answer_readers.h"

#include "core/errors.h"

namespace orvane {

namespace {

// Counts an absent value and a text of nothing but whitespace as the same thing, so request
// builders can leave out a field with one test. It only decides: the caller still has to trim the
// text if the field should go out trimmed.
bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// Shared by login and registerAccount, so both send the same two fields. Neither value is trimmed
// or checked here; a password with a leading space is sent with that space.
Json credentialsBody(const QString &email, const QString &password)
{
    Json body = Json::object();
    body["email"] = toStd(email);
    body["password"] = toStd(password);
    return body;
}

} // namespace

// Session and account.

QCoro::Task<Json> ApiClient::login(QString email, QString password)
{
    co_return co_await post(QStringLiteral("/auth/login"), credentialsBody(email, password));
}

QCoro::Task<Json> ApiClient::registerAccount(QString email, QString password)
{
    co_return co_await post(QStringLiteral("/auth/register"), credentialsBody(email, password));
}

// Sends the address as given, and no token renewal is ruled out here, unlike in refreshAuthToken.
QCoro::Task<Json> ApiClient::forgotPassword(QString email)
{
    Json body = Json::object();
    body["email"] = toStd(email);
    co_return co_await post(QStringLiteral("/auth/forgot-password"), std::move(body));
}

QCoro::Task<Json> ApiClient::refreshAuthToken(std::optional<QString> refreshToken)
{
    const std::optional<QString> value = refreshToken ? refreshToken : this->refreshToken();
    Json body = Json::object();
    if (!isBlank(value)) {
        body["refresh_token"] = toStd(*value);
    }
    co_return co_await post(QStringLiteral("/auth/refresh"), std::move(body), false);
}

QCoro::Task<Json> ApiClient::me()
{
    // get also accepts a list, so the answer has to be narrowed to an object here. The methods
    // built on post need no such step, because post already fails on a list.
    co_return expectObject(co_await get(QStringLiteral("/me")));
}

QCoro::Task<Wallet> ApiClient::getWallet()
{
    const Json answer = co_await get(QStringLiteral("/wallet"));
    co_return readWallet(answer);
}

QCoro::Task<Json> ApiClient::getUsage()
{
    co_return expectObject(co_await get(QStringLiteral("/usage")));
}

// Projects and tasks.

QCoro::Task<Json> ApiClient::createProject(QString title, QString description)
{
    Json body = Json::object();
    body["title"] = toStd(title);
    body["description"] = toStd(description);
    // Fixed for every project made by this client; callers choose only the title and the
    // description.
    body["type"] = "local_windows_app";
    co_return co_await post(QStringLiteral("/projects"), std::move(body));
}

// There is no result to inspect: finishing normally means success, and a failure reaches the
// caller as an exception across co_await.
QCoro::Task<> ApiClient::deleteProject(QString projectId)
{
    co_await del(QStringLiteral("/projects/") + projectId);
}

QCoro::Task<QList<ServerTask>> ApiClient::listTasks(QString projectId)
{
    const Json answer = co_await get(QStringLiteral("/projects/") + projectId + QStringLiteral("/tasks"));
    // The reader here is fromServerJson, while the other record lists in this file use fromJson.
    // Keep the pair of record type and reader together when copying this pattern.
    co_return readList<QList<ServerTask>>(answer, &ServerTask::fromServerJson);
}

QCoro::Task<Json> ApiClient::createTask(QString projectId, QString title, QString description)
{
    Json body = Json::object();
    body["title"] = toStd(title);
    body["description"] = toStd(description);
    // Tasks created through this method are always sent in chat mode; no argument changes it.
    body["task_mode"] = "chat";
    co_return co_await post(QStringLiteral("/projects/") + projectId + QStringLiteral("/tasks"), std::move(body));
}

QCoro::Task<> ApiClient::deleteTask(QString taskId)
{
    co_await del(QStringLiteral("/tasks/") + taskId);
}

QCoro::Task<Json> ApiClient::getTask(QString taskId)
{
    co_return expectObject(co_await get(QStringLiteral("/tasks/") + taskId));
}

QCoro::Task<QList<TaskMessage>> ApiClient::listTaskMessages(QString taskId)
{
    const Json answer = co_await get(QStringLiteral("/tasks/") + taskId + QStringLiteral("/messages"));
    co_return readList<QList<TaskMessage>>(answer, &TaskMessage::fromJson);
}

QCoro::Task<QList<TaskSubtask>> ApiClient::listTaskSubtasks(QString taskId)
{
    const Json answer = co_await get(QStringLiteral("/tasks/") + taskId + QStringLiteral("/subtasks"));
    co_return readList<QList<TaskSubtask>>(answer, &TaskSubtask::fromJson);
}

QCoro::Task<std::vector<Json>> ApiClient::listRunEvents(QString projectId, QString runId)
{
    const Json answer = co_await get(QStringLiteral("/projects/") + projectId + QStringLiteral("/agent-runs/") + runId
                                     + QStringLiteral("/events"));
    // Events are passed on as raw JSON, so the identity reader only copies them. readList still
    // adds its check that each one is an object.
    co_return readList<std::vector<Json>>(answer, [](const Json &element) { return element; });
}

QCoro::Task<QMap<QString, QString>> ApiClient::getTaskPrompts()
{
    const Json answer = co_await get(QStringLiteral("/task-prompts"));
    co_return readTaskPrompts(answer);
}

QCoro::Task<Json> ApiClient::approveTaskPlanLocal(QString taskId)
{
    // The approval carries no data, but post takes a JSON body, so an empty object is sent.
    co_return co_await post(QStringLiteral("/tasks/") + taskId + QStringLiteral("/plan/approve-local"), Json::object());
}

// MCP marketplace.

QCoro::Task<QList<McpMarketplaceServer>> ApiClient::listMcpMarketplace()
{
    const Json answer = co_await get(QStringLiteral("/mcp/marketplace"));
    co_return readList<QList<McpMarketplaceServer>>(answer, &McpMarketplaceServer::fromJson);
}

// Local runs and the desktop agent.

QCoro::Task<LocalRunCredentials> ApiClient::createLocalRun(LocalRunRequest request)
{
    Json body = Json::object();
    // The fields from here to max_turns are sent whatever they hold, and the prompt and workspace
    // path go out exactly as given, blank or not. The texts further down are trimmed and skipped
    // when blank.
    body["prompt"] = toStd(request.prompt);
    body["workspace_path"] = toStd(request.workspacePath);
    // Passed on without conversion, in hundredths of a ruble: 50000 is sent as 50000 and means 500
    // rubles.
    body["reserve_amount_rub"] = request.reserveAmountRub;
    // Sent as a string, unlike max_turns below, which is a number. Both limits are fixed here and
    // cannot be set through LocalRunRequest.
    body["max_budget_usd"] = "3.00";
    body["max_turns"] = 24;
    // The test and the value both use the trimmed text: "  Fix login " is sent as "Fix login", and
    // "   " leaves the field out altogether instead of sending an empty string.
    if (!request.title.trimmed().isEmpty()) {
        body["title"] = toStd(request.title.trimmed());
    }
    if (!request.taskId.trimmed().isEmpty()) {
        body["task_id"] = toStd(request.taskId.trimmed());
    }
    if (!isBlank(request.taskMessage)) {
        body["task_message"] = toStd(request.taskMessage->trimmed());
    }
    if (!request.taskRunMode.trimmed().isEmpty()) {
        body["task_run_mode"] = toStd(request.taskRunMode.trimmed());
    }
    if (!isBlank(request.desktopAgentId)) {
        body["desktop_agent_id"] = toStd(request.desktopAgentId->trimmed());
    }
    const Json answer = co_await post(QStringLiteral("/projects/") + request.projectId + QStringLiteral("/local-runs"),
                                      std::move(body));
    co_return LocalRunCredentials::fromJson(answer);
}

QCoro::Task<> ApiClient::addLocalRunEvent(QString projectId, QString runId, QString eventType, Json payload,
                                          QString summary)
{
    Json body = Json::object();
    body["event_type"] = toStd(eventType);
    body["payload"] = std::move(payload);
    body["summary"] = toStd(summary);
    // Calls request directly because post fails on a list, while here the answer is dropped and
    // its shape does not matter. The final true keeps token renewal after a 401 allowed, as post
    // does by default.
    co_await request(QStringLiteral("POST"),
                     QStringLiteral("/projects/") + projectId + QStringLiteral("/local-runs/") + runId
                         + QStringLiteral("/events"),
                     std::move(body), true);
}

QCoro::Task<Json> ApiClient::completeLocalRun(QString projectId, QString runId, QString status, QString summary,
                                              Json output, std::optional<QString> errorMessage)
{
    Json body = Json::object();
    body["status"] = toStd(status);
    body["summary"] = toStd(summary);
    body["output"] = std::move(output);
    // Always an empty object: this client reports no usage figures when it closes a run.
    body["token_usage"] = Json::object();
    // A blank message is left out, so the presence of error_message tells that there is something
    // to report. A message that is sent keeps its surrounding whitespace, unlike the ids elsewhere
    // in this file.
    if (!isBlank(errorMessage)) {
        body["error_message"] = toStd(*errorMessage);
    }
    co_return co_await patch(QStringLiteral("/projects/") + projectId + QStringLiteral("/local-runs/") + runId,
                             std::move(body));
}

QCoro::Task<Json> ApiClient::registerDesktopAgent(std::optional<QString> agentId, QString name, Json metadata)
{
    Json body = Json::object();
    // Without a known id the field is absent, not empty. The other fields are sent on every
    // registration.
    if (!isBlank(agentId)) {
        body["id"] = toStd(agentId->trimmed());
    }
    body["name"] = toStd(name);
    body["kind"] = desktopAgentKind;
    body["version"] = "1.0.0";
    body["metadata"] = std::move(metadata);
    co_return co_await post(QStringLiteral("/desktop/agents/register"), std::move(body));
}

QCoro::Task<std::optional<DesktopLocalRunClaim>> ApiClient::claimDesktopLocalRun(QStringList projectIds,
                                                                                 std::optional<QString> agentId)
{
    QStringList ids;
    for (const QString &id : projectIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !ids.contains(trimmed)) {
            ids.append(trimmed);
        }
    }
    if (ids.isEmpty()) {
        co_return std::nullopt;
    }
    Json body = Json::object();
    Json list = Json::array();
    for (const QString &id : ids) {
        list.push_back(toStd(id));
    }
    body["project_ids"] = std::move(list);
    if (!isBlank(agentId)) {
        body["agent_id"] = toStd(agentId->trimmed());
    }
    const Json answer = co_await post(QStringLiteral("/desktop/local-runs/claim"), std::move(body));
    co_return readClaim(answer);
}

} // namespace orvane
