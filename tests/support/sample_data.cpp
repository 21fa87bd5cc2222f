/*
 * Builds the fixed sample records that fill an AppHome, along with a planning conversation, a
 * finished run and its diff. Small builders turn short arguments into records, and the list
 * functions call them with literal content. A caller gets a home from signedInHome and passes it
 * to fillShop, which loads projects, tasks, running state and schedules into it. Times are counted
 * from the current clock, so ages stay the same whenever the data is built. Records refer to each
 * other by literal ids, which have to agree across the functions.
 */
#include "sample_data.h"

#include "app/background/schedules.h"
#include "app/home/session.h"
#include "app/projects/projects.h"
#include "core/local_store.h"
#include "core/secret_store.h"

#include <QDateTime>

namespace orvane::sample {

// The id goes through fromLatin1, so it must stay within Latin-1; Cyrillic text belongs in the
// title, which is already a QString.
LocalProject project(const char *id, const QString &title, const QString &path)
{
    LocalProject p;
    p.id = QString::fromLatin1(id);
    p.title = title;
    p.path = path;
    // For "p1" this gives "srv-p1", the id that task() and fillShop spell out as a literal.
    // Changing the prefix here alone would cut the tasks and schedules off from their project.
    p.serverProjectId = QStringLiteral("srv-") + p.id;
    p.createdAt = Timestamp::nowLocal();
    return p;
}

ServerTask task(const char *id, const QString &title, const QString &description, const char *status, const char *mode,
                int minutesAgo)
{
    ServerTask t;
    t.id = QString::fromLatin1(id);
    t.projectId = QStringLiteral("srv-p1");
    t.title = title;
    t.description = description;
    t.status = QString::fromLatin1(status);
    t.taskMode = QString::fromLatin1(mode);
    // The clock is read once, so the two times below are exactly an hour apart.
    const QDateTime now = QDateTime::currentDateTime();
    t.updatedAt = Timestamp::fromDateTime(now.addSecs(-60LL * minutesAgo));
    // A task is created one hour before its last change: with minutesAgo 14 it is updated 840
    // seconds ago and created 4440 seconds ago. The 60LL keeps the product in 64 bits for large
    // ages.
    t.createdAt = Timestamp::fromDateTime(now.addSecs(-60LL * minutesAgo - 3600));
    return t;
}

TaskMessage message(const char *role, const QString &content, int minutesAgo)
{
    TaskMessage m;
    // The id is made on each call, so building the same conversation twice does not promise equal
    // ids; compare messages by role and content instead.
    m.id = newLocalId();
    m.taskId = QStringLiteral("t-shot");
    m.role = QString::fromLatin1(role);
    m.content = content;
    m.createdAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-60LL * minutesAgo));
    return m;
}

// An empty detail is stored as no detail at all, so an event with a present but empty detail
// cannot be made here. The metadata is taken by value and moved into the event.
ProcessEvent runEvent(const char *kind, const QString &title, const QString &detail, Json metadata, int secondsAgo)
{
    return ProcessEvent(QString::fromLatin1(kind), title, detail.isEmpty() ? std::nullopt : std::optional(detail),
                        std::move(metadata),
                        Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-secondsAgo)));
}

TaskSubtask step(qint64 order, const QString &title, const QString &description, const char *status, qint64 costRub)
{
    TaskSubtask s;
    s.sortOrder = order;
    s.title = title;
    s.description = description;
    s.status = QString::fromLatin1(status);
    s.estimatedCostRub = costRub;
    return s;
}

QList<LocalProject> shopProjects()
{
    return {
        project("p1", QStringLiteral("Интернет-магазин"), QStringLiteral("C:\\Work\\shop-front")),
        project("p2", QStringLiteral("Лендинг студии"), QStringLiteral("C:\\Work\\studio-landing")),
        project("p3", QStringLiteral("CRM для склада"), QStringLiteral("D:\\Projects\\warehouse-crm")),
        project("p4", QStringLiteral("Бот поддержки"), QStringLiteral("C:\\Work\\support-bot")),
    };
}

// The ids carry on from shopProjects, so both lists can be joined without a duplicate. fillShop
// does not load these two; a caller who wants the long list adds them.
QList<LocalProject> moreProjects()
{
    return {
        project("p5", QStringLiteral("Мобильное приложение"), QStringLiteral("C:\\Work\\mobile-app")),
        project("p6", QStringLiteral("Аналитика продаж"), QStringLiteral("C:\\Work\\sales-dashboard")),
    };
}

// Tasks run from the latest change to the oldest, from 2 minutes to 12 days (60 * 24 * 12 = 17280
// minutes). The empty descriptions of t5, t8 and t12 cover rows without a second text. fillShop
// names t1, t2, t4, t6 and t8 by id, so keep those ids when editing the list.
QList<ServerTask> shopTasks()
{
    return {
        task("t1", QStringLiteral("Оплата картой в корзине"),
             QStringLiteral("Подключить эквайринг и проверить возвраты"), "development", "chat", 2),
        task("t2", QStringLiteral("Фильтры каталога"), QStringLiteral("Цена, бренд и наличие на складе"), "discussion",
             "chat", 14),
        task("t3", QStringLiteral("Падает сборка после обновления"),
             QStringLiteral("npm run build: ошибка в vite.config"), "failed", "chat", 38),
        task("t4", QStringLiteral("Новая карточка товара"), QStringLiteral("Галерея, отзывы и похожие товары"),
             "planning", "staged", 75),
        task("t5", QStringLiteral("Письма о заказе"), QString(), "done", "chat", 180),
        task("t6", QStringLiteral("Тесты для корзины"), QStringLiteral("Покрыть расчёт скидок и доставку"), "testing",
             "staged", 260),
        task("t7", QStringLiteral("SEO-разметка"), QStringLiteral("schema.org для товаров и хлебных крошек"), "done",
             "chat", 60 * 26),
        task("t8", QStringLiteral("Тёмная тема сайта"), QString(), "discussion", "staged", 60 * 30),
        task("t9", QStringLiteral("Импорт прайса из 1С"), QStringLiteral("XML-выгрузка раз в час"), "failed", "staged",
             60 * 50),
        task("t10", QStringLiteral("Ускорить главную страницу"), QStringLiteral("Lighthouse выше 90"), "done", "chat",
             60 * 24 * 3),
        task("t11", QStringLiteral("Личный кабинет покупателя"), QStringLiteral("История заказов и адреса"), "planning",
             "chat", 60 * 24 * 5),
        task("t12", QStringLiteral("Обновить зависимости"), QString(), "review", "chat", 60 * 24 * 12),
    };
}

std::unique_ptr<AppHome> signedInHome(const QString &dataDir)
{
    // The lambda holds its own copy of dataDir, so it does not depend on the caller's string if it
    // is called after this function returns.
    auto home = std::make_unique<AppHome>(
        [dataDir] { return LocalStore::openIn(dataDir, std::make_unique<MemorySecretStore>()); });
    home->session()->restore(QStringLiteral("shot-token"), QStringLiteral("shot-refresh"),
                             QStringLiteral("anna.petrova@example.ru"));
    return home;
}

void fillShop(AppHome &home)
{
    // The task list is keyed by the server project id, not by "p1". The other three projects get
    // no tasks.
    home.projects()->restore(shopProjects(), {{QStringLiteral("srv-p1"), shopTasks()}}, {});
    // t2's run waits until t1's run has left the folder.
    home.runs()->showRunningForPreview({QStringLiteral("t1"), QStringLiteral("t2")}, {QStringLiteral("srv-p1")},
                                       {QStringLiteral("t2")});

    // The schedules dialog: a daily one running now, a weekly one switched
    // off, one that never ran yet.
    const QDateTime now = QDateTime::currentDateTime();
    // Gives a local wall-clock time on a day counted from today: at(1, 9, 0) is tomorrow at 09:00,
    // at(-2, 22, 30) the evening before yesterday. Adding calendar days instead of seconds keeps
    // the hour right across a clock change.
    const auto at = [&now](int days, int hour, int minute) {
        return Timestamp::fromDateTime(QDateTime(now.date().addDays(days), QTime(hour, minute)));
    };
    LocalTaskSchedule daily;
    daily.id = QStringLiteral("s1");
    daily.projectId = QStringLiteral("srv-p1");
    daily.taskId = QStringLiteral("t4");
    // The task's title is repeated by hand here and, without the prefix, in the rows below.
    // Renaming t4, t6 or t8 in shopTasks means changing both places.
    daily.title = QStringLiteral("Разработка: Новая карточка товара");
    daily.scheduleKind = QStringLiteral("daily");
    daily.nextRunAt = at(1, 9, 0);
    daily.lastRunAt = at(0, 9, 0);
    LocalTaskSchedule weekly;
    weekly.id = QStringLiteral("s2");
    weekly.projectId = QStringLiteral("srv-p1");
    weekly.taskId = QStringLiteral("t6");
    weekly.title = QStringLiteral("Разработка: Тесты для корзины");
    weekly.scheduleKind = QStringLiteral("weekly");
    weekly.nextRunAt = at(5, 22, 30);
    weekly.enabled = false;
    weekly.lastRunAt = at(-2, 22, 30);
    // No lastRunAt is set, which is what makes this the schedule that never ran. Its kind and
    // enabled flag keep the record's defaults.
    LocalTaskSchedule once;
    once.id = QStringLiteral("s3");
    once.projectId = QStringLiteral("srv-p1");
    once.taskId = QStringLiteral("t8");
    once.title = QStringLiteral("Разработка: Тёмная тема сайта");
    once.nextRunAt = at(2, 14, 0);
    home.schedules()->restore({daily, weekly, once});
    // A schedule runs only while its run does; the list is told so directly.
    home.schedules()->model()->setRows({{daily, QStringLiteral("Новая карточка товара"), true},
                                        {weekly, QStringLiteral("Тесты для корзины"), false},
                                        {once, QStringLiteral("Тёмная тема сайта"), false}});
}

// Made by task(), so it belongs to srv-p1, but its id is not among shopTasks and it has to be
// added separately. It was created 72 minutes ago, before the first planning message at 30.
ServerTask planningTask()
{
    return task("t-plan", QStringLiteral("Оплата картой при оформлении заказа"),
                QStringLiteral("Подключить оплату картой через платёжный шлюз."), "planning", "staged", 12);
}

// The last text in planningMessages speaks of three steps, so adding or removing one here means
// editing that text too.
QList<TaskSubtask> planningSteps()
{
    return {
        step(1, QStringLiteral("Форма оплаты"), QStringLiteral("Поля карты и проверка ввода"), "pending", 800),
        step(2, QStringLiteral("Платёжный шлюз"),
             QStringLiteral("Создание платежа в ЮKassa, ответ шлюза и возвраты из админки"), "pending", 1500),
        step(3, QStringLiteral("Проверка"), QStringLiteral("Тесты оплаты и возврата"), "pending", 700),
    };
}

// Oldest first, with ages falling from 30 to 18 minutes. Each message reads the clock itself, but
// the gaps of a minute or more keep the order.
QList<TaskMessage> planningMessages()
{
    return {
        message("user", QStringLiteral("Нужна оплата картой при оформлении заказа."), 30),
        message("assistant",
                QStringLiteral("Понял. Уточню:\n\n1. Какой шлюз: **ЮKassa** или **CloudPayments**?\n"
                               "2. Нужны ли возвраты из админки?"),
                29),
        message("user", QStringLiteral("ЮKassa, возвраты нужны."), 20),
        message("assistant",
                QStringLiteral("ГОТОВО К ПЛАНИРОВАНИЮ\n\nПлан составлен: три шага, оценка 30 "
                               "₽."),
                18),
    };
}

RunRecord promoRun()
{
    RunRecord run;
    run.taskId = QStringLiteral("t-shot");
    run.runId = QStringLiteral("run-7f3c");
    run.status = QStringLiteral("completed");
    run.changes.state = RunChanges::State::Ready;
    using K = FileChange::Kind;
    // The entries are filled by position: path, earlier path, kind, two counts, then two flags
    // that are left out where the defaults do. The earlier path is given just for the renamed
    // money.ts. Reordering the fields of FileChange could change the meaning of these rows without
    // an error.
    run.changes.files = {
        {QStringLiteral("src/cart/cart.ts"), {}, K::Modified, 6, 2},
        {QStringLiteral("src/cart/Summary.tsx"), {}, K::Modified, 1, 1},
        {QStringLiteral("src/cart/cart.test.ts"), {}, K::Added, 24, 0, false, true},
        {QStringLiteral("src/cart/legacyTotal.ts"), {}, K::Deleted, 0, 18},
        {QStringLiteral("src/utils/money.ts"), QStringLiteral("src/utils/price.ts"), K::Renamed, 2, 2},
        {QStringLiteral("public/promo banner.png"), {}, K::Added, 0, 0, true, true},
    };
    return run;
}

QList<DiffLine> promoDiff()
{
    DiffParser parser;
    QList<DiffLine> lines =
        parser.feed("diff --git a/src/cart/cart.ts b/src/cart/cart.ts\n"
                    "--- a/src/cart/cart.ts\n+++ b/src/cart/cart.ts\n"
                    "@@ -38,11 +38,15 @@ export class Cart {\n"
                    "   get count(): number {\n"
                    "     return this.items.length\n"
                    "   }\n"
                    " \n"
                    "   get total(): number {\n"
                    "-    const total = this.items.reduce((sum, item) => sum + item.price, 0)\n"
                    "-    return total\n"
                    "+    const subtotal = this.items.reduce((sum, item) => sum + item.price * item.quantity, 0)\n"
                    "+    if (!this.promo) {\n"
                    "+      return subtotal\n"
                    "+    }\n"
                    "+    const discount = Math.round((subtotal * this.promo.percent) / 100)\n"
                    "+    return Math.max(0, subtotal - discount)\n"
                    "   }\n"
                    " \n"
                    "   applyPromo(code: PromoCode): void {\n"
                    "     this.promo = code\n"
                    "   }\n"
                    "@@ -71,3 +75,3 @@ export class Cart {\n"
                    "   clear(): void {\n"
                    "-    this.items = []\n"
                    "+    this.items = [], this.promo = undefined\n"
                    "   }\n");
    // The result is what feed() returned followed by what finish() returns, so finish() has to
    // come after the whole text has been fed.
    lines += parser.finish();
    return lines;
}

} // namespace orvane::sample
