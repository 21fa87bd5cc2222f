#pragma once

#include "core/records.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <variant>

namespace orvane {

// What the editor's fields hold when "Готово" is pressed.
struct McpEditorFields {
    bool enabled = true;
    QString transport = QStringLiteral("stdio");
    QString name;
    QString command;
    QString args;
    QString env;
    QString url;
    QString bearerToken;
};

// The state of the editor of one own MCP server: the texts of its fields
// (typed texts of the fields the other transport hides are kept) and the
// sentence of a failed check. The dialog binds to it; save() closes it.
class McpServerEditor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("McpSettings.editor")

    // The server being edited; a new server has a fresh id.
    Q_PROPERTY(QString serverId READ serverId CONSTANT)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY changed)
    // "stdio" or "http".
    Q_PROPERTY(QString transport READ transport WRITE setTransport NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY changed)
    // One argument a line.
    Q_PROPERTY(QString args READ args WRITE setArgs NOTIFY changed)
    // NAME=value lines.
    Q_PROPERTY(QString env READ env WRITE setEnv NOTIFY changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(QString bearerToken READ bearerToken WRITE setBearerToken NOTIFY changed)
    // The failed check of the last save(); empty when none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    // Either the saved server or the sentence of the first failed check.
    using Outcome = std::variant<McpServerConfig, QString>;

    explicit McpServerEditor(McpServerConfig server, QObject *parent = nullptr);

    // Split at line feeds, each line trimmed, empty ones dropped.
    [[nodiscard]] static QStringList parseLines(const QString &text);
    // NAME=value lines: blank lines and "#" comments skipped, the name before
    // the first "=" (none, or a blank name: skipped), both sides trimmed, a
    // later line of a name replaces the earlier value.
    [[nodiscard]] static EnvList parseEnv(const QString &text);
    // NAME=value, one a line, in the list's order.
    [[nodiscard]] static QString formatEnv(const EnvList &env);
    // The fields of a server as the editor shows them when it opens.
    [[nodiscard]] static McpEditorFields fieldsOf(const McpServerConfig &server);
    // The checks of "Готово", then the server they give: every field is kept,
    // whatever the transport. A token variable name it had is dropped: the
    // editor has no field for one, and the token itself is kept in the
    // credential storage.
    [[nodiscard]] static Outcome save(const McpServerConfig &original, const McpEditorFields &fields);

    // "Готово": the checks; on success `accepted` is emitted with the server.
    Q_INVOKABLE bool save();

    [[nodiscard]] QString serverId() const { return m_original.id; }
    [[nodiscard]] bool isEnabled() const { return m_fields.enabled; }
    [[nodiscard]] QString transport() const { return m_fields.transport; }
    [[nodiscard]] QString name() const { return m_fields.name; }
    [[nodiscard]] QString command() const { return m_fields.command; }
    [[nodiscard]] QString args() const { return m_fields.args; }
    [[nodiscard]] QString env() const { return m_fields.env; }
    [[nodiscard]] QString url() const { return m_fields.url; }
    [[nodiscard]] QString bearerToken() const { return m_fields.bearerToken; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] const McpEditorFields &fields() const { return m_fields; }

    void setEnabled(bool enabled);
    void setTransport(const QString &transport);
    void setName(const QString &name);
    void setCommand(const QString &command);
    void setArgs(const QString &args);
    void setEnv(const QString &env);
    void setUrl(const QString &url);
    void setBearerToken(const QString &token);

Q_SIGNALS:
    void changed();
    void errorChanged();
    void accepted(const orvane::McpServerConfig &server);

private:
    template<typename T>
    void assign(T &field, const T &value);

    McpServerConfig m_original;
    McpEditorFields m_fields;
    QString m_error;
};

} // namespace orvane
