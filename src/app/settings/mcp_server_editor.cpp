/*
 * Holds the typed texts for one MCP server and turns them back into a configuration. The
 * constructor fills the fields from the given server, the setters go through assign(), and the
 * save() without arguments passes fields and original to the static one, which checks and builds.
 * Its outcome is either a server, sent out with accepted(), or a sentence kept as the error. The
 * original itself is not altered by a save.
 */
#include "app/settings/mcp_server_editor.h"

#include <utility>

namespace orvane {

// m_fields is filled from m_original, not from the parameter already moved away, so m_original has
// to stay declared first.
McpServerEditor::McpServerEditor(McpServerConfig server, QObject *parent)
    : QObject(parent)
    , m_original(std::move(server))
    , m_fields(fieldsOf(m_original))
{
}

// Trimming also removes the carriage return of a Windows line end.
QStringList McpServerEditor::parseLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            lines.append(trimmed);
        }
    }
    return lines;
}

EnvList McpServerEditor::parseEnv(const QString &text)
{
    EnvList env;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const qsizetype at = line.indexOf(u'=');
        // Covers both a missing "=" (-1) and one at the very start (0). Only the first one splits:
        // "A = b=c" gives the name "A" and the value "b=c".
        if (at <= 0) {
            continue;
        }
        const QString name = line.left(at).trimmed();
        if (name.isEmpty()) {
            continue;
        }
        // The namespace is spelled out because the member setEnv() would hide the free function.
        orvane::setEnv(env, name, line.mid(at + 1).trimmed());
    }
    return env;
}

// The counterpart of parseEnv(), which takes each line as one entry.
QString McpServerEditor::formatEnv(const EnvList &env)
{
    QStringList lines;
    lines.reserve(qsizetype(env.size()));
    for (const auto &[name, value] : env) {
        lines.append(name + u'=' + value);
    }
    return lines.join(u'\n');
}

McpEditorFields McpServerEditor::fieldsOf(const McpServerConfig &server)
{
    McpEditorFields fields;
    fields.enabled = server.enabled;
    fields.transport = server.transport == QLatin1String("http") ? QStringLiteral("http") : QStringLiteral("stdio");
    fields.name = server.name;
    fields.command = server.command;
    fields.args = server.args.join(u'\n');
    fields.env = formatEnv(server.env);
    fields.url = server.url;
    fields.bearerToken = server.bearerToken;
    return fields;
}

// Only the chosen transport's required field is checked: a stdio server passes with an empty URL,
// an http one with an empty command.
McpServerEditor::Outcome McpServerEditor::save(const McpServerConfig &original, const McpEditorFields &fields)
{
    const bool http = fields.transport == QLatin1String("http");
    const QString name = fields.name.trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("Укажите имя MCP сервера.");
    }
    if (http && fields.url.trimmed().isEmpty()) {
        return QStringLiteral("Укажите HTTP URL MCP сервера.");
    }
    if (!http && fields.command.trimmed().isEmpty()) {
        return QStringLiteral("Укажите команду запуска stdio MCP сервера.");
    }
    // Built anew with only the id taken from the original, so a setting not filled in here does
    // not survive an edit.
    McpServerConfig server;
    server.id = original.id;
    server.name = name;
    server.transport = http ? QStringLiteral("http") : QStringLiteral("stdio");
    server.enabled = fields.enabled;
    server.command = fields.command.trimmed();
    server.args = parseLines(fields.args);
    server.env = parseEnv(fields.env);
    server.url = fields.url.trimmed();
    server.bearerTokenEnvVar = QString();
    server.bearerToken = fields.bearerToken.trimmed();
    return server;
}

bool McpServerEditor::save()
{
    Outcome outcome = save(m_original, m_fields);
    if (auto *error = std::get_if<QString>(&outcome)) {
        // Set again even when unchanged: a repeated press still answers.
        m_error = *error;
        Q_EMIT errorChanged();
        return false;
    }
    // The argument lives in a local variable and no member is used afterwards.
    Q_EMIT accepted(std::get<McpServerConfig>(outcome));
    return true;
}

// Comparing first keeps a field bound both ways from signalling in circles: setting the same text
// twice emits once. Both arguments must have the same type for T to be deduced.
template<typename T>
void McpServerEditor::assign(T &field, const T &value)
{
    if (field != value) {
        field = value;
        Q_EMIT changed();
    }
}

void McpServerEditor::setEnabled(bool enabled)
{
    assign(m_fields.enabled, enabled);
}

void McpServerEditor::setTransport(const QString &transport)
{
    // Only the two transports exist; anything else counts as stdio.
    assign(m_fields.transport, transport == QLatin1String("http") ? QStringLiteral("http") : QStringLiteral("stdio"));
}

// Texts are stored as typed and trimmed only on saving; trimming here would swallow a space while
// the user is still typing.
void McpServerEditor::setName(const QString &name)
{
    assign(m_fields.name, name);
}

void McpServerEditor::setCommand(const QString &command)
{
    assign(m_fields.command, command);
}

// Stays one text while edited; parseLines() splits it on saving.
void McpServerEditor::setArgs(const QString &args)
{
    assign(m_fields.args, args);
}

void McpServerEditor::setEnv(const QString &env)
{
    assign(m_fields.env, env);
}

void McpServerEditor::setUrl(const QString &url)
{
    assign(m_fields.url, url);
}

void McpServerEditor::setBearerToken(const QString &token)
{
    assign(m_fields.bearerToken, token);
}

} // namespace orvane
