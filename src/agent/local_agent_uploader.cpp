#include "agent/local_agent_uploader.h"

#include "api/api_client.h"
#include "core/logger.h"

#include <QCoro/QCoroTask>

namespace orvane {

RunEventUploader::RunEventUploader(std::shared_ptr<ApiClient> api, QString projectId, QString runId,
                                   std::size_t maxQueued)
    : m_api(std::move(api))
    , m_projectId(std::move(projectId))
    , m_runId(std::move(runId))
    , m_maxQueued(maxQueued)
{
}

void RunEventUploader::enqueue(QString eventType, Json payload, QString summary, bool essential)
{
    if (!essential && !hasRoom()) {
        drop();
        return;
    }
    m_queue.push_back({std::move(eventType), std::move(payload), std::move(summary)});
    if (!m_draining) {
        startDraining();
    }
}

void RunEventUploader::drop()
{
    if (m_dropped++ == 0) {
        Logger::warn(QStringLiteral("run %1: event upload queue full, output events are not uploaded until it drains")
                         .arg(m_runId));
    }
}

void RunEventUploader::startDraining()
{
    m_draining = true;
    // A detached coroutine: it owns a reference to this uploader until the
    // queue is empty.
    [](std::shared_ptr<RunEventUploader> self) -> QCoro::Task<> {
        while (!self->m_queue.empty()) {
            Upload upload = std::move(self->m_queue.front());
            self->m_queue.pop_front();
            try {
                co_await self->m_api->addLocalRunEvent(self->m_projectId, self->m_runId, upload.eventType,
                                                       std::move(upload.payload), upload.summary);
                ++self->m_sent;
            } catch (...) {
                // Event uploads are best effort.
                ++self->m_failed;
            }
        }
        self->m_draining = false;
    }(shared_from_this());
}

} // namespace orvane
