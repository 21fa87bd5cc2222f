#pragma once

#include "api/api_client.h"
#include "conversation/task_detail_view_state.h"
#include "core/records.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <utility>

// A backend on a free loopback port that keeps every request waiting until
// the test releases them; from then on it answers at once.
class HeldBackend : public QObject
{
public:
    // A whole HTTP answer for a request path.
    using Answer = std::function<QByteArray(const QByteArray &path)>;

    explicit HeldBackend(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
            }
        });
    }

    [[nodiscard]] QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_server.serverPort());
    }

    void release(Answer answer)
    {
        m_answer = std::move(answer);
        const auto held = std::exchange(m_held, {});
        for (const auto &[socket, path] : held) {
            if (socket) {
                reply(socket, path);
            }
        }
    }

    static QByteArray http(int status, const QByteArray &json)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " Held\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json;
    }

private:
    // The screen only reads: a request ends with its headers.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        const QByteArray path = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
        buffer.clear();
        if (m_answer) {
            reply(socket, path);
        } else {
            m_held.append({QPointer<QTcpSocket>(socket), path});
        }
    }

    void reply(QTcpSocket *socket, const QByteArray &path)
    {
        socket->write(m_answer(path));
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
    Answer m_answer;
};

// The task screen's real state for the view tests, so that the views bind to
// the properties C++ declares. show() fills it as the screenshots tool does,
// without a backend; open() builds it loading from a HeldBackend.
//
// A shape is a map of "title", "description", "status", "taskMode",
// "running" (bool), "error" (text), "messages" ([{role, text}]),
// "steps" ([{title, status, runStatus}]) and "events" ([{kind, title,
// detail, metadata}]); keys left out keep their earlier value.
class TaskScreenFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(orvane::TaskDetailViewState *state READ state NOTIFY stateChanged)

public:
    using QObject::QObject;

    [[nodiscard]] orvane::TaskDetailViewState *state() const { return m_state.get(); }

    // The state showing `shape` as if loaded. On a state open() built, the
    // content arrives while its loads still wait, and asks for no scroll.
    Q_INVOKABLE orvane::TaskDetailViewState *show(const QVariantMap &shape = {})
    {
        merge(shape);
        if (!m_state) {
            build({});
        }
        m_state->showForPreview(task(), messages(), steps(), events(),
                                m_shape.value(QStringLiteral("running")).toBool(), error());
        return m_state.get();
    }

    Q_INVOKABLE void addMessage(const QString &role, const QString &text)
    {
        QVariantList list = m_shape.value(QStringLiteral("messages")).toList();
        list.append(QVariantMap{{QStringLiteral("role"), role}, {QStringLiteral("text"), text}});
        show({{QStringLiteral("messages"), list}});
    }

    // An event of the run in progress, as the engine reports it.
    Q_INVOKABLE void addLiveEvent(const QString &title)
    {
        m_state->runs()->addEvent(m_state->taskId(), orvane::ProcessEvent(QStringLiteral("running"), title));
    }

    // A message sent during the run, waiting in the task's queue; its id.
    Q_INVOKABLE QString queueMessage(const QString &text)
    {
        const auto message = m_state->runs()->messageQueue()->add(m_state->taskId(), text);
        return message ? message->id : QString();
    }

    // The state of a screen just opened on `shape`: loading until answer() or fail().
    Q_INVOKABLE orvane::TaskDetailViewState *open(const QVariantMap &shape = {})
    {
        merge(shape);
        m_backend = std::make_unique<HeldBackend>();
        const QString baseUrl = m_backend->baseUrl();
        build([baseUrl] {
            orvane::ApiClientOptions options;
            options.baseUrl = baseUrl;
            options.retryPauses = {};
            return std::make_shared<orvane::ApiClient>(QStringLiteral("token"), QString(),
                                                       orvane::ApiClient::SessionRefreshed(), options);
        });
        orvane::LocalProject project;
        project.serverProjectId = QStringLiteral("project-1");
        m_state->setTask(task(), project);
        return m_state.get();
    }

    // The backend answers with the shape's task and messages.
    Q_INVOKABLE void answer()
    {
        const orvane::ServerTask task = this->task();
        const QList<orvane::TaskMessage> messages = this->messages();
        m_backend->release([task, messages](const QByteArray &path) {
            if (path.endsWith("/tasks/" + task.id.toUtf8())) {
                return HeldBackend::http(200, QByteArray::fromStdString(task.toJson().dump()));
            }
            if (path.endsWith("/messages")) {
                orvane::Json list = orvane::Json::array();
                for (const orvane::TaskMessage &message : messages) {
                    list.push_back(message.toJson());
                }
                return HeldBackend::http(200, QByteArray::fromStdString(list.dump()));
            }
            if (path.endsWith("/task-prompts")) {
                return HeldBackend::http(200, "{}");
            }
            return HeldBackend::http(200, "[]");
        });
    }

    // The backend refuses every request with `message`.
    Q_INVOKABLE void fail(const QString &message)
    {
        const orvane::Json body{{"error", message.toStdString()}};
        const QByteArray answer = HeldBackend::http(409, QByteArray::fromStdString(body.dump()));
        m_backend->release([answer](const QByteArray &) { return answer; });
    }

Q_SIGNALS:
    void stateChanged();
    // The screen's back and delete buttons, as the home receives them.
    void closeAsked();
    void deleteAsked(const QString &taskId);

private:
    void build(orvane::TaskDetailViewState::ApiSource api)
    {
        m_state = std::make_unique<orvane::TaskDetailViewState>(nullptr, std::move(api));
        connect(m_state.get(), &orvane::TaskDetailViewState::closeRequested, this, &TaskScreenFixture::closeAsked);
        connect(m_state.get(), &orvane::TaskDetailViewState::deleteRequested, this, &TaskScreenFixture::deleteAsked);
        // Owned here: the engine must not collect it while a view binds to it.
        QQmlEngine::setObjectOwnership(m_state.get(), QQmlEngine::CppOwnership);
        Q_EMIT stateChanged();
    }

    void merge(const QVariantMap &shape)
    {
        for (auto it = shape.cbegin(); it != shape.cend(); ++it) {
            m_shape.insert(it.key(), it.value());
        }
    }

    [[nodiscard]] QString text(const char *key, const QString &fallback = {}) const
    {
        return m_shape.value(QString::fromLatin1(key), fallback).toString();
    }

    [[nodiscard]] orvane::ServerTask task() const
    {
        orvane::ServerTask t;
        t.id = QStringLiteral("t1");
        t.projectId = QStringLiteral("project-1");
        t.title = text("title", QStringLiteral("Фильтры каталога по цене и бренду"));
        t.description = text("description", QStringLiteral("Слайдер цены и выбор нескольких брендов"));
        t.status = text("status", QStringLiteral("discussion"));
        t.taskMode = text("taskMode", QStringLiteral("chat"));
        t.createdAt = orvane::Timestamp::fromDateTime(m_now.addSecs(-3600));
        t.updatedAt = orvane::Timestamp::fromDateTime(m_now.addSecs(-60));
        return t;
    }

    [[nodiscard]] QList<orvane::TaskMessage> messages() const
    {
        const QVariantList list = m_shape.value(QStringLiteral("messages")).toList();
        QList<orvane::TaskMessage> result;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QVariantMap entry = list.at(i).toMap();
            orvane::TaskMessage m;
            m.id = QStringLiteral("m%1").arg(i);
            m.taskId = QStringLiteral("t1");
            m.role = entry.value(QStringLiteral("role")).toString();
            m.content = entry.value(QStringLiteral("text")).toString();
            m.createdAt = orvane::Timestamp::fromDateTime(m_now.addSecs(-60 * (list.size() - i)));
            result.append(m);
        }
        return result;
    }

    [[nodiscard]] QList<orvane::TaskSubtask> steps() const
    {
        const QVariantList list = m_shape.value(QStringLiteral("steps")).toList();
        QList<orvane::TaskSubtask> result;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QVariantMap entry = list.at(i).toMap();
            orvane::TaskSubtask s;
            s.sortOrder = i + 1;
            s.title = entry.value(QStringLiteral("title")).toString();
            s.status = entry.value(QStringLiteral("status"), QStringLiteral("pending")).toString();
            if (entry.contains(QStringLiteral("runStatus"))) {
                s.agentRunId = QStringLiteral("run-%1").arg(i);
                s.agentRunStatus = entry.value(QStringLiteral("runStatus")).toString();
            }
            result.append(s);
        }
        return result;
    }

    [[nodiscard]] QList<orvane::ProcessEvent> events() const
    {
        const QVariantList list = m_shape.value(QStringLiteral("events")).toList();
        QList<orvane::ProcessEvent> result;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QVariantMap entry = list.at(i).toMap();
            const QString detail = entry.value(QStringLiteral("detail")).toString();
            const QByteArray metadata =
                QJsonDocument(QJsonObject::fromVariantMap(entry.value(QStringLiteral("metadata")).toMap()))
                    .toJson(QJsonDocument::Compact);
            result.append(orvane::ProcessEvent(
                entry.value(QStringLiteral("kind"), QStringLiteral("running")).toString(),
                entry.value(QStringLiteral("title")).toString(),
                detail.isEmpty() ? std::nullopt : std::optional(detail), orvane::Json::parse(metadata.toStdString()),
                orvane::Timestamp::fromDateTime(m_now.addSecs(-10 * (list.size() - i)))));
        }
        return result;
    }

    [[nodiscard]] std::optional<QString> error() const
    {
        const QString message = text("error");
        return message.isEmpty() ? std::nullopt : std::optional(message);
    }

    // One clock for the whole fixture: the same shape gives the same rows.
    const QDateTime m_now = QDateTime::currentDateTime();
    QVariantMap m_shape;
    // Declared before the state: the state's loads hold clients of it.
    std::unique_ptr<HeldBackend> m_backend;
    std::unique_ptr<orvane::TaskDetailViewState> m_state;
};
