#include "agent/local_agent_uploader.h"

#include "api/api_client.h"
#include "core/logger.h"

#include <QtGlobal>

namespace orvane {

RunEventUploader::RunEventUploader(std::shared_ptr<ApiClient> api, QString projectId, QString runId,
                                   std::size_t maxQueued, int window)
    : m_api(std::move(api))
    , m_projectId(std::move(projectId))
    , m_runId(std::move(runId))
    , m_maxQueued(maxQueued)
    , m_window(qMax(1, window))
{
}

void RunEventUploader::enqueue(QString eventType, Json payload, QString summary, bool essential)
{
    if (!essential && !hasRoom()) {
        drop();
        return;
    }
    m_queue.push_back({std::move(eventType), std::move(payload), std::move(summary), essential});
    pump();
}

void RunEventUploader::drop()
{
    if (m_dropped++ == 0) {
        Logger::warn(QStringLiteral("run %1: event upload queue full, output events are not uploaded until it drains")
                         .arg(m_runId));
    }
}

void RunEventUploader::pump()
{
    // An upload that ends while this loop starts others (a request failing at
    // once) leaves the starting to the loop.
    if (m_pumping) {
        return;
    }
    m_pumping = true;
    while (!m_queue.empty() && m_inFlight < m_window && !m_essentialInFlight) {
        if (m_queue.front().essential && m_inFlight > 0) {
            break;
        }
        Upload next = std::move(m_queue.front());
        m_queue.pop_front();
        m_essentialInFlight = next.essential;
        ++m_inFlight;
        send(shared_from_this(), std::move(next));
    }
    m_pumping = false;
}

// A detached coroutine: it owns a reference to the uploader (and through it
// the client) until its upload has ended.
QCoro::Task<> RunEventUploader::send(std::shared_ptr<RunEventUploader> self, Upload upload)
{
    try {
        co_await self->m_api->addLocalRunEvent(self->m_projectId, self->m_runId, upload.eventType,
                                               std::move(upload.payload), upload.summary);
        ++self->m_sent;
    } catch (...) {
        // Event uploads are best effort.
        ++self->m_failed;
    }
    --self->m_inFlight;
    if (upload.essential) {
        self->m_essentialInFlight = false;
    }
    self->pump();
}

} // namespace orvane
