#pragma once

#include "core/json.h"

#include <QString>

#include <deque>
#include <memory>

namespace orvane {

class ApiClient;

// Sends a run's events to the backend one after another, in the order they
// were made, without ever holding up the caller: enqueue() returns at once and
// a failed upload is dropped (events are never repeated). It keeps itself and
// the client alive until its queue is empty, so the events of a finished run
// still arrive after its LocalAgent is gone. Under a flood the queue is capped:
// events beyond the cap are not uploaded (the caller still sees them), except
// the run's start and closing events, which always go.
class RunEventUploader : public std::enable_shared_from_this<RunEventUploader>
{
public:
    RunEventUploader(std::shared_ptr<ApiClient> api, QString projectId, QString runId,
                     std::size_t maxQueued = kDefaultMaxQueued);

    void enqueue(QString eventType, Json payload, QString summary, bool essential = false);
    // Whether an ordinary event would be queued now; when not, the caller can
    // skip building its payload and report it with drop().
    [[nodiscard]] bool hasRoom() const { return m_queue.size() < m_maxQueued; }
    void drop();

    [[nodiscard]] std::size_t queued() const { return m_queue.size(); }
    [[nodiscard]] bool idle() const { return m_queue.empty() && !m_draining; }
    [[nodiscard]] qint64 sent() const { return m_sent; }
    [[nodiscard]] qint64 failed() const { return m_failed; }
    [[nodiscard]] qint64 dropped() const { return m_dropped; }

    static constexpr std::size_t kDefaultMaxQueued = 5000;

private:
    struct Upload {
        QString eventType;
        Json payload;
        QString summary;
    };

    void startDraining();

    std::shared_ptr<ApiClient> m_api;
    QString m_projectId;
    QString m_runId;
    std::size_t m_maxQueued;
    std::deque<Upload> m_queue;
    bool m_draining = false;
    qint64 m_sent = 0;
    qint64 m_failed = 0;
    qint64 m_dropped = 0;
};

} // namespace orvane
