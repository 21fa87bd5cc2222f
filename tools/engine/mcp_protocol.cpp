/*
 * Builds and reads MCP messages from JSON and bytes, without any I/O of its own. Incoming bytes
 * become messages through messagesOf() and takeStdioLines(), while event streams go through
 * SseReader, which keeps its unfinished line and event between chunks; kindOf() then sorts the
 * messages. The functions that read answers check the type of what they pick out and report a bad
 * answer as a failure text. The last part shapes tool names, schemas, arguments and results for
 * the model.
 */
#include "mcp_protocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace orvane::engine::mcp {

namespace {

std::string s(const QString &text)
{
    return text.toStdString();
}

QString q(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Each character outside A-Z, a-z, 0-9, _ and - becomes one underscore, so the length stays the
// same but different names can end up equal: "a.b" and "a b" both give "a_b".
QString sanitized(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const bool keep =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        out += keep ? c : QChar(u'_');
    }
    return out;
}

constexpr qsizetype kMaxToolName = 64;

QString clipped(const QString &text, qsizetype limit)
{
    const QString simple = text.simplified();
    return simple.size() > limit ? simple.left(limit) + QStringLiteral("...") : simple;
}

// A member of an object; null for a missing one or when `value` is no object.
Json memberOf(const Json &value, const char *key)
{
    return value.is_object() ? value.value(key, Json()) : Json();
}

} // namespace

bool isKnownProtocolVersion(const std::string &version)
{
    return version == "2025-06-18" || version == "2025-03-26" || version == "2024-11-05";
}

Json request(const Json &id, const std::string &method, const Json &params)
{
    Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) {
        message["params"] = params;
    }
    return message;
}

Json notification(const std::string &method, const Json &params)
{
    Json message = {{"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) {
        message["params"] = params;
    }
    return message;
}

Json result(const Json &id, const Json &value)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", value}};
}

Json error(const Json &id, int code, const std::string &message)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// The method decides first: with an id it is a request, without one a notification. Only then does
// a result or error make a response. A null id is accepted in a response but not in a request, and
// a fractional id such as 1.5 is Invalid.
MessageKind kindOf(const Json &message)
{
    if (!message.is_object()) {
        return MessageKind::Invalid;
    }
    const auto id = message.find("id");
    const bool validId = id != message.end() && (id->is_string() || id->is_number_integer() || id->is_null());
    const auto method = message.find("method");
    if (method != message.end()) {
        if (!method->is_string()) {
            return MessageKind::Invalid;
        }
        if (id == message.end()) {
            return MessageKind::Notification;
        }
        return validId && !id->is_null() ? MessageKind::Request : MessageKind::Invalid;
    }
    if (validId && (message.contains("result") || message.contains("error"))) {
        return MessageKind::Response;
    }
    return MessageKind::Invalid;
}

// Nullopt means the text is not JSON. A batch array is split into its messages, so [] gives an
// empty list; a lone value such as 42 still passes and is left for kindOf() to reject.
std::optional<std::vector<Json>> messagesOf(const QByteArray &text)
{
    Json parsed = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    if (parsed.is_array()) {
        return parsed.get<std::vector<Json>>();
    }
    return std::vector<Json>{std::move(parsed)};
}

// Takes the complete lines out of the buffer and leaves an unfinished tail for the next read:
// "{}", CR, LF, "ab" yields one line holding {} and keeps "ab". A line that is not JSON comes back
// as text in place of messages.
std::vector<StdioLine> takeStdioLines(QByteArray &buffer)
{
    std::vector<StdioLine> out;
    qsizetype start = 0;
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', start)) {
        QByteArray line = buffer.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.trimmed().isEmpty()) {
            continue;
        }
        auto messages = messagesOf(line);
        if (messages) {
            out.push_back({std::move(*messages), std::nullopt});
        } else {
            out.push_back({{}, QString::fromUtf8(line)});
        }
    }
    buffer.remove(0, start);
    return out;
}

// Nullopt means a 2xx answer. The special cases come first: a 404 means an ended session only if
// there was one, a 405 a lost stream only when resuming; otherwise both fall through to the plain
// status with the start of the body.
std::optional<QString> httpFailure(const HttpAnswer &answer)
{
    const int status = answer.status;
    if (status >= 200 && status < 300) {
        return std::nullopt;
    }
    if (status == 401 || status == 403) {
        return answer.hasToken
            ? QStringLiteral("the server refused the bearer token (HTTP %1)").arg(status)
            : QStringLiteral("the server asks for authorization (HTTP %1) and no token was given").arg(status);
    }
    if (status == 404 && answer.hasSession) {
        return QStringLiteral("the server ended the session (HTTP 404)");
    }
    if (answer.resumed && status == 405) {
        return QStringLiteral("the server closed its event stream before answering and cannot resume it");
    }
    QString reason = QStringLiteral("HTTP %1").arg(status);
    const QString detail = clipped(QString::fromUtf8(answer.body), 200);
    if (!detail.isEmpty()) {
        reason += QStringLiteral(": ") + detail;
    }
    return reason;
}

QString errorText(const Json &error)
{
    if (!error.is_object()) {
        return QStringLiteral("an error without a message");
    }
    QString text = clipped(q(error.value("message", Json())), 500);
    if (text.isEmpty()) {
        text = QStringLiteral("an error without a message");
    }
    const Json code = error.value("code", Json());
    // The transport code is the engine's own mark and stays out of the text. A server's code is
    // shown, so "bad" with -32602 reads "bad (-32602)".
    if (code.is_number_integer() && code.get<qint64>() != kTransportErrorCode) {
        text += QStringLiteral(" (%1)").arg(code.get<qint64>());
    }
    return text;
}

std::optional<qint64> errorCode(const Json &response)
{
    // Any error member may come: a text, a number, an object without a code.
    const Json code = memberOf(memberOf(response, "error"), "code");
    if (code.is_number_integer()) {
        return code.get<qint64>();
    }
    return std::nullopt;
}

InitializeAnswer readInitializeAnswer(const Json &response)
{
    if (response.contains("error")) {
        // A request lost on the way is not a refusal, so its reason is shown without that prefix.
        const bool exchangeFailed = errorCode(response) == kTransportErrorCode;
        return {QString(),
                (exchangeFailed ? QString() : QStringLiteral("it refused to initialize: "))
                    + errorText(response["error"])};
    }
    const Json version = memberOf(memberOf(response, "result"), "protocolVersion");
    if (!version.is_string()) {
        return {QString(), QStringLiteral("its answer to initialize names no protocol version")};
    }
    if (!isKnownProtocolVersion(version.get<std::string>())) {
        return {QString(),
                QStringLiteral("it speaks protocol version %1, which this engine does not know").arg(q(version))};
    }
    return {q(version), QString()};
}

ToolsPage readToolsPage(const Json &response)
{
    ToolsPage page;
    if (response.contains("error")) {
        // A server that lacks the method simply has no tools; this is not a failure and the
        // session can go on.
        if (errorCode(response) == kMethodNotFound) {
            page.noTools = true;
        } else {
            page.failure = QStringLiteral("it did not list its tools: ") + errorText(response["error"]);
        }
        return page;
    }
    const Json answer = memberOf(response, "result");
    const Json tools = memberOf(answer, "tools");
    if (!tools.is_array()) {
        page.failure = QStringLiteral("its tool list is not a list");
        return page;
    }
    for (const Json &tool : tools) {
        if (!tool.is_object() || !tool.contains("name") || !tool["name"].is_string()
            || q(tool["name"]).trimmed().isEmpty()) {
            continue;
        }
        QString description = q(tool.value("description", Json()));
        if (description.trimmed().isEmpty()) {
            description = q(tool.value("title", Json()));
        }
        page.tools.push_back({q(tool["name"]), description, tool.value("inputSchema", Json::object())});
    }
    // A cursor that is not a string leaves nextCursor empty, which ends the paging.
    const Json next = answer.value("nextCursor", Json());
    if (next.is_string()) {
        page.nextCursor = next.get<std::string>();
    }
    return page;
}

Json initializeParams(const QString &clientVersion)
{
    return {{"protocolVersion", kProtocolVersion},
            {"capabilities", {{"roots", {{"listChanged", false}}}}},
            {"clientInfo", {{"name", "orvane-cli"}, {"title", "Orvane"}, {"version", s(clientVersion)}}}};
}

Json rootsResult(const QString &folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString name = QFileInfo(path).fileName();
    Json root = {{"uri", s(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()))}};
    if (!name.isEmpty()) {
        root["name"] = s(name);
    }
    return {{"roots", Json::array({root})}};
}

// --- server-sent events ------------------------------------------------------

std::vector<SseEvent> SseReader::feed(const QByteArray &bytes)
{
    // Chunks may split a line anywhere, and a line may end in LF, CR or CRLF. With "data: a" and
    // CR in one chunk and LF in the next, the CR already ends the line, so m_skipLf makes the next
    // call drop that LF; read as an empty line, it would end the event too early.
    std::vector<SseEvent> out;
    m_buffer.append(bytes);
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_buffer.size(); ++i) {
        const char c = m_buffer.at(i);
        if (c == '\n' && m_skipLf && i == start) {
            // The LF of a CRLF whose CR ended the previous chunk's line.
            m_skipLf = false;
            start = i + 1;
            continue;
        }
        m_skipLf = false;
        if (c == '\n' || c == '\r') {
            takeLine(m_buffer.mid(start, i - start), out);
            if (c == '\r') {
                if (i + 1 < m_buffer.size()) {
                    if (m_buffer.at(i + 1) == '\n') {
                        ++i;
                    }
                } else {
                    m_skipLf = true;
                }
            }
            start = i + 1;
        }
    }
    m_buffer.remove(0, start);
    return out;
}

void SseReader::takeLine(const QByteArray &line, std::vector<SseEvent> &out)
{
    if (line.isEmpty()) {
        // An empty line closes the event. Without data nothing is emitted, yet the type is reset;
        // m_lastEventId carries over to later events.
        if (m_hasData) {
            // Each data line was stored with a line feed after it, so the last one goes: data
            // lines "a" and "b" give "a", LF, "b".
            if (m_data.endsWith('\n')) {
                m_data.chop(1);
            }
            out.push_back({m_lastEventId, m_type.isEmpty() ? QStringLiteral("message") : m_type, m_data});
        }
        m_data.clear();
        m_hasData = false;
        m_type.clear();
        return;
    }
    if (line.startsWith(':')) {
        return;
    }
    const qsizetype colon = line.indexOf(':');
    const QByteArray field = colon < 0 ? line : line.left(colon);
    QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
    if (value.startsWith(' ')) {
        value.remove(0, 1);
    }
    if (field == "data") {
        m_data.append(value).append('\n');
        m_hasData = true;
    } else if (field == "event") {
        m_type = QString::fromUtf8(value);
    } else if (field == "id") {
        if (!value.contains('\0')) {
            m_lastEventId = QString::fromUtf8(value);
        }
    } else if (field == "retry") {
        bool digits = !value.isEmpty();
        for (const char c : value) {
            digits = digits && c >= '0' && c <= '9';
        }
        // Nine digits reach at most 999999999, which fits an int; longer or non-numeric values
        // leave the old delay in place.
        if (digits && value.size() <= 9) {
            m_retryMs = value.toInt();
        }
    }
}

// --- what the model sees -----------------------------------------------------

QString modelToolName(const QString &server, const QString &tool, QSet<QString> &taken)
{
    // Server "git hub" and tool "list.items" give mcp__git_hub__list_items. Names that have to
    // differ need the same set passed in, as each result is added to it.
    QString name = QStringLiteral("mcp__") + sanitized(server) + QStringLiteral("__") + sanitized(tool);
    if (name.size() > kMaxToolName || taken.contains(name)) {
        // Hashes the names as they were before sanitizing, so pairs that sanitize alike still
        // differ; the zero character keeps "a" with "bc" apart from "ab" with "c". Cut to 55, plus
        // an underscore and 8 hex digits, the name has at most 64 characters.
        const QByteArray hash =
            QCryptographicHash::hash((server + QChar(0) + tool).toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
        name = name.left(kMaxToolName - 9) + u'_' + QString::fromLatin1(hash);
    }
    // Numbers go onto this base, so the next try after _2 ends in _3 and not _2_3. A 64-character
    // base is cut to 62 to make room for _2.
    const QString base = name;
    for (int n = 2; taken.contains(name); ++n) {
        const QString suffix = u'_' + QString::number(n);
        name = base.left(kMaxToolName - suffix.size()) + suffix;
    }
    taken.insert(name);
    return name;
}

// Text is kept as it is, embedded resource text included; other content becomes a short note such
// as [image image/png], so the model learns that it was there.
QString resultText(const Json &result)
{
    QStringList parts;
    const auto content = result.find("content");
    if (content != result.end() && content->is_array()) {
        for (const Json &part : *content) {
            if (!part.is_object()) {
                continue;
            }
            const QString type = q(part.value("type", Json()));
            if (type == u"text") {
                parts << q(part.value("text", Json()));
            } else if (type == u"image" || type == u"audio") {
                parts << QStringLiteral("[%1 %2]").arg(type, q(part.value("mimeType", Json())));
            } else if (type == u"resource_link") {
                const QString name = q(part.value("name", Json()));
                const QString uri = q(part.value("uri", Json()));
                parts << QStringLiteral("[resource %1]").arg(name.isEmpty() || name == uri ? uri : name + u' ' + uri);
            } else if (type == u"resource") {
                const Json resource = part.value("resource", Json::object());
                if (resource.is_object() && resource.contains("text")) {
                    parts << q(resource["text"]);
                } else {
                    parts << QStringLiteral("[resource %1]")
                                 .arg(resource.is_object() ? q(resource.value("uri", Json())) : QString());
                }
            } else {
                parts << QStringLiteral("[%1]").arg(type.isEmpty() ? QStringLiteral("content") : type);
            }
        }
    }
    // Empty parts must go before the check below: structuredContent is used only when nothing else
    // is left to show.
    parts.removeAll(QString());
    if (parts.isEmpty()) {
        const auto structured = result.find("structuredContent");
        if (structured != result.end() && !structured->is_null()) {
            return QString::fromStdString(structured->dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }
    return parts.join(u'\n');
}

Json parametersSchema(const Json &inputSchema)
{
    Json schema = inputSchema.is_object() ? inputSchema : Json::object();
    // Set whatever the server sent, so a schema that is not an object ends up as an object schema
    // with no properties.
    schema["type"] = "object";
    if (!schema.contains("properties") || !schema["properties"].is_object()) {
        schema["properties"] = Json::object();
    }
    // The meta-schema marker means nothing to a model and some providers refuse it.
    schema.erase("$schema");
    return schema;
}

// Blank text and a JSON null count as no arguments and give {}. Nullopt is for broken JSON and for
// other values such as [1], so the caller must check for it.
std::optional<Json> callArguments(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        return Json::object();
    }
    const std::string bytes = text.toStdString();
    Json parsed = Json::parse(bytes, nullptr, false);
    if (parsed.is_object()) {
        return parsed;
    }
    if (parsed.is_null() && !parsed.is_discarded()) {
        return Json::object();
    }
    return std::nullopt;
}

} // namespace orvane::engine::mcp
