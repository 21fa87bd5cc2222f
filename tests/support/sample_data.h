#pragma once

// The realistic data of the screenshots, shared by the shots tool and the
// view tests: the view tests see the real objects filled exactly as the
// screenshots show them.

#include "app/home/app_home.h"
#include "core/records.h"
#include "core/run_review.h"
#include "presentation/diff_lines.h"

#include <QList>
#include <QString>

#include <memory>

namespace orvane::sample {

// A linked project; its server project is "srv-" + id.
[[nodiscard]] LocalProject project(const char *id, const QString &title, const QString &path);
// A task of project srv-p1, last changed that many minutes ago.
[[nodiscard]] ServerTask task(const char *id, const QString &title, const QString &description, const char *status,
                              const char *mode, int minutesAgo);
[[nodiscard]] TaskMessage message(const char *role, const QString &content, int minutesAgo);
[[nodiscard]] ProcessEvent runEvent(const char *kind, const QString &title, const QString &detail, Json metadata,
                                    int secondsAgo);
[[nodiscard]] TaskSubtask step(qint64 order, const QString &title, const QString &description, const char *status,
                               qint64 costRub = 0);

// A shop's four projects (p1 "Интернет-магазин" first), and two more for a long list.
[[nodiscard]] QList<LocalProject> shopProjects();
[[nodiscard]] QList<LocalProject> moreProjects();
// The twelve tasks of the shop's first project, in every status.
[[nodiscard]] QList<ServerTask> shopTasks();

// A home state in `dataDir`, signed in as anna.petrova@example.ru with nothing else.
[[nodiscard]] std::unique_ptr<AppHome> signedInHome(const QString &dataDir);
// The signed-in shop: its projects (the first selected) and tasks, two
// running tasks (t2 waiting for t1's folder), and three schedules: a daily
// one running now, a weekly one switched off, one that never ran yet.
void fillShop(AppHome &home);

// The staged task in planning with its three-step plan, and its conversation.
[[nodiscard]] ServerTask planningTask();
[[nodiscard]] QList<TaskSubtask> planningSteps();
[[nodiscard]] QList<TaskMessage> planningMessages();

// The files a run changed while fixing the promo code, and the diff of the first.
[[nodiscard]] RunRecord promoRun();
[[nodiscard]] QList<DiffLine> promoDiff();

} // namespace orvane::sample
