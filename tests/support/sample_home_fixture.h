#pragma once

#include "sample_data.h"
#include "scripted_http_server.h"
#include "task_runner.h"

#include "api/api_client.h"
#include "app/background/schedules.h"
#include "app/home/app_home.h"
#include "conversation/task_detail_view_state.h"
#include "conversation/task_review.h"
#include "core/local_store.h"
#include "core/secret_store.h"
#include "runs/git_review.h"
#include "runs/runs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

// The real home state and task screens for the view tests, filled as the
// screenshots show them (sample_data.h), so that a view binds to the
// properties, roles and operations C++ declares: a renamed one fails the test.
// Every backend request goes to a scripted server on a free loopback port
// and waits there until the test answers it.
class SampleHomeFixture : public QObject
{
    Q_OBJECT
    // Every request so far: [{method, path, body}] with the JSON body read.
    Q_PROPERTY(QVariantList requests READ requests NOTIFY requestsChanged)
    // Requests that wait for answer().
    Q_PROPERTY(int waiting READ waiting NOTIFY requestsChanged)

public:
    explicit SampleHomeFixture(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_backend.setResponder([this](const orvane::testing::ScriptedRequest &request,
                                      orvane::testing::ScriptedHttpServer::Answer answer) {
            const QJsonDocument body = QJsonDocument::fromJson(request.body);
            m_requests.append(QVariantMap{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                                          {QStringLiteral("path"), QString::fromLatin1(request.path)},
                                          {QStringLiteral("body"), body.toVariant()}});
            m_held.push_back(std::move(answer));
            Q_EMIT requestsChanged();
        });
        live().append(this);
        pointClientsAtNewest();
    }

    ~SampleHomeFixture() override
    {
        // The homes go before the backend their requests wait on.
        m_parts.clear();
        m_screens.clear();
        m_homes.clear();
        live().removeOne(this);
        pointClientsAtNewest();
    }

    [[nodiscard]] QVariantList requests() const { return m_requests; }
    [[nodiscard]] int waiting() const { return int(m_held.size()); }

    // A home state nobody is signed in to: the sign-in screen's session.
    Q_INVOKABLE orvane::AppHome *signedOut()
    {
        return keep(std::make_unique<orvane::AppHome>([dir = m_dataDir.path()] {
            return orvane::LocalStore::openIn(dir, std::make_unique<orvane::MemorySecretStore>());
        }));
    }

    // Signed in without a linked project, schedule or run.
    Q_INVOKABLE orvane::AppHome *signedIn() { return keep(orvane::sample::signedInHome(m_dataDir.path())); }

    // The signed-in shop of the screenshots: projects, tasks, running tasks, schedules.
    Q_INVOKABLE orvane::AppHome *shop()
    {
        orvane::AppHome *home = signedIn();
        fillShop(home);
        return home;
    }

    // Fills a home of signedIn() as shop() is filled.
    Q_INVOKABLE void fillShop(orvane::AppHome *home) { orvane::sample::fillShop(*home); }

    // The task screen of the staged task in planning, as the screenshots show
    // it, opened in `home` (its runs and schedules). `withoutEstimate` leaves
    // the plan's second step without a cost.
    Q_INVOKABLE orvane::TaskDetailViewState *planningScreen(orvane::AppHome *home, bool withoutEstimate = false)
    {
        auto screen = std::make_unique<orvane::TaskDetailViewState>(home->runs(), [home] { return home->api(); });
        connect(screen.get(), &orvane::TaskDetailViewState::scheduleAdded, home,
                [home](const orvane::LocalTaskSchedule &schedule) { home->schedules()->add(schedule); });
        QList<orvane::TaskSubtask> steps = orvane::sample::planningSteps();
        if (withoutEstimate) {
            steps[1].estimatedCostRub = 0;
        }
        const orvane::ServerTask task = orvane::sample::planningTask();
        screen->setTask(task, home->projects()->list().value(0));
        screen->showForPreview(task, orvane::sample::planningMessages(), steps, {}, false);
        return keep(std::move(screen));
    }

    // The review of the run that fixed the promo code, as the screenshots
    // show it; with the diff of `diffPath` open when it names a file.
    Q_INVOKABLE orvane::TaskReview *promoReview(const QString &diffPath = {})
    {
        const orvane::ServerTask task = orvane::sample::task("t-shot", QStringLiteral("Скидка по промокоду в корзине"),
                                                             {}, "discussion", "chat", 3);
        auto screen = std::make_unique<orvane::TaskDetailViewState>();
        screen->showForPreview(task, {}, {}, {}, false);
        screen->review()->showForPreview(orvane::sample::promoRun(), diffPath, orvane::sample::promoDiff());
        // A member of the screen: the engine must not take it as its own either.
        orvane::TaskReview *review = keep(std::move(screen))->review();
        QQmlEngine::setObjectOwnership(review, QQmlEngine::CppOwnership);
        return review;
    }

    // The review of a real run's changes, taken with the real snapshots in a
    // folder without git: "notes.txt" edited, "added.txt" new. Its undo and
    // redo work on disk (undoFile reads the files back).
    Q_INVOKABLE orvane::TaskReview *undoableReview()
    {
        using orvane::testing::runToEnd;
        const QString folder = m_dataDir.filePath(QStringLiteral("undo-project"));
        QDir().mkpath(folder);
        QFile::remove(folder + QStringLiteral("/added.txt"));
        writeUndoFile(QStringLiteral("notes.txt"), QStringLiteral("первая строка\n"));
        orvane::RunServices services;
        services.git.storeRoot = m_dataDir.filePath(QStringLiteral("snapshots"));
        auto runs = std::make_unique<orvane::Runs>(services);
        const auto before = runToEnd(orvane::takeGitSnapshot(folder, services.git));
        if (!before.ok() || !before.value->isReady()) {
            return nullptr;
        }
        writeUndoFile(QStringLiteral("notes.txt"), QStringLiteral("вторая строка\n"));
        writeUndoFile(QStringLiteral("added.txt"), QStringLiteral("новый\n"));
        const auto after = runToEnd(orvane::compareWithSnapshot(folder, *before.value, services.git));
        if (!after.ok() || !after.value->isReady()) {
            return nullptr;
        }
        orvane::RunRecord record;
        record.taskId = QStringLiteral("t-undo");
        record.status = QStringLiteral("completed");
        record.changes = *after.value;
        runs->addRecord(record);
        auto review =
            std::make_unique<orvane::TaskReview>(runs.get(), record.taskId, orvane::TaskReview::ExportSource());
        orvane::TaskReview *kept = review.get();
        QQmlEngine::setObjectOwnership(kept, QQmlEngine::CppOwnership);
        m_parts.push_back(std::move(runs));
        m_parts.push_back(std::move(review));
        return kept;
    }

    // A file of the undoable review's folder; "" when it is not there.
    Q_INVOKABLE QString undoFile(const QString &name) const
    {
        QFile file(m_dataDir.filePath(QStringLiteral("undo-project/") + name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    Q_INVOKABLE void writeUndoFile(const QString &name, const QString &text) const
    {
        QFile file(m_dataDir.filePath(QStringLiteral("undo-project/") + name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(text.toUtf8());
        }
    }

    // The schedule with that id as the home keeps it: {kind, prompt,
    // nextRunAt, lastRunAt, enabled}; empty when there is none.
    Q_INVOKABLE QVariantMap schedule(orvane::AppHome *home, const QString &id) const
    {
        for (const orvane::LocalTaskSchedule &entry : home->schedules()->list()) {
            if (entry.id == id) {
                return scheduleMap(entry);
            }
        }
        return {};
    }

    // The schedule the home added last.
    Q_INVOKABLE QVariantMap lastSchedule(orvane::AppHome *home) const
    {
        const QList<orvane::LocalTaskSchedule> &list = home->schedules()->list();
        return list.isEmpty() ? QVariantMap() : scheduleMap(list.constLast());
    }

    // Answers every waiting request with `status` and the JSON text `body`.
    Q_INVOKABLE void answer(int status, const QString &body)
    {
        const auto held = std::exchange(m_held, {});
        for (const auto &reply : held) {
            reply(orvane::testing::ScriptedReply::json(status, body.toUtf8()));
        }
        Q_EMIT requestsChanged();
    }

Q_SIGNALS:
    void requestsChanged();

private:
    // The fixtures alive now: a test file's may outlive the start of the next one's.
    static QList<SampleHomeFixture *> &live()
    {
        static QList<SampleHomeFixture *> fixtures;
        return fixtures;
    }

    // Every client a home makes talks to the newest fixture's backend, never
    // to the development address.
    static void pointClientsAtNewest()
    {
        if (live().isEmpty()) {
            orvane::ApiClient::setDefaultOptionsForTests(std::nullopt);
            return;
        }
        orvane::ApiClientOptions options;
        options.baseUrl = live().constLast()->m_backend.baseUrl();
        options.retryPauses = {};
        orvane::ApiClient::setDefaultOptionsForTests(options);
    }

    static QVariantMap scheduleMap(const orvane::LocalTaskSchedule &entry)
    {
        return {{QStringLiteral("kind"), entry.scheduleKind},
                {QStringLiteral("prompt"), entry.prompt},
                {QStringLiteral("nextRunAt"), entry.nextRunAt.dateTime()},
                {QStringLiteral("lastRunAt"), entry.lastRunAt ? entry.lastRunAt->dateTime() : QDateTime()},
                {QStringLiteral("enabled"), entry.enabled}};
    }

    template<typename T>
    T *keep(std::unique_ptr<T> object)
    {
        T *kept = object.get();
        // Owned here: the engine must not collect it while a view binds to it.
        QQmlEngine::setObjectOwnership(kept, QQmlEngine::CppOwnership);
        if constexpr (std::is_same_v<T, orvane::AppHome>) {
            m_homes.push_back(std::move(object));
        } else {
            m_screens.push_back(std::move(object));
        }
        return kept;
    }

    orvane::testing::ScriptedHttpServer m_backend;
    std::vector<orvane::testing::ScriptedHttpServer::Answer> m_held;
    QVariantList m_requests;
    QTemporaryDir m_dataDir;
    std::vector<std::unique_ptr<orvane::AppHome>> m_homes;
    std::vector<std::unique_ptr<orvane::TaskDetailViewState>> m_screens;
    std::vector<std::unique_ptr<QObject>> m_parts;
};
