#pragma once

#include "core/json.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>

namespace orvane {

class ApiClient;

// Sends a run's events to the backend without ever holding up the caller:
// enqueue() returns at once and a failed upload is dropped (events are never
// repeated). Uploads start in the order the events were made, several at a
// time, so they may reach the backend slightly out of order; the times in
// their payloads (strictly increasing within a run, see LocalAgent) give the
// order back. An essential event (the run's start and closing events) waits
// until every earlier upload has ended and goes alone, so the backend receives
// the start before any output and the closing event after all of it.
// It keeps itself and the client alive until its queue is empty, so the
// events of a finished run still arrive after its LocalAgent is gone. Under a
// flood the queue is capped: events beyond the cap are not uploaded (the
// caller still sees them), except essential ones, which always go.
class RunEventUploader : public std::enable_shared_from_this<RunEventUploader>
{
public:
    RunEventUploader(std::shared_ptr<ApiClient> api, QString projectId, QString runId,
                     std::size_t maxQueued = kDefaultMaxQueued, int window = kDefaultWindow);

    void enqueue(QString eventType, Json payload, QString summary, bool essential = false);
    // Whether an ordinary event would be queued now; when not, the caller can
    // skip building its payload and report it with drop().
    [[nodiscard]] bool hasRoom() const { return m_queue.size() < m_maxQueued; }
    void drop();

    [[nodiscard]] std::size_t queued() const { return m_queue.size(); }
    [[nodiscard]] int inFlight() const { return m_inFlight; }
    [[nodiscard]] bool idle() const { return m_queue.empty() && m_inFlight == 0; }
    [[nodiscard]] qint64 sent() const { return m_sent; }
    [[nodiscard]] qint64 failed() const { return m_failed; }
    [[nodiscard]] qint64 dropped() const { return m_dropped; }

    static constexpr std::size_t kDefaultMaxQueued = 5000;
    // Uploads in flight at once: the connections a network access manager
    // opens to one host, so none waits inside the manager.
    static constexpr int kDefaultWindow = 6;

private:
    struct Upload {
        QString eventType;
        Json payload;
        QString summary;
        bool essential = false;
    };

    // Starts queued uploads while the window and the order rules allow.
    void pump();
    static QCoro::Task<> send(std::shared_ptr<RunEventUploader> self, Upload upload);

    std::shared_ptr<ApiClient> m_api;
    QString m_projectId;
    QString m_runId;
    std::size_t m_maxQueued;
    int m_window;
    std::deque<Upload> m_queue;
    int m_inFlight = 0;
    bool m_essentialInFlight = false;
    bool m_pumping = false;
    qint64 m_sent = 0;
    qint64 m_failed = 0;
    qint64 m_dropped = 0;
};

} // namespace orvane
