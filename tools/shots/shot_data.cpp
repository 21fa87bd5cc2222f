#include "shot_data.h"

#include "app/home/session.h"
#include "app/projects/projects.h"
#include "core/local_store.h"
#include "core/run_review.h"
#include "core/secret_store.h"
#include "presentation/diff_lines.h"

#include <QDateTime>
#include <QFile>
#include <QQmlEngine>

using namespace orvane;

namespace {

LocalProject project(const char *id, const QString &title, const QString &path)
{
    LocalProject p;
    p.id = QString::fromLatin1(id);
    p.title = title;
    p.path = path;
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
    const QDateTime now = QDateTime::currentDateTime();
    t.updatedAt = Timestamp::fromDateTime(now.addSecs(-60LL * minutesAgo));
    t.createdAt = Timestamp::fromDateTime(now.addSecs(-60LL * minutesAgo - 3600));
    return t;
}

} // namespace

ShotData::ShotData(QObject *parent)
    : QObject(parent)
{
    const QList<LocalProject> projects = {
        project("p1", QStringLiteral("Интернет-магазин"), QStringLiteral("C:\\Work\\shop-front")),
        project("p2", QStringLiteral("Лендинг студии"), QStringLiteral("C:\\Work\\studio-landing")),
        project("p3", QStringLiteral("CRM для склада"), QStringLiteral("D:\\Projects\\warehouse-crm")),
        project("p4", QStringLiteral("Бот поддержки"), QStringLiteral("C:\\Work\\support-bot")),
    };
    m_projects.reset(projects);
    m_projects.setSelectedId(QStringLiteral("p1"));
    QList<LocalProject> many = projects;
    many << project("p5", QStringLiteral("Мобильное приложение"), QStringLiteral("C:\\Work\\mobile-app"))
         << project("p6", QStringLiteral("Аналитика продаж"), QStringLiteral("C:\\Work\\sales-dashboard"));
    m_manyProjects.reset(many);
    m_manyProjects.setSelectedId(QStringLiteral("p1"));

    QList<ServerTask> tasks = {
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
    m_tasks.setTasks(tasks);

    const QString dir = m_dataDir.path();
    m_home =
        std::make_unique<AppHome>([dir] { return LocalStore::openIn(dir, std::make_unique<MemorySecretStore>()); });
    m_home->session()->restore(QStringLiteral("shot-token"), QStringLiteral("shot-refresh"),
                               QStringLiteral("anna.petrova@example.ru"));
    m_home->projects()->restore(projects, {{QStringLiteral("srv-p1"), tasks}}, {});
    // t2's run waits until t1's run has left the folder.
    m_home->runs()->showRunningForPreview({QStringLiteral("t1"), QStringLiteral("t2")}, {QStringLiteral("srv-p1")},
                                          {QStringLiteral("t2")});

    // The schedules dialog: a daily one running now, a weekly one switched
    // off, one that never ran yet.
    const QDateTime now = QDateTime::currentDateTime();
    const auto at = [&now](int days, int hour, int minute) {
        return Timestamp::fromDateTime(QDateTime(now.date().addDays(days), QTime(hour, minute)));
    };
    LocalTaskSchedule daily;
    daily.id = QStringLiteral("s1");
    daily.projectId = QStringLiteral("srv-p1");
    daily.taskId = QStringLiteral("t4");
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
    LocalTaskSchedule once;
    once.id = QStringLiteral("s3");
    once.projectId = QStringLiteral("srv-p1");
    once.taskId = QStringLiteral("t8");
    once.title = QStringLiteral("Разработка: Тёмная тема сайта");
    once.nextRunAt = at(2, 14, 0);
    m_home->schedules()->restore({daily, weekly, once});
    // A schedule runs only while its run does; the list is told so directly.
    m_home->schedules()->model()->setRows({{daily, QStringLiteral("Новая карточка товара"), true},
                                           {weekly, QStringLiteral("Тесты для корзины"), false},
                                           {once, QStringLiteral("Тёмная тема сайта"), false}});

    resetMcpSettings();

    m_emptyHome =
        std::make_unique<AppHome>([dir] { return LocalStore::openIn(dir, std::make_unique<MemorySecretStore>()); });
    m_emptyHome->session()->restore(QStringLiteral("shot-token"), QStringLiteral("shot-refresh"),
                                    QStringLiteral("anna.petrova@example.ru"));
}

namespace {

TaskMessage message(const char *role, const QString &content, int minutesAgo)
{
    TaskMessage m;
    m.id = newLocalId();
    m.taskId = QStringLiteral("t-shot");
    m.role = QString::fromLatin1(role);
    m.content = content;
    m.createdAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-60LL * minutesAgo));
    return m;
}

ProcessEvent shotEvent(const char *kind, const QString &title, const QString &detail, Json metadata, int secondsAgo)
{
    return ProcessEvent(QString::fromLatin1(kind), title, detail.isEmpty() ? std::nullopt : std::optional(detail),
                        std::move(metadata),
                        Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-secondsAgo)));
}

TaskSubtask step(qint64 order, const QString &title, const QString &description, const char *status, qint64 costRub = 0)
{
    TaskSubtask s;
    s.sortOrder = order;
    s.title = title;
    s.description = description;
    s.status = QString::fromLatin1(status);
    s.estimatedCostRub = costRub;
    return s;
}

const QString kMarkdownReply =
    QStringLiteral("Готово: итог корзины теперь учитывает промокод.\n\n"
                   "## Что изменено\n\n"
                   "- `cart.ts`: скидка вычитается **до** округления;\n"
                   "- `cart.test.ts`: новый тест на заказ со скидкой;\n"
                   "- `Summary.tsx`: строка «Скидка» видна, только когда она есть.\n\n"
                   "```ts\n"
                   "const total = items.reduce((sum, item) => sum + item.price * item.count, 0)\n"
                   "return { total: Math.max(0, total - discount), discount }\n"
                   "```\n\n"
                   "| Проверка | Результат |\n"
                   "|---|---|\n"
                   "| npm test -- cart | 14 пройдено |\n"
                   "| npm run build | без ошибок |\n\n"
                   "> Промокоды с фиксированной суммой работают так же, как процентные.\n");

} // namespace

namespace {

// The files a run changed while fixing the promo code, and the diff of the first.
RunRecord promoRun()
{
    RunRecord run;
    run.taskId = QStringLiteral("t-shot");
    run.runId = QStringLiteral("run-7f3c");
    run.status = QStringLiteral("completed");
    run.changes.state = RunChanges::State::Ready;
    using K = FileChange::Kind;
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
    lines += parser.finish();
    return lines;
}

} // namespace

TaskDetailViewState *ShotData::taskScreen(const QString &which)
{
    ServerTask chat = task("t-shot", QStringLiteral("Скидка по промокоду в корзине"),
                           QStringLiteral("Итог заказа не учитывает промокод. Нужно исправить расчёт и проверить."),
                           "discussion", "chat", 3);
    const QList<TaskMessage> firstTurn = {
        message("user", QStringLiteral("Итог заказа не учитывает промокод. Исправь расчёт и проверь тестами."), 6),
    };
    const Json command = Json{{"category", "command"}, {"command", "npm test -- cart"}, {"cwd", "shop-front"}};
    const QList<ProcessEvent> runEvents = {
        shotEvent("running", QStringLiteral("Прокси-сессия создана"), QStringLiteral("run 7f3c"), Json::object(), 290),
        shotEvent("thinking", QStringLiteral("Orvane формирует ответ"),
                  QStringLiteral("Сначала посмотрю, как устроена корзина и где считается итоговая сумма."),
                  Json::object(), 280),
        shotEvent("reading", QStringLiteral("Orvane изучает проект"), QStringLiteral("cart.ts"),
                  Json{{"category", "read"}, {"cwd", "shop-front"}}, 262),
        shotEvent("running", QStringLiteral("Команда: rg -n total src"), QStringLiteral("в shop-front"),
                  Json{{"category", "command"}, {"command", "rg -n \"total\" src/cart"}, {"cwd", "shop-front"}}, 250),
        shotEvent("running", QStringLiteral("Orvane получил результат команды"), QString(),
                  Json{{"category", "command_output"},
                       {"output",
                        "src/cart/cart.ts:42:  const total = items.reduce((sum, item) => sum + item.price, 0)\n"
                        "src/cart/Summary.tsx:17:  <Total value={cart.total} />"}},
                  248),
        shotEvent("thinking", QStringLiteral("Orvane формирует ответ"),
                  QStringLiteral("Итог считается без скидки. Исправлю расчёт и добавлю тест на заказ со скидкой."),
                  Json::object(), 200),
        shotEvent("writing", QStringLiteral("Orvane меняет файлы"), QStringLiteral("cart.ts"),
                  Json{{"category", "file_change"}}, 120),
        shotEvent("running", QStringLiteral("Команда: npm test -- cart"), QStringLiteral("в shop-front"), command, 45),
    };

    // The home's one task screen, filled as if loaded (the home's runs let a plan go to development).
    TaskDetailViewState *screen = m_home->projects()->taskScreen();
    // Owned by the home, not by the engine that asked.
    QQmlEngine::setObjectOwnership(screen, QQmlEngine::CppOwnership);
    screen->clearTask();
    if (which == QLatin1String("chat_running")) {
        screen->showForPreview(chat, firstTurn, {}, runEvents, true);
    } else if (which == QLatin1String("chat_waiting")) {
        screen->showForPreview(chat, firstTurn, {}, {}, true);
        screen->showWaitingForPreview();
    } else if (which == QLatin1String("chat_done")) {
        QList<TaskMessage> messages = firstTurn;
        messages << message("assistant", kMarkdownReply, 1)
                 << message("user", QStringLiteral("Спасибо! Добавь ещё проверку на пустую корзину."), 0);
        screen->showForPreview(chat, messages, {}, runEvents, false);
    } else if (which == QLatin1String("chat_changes") || which == QLatin1String("chat_diff")) {
        QList<TaskMessage> messages = firstTurn;
        messages << message("assistant",
                            QStringLiteral("Исправил расчёт итога: скидка по промокоду теперь вычитается, "
                                           "добавил тесты корзины."),
                            1);
        screen->showForPreview(chat, messages, {}, runEvents, false);
        screen->review()->showForPreview(
            promoRun(), which == QLatin1String("chat_diff") ? QStringLiteral("src/cart/cart.ts") : QString(),
            promoDiff());
    } else if (which == QLatin1String("chat_long")) {
        // A long thread whose replies are laid out off the UI thread as the list reaches them.
        QList<TaskMessage> messages;
        for (int i = 0; i < 200; ++i) {
            messages << (i % 2 == 0
                             ? message("user", QStringLiteral("Шаг %1: проверь корзину ещё раз.").arg(i / 2), 400 - i)
                             : message("assistant",
                                       (kMarkdownReply + QStringLiteral("\n\n")).repeated(i % 4 == 3 ? 4 : 1),
                                       400 - i));
        }
        screen->showForPreview(chat, messages, {}, runEvents, false);
    } else if (which == QLatin1String("planning")) {
        ServerTask staged =
            task("t-plan", QStringLiteral("Оплата картой при оформлении заказа"),
                 QStringLiteral("Подключить оплату картой через платёжный шлюз."), "planning", "staged", 12);
        const QList<TaskSubtask> plan = {
            step(1, QStringLiteral("Форма оплаты"), QStringLiteral("Поля карты и проверка ввода"), "pending", 800),
            step(2, QStringLiteral("Платёжный шлюз"),
                 QStringLiteral("Создание платежа в ЮKassa, ответ шлюза и возвраты из админки"), "pending", 1500),
            step(3, QStringLiteral("Проверка"), QStringLiteral("Тесты оплаты и возврата"), "pending", 700),
        };
        const QList<TaskMessage> messages = {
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
        screen->showForPreview(staged, messages, plan, {}, false);
    } else if (which == QLatin1String("failed")) {
        ServerTask failed = task("t-failed", QStringLiteral("Обновить зависимости"), {}, "failed", "staged", 40);
        const QList<TaskMessage> messages = {
            message("user", QStringLiteral("Обнови зависимости и проверь сборку."), 50),
            message("assistant",
                    QStringLiteral("Сборка не прошла: `vite` 5 требует Node 18. Обновите Node и "
                                   "попросите меня запустить сборку ещё раз."),
                    41),
        };
        screen->showForPreview(failed, messages, {}, {}, false,
                               QStringLiteral("Сервер временно недоступен. Проверьте подключение к интернету."));
    } else {
        return nullptr;
    }
    return screen;
}

void ShotData::resetMcpSettings()
{
    const auto server = [](const char *id, const QString &name, const char *transport, const QString &target) {
        McpServerConfig s;
        s.id = QString::fromLatin1(id);
        s.name = name;
        s.transport = QString::fromLatin1(transport);
        (s.transport == QLatin1String("http") ? s.url : s.command) = target;
        return s;
    };
    McpServerConfig files = server("mcp-fs", QStringLiteral("filesystem"), "stdio", QStringLiteral("npx"));
    files.args = {QStringLiteral("-y"), QStringLiteral("@modelcontextprotocol/server-filesystem"),
                  QStringLiteral("C:\\Work\\shop-front")};
    McpServerConfig github =
        server("mcp-github", QStringLiteral("github"), "http", QStringLiteral("https://api.githubcopilot.com/mcp/"));
    github.bearerToken = QStringLiteral("shot-token-value");
    // Added in a hurry: no command yet, so a run could not start it.
    McpServerConfig playwright = server("mcp-playwright", QStringLiteral("playwright"), "stdio", QString());
    playwright.env = {{QStringLiteral("PLAYWRIGHT_BROWSERS_PATH"), QStringLiteral("0")}};
    McpServerConfig docs = server("mcp-docs", QStringLiteral("docs-search"), "http", QString());
    docs.enabled = false;
    McpServerConfig sqlite = server("mcp-sqlite", QStringLiteral("sqlite"), "stdio", QStringLiteral("uvx"));
    sqlite.args = {QStringLiteral("mcp-server-sqlite"), QStringLiteral("--db-path"), QStringLiteral("shop.db")};
    sqlite.enabled = false;

    const auto module = [](const char *id, const QString &name, const QString &description, const QString &url,
                           QStringList tools) {
        McpMarketplaceServer m;
        m.id = QString::fromLatin1(id);
        m.name = name;
        m.description = description;
        m.url = url;
        for (const QString &tool : tools) {
            m.tools.append(McpMarketplaceTool{tool});
        }
        return m;
    };
    const QList<McpMarketplaceServer> marketplace = {
        module("site-copy", QStringLiteral("Копия сайта"),
               QStringLiteral("Скачивает типовые страницы сайта с HTML, CSS, JS, картинками и шрифтами."),
               QStringLiteral("https://mcp.orvane.example/site-copy"), {QStringLiteral("download_site_sample")}),
        module("site-html", QStringLiteral("HTML страницы"),
               QStringLiteral("Сохраняет одну HTML-страницу с её ассетами."),
               QStringLiteral("https://mcp.orvane.example/site-html"), {QStringLiteral("get_site_html")}),
        module("figma", QStringLiteral("Figma"), QStringLiteral("Макеты и компоненты из Figma."), QString(), {}),
    };
    m_home->mcpSettings()->reset({files, github, playwright, docs, sqlite}, marketplace, {QStringLiteral("site-copy")});
}

LogViewer *ShotData::logViewer(bool withLines)
{
    std::unique_ptr<LogViewer> &viewer = m_logViewers[withLines];
    if (!viewer) {
        const QString path = m_dataDir.filePath(withLines ? QStringLiteral("app.log") : QStringLiteral("empty.log"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && withLines) {
            const QStringList lines = {
                QStringLiteral("INFO  App started, API_BASE_URL=http://127.0.0.1:8080/api/v1"),
                QStringLiteral("INFO  GET http://127.0.0.1:8080/api/v1/me (auth)"),
                QStringLiteral("INFO  /me -> 200"),
                QStringLiteral("INFO  Session restored for anna.petrova@example.ru"),
                QStringLiteral("INFO  GET http://127.0.0.1:8080/api/v1/wallet (auth)"),
                QStringLiteral("INFO  /wallet -> 200"),
                QStringLiteral("INFO  POST http://127.0.0.1:8080/api/v1/projects/6f1c2d/local-runs (auth)"),
                QStringLiteral("INFO  /projects/6f1c2d/local-runs -> 201"),
                QStringLiteral("INFO  local run (chat) for task 9a41e0 in C:\\Work\\shop-front begins"),
                QStringLiteral("INFO  local agent: engine started (pid 18244)"),
                QStringLiteral("WARN  /desktop/local-runs/claim -> 503 Сервер занят, повторите запрос через секунду."),
                QStringLiteral("INFO  local agent: engine for run 3c7e11 exited with 0 (42 output lines)"),
                QStringLiteral("INFO  PATCH http://127.0.0.1:8080/api/v1/projects/6f1c2d/local-runs/3c7e11 (auth)"),
                QStringLiteral("INFO  /projects/6f1c2d/local-runs/3c7e11 -> 200"),
                QStringLiteral("ERROR Could not save the state file: Нет места на диске"),
                QStringLiteral("INFO  GET http://127.0.0.1:8080/api/v1/usage (auth)"),
                QStringLiteral("INFO  /usage -> 200"),
            };
            QByteArray text;
            int second = 0;
            for (int round = 0; round < 3; ++round) {
                for (const QString &line : lines) {
                    text += QStringLiteral("[2026-03-02T09:%1:%2] ")
                                .arg(14 + second / 60, 2, 10, QLatin1Char('0'))
                                .arg(second % 60, 2, 10, QLatin1Char('0'))
                                .toUtf8()
                        + line.toUtf8() + '\n';
                    second += 7;
                }
            }
            file.write(text);
        }
        file.close();
        viewer = std::make_unique<LogViewer>(path, LogViewer::kDefaultShownLimit);
        QQmlEngine::setObjectOwnership(viewer.get(), QQmlEngine::CppOwnership);
    }
    return viewer.get();
}
