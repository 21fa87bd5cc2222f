/*
 * Builds the sample state that UI shots bind to: project and task models, two signed-in homes, a
 * task screen, MCP settings and log viewers. The constructor fills the models and homes once, and
 * the invokable methods then put one part into a requested state. taskScreen and the MCP resets
 * work on objects inside m_home, so each call replaces what the previous one showed instead of
 * producing a separate copy. Log viewers are made on first request and kept. Objects handed to QML
 * stay owned by C++, and their files live in one temporary directory that lasts as long as this
 * object.
 */
#include "shot_data.h"

#include "sample_data.h"

#include <QDateTime>
#include <QFile>
#include <QQmlEngine>

using namespace orvane;
using sample::message;
using sample::planningMessages;
using sample::planningSteps;
using sample::planningTask;
using sample::promoDiff;
using sample::promoRun;
using sample::runEvent;
using sample::task;

// The order matters from the homes onward: fillShop and resetMcpSettings both dereference m_home,
// so it has to exist first. m_noTasks gets no call here and stays as its own constructor left it.
ShotData::ShotData(QObject *parent)
    : QObject(parent)
{
    const QList<LocalProject> projects = sample::shopProjects();
    m_projects.reset(projects);
    m_projects.setSelectedId(QStringLiteral("p1"));
    // The larger list starts with the same shop projects, so the id selected in the first model is
    // used again here.
    m_manyProjects.reset(projects + sample::moreProjects());
    m_manyProjects.setSelectedId(QStringLiteral("p1"));
    m_manyProjects.setRunningProjectIds({QStringLiteral("srv-p3")});
    m_tasks.setTasks(sample::shopTasks());

    // Both homes work from this one directory. m_dataDir is declared before the homes and the log
    // viewers, so it is destroyed after them and the directory outlasts its users.
    const QString dir = m_dataDir.path();
    m_home = sample::signedInHome(dir);
    sample::fillShop(*m_home);
    resetMcpSettings();
    // This home is signed in the same way but never passed to fillShop; that is the whole
    // difference between the two.
    m_emptyHome = sample::signedInHome(dir);
}

namespace {

// One reply that mixes a heading, a list with bold and inline code, a fenced block, a table and a
// quote, so a single message exercises all of these forms. It ends with one newline, so code that
// repeats it must add a blank line to keep the quote from running into the next copy.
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

// Common chat data is built first, then the shared screen is emptied and the branch for the name
// fills it. Since the same object is returned each time, a pointer from an earlier call shows the
// newest state. The match is exact and case-sensitive, except for the "chat_undo" prefix.
TaskDetailViewState *ShotData::taskScreen(const QString &which)
{
    ServerTask chat = task("t-shot", QStringLiteral("Скидка по промокоду в корзине"),
                           QStringLiteral("Итог заказа не учитывает промокод. Нужно исправить расчёт и проверить."),
                           "discussion", "chat", 3);
    const QList<TaskMessage> firstTurn = {
        message("user", QStringLiteral("Итог заказа не учитывает промокод. Исправь расчёт и проверь тестами."), 6),
    };
    const Json command = Json{{"category", "command"}, {"command", "npm test -- cart"}, {"cwd", "shop-front"}};
    // The last argument falls from 290 to 45 down the list, and the stopped shot carries on with
    // 30. Keep it falling when adding an event, so that the run still reads in order.
    const QList<ProcessEvent> runEvents = {
        runEvent("running", QStringLiteral("Прокси-сессия создана"), QStringLiteral("run 7f3c"), Json::object(), 290),
        runEvent("thinking", QStringLiteral("Orvane формирует ответ"),
                 QStringLiteral("Сначала посмотрю, как устроена корзина и где считается итоговая сумма."),
                 Json::object(), 280),
        runEvent("reading", QStringLiteral("Orvane изучает проект"), QStringLiteral("cart.ts"),
                 Json{{"category", "read"}, {"cwd", "shop-front"}}, 262),
        runEvent("running", QStringLiteral("Команда: rg -n total src"), QStringLiteral("в shop-front"),
                 Json{{"category", "command"}, {"command", "rg -n \"total\" src/cart"}, {"cwd", "shop-front"}}, 250),
        runEvent("running", QStringLiteral("Orvane получил результат команды"), QString(),
                 Json{{"category", "command_output"},
                      {"output",
                       "src/cart/cart.ts:42:  const total = items.reduce((sum, item) => sum + item.price, 0)\n"
                       "src/cart/Summary.tsx:17:  <Total value={cart.total} />"}},
                 248),
        runEvent("thinking", QStringLiteral("Orvane формирует ответ"),
                 QStringLiteral("Итог считается без скидки. Исправлю расчёт и добавлю тест на заказ со скидкой."),
                 Json::object(), 200),
        runEvent("writing", QStringLiteral("Orvane меняет файлы"), QStringLiteral("cart.ts"),
                 Json{{"category", "file_change"}}, 120),
        runEvent("running", QStringLiteral("Команда: npm test -- cart"), QStringLiteral("в shop-front"), command, 45),
    };

    // The home's one task screen, filled as if loaded (the home's runs let a plan go to development).
    TaskDetailViewState *screen = m_home->projects()->taskScreen();
    // Owned by the home, not by the engine that asked.
    QQmlEngine::setObjectOwnership(screen, QQmlEngine::CppOwnership);
    // Clearing comes before any branch because the screen may still hold the previous shot. Some
    // branches set extra state, such as a review or a composer text, that the others do not
    // overwrite themselves.
    screen->clearTask();
    // Only the queue shots show waiting messages.
    screen->runs()->messageQueue()->dropTask(chat.id);
    if (which == QLatin1String("chat_running")) {
        screen->showForPreview(chat, firstTurn, {}, runEvents, true);
    } else if (which == QLatin1String("chat_queued")) {
        screen->showForPreview(chat, firstTurn, {}, runEvents, true);
        screen->showQueuedForPreview({QStringLiteral("Потом обнови README: опиши, как работает промокод."),
                                      QStringLiteral("И запусти все тесты ещё раз.")});
        screen->setComposerText(QStringLiteral("Ещё проверь пустую корзину"));
    } else if (which == QLatin1String("chat_queued_stopped")) {
        // A copy, because runEvents is const and shared by the other branches; only this shot ends
        // with the stop event.
        QList<ProcessEvent> stopped = runEvents;
        stopped << runEvent("error", QStringLiteral("Остановка"), QStringLiteral("Процесс остановлен пользователем"),
                            Json::object(), 30);
        screen->showForPreview(chat, firstTurn, {}, stopped, false);
        screen->showQueuedForPreview({QStringLiteral("Потом обнови README: опиши, как работает промокод.")});
    } else if (which == QLatin1String("chat_waiting")) {
        // No events are passed although the run flag is true: the run has been asked for but has
        // nothing to show yet.
        screen->showForPreview(chat, firstTurn, {}, {}, true);
        screen->showWaitingForPreview();
    } else if (which == QLatin1String("chat_done")) {
        QList<TaskMessage> messages = firstTurn;
        messages << message("assistant", kMarkdownReply, 1)
                 << message("user", QStringLiteral("Спасибо! Добавь ещё проверку на пустую корзину."), 0);
        screen->showForPreview(chat, messages, {}, runEvents, false);
    } else if (which == QLatin1String("chat_changes") || which == QLatin1String("chat_diff")
               || which.startsWith(QLatin1String("chat_undo"))) {
        // Three kinds of name share this base: the list of changes, one opened diff, and the undo
        // states. "chat_undone" gets here too, since it also begins with "chat_undo".
        QList<TaskMessage> messages = firstTurn;
        messages << message("assistant",
                            QStringLiteral("Исправил расчёт итога: скидка по промокоду теперь вычитается, "
                                           "добавил тесты корзины."),
                            1);
        screen->showForPreview(chat, messages, {}, runEvents, false);
        // Only "chat_diff" names a file to open; the other names pass an empty path with the same
        // run and diff.
        screen->review()->showForPreview(
            promoRun(), which == QLatin1String("chat_diff") ? QStringLiteral("src/cart/cart.ts") : QString(),
            promoDiff());
        // "chat_changes" and "chat_diff" match none of these cases, so they keep the review
        // without any restore state.
        if (which == QLatin1String("chat_undo")) {
            screen->review()->showRestoreForPreview(false, {}, {});
        } else if (which == QLatin1String("chat_undone")) {
            screen->review()->showRestoreForPreview(true, QStringLiteral("Изменения отменены (6 файлов)."), {});
        } else if (which == QLatin1String("chat_undo_changed_since")) {
            // The paths in the list are the ones named in the message, so change both together.
            screen->review()->showRestoreForPreview(
                false,
                QStringLiteral("После запуска изменились файлы: src/cart/cart.ts, src/cart/promo.ts. Они оставлены как "
                               "есть; подтвердите, чтобы заменить и их."),
                {QStringLiteral("src/cart/cart.ts"), QStringLiteral("src/cart/promo.ts")});
        }
    } else if (which == QLatin1String("chat_long")) {
        // A long thread whose replies are laid out off the UI thread as the list reaches them.
        QList<TaskMessage> messages;
        // Even indexes are user messages and odd ones replies, 100 of each. Every second reply is
        // four copies long: i = 1 gives one copy, i = 3 gives four, i = 5 one again, so row
        // heights vary widely. The step number is i / 2, so i = 4 reads as step 2, and the last
        // argument runs from 400 down to 201.
        for (int i = 0; i < 200; ++i) {
            messages << (i % 2 == 0
                             ? message("user", QStringLiteral("Шаг %1: проверь корзину ещё раз.").arg(i / 2), 400 - i)
                             : message("assistant",
                                       (kMarkdownReply + QStringLiteral("\n\n")).repeated(i % 4 == 3 ? 4 : 1),
                                       400 - i));
        }
        screen->showForPreview(chat, messages, {}, runEvents, false);
    } else if (which == QLatin1String("planning")) {
        ServerTask staged = planningTask();
        screen->showForPreview(staged, planningMessages(), planningSteps(), {}, false);
    } else if (which == QLatin1String("failed")) {
        // This task has its own id, and its number, 40, is just below the 41 of the last reply, so
        // the task's state follows the conversation.
        ServerTask failed = task("t-failed", QStringLiteral("Обновить зависимости"), {}, "failed", "staged", 40);
        const QList<TaskMessage> messages = {
            message("user", QStringLiteral("Обнови зависимости и проверь сборку."), 50),
            message("assistant",
                    QStringLiteral("Сборка не прошла: `vite` 5 требует Node 18. Обновите Node и "
                                   "попросите меня запустить сборку ещё раз."),
                    41),
        };
        // The only branch that passes the extra error text, which appears alongside the
        // assistant's own account of the failed build.
        screen->showForPreview(failed, messages, {}, {}, false,
                               QStringLiteral("Сервер временно недоступен. Проверьте подключение к интернету."));
    } else {
        // By now the screen has been cleared and the chat's queue dropped, so an unknown name also
        // wipes the shot shown before it.
        return nullptr;
    }
    return screen;
}

// Everything is rebuilt from constants, so edits made in an earlier shot do not carry over. The
// constructor calls this once, and it can be called again at any time after that.
void ShotData::resetMcpSettings()
{
    // The target lands in a different field depending on the transport: "http" fills url, so
    // github gets its address there, while anything else fills command, so files gets "npx".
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
    // Switched off as well as incomplete, unlike playwright above, whose enabled flag is left at
    // its default.
    docs.enabled = false;
    McpServerConfig sqlite = server("mcp-sqlite", QStringLiteral("sqlite"), "stdio", QStringLiteral("uvx"));
    sqlite.args = {QStringLiteral("mcp-server-sqlite"), QStringLiteral("--db-path"), QStringLiteral("shop.db")};
    // Complete but switched off, which gives the list a disabled entry that lacks nothing.
    sqlite.enabled = false;

    const auto module = [](const char *id, const QString &name, const QString &description, const QString &url,
                           QStringList tools) {
        McpMarketplaceServer m;
        m.id = QString::fromLatin1(id);
        m.name = name;
        m.description = description;
        m.url = url;
        // Each name becomes one tool entry; an empty list, as for the last module, leaves the
        // module without tools.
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
    // The last list holds a marketplace module id, so it must match one of the ids given above.
    m_home->mcpSettings()->reset({files, github, playwright, docs, sqlite}, marketplace, {QStringLiteral("site-copy")});
    // Needed because resetMcpSettingsLoading turns this flag on, and a later plain reset has to
    // turn it off again.
    m_home->mcpSettings()->showLoadingForPreview(false);
}

void ShotData::resetMcpSettingsLoading()
{
    // Run first so that draftServers below returns the sample servers and not whatever was edited
    // before.
    resetMcpSettings();
    McpSettings *settings = m_home->mcpSettings();
    // Keeps the servers but empties both marketplace lists, as before a first answer has come.
    settings->reset(settings->draftServers(), {}, {});
    // Must come after resetMcpSettings, which sets the same flag to false.
    settings->showLoadingForPreview(true);
}

// There is one viewer per flag value, each over its own file. The file is written only when its
// viewer is first made, so later calls return the same viewer and leave the file alone.
LogViewer *ShotData::logViewer(bool withLines)
{
    // Indexing the map inserts an empty pointer for a new key, and the reference lets the code
    // below fill that slot in place.
    std::unique_ptr<LogViewer> &viewer = m_logViewers[withLines];
    if (!viewer) {
        const QString path = m_dataDir.filePath(withLines ? QStringLiteral("app.log") : QStringLiteral("empty.log"));
        QFile file(path);
        // Opening comes first in the condition so that the empty log is created on disk too. If
        // opening fails, no lines are written and the viewer is still built on that path.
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
            // Three rounds of 17 lines give 51 entries, 7 seconds apart. The counter runs on
            // across rounds, so the stamps keep rising: the first is 09:14:00, the tenth has
            // second = 63 and reads 09:15:03, and the last has 350 and reads 09:19:50.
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
        // Closing flushes the buffered text, so the viewer made next finds the whole log on disk.
        file.close();
        viewer = std::make_unique<LogViewer>(path, LogViewer::kDefaultShownLimit);
        // The viewer has no parent, and QML takes ownership of such an object when an invokable
        // returns it. Without this call the engine could delete what the map's unique_ptr also
        // deletes.
        QQmlEngine::setObjectOwnership(viewer.get(), QQmlEngine::CppOwnership);
    }
    return viewer.get();
}
