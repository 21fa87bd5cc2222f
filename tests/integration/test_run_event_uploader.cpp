// RunEventUploader against the real orvane-devserver: several uploads in flight
// within a fixed window, essential events as barriers, a failed upload in the
// middle, and an uploader that outlives everyone who held it until it is done.

#include "agent/local_agent_uploader.h"
#include "api/api_client.h"
#include "core/timestamp.h"

#include "test_devserver_harness.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr int kWindow = 4;

// A payload as a run makes it; the times step by a millisecond from one fixed point.
Json payload(int index)
{
    const qint64 base = QDateTime(QDate(2026, 12, 15), QTime(8, 0)).toMSecsSinceEpoch() * 1000;
    return Json{{"kind", "running"},
                {"title", QStringLiteral("Событие %1").arg(index).toStdString()},
                {"detail", nullptr},
                {"created_at", Timestamp::fromUsecs(base + index * 1000, false).toIso().toStdString()}};
}

QString titleOf(const Json &event)
{
    return QString::fromStdString(event["payload"].value("title", std::string()));
}

// The titles of the payloads from..to-1, sorted as text.
QStringList titlesOf(int from, int to)
{
    QStringList titles;
    for (int i = from; i < to; ++i) {
        titles << QStringLiteral("Событие %1").arg(i);
    }
    titles.sort();
    return titles;
}

} // namespace

class TestRunEventUploader : public QObject
{
    Q_OBJECT

private:
    DevServer m_server;
    Http m_http;
    Account m_session;
    QString m_projectId;

    QString createRun()
    {
        const Answer answer =
            m_http.call("POST", m_server.api() + QStringLiteral("/projects/%1/local-runs").arg(m_projectId),
                        localRunBody(QStringLiteral("events"), 0), m_session.access);
        return answer.object().value(QStringLiteral("run_id")).toString();
    }

    std::shared_ptr<ApiClient> client() const
    {
        ApiClientOptions options;
        options.baseUrl = m_server.api();
        return std::make_shared<ApiClient>(m_session.access, QString(), ApiClient::SessionRefreshed{}, options);
    }

    // The run's stored events in the order they arrived.
    std::vector<Json> stored(const QString &runId) const
    {
        std::vector<Json> events = QCoro::waitFor(client()->listRunEvents(m_projectId, runId));
        std::reverse(events.begin(), events.end());
        return events;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), m_server.lastOutput.constData());
        m_session = registerUser(m_http, m_server, QStringLiteral("uploads@example.org"));
        QVERIFY(!m_session.access.isEmpty());
        m_projectId = createProject(m_http, m_server, m_session, QStringLiteral("Uploads"));
        QVERIFY(!m_projectId.isEmpty());
    }

    // Ordinary events go several at a time, never more than the window. An
    // essential event waits for every earlier upload and goes alone, so the
    // run's start arrives before its output and its closing event after all of
    // it. The uploader keeps itself and its client until the last upload ends.
    void windowAndBarriers()
    {
        const QString runId = createRun();
        QVERIFY(!runId.isEmpty());
        auto uploader = std::make_shared<RunEventUploader>(client(), m_projectId, runId,
                                                           RunEventUploader::kDefaultMaxQueued, kWindow);
        const auto ordinary = [&uploader](int from, int to) {
            for (int i = from; i < to; ++i) {
                uploader->enqueue(QStringLiteral("desktop_orvane_stdout"), payload(i), QStringLiteral("x"));
            }
        };
        const auto essential = [&uploader](const QString &eventType, int index) {
            uploader->enqueue(eventType, payload(index), QStringLiteral("x"), true);
        };

        ordinary(0, 10);
        QCOMPARE(uploader->inFlight(), kWindow);
        QCOMPARE(uploader->queued(), std::size_t(10 - kWindow));
        QTRY_VERIFY_WITH_TIMEOUT(uploader->idle(), 30000);

        essential(QStringLiteral("desktop_orvane_start"), 10);
        ordinary(11, 12);
        QCOMPARE(uploader->inFlight(), 1);
        QCOMPARE(uploader->queued(), std::size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(uploader->idle(), 30000);

        ordinary(12, 14);
        essential(QStringLiteral("desktop_orvane_completed"), 14);
        ordinary(15, 22);
        QCOMPARE(uploader->inFlight(), 2);
        QCOMPARE(uploader->queued(), std::size_t(8));

        const std::weak_ptr<RunEventUploader> watched = uploader;
        uploader.reset();
        QTRY_VERIFY_WITH_TIMEOUT(watched.expired(), 30000);

        const std::vector<Json> events = stored(runId);
        QStringList titles;
        for (const Json &event : events) {
            titles << titleOf(event);
        }
        QCOMPARE(titles.size(), 22);
        // Within a window the arrival order is open; across a barrier it is fixed.
        const auto arrived = [&titles](int from, int to) {
            QStringList part = titles.mid(from, to - from);
            part.sort();
            return part;
        };
        QCOMPARE(arrived(0, 10), titlesOf(0, 10));
        QCOMPARE(titles.mid(10, 2), titlesOf(10, 12));
        QCOMPARE(arrived(12, 14), titlesOf(12, 14));
        QCOMPARE(titles[14], titlesOf(14, 15).first());
        QCOMPARE(arrived(15, 22), titlesOf(15, 22));
        QCOMPARE(QString::fromStdString(events[10].value("event_type", std::string())),
                 QStringLiteral("desktop_orvane_start"));
        QCOMPARE(QString::fromStdString(events[14].value("event_type", std::string())),
                 QStringLiteral("desktop_orvane_completed"));
    }

    // The backend refuses one event in the middle: it counts as failed and the
    // others still go.
    void failureInTheMiddle()
    {
        const QString runId = createRun();
        QVERIFY(!runId.isEmpty());
        auto uploader = std::make_shared<RunEventUploader>(client(), m_projectId, runId,
                                                           RunEventUploader::kDefaultMaxQueued, kWindow);
        for (int i = 0; i < 9; ++i) {
            // A blank event type is a 400 for the devserver.
            uploader->enqueue(i == 4 ? QString() : QStringLiteral("desktop_orvane_stdout"), payload(i),
                              QStringLiteral("x"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(uploader->idle(), 30000);
        QCOMPARE(uploader->sent(), qint64(8));
        QCOMPARE(uploader->failed(), qint64(1));
        QCOMPARE(uploader->dropped(), qint64(0));

        QStringList titles;
        for (const Json &event : stored(runId)) {
            titles << titleOf(event);
        }
        titles.sort();
        QStringList expected = titlesOf(0, 9);
        expected.removeAll(QStringLiteral("Событие 4"));
        QCOMPARE(titles, expected);
    }
};

QTEST_GUILESS_MAIN(TestRunEventUploader)
#include "test_run_event_uploader.moc"
