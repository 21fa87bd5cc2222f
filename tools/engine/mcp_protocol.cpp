/*
 * Builds and sorts JSON-RPC messages, cuts a byte stream into server-sent events, and turns a
 * server's tool names, schemas and results into the forms the model gets. Apart from SseReader the
 * functions keep nothing between calls; modelToolName works on a set that its caller owns.
 * SseReader holds the unfinished line and the unfinished event from one feed() to the next: feed()
 * finds the line ends, and takeLine() gathers fields until a blank line completes an event.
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

// A missing or wrongly typed member becomes an empty string instead of an exception, so a server's
// odd field types can't break the callers below.
QString q(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Works on UTF-16 units, so the length stays the same: "repo.list" becomes "repo_list", and a
// character stored as a surrogate pair becomes two underscores.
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

} // namespace

bool isKnownProtocolVersion(const std::string &version)
{
    return version == "2025-06-18" || version == "2025-03-26" || version == "2024-11-05";
}

Json request(const Json &id, const std::string &method, const Json &params)
{
    Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    // A null params leaves the member out altogether, since JSON-RPC allows only an object or an
    // array there.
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

MessageKind kindOf(const Json &message)
{
    if (!message.is_object()) {
        return MessageKind::Invalid;
    }
    const auto id = message.find("id");
    // Fractional numbers, booleans and objects are no ids. Null passes here because an error
    // response may carry it when the request's id could not be read; the request branch below
    // refuses it.
    const bool validId = id != message.end() && (id->is_string() || id->is_number_integer() || id->is_null());
    const auto method = message.find("method");
    // "method" decides first, so a message that has both "method" and "result" is never taken for
    // a response.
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
    // A file system root has no last path component, so the optional name is left out.
    if (!name.isEmpty()) {
        root["name"] = s(name);
    }
    return {{"roots", Json::array({root})}};
}

// --- server-sent events ------------------------------------------------------

std::vector<SseEvent> SseReader::feed(const QByteArray &bytes)
{
    std::vector<SseEvent> out;
    m_buffer.append(bytes);
    qsizetype start = 0;
    // Bytes left from the last feed hold no line end, so the buffer always begins at the start of
    // a line.
    for (qsizetype i = 0; i < m_buffer.size(); ++i) {
        const char c = m_buffer.at(i);
        // For "data: a\r" followed by "\n", taking the LF as a line of its own would be a blank
        // line and end the event too early.
        if (c == '\n' && m_skipLf && i == start) {
            // The LF of a CRLF whose CR ended the previous chunk's line.
            m_skipLf = false;
            start = i + 1;
            continue;
        }
        // The flag covers just the first byte after that CR; a later LF ends a line as usual.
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
    // The unfinished line waits for the next chunk. Text is decoded from whole lines only, so a
    // UTF-8 sequence split between chunks stays intact.
    m_buffer.remove(0, start);
    return out;
}

void SseReader::takeLine(const QByteArray &line, std::vector<SseEvent> &out)
{
    if (line.isEmpty()) {
        // A blank line with no data before it yields no event but still clears the type. An empty
        // "data:" line does count and gives an event with empty data.
        if (m_hasData) {
            // Each data line added its own LF, so the last one goes: "data: a" and "data: b" give
            // "a\nb".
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
    // A line without a colon is a field name with an empty value.
    const QByteArray field = colon < 0 ? line : line.left(colon);
    QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
    // Just one space belongs to the separator; further spaces are part of the value.
    if (value.startsWith(' ')) {
        value.remove(0, 1);
    }
    if (field == "data") {
        m_data.append(value).append('\n');
        m_hasData = true;
    } else if (field == "event") {
        m_type = QString::fromUtf8(value);
    } else if (field == "id") {
        // An empty id is accepted and clears the stored one; an id containing NUL leaves it as it
        // was.
        if (!value.contains('\0')) {
            m_lastEventId = QString::fromUtf8(value);
        }
    } else if (field == "retry") {
        bool digits = !value.isEmpty();
        for (const char c : value) {
            digits = digits && c >= '0' && c <= '9';
        }
        // Nine digits fit an int (999999999 is below 2147483647). Longer or non-numeric values
        // leave the earlier delay in place.
        if (digits && value.size() <= 9) {
            m_retryMs = value.toInt();
        }
    }
}

// --- what the model sees -----------------------------------------------------

QString modelToolName(const QString &server, const QString &tool, QSet<QString> &taken)
{
    QString name = QStringLiteral("mcp__") + sanitized(server) + QStringLiteral("__") + sanitized(tool);
    // The first tool to claim a name keeps it plain, so names depend on the order of calls.
    if (name.size() > kMaxToolName || taken.contains(name)) {
        // Hashes the names as the server gave them, so "read.file" and "read_file" differ although
        // both sanitize alike. The NUL keeps the pairs "ab", "c" and "a", "bc" apart.
        const QByteArray hash =
            QCryptographicHash::hash((server + QChar(0) + tool).toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
        // 55 characters, the underscore and 8 hex digits make exactly 64.
        name = name.left(kMaxToolName - 9) + u'_' + QString::fromLatin1(hash);
    }
    const QString base = name;
    // Needed when the hashed name is taken too, as when one server lists the same tool a third
    // time. Each try cuts from base, so suffixes don't pile up: "_2" leaves room for 62
    // characters.
    for (int n = 2; taken.contains(name); ++n) {
        const QString suffix = u'_' + QString::number(n);
        name = base.left(kMaxToolName - suffix.size()) + suffix;
    }
    taken.insert(name);
    return name;
}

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
                // The URI stands alone when the name is missing or would only repeat it.
                parts << QStringLiteral("[resource %1]").arg(name.isEmpty() || name == uri ? uri : name + u' ' + uri);
            } else if (type == u"resource") {
                const Json resource = part.value("resource", Json::object());
                // An embedded text resource is passed on in full; one without text shrinks to a
                // note with its URI.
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
    // Empty strings equal QString(), so they go too, and a result with nothing but empty text
    // falls through to the structured content.
    parts.removeAll(QString());
    if (parts.isEmpty()) {
        const auto structured = result.find("structuredContent");
        if (structured != result.end() && !structured->is_null()) {
            // With the default handler dump() throws on invalid UTF-8; here the bad bytes are
            // replaced.
            return QString::fromStdString(structured->dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }
    return parts.join(u'\n');
}

Json parametersSchema(const Json &inputSchema)
{
    Json schema = inputSchema.is_object() ? inputSchema : Json::object();
    // Overwrites whatever type the server gave; other keywords such as "required" are kept.
    schema["type"] = "object";
    if (!schema.contains("properties") || !schema["properties"].is_object()) {
        schema["properties"] = Json::object();
    }
    // The meta-schema marker means nothing to a model and some providers refuse it.
    schema.erase("$schema");
    return schema;
}

// Blank text and JSON null mean no arguments and give an empty object. Malformed text, arrays,
// strings and numbers give nullopt, which Tools::call() reports to the model as an error.
std::optional<Json> callArguments(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        return Json::object();
    }
    const std::string bytes = text.toStdString();
    // With exceptions switched off, malformed text comes back as a discarded value, which is
    // neither an object nor null.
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
