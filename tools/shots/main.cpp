// Renders each face and a gallery of the shared components, light and dark,
// into the folder given as the only argument.

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTextStream>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "../../tests/support/task_list_fixture.h"
#include "../../tests/support/usage_fixture.h"
#include "shot_data.h"

#include <memory>

// Builds a small QML program for each entry of a table, shows it in a real window and saves what
// the window draws as a PNG. The macros above the table join string literals into QML bodies, and
// the table pairs each body with a name and a window size. The main function wraps a body in a
// Window, loads it into an engine of its own, lets the event loop run for a fixed time so that
// timers and late-built items finish, then grabs the window. One ShotData object serves all the
// shots, so what a body changes in it is still there for later ones. A shot that fails is counted
// and skipped, and the count decides the exit code.
Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// One picture to take, filled by position in the table: name, width, height, body. The pointers
// refer to string literals, which live as long as the program, so nothing is owned or freed here.
struct Shot {
    // Used for the picture's file name, for the URL in QML errors and as the prefix of a failure
    // message. Keep it unique, because two entries with one name would write the same file and the
    // later would replace the earlier. It is read as Latin-1 and goes into a URL and a path, so
    // plain letters, digits and underscores fit best.
    const char *name;
    // Width and height are the window's size in device-independent pixels and are written into the
    // generated source. On a screen with a scale factor of 2, a 1000 by 700 entry would give a
    // picture of 2000 by 1400.
    int width;
    int height;
    // QML text set inside the generated Window, so it may hold several objects, functions and
    // properties side by side. The Window already has a Component.onCompleted handler, and a
    // second one at the top level of a body would be an error; put such a handler inside one of
    // the body's objects, or use a Timer as the macros do. The text is read as UTF-8, and the word
    // SHOT_TASKS in it is replaced before loading.
    const char *body;
};

// A project's tasks in every status, for the workspace shots (times in
// minutes before the shot).
const char *const kShotTasks = R"([
    { id: "t1", title: "Фильтры каталога по цене и бренду", description: "Слайдер цены, выбор нескольких брендов, сброс одним кликом", status: "development", taskMode: "chat", updatedAgo: 0, createdAgo: 2900 },
    { id: "t2", title: "Оплата картой через эквайринг", description: "Подключить платёжный шлюз и страницу успешной оплаты", status: "planning", taskMode: "staged", updatedAgo: 14, createdAgo: 4300 },
    { id: "t3", title: "Письма о статусе заказа", description: "Шаблоны писем: принят, собран, передан в доставку", status: "failed", taskMode: "chat", updatedAgo: 38, createdAgo: 1500 },
    { id: "t4", title: "Корзина без перезагрузки страницы", description: "", status: "discussion", taskMode: "chat", updatedAgo: 75, createdAgo: 200 },
    { id: "t5", title: "Проверка формы регистрации", description: "Тесты для валидации email и пароля", status: "testing", taskMode: "staged", updatedAgo: 130, createdAgo: 3000 },
    { id: "t6", title: "Поиск с учётом опечаток", description: "Нечёткий поиск по названиям товаров", status: "done", taskMode: "chat", updatedAgo: 320, createdAgo: 8000 },
    { id: "t7", title: "Личный кабинет: история заказов", description: "Список заказов с фильтром по датам и повтором заказа", status: "discussion", taskMode: "staged", updatedAgo: 600, createdAgo: 5200 },
    { id: "t8", title: "Ускорить загрузку главной страницы", description: "Ленивая загрузка картинок и сжатие стилей", status: "done", taskMode: "staged", updatedAgo: 1500, createdAgo: 9000 },
    { id: "t9", title: "Импорт товаров из 1С", description: "Выгрузка остатков раз в час", status: "failed", taskMode: "staged", updatedAgo: 2900, createdAgo: 12000 },
    { id: "t10", title: "Карточка товара: отзывы и рейтинг", description: "Звёзды, фото в отзывах, модерация", status: "discussion", taskMode: "chat", updatedAgo: 4400, createdAgo: 14000 },
    { id: "t11", title: "Тёмная тема витрины", description: "", status: "done", taskMode: "chat", updatedAgo: 8700, createdAgo: 20000 },
    { id: "t12", title: "Доставка: расчёт стоимости по городу", description: "Тарифы СДЭК и Почты России, бесплатная доставка от 5000 ₽", status: "planning", taskMode: "staged", updatedAgo: 15000, createdAgo: 30000 }
])";

// The usage of a shop's tasks, for the usage dialog's shots.
#define SHOT_USAGE(answer, then)                                                                                       \
    "UsageFixture { id: shotUsage; answer: '" answer "' }\n"                                                           \
    "UsageDialog { id: shotUsageDialog; usage: shotUsage.usage; Component.onCompleted: open() }\n" SHOT_FIND           \
    "Timer { interval: 150; running: true; onTriggered: { " then " } }\n"
// The JSON is pasted into a QML string in single quotes by SHOT_USAGE. The double quotes therefore
// need escaping for C++ alone, but an apostrophe in a title would end the QML string early. The
// rows differ on purpose in shape: one has a title too long for a narrow column, one has no
// task_title, and just the first gives input_cache_miss_tokens. They are also not sorted by cost,
// since the row with 121 stands before the one with 1978.
#define SHOT_USAGE_ROWS                                                                                                                                                          \
    "{\"by_task\": ["                                                                                                                                                            \
    "{\"task_title\": \"Оплата картой через эквайринг\", \"project_title\": \"Интернет-магазин\", \"runs\": 14, "                       \
    "\"input_tokens\": 1284310, \"input_cache_hit_tokens\": 2210400, \"input_cache_miss_tokens\": 0, "                                                                           \
    "\"output_tokens\": 96120, \"actual_cost_rub\": 71817},"                                                                                                                     \
    "{\"task_title\": \"Фильтры каталога по цене и бренду, выбор нескольких брендов и сброс одним кликом\", " \
    "\"project_title\": \"Интернет-магазин\", \"runs\": 6, \"input_tokens\": 402118, "                                                                            \
    "\"input_cache_hit_tokens\": 611200, \"output_tokens\": 38944, \"actual_cost_rub\": 21045},"                                                                                 \
    "{\"task_title\": \"Импорт прайса из 1С\", \"project_title\": \"CRM для склада\", \"runs\": 3, "                                                     \
    "\"input_tokens\": 98004, \"input_cache_hit_tokens\": 120512, \"output_tokens\": 12877, "                                                                                    \
    "\"actual_cost_rub\": 4628},"                                                                                                                                                \
    "{\"project_title\": \"Бот поддержки\", \"runs\": 1, \"input_tokens\": 5120, \"output_tokens\": 911, "                                                           \
    "\"actual_cost_rub\": 121},"                                                                                                                                                 \
    "{\"task_title\": \"Тёмная тема витрины\", \"project_title\": \"Лендинг студии\", \"runs\": 2, "                                               \
    "\"input_tokens\": 40210, \"input_cache_hit_tokens\": 51000, \"output_tokens\": 7702, \"actual_cost_rub\": 1978}"                                                            \
    "]}"

// A workspace over kShotTasks, which replaces "SHOT_TASKS" in a body, in a
// state (loadingTasks, creatingTask, error) and with extra lines inside.
#define SHOT_IDLE "loadingTasks: false; creatingTask: false; error: \"\""
// Finds a control of a shot's workspace by its objectName, to set a state up.
#define SHOT_FIND                                                                                                      \
    "function findNamed(item, name) {\n"                                                                               \
    "    if (item.objectName === name) return item\n"                                                                  \
    "    for (let i = 0; i < item.children.length; ++i) {\n"                                                           \
    "        const found = findNamed(item.children[i], name)\n"                                                        \
    "        if (found) return found\n"                                                                                \
    "    }\n"                                                                                                          \
    "    return null\n"                                                                                                \
    "}\n"
// Shows the task screen that ShotData gives for a name, then runs the statements in "then" 300 ms
// later, when items built after the window's creation can be found. With "chat_done" the screen
// becomes ShotData.taskScreen("chat_done"). findNamed() walks the visual children depth first and
// returns null when no objectName matches; a call on that null ends the handler with a QML
// warning, while the picture is still taken without the wanted state. expandFirstGroup() checks
// for null itself and passes index 1 to setExpanded(), not 0.
#define SHOT_TASK(which, then)                                                                                         \
    SHOT_FIND "TaskDetailView {\n id: shotTask\n anchors.fill: parent\n screen: ShotData.taskScreen(\"" which          \
              "\")\n}\n"                                                                                               \
              "function expandFirstGroup() {\n"                                                                        \
              "    const transcript = findNamed(shotTask, \"runTranscript\")\n"                                        \
              "    if (transcript) transcript.setExpanded(1, true)\n"                                                  \
              "}\n"                                                                                                    \
              "Timer { interval: 300; running: true; onTriggered: { " then " } }\n"
// The find bar over a run's transcript with a folded command output.
#define SHOT_FIND_BAR(then)                                                                                                 \
    "FindBar {\n id: shotFindBar\n anchors.centerIn: parent\n width: 560\n find: TaskFind {}\n"                             \
    " property TranscriptModel transcript: TranscriptModel {}\n"                                                            \
    " Component.onCompleted: {\n"                                                                                           \
    "  transcript.appendEvent(\"thinking\", \"Думаю\", \"Соберу проект через make\")\n"               \
    "  transcript.appendEvent(\"running\", \"Команда: make\", \"\", { category: \"command\", command: \"make all\" " \
    "})\n"                                                                                                                  \
    "  transcript.appendEvent(\"running\", \"Вывод\", \"\", { category: \"command_output\", output: \"make: done\" "   \
    "})\n"                                                                                                                  \
    "  find.addModel(\"transcript\", transcript, [\"text\"], \"actions\", [\"title\", \"detail\", \"output\"])\n"           \
    "  " then "\n }\n}\n"
// A reply and a plain line with the matches of a find marked, the current one apart.
#define SHOT_FIND_MARKS                                                                                                                           \
    "TaskFind { id: shotFind; Component.onCompleted: { setTexts(\"reply\", [shotReply]); query = \"сборк\" } }\n"                            \
    "property string shotReply: \"Готово: поменял **конфигурацию сборки**, `сборка` проходит.\\n\\n" \
    "> Сборка на CI тоже зелёная.\\n\\n```\\ncmake --build build  # сборка\\n```\"\n"                                    \
    "Rectangle {\n anchors.centerIn: parent\n width: 620\n height: 260\n radius: 14\n color: Theme.surface\n"                                     \
    " border.color: Theme.border\n"                                                                                                               \
    " TextEdit {\n  anchors.fill: parent\n  anchors.margins: 16\n  readOnly: true\n  wrapMode: TextEdit.Wrap\n"                                   \
    "  textFormat: TextEdit.RichText\n  font: Theme.bodyFont\n  color: Theme.text\n"                                                              \
    "  text: shotFind.revision, shotFind.markedHtml(\"reply\", 0, -1, \"text\", Markdown.toHtml(shotReply,"                                       \
    " Theme.accent, Theme.accentSoft, Theme.terminal, Theme.onPrimary, Theme.border, Theme.monoFontFamily))\n }\n}\n"
// Both arguments land inside the braces of ProjectWorkspace, so a Component.onCompleted in "extra"
// belongs to the workspace and can call its functions directly, as showCreateTaskDialog() does.
// "state" has to set loadingTasks, creatingTask and error, which SHOT_IDLE does for the resting
// case. SHOT_TASKS sits within a string literal, where the preprocessor leaves it alone; it is
// filled in at run time. The ids "t10" and "t4" must stay in step with kShotTasks, and "t4" is
// both running and waiting. Shots that need an empty list write out their own fixture instead.
#define SHOT_WORKSPACE(state, extra)                                                                                      \
    "TaskListFixture { id: shotTasks; tasks: SHOT_TASKS; running: [\"t10\", \"t4\"]; waiting: [\"t4\"] }\n"               \
    "ProjectWorkspace {\n id: shotWorkspace\n anchors.fill: parent\n projectTitle: \"Интернет-магазин\"\n" \
    " projectPath: \"/home/anna/projects/internet-magazin\"\n tasks: shotTasks.model\n " state "\n" extra "\n}\n"

// Rendered in this order, once light and once dark. Many bodies appear twice with different sizes,
// such as 1280 by 800 and 1000 by 700, to show how the layout adapts; change both together. The
// transcripts use fixed dates so that their times come out alike on each run: JavaScript counts
// months from 0, so month 2 is March, and a start at 10:00:00 with "now" at 10:04:50 gives a run
// of 4 minutes 50 seconds. The search loop in task_find_diff stops after 20 steps, so a query
// without a match in the diff cannot block the event loop.
const Shot kShots[] = {
    {"loading", 1100, 720, "LoadingFace { anchors.fill: parent }"},
    {"signin", 1280, 800, R"(LoginScreen {
        anchors.fill: parent
        session: QtObject { property bool busy; property string error; property string notice }
    })"},
    {"signin_small", 1000, 700, R"(LoginScreen {
        anchors.fill: parent
        session: QtObject { property bool busy; property string error: "Неверный email или пароль."; property string notice }
    })"},
    {"signin_register", 1280, 800, R"(LoginScreen {
        anchors.fill: parent
        mode: "register"
        session: QtObject { property bool busy; property string error: "Пароль должен быть не короче 12 символов."; property string notice }
    })"},
    {"signin_notice_narrow", 760, 980, R"(LoginScreen {
        anchors.fill: parent
        session: QtObject { property bool busy; property string error; property string notice: "Аккаунт создан. Мы отправили письмо для подтверждения email." }
    })"},
    {"signin_busy_narrow", 760, 980, R"(LoginScreen {
        anchors.fill: parent
        mode: "register"
        session: QtObject { property bool busy: true; property string error; property string notice }
    })"},
    {"home", 1280, 800, "HomeFrame { anchors.fill: parent; home: ShotData.home }"},
    {"home_small", 1000, 700, "HomeFrame { anchors.fill: parent; home: ShotData.home }"},
    {"home_empty", 1280, 800, "HomeFrame { anchors.fill: parent; home: ShotData.emptyHome }"},
    {"profile_menu", 1280, 800, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: frame.sidebar.openProfileMenu()
    })"},
    {"profile_menu_rail", 1000, 700, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: frame.sidebar.openProfileMenu()
    })"},
    // The run notifications switched off.
    {"profile_menu_notifications_off", 360, 800, R"(Sidebar {
        id: shotSidebar
        height: parent.height
        email: "anna.petrova@example.ru"
        projects: ShotData.projects
        selectedId: "p1"
        collapsed: false
        compact: false
        balanceRub: 184250
        balanceLoading: false
        darkMode: Theme.dark
        runNotifications: false
        Component.onCompleted: shotSidebar.openProfileMenu()
    })"},
    {"schedules", 1280, 800, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: frame.openSchedules()
    })"},
    {"schedules_empty", 1000, 700, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.emptyHome
        Component.onCompleted: frame.openSchedules()
    })"},
    {"mcp_servers", 1280, 800, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: { ShotData.resetMcpSettings(); frame.showMcpSettings() }
    })"},
    {"mcp_marketplace", 1280, 800, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: {
            ShotData.resetMcpSettings()
            frame.showMcpSettings()
            frame.mcpSettingsDialog.tab = 1
        }
    })"},
    {"shortcuts", 1280, 800, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: frame.openShortcuts()
    })"},
    // Opened while the backend has not answered yet.
    {"mcp_marketplace_loading", 1280, 800, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: {
            ShotData.resetMcpSettingsLoading()
            frame.showMcpSettings()
            frame.mcpSettingsDialog.tab = 1
        }
    })"},
    {"mcp_empty", 1000, 700, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.emptyHome
        Component.onCompleted: frame.showMcpSettings()
    })"},
    // The editor after "Готово" with a check failing, for each transport.
    {"mcp_editor_stdio", 1280, 800, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: {
            ShotData.resetMcpSettings()
            frame.showMcpSettings()
            frame.home.mcpSettings.edit("mcp-playwright")
            frame.home.mcpSettings.editor.save()
        }
    })"},
    {"mcp_editor_http", 1280, 800, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: {
            ShotData.resetMcpSettings()
            frame.showMcpSettings()
            frame.home.mcpSettings.edit("mcp-docs")
            frame.home.mcpSettings.editor.save()
        }
    })"},
    {"add_project", 1280, 800, R"(HomeFrame {
        id: frame
        anchors.fill: parent
        home: ShotData.home
        Component.onCompleted: frame.openAddProject()
    })"},
    {"sidebar_search", 360, 800, R"(Sidebar {
        height: parent.height
        email: "anna.petrova@example.ru"
        projects: ShotData.manyProjects
        selectedId: "p1"
        collapsed: false
        compact: false
        balanceRub: 0
        balanceLoading: false
        darkMode: Theme.dark
        searchText: "ма"
    })"},
    {"usage", 1280, 800, SHOT_USAGE(SHOT_USAGE_ROWS, "")},
    {"usage_small", 1000, 700, SHOT_USAGE(SHOT_USAGE_ROWS, "")},
    {"usage_no_match", 1280, 800,
     SHOT_USAGE(SHOT_USAGE_ROWS, "findNamed(shotUsageDialog.contentItem, \"usageSearch\").text = \"доставка\"")},
    {"usage_empty", 1280, 800, SHOT_USAGE("{\"by_task\": []}", "")},
    {"log_viewer", 1280, 800, "LogViewerDialog { viewer: ShotData.logViewer(true); Component.onCompleted: open() }"},
    {"log_viewer_empty", 1280, 800,
     "LogViewerDialog { viewer: ShotData.logViewer(false); Component.onCompleted: open() }"},
    {"workspace_empty", 976, 800, "EmptyWorkspace { anchors.fill: parent }"},
    {"workspace_empty_small", 920, 700, "EmptyWorkspace { anchors.fill: parent }"},
    {"workspace", 976, 800, SHOT_WORKSPACE(SHOT_IDLE, "")},
    {"workspace_small", 920, 700, SHOT_WORKSPACE(SHOT_IDLE, "")},
    {"workspace_wide", 1200, 800, SHOT_WORKSPACE("loadingTasks: false; creatingTask: true; error: \"\"", "")},
    {"workspace_error", 920, 700,
     SHOT_WORKSPACE("loadingTasks: true; creatingTask: false; error: \"Сервер временно недоступен. Проверьте "
                    "подключение к интернету.\"",
                    "")},
    {"workspace_loading", 976, 800, R"(TaskListFixture { id: shotTasks }
    ProjectWorkspace {
        anchors.fill: parent
        projectTitle: "Лендинг студии"
        projectPath: "/home/anna/projects/landing"
        tasks: shotTasks.model
        loadingTasks: true
        creatingTask: false
        error: ""
    })"},
    {"workspace_first_task", 920, 700, R"(TaskListFixture { id: shotTasks }
    ProjectWorkspace {
        anchors.fill: parent
        projectTitle: "Лендинг студии"
        projectPath: "/home/anna/projects/landing"
        tasks: shotTasks.model
        loadingTasks: false
        creatingTask: false
        error: ""
    })"},
    {"workspace_no_match", 976, 800, SHOT_WORKSPACE(SHOT_IDLE, SHOT_FIND R"(
    Component.onCompleted: {
        findNamed(shotWorkspace, "filterDone").clicked()
        findNamed(shotWorkspace, "searchField").text = "оплата"
    })")},
    {"workspace_sort_menu", 920, 700, SHOT_WORKSPACE(SHOT_IDLE, SHOT_FIND R"(
    Component.onCompleted: {
        const button = findNamed(shotWorkspace, "sortMenuButton")
        button.sortChosen("status")
        button.clicked()
    })")},
    {"workspace_create_dialog", 976, 800, SHOT_WORKSPACE(SHOT_IDLE, "Component.onCompleted: showCreateTaskDialog()")},
    {"workspace_delete_dialog", 920, 700,
     SHOT_WORKSPACE(SHOT_IDLE,
                    "Component.onCompleted: confirmDeleteTask(\"t4\", \"Корзина без перезагрузки страницы\")")},
    {"gallery", 1000, 1280, R"(Flickable {
        anchors.fill: parent
        Column {
            x: 32; y: 28; width: 936; spacing: 18
            Text { text: "Палитра"; font: Theme.titleFont; color: Theme.headingText }
            Flow {
                width: parent.width; spacing: 8
                Repeater {
                    model: Theme.roleNames
                    delegate: Column {
                        required property string modelData
                        spacing: 4
                        Rectangle { width: 92; height: 40; radius: 8; color: Theme[modelData]; border.color: Theme.border }
                        Text { text: modelData; font: Theme.bodySmallFont; color: Theme.textMuted }
                    }
                }
            }
            Text { text: "Кнопки"; font: Theme.titleFont; color: Theme.headingText }
            Row {
                spacing: 12
                PrimaryButton { text: "Войти"; width: 180 }
                PrimaryButton { text: "Создать аккаунт"; width: 180; enabled: false }
                PrimaryButton { text: "Войти"; width: 200; busy: true; busyText: "Подключаемся..."; enabled: false }
                PrimaryButton { text: "Создать чат"; iconName: "add" }
                OutlineButton { text: "Отмена"; width: 120 }
            }
            Text { text: "Длинная подпись: сжимается, затем многоточие"; font: Theme.labelFont; color: Theme.textMuted }
            Row {
                spacing: 12
                PrimaryButton { text: "Сохранить настройки MCP-сервера"; width: 300 }
                PrimaryButton { text: "Сохранить настройки MCP-сервера"; width: 200 }
                PrimaryButton { text: "Сохранить настройки MCP-сервера"; width: 110 }
            }
            Text { text: "Загрузка"; font: Theme.titleFont; color: Theme.headingText }
            Row {
                spacing: 24
                InlineLoader { label: "Загружаем баланс..." }
                PageLoader { label: "Загружаем задачи проекта..." }
            }
            Text { text: "Сообщения"; font: Theme.titleFont; color: Theme.headingText }
            ErrorWidget { width: 560; message: "Сервер временно недоступен. Проверьте подключение к интернету и попробуйте ещё раз." }
            NoticeWidget { width: 560; message: "Мы отправили письмо для подтверждения на anna.petrova@example.ru." }
            Text { text: "Метки, логотип, выбор"; font: Theme.titleFont; color: Theme.headingText }
            Row {
                spacing: 10
                Pill { label: "stdio"; tint: Theme.accent }
                Pill { label: "http"; tint: Theme.planAccent }
                Pill { label: "включён"; tint: Theme.success }
                Pill { label: "ошибка"; tint: Theme.danger }
            }
            Row {
                spacing: 16
                LogoMark { width: 20; height: 20; radius: 5 }
                LogoMark { width: 40; height: 40; radius: 10 }
                LogoMark { width: 64; height: 64; radius: 32 }
                LogoMark { width: 64; height: 64; radius: 0 }
            }
            Row {
                spacing: 16
                SegmentedChoice {
                    width: 320
                    value: "stdio"
                    options: [{ value: "stdio", label: "Команда" }, { value: "http", label: "HTTP" }]
                }
                SegmentedChoice {
                    width: 420
                    value: "none"
                    options: [{ value: "a", label: "Первый" }, { value: "b", label: "Второй" }, { value: "c", label: "Третий" }]
                }
            }
            Text { text: "Статусы"; font: Theme.titleFont; color: Theme.headingText }
            Row {
                spacing: 10
                StatusChip { label: "AI работает"; tint: Theme.accent; iconName: "sync" }
                StatusChip { label: "Готово"; tint: Theme.success; iconName: "check_circle" }
                StatusChip { label: "Нужна помощь"; tint: Theme.danger; iconName: "error_outline" }
                StatusChip { label: "План на согласовании"; tint: Theme.planAccent; iconName: "assignment" }
                StatusChip { label: "План на согласовании"; tint: Theme.planAccent; iconName: "assignment"; width: 110 }
                IconButton { iconName: "delete_outline"; tooltip: "Удалить задачу" }
                IconButton { iconName: "delete_outline"; tooltip: "Удалить задачу"; busy: true }
            }
            ModeHint { width: 560 }
            AppTextField { width: 360; placeholderText: "you@example.com" }
            AppTextField { width: 360; text: "неверный адрес"; hasError: true }
        }
    })"},
    {"transcript_running", 900, 860, R"(Flickable {
        anchors.fill: parent
        contentHeight: view.height + 48
        RunTranscript {
            id: view
            x: 32; y: 24; width: parent.width - 64
            transcript: TranscriptModel {
                id: run
                running: true
                runStartedAt: new Date(2026, 2, 2, 10, 0, 0)
                now: new Date(2026, 2, 2, 10, 4, 50)
            }
            Component.onCompleted: {
                const at = (m, s) => new Date(2026, 2, 2, 10, m, s)
                run.appendEvent("thinking", "Orvane формирует ответ", "Сначала посмотрю, как устроена корзина и где считается итоговая сумма заказа.", {}, at(0, 8))
                run.appendEvent("reading", "Orvane изучает проект", "cart.ts", { category: "read", cwd: "shop" }, at(0, 20))
                run.appendEvent("running", "Команда: rg -n total src", "в shop", { category: "command", command: "rg -n \"total\" src/cart", cwd: "shop" }, at(0, 31))
                run.appendEvent("running", "Orvane получил результат команды", "", { category: "command_output", output: "src/cart/cart.ts:42:  const total = items.reduce((sum, item) => sum + item.price * item.count, 0)\nsrc/cart/cart.ts:57:  return { total, discount: 0 }\nsrc/cart/Summary.tsx:17:  <Total value={cart.total} />" }, at(0, 33))
                run.appendEvent("thinking", "Orvane формирует ответ", "Итог считается без скидки по промокоду. Исправлю расчёт в cart.ts и добавлю тест на заказ со скидкой.", {}, at(1, 2))
                run.appendEvent("writing", "Orvane меняет файлы", "cart.ts", { category: "file_change" }, at(2, 40))
                run.appendEvent("writing", "Orvane меняет файлы", "cart.test.ts", { category: "file_change" }, at(3, 12))
                run.appendEvent("running", "Команда: npm test -- cart", "в shop", { category: "command", command: "npm test -- cart", cwd: "shop" }, at(4, 5))
            }
        }
        // Rows are built asynchronously while the window is being created.
        Timer { interval: 100; running: true; onTriggered: view.setExpanded(1, true) }
    })"},
    {"transcript_finished", 900, 820, R"(Flickable {
        anchors.fill: parent
        contentHeight: view.height + 48
        RunTranscript {
            id: view
            x: 32; y: 24; width: parent.width - 64
            transcript: TranscriptModel { id: run; running: false }
            Component.onCompleted: {
                const at = s => new Date(2026, 2, 2, 11, 0, s)
                run.appendEvent("thinking", "Orvane формирует ответ", "Обновлю форму оформления заказа: телефон станет обязательным, добавлю проверку формата.", {}, at(1))
                run.appendEvent("reading", "Orvane изучает проект", "CheckoutForm.tsx", { category: "read" }, at(4))
                run.appendEvent("writing", "Orvane меняет файлы", "CheckoutForm.tsx", { category: "file_change" }, at(9))
                run.appendEvent("writing", "Orvane меняет файлы", "validation.ts", { category: "file_change" }, at(12))
                run.appendEvent("done", "Orvane завершил шаг", "", {}, at(13))
                run.appendEvent("running", "Команда: npm run build", "в shop", { category: "command", command: "npm run build", cwd: "shop" }, at(15))
                run.appendEvent("running", "Orvane получил результат команды", "", { category: "command_output", output: "> shop@1.4.0 build\n> tsc && vite build\n\nsrc/checkout/validation.ts:18:7 - error TS2322: Type 'string | undefined' is not assignable to type 'string'.\n\n18       phone: form.phone,\n         ~~~~~\n\nFound 1 error in src/checkout/validation.ts:18" }, at(31))
                run.appendEvent("error", "Команда сообщила об ошибке", "Found 1 error in src/checkout/validation.ts:18", { category: "command" }, at(31))
                run.appendEvent("error", "Orvane сообщил об ошибке", "сборка не прошла, исправления требуют уточнения типа поля phone", {}, at(40))
            }
        }
        // Rows are built asynchronously while the window is being created.
        Timer { interval: 100; running: true; onTriggered: view.setExpanded(2, true) }
    })"},
    {"transcript_long_line", 900, 560, R"(Flickable {
        anchors.fill: parent
        contentHeight: view.height + 48
        RunTranscript {
            id: view
            x: 32; y: 24; width: parent.width - 64
            transcript: TranscriptModel { id: run; running: false }
            Component.onCompleted: {
                const at = s => new Date(2026, 2, 2, 11, 0, s)
                run.appendEvent("running", "Команда: cat dist/app.min.js", "в shop", { category: "command", command: "cat dist/app.min.js", cwd: "shop" }, at(2))
                run.appendEvent("running", "Orvane получил результат команды", "", { category: "command_output", output: "(()=>{var e={total:0,discount:0,items:[]};function t(n){return n.reduce((s,i)=>s+i.price*i.count,0)}".repeat(40) }, at(3))
            }
        }
        // Rows are built asynchronously while the window is being created.
        Timer { interval: 100; running: true; onTriggered: view.setExpanded(0, true) }
    })"},
    {"focus_strip", 900, 640, R"(Column {
        x: 32; y: 24; width: parent.width - 64; spacing: 14
        FocusStrip { width: parent.width; focusState: FocusStripModel { status: "development"; taskMode: "staged"; active: true; messageCount: 12; planStepCount: 5; planStepsDone: 2 } }
        FocusStrip { width: parent.width; focusState: FocusStripModel { status: "discussion"; taskMode: "chat"; active: true; messageCount: 3 } }
        FocusStrip { width: parent.width; focusState: FocusStripModel { status: "failed"; taskMode: "staged"; messageCount: 9 } }
        FocusStrip { width: parent.width; focusState: FocusStripModel { status: "done"; taskMode: "staged"; messageCount: 21 } }
        FocusStrip { width: parent.width; focusState: FocusStripModel { status: "planning"; taskMode: "staged"; messageCount: 6 } }
        FocusStrip { width: parent.width; focusState: FocusStripModel { status: "development"; taskMode: "chat"; messageCount: 148 } }
        FocusStrip { width: parent.width; focusState: FocusStripModel { status: "discussion"; taskMode: "staged"; messageCount: 0 } }
        FocusStrip { width: 520; focusState: FocusStripModel { status: "failed"; taskMode: "staged"; messageCount: 1 } }
    })"},
    {"task_running", 1280, 800, SHOT_TASK("chat_running", "expandFirstGroup()")},
    {"task_running_small", 1000, 700, SHOT_TASK("chat_running", "")},
    {"task_waiting_for_folder", 1280, 800, SHOT_TASK("chat_waiting", "")},
    {"task_queued", 1280, 800, SHOT_TASK("chat_queued", "")},
    {"task_queued_stopped", 1280, 800, SHOT_TASK("chat_queued_stopped", "")},
    {"task_done", 1280, 800, SHOT_TASK("chat_done", "")},
    {"task_done_small", 1000, 700, SHOT_TASK("chat_done", "")},
    {"task_changes", 1280, 800, SHOT_TASK("chat_changes", "findNamed(shotTask, \"conversation\").positionViewAtEnd()")},
    {"task_diff", 1280, 800, SHOT_TASK("chat_diff", "")},
    {"task_changes_undo", 1280, 800,
     SHOT_TASK("chat_undo", "findNamed(shotTask, \"conversation\").positionViewAtEnd()")},
    {"task_changes_undone", 1280, 800,
     SHOT_TASK("chat_undone", "findNamed(shotTask, \"conversation\").positionViewAtEnd()")},
    {"task_changes_changed_since", 1280, 800, SHOT_TASK("chat_undo_changed_since", "")},
    {"task_long_conversation", 1280, 800, SHOT_TASK("chat_long", "shotTask.screen.showNewContent()")},
    {"task_planning", 1280, 800, SHOT_TASK("planning", "")},
    {"task_planning_small", 1000, 700, SHOT_TASK("planning", "")},
    {"task_planning_schedule", 1280, 800,
     SHOT_TASK("planning", "findNamed(shotTask, \"planPanel\").item.openScheduleDialog()")},
    {"task_failed", 1280, 800, SHOT_TASK("failed", "")},
    {"task_failed_small", 1000, 700, SHOT_TASK("failed", "")},
    {"task_find", 1280, 800,
     SHOT_TASK("chat_done", "shotTask.openFind(); shotTask.find.query = \"промокод\"; shotTask.find.next()")},
    {"task_find_transcript", 1280, 800,
     SHOT_TASK("chat_running", "shotTask.openFind(); shotTask.find.query = \"total\"")},
    {"task_find_diff", 1280, 800,
     SHOT_TASK("chat_diff",
               "shotTask.openFind(); shotTask.find.query = \"total\"; "
               "for (let i = 0; i < 20 && shotTask.find.currentPiece.source !== \"diff\"; ++i) "
               "shotTask.find.next()")},
    {"find_bar", 760, 220, SHOT_FIND_BAR("find.query = \"make\"; find.next()")},
    {"find_bar_no_match", 760, 220, SHOT_FIND_BAR("find.query = \"ёжик\"")},
    {"find_marks", 760, 320, SHOT_FIND_MARKS},
};

// Runs events for the given time and then returns. main() never enters the application's own event
// loop, so this is where a shot's timers fire, its asynchronous items are built and its frames are
// drawn. The wait is a fixed time and does not notice whether the scene has come to rest, so the
// caller must choose it longer than the slowest step of a shot.
void settle(int ms)
{
    QEventLoop loop;
    // The timer has to be started before exec(), which blocks. Giving the loop as the receiver
    // ties the call to the loop's lifetime, so quit() cannot reach a loop that is gone.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // A quit() that comes before exec() has no effect, but the timer can fire just while events
    // are processed, which happens in here. Even a wait of 0 ms therefore ends properly instead of
    // hanging.
    loop.exec();
}

} // namespace

// The steps before the loop depend on their order: the graphics backend and the controls style
// must be chosen before QML creates anything, and the types must be registered before a source
// that imports them is compiled. The exit code is 2 for a missing argument, 1 when the folder
// cannot be made or at least one shot failed, and 0 when each picture was written.
int main(int argc, char *argv[])
{
    // The software backend draws on the CPU, so no graphics driver is needed and the pictures do
    // not vary with one. The choice counts only if it is made before the first window sets up its
    // scene graph. Shader effects are not drawn by this backend, so an item that relies on one
    // will look different here than in the program.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Takes the options Qt knows out of argc and argv, which is why the arguments are checked
    // after it. With "orvane-shots -platform offscreen out", argc is 4 before this line and 2
    // after it, and argv[1] is "out".
    QGuiApplication app(argc, argv);
    // Fixes the look of Qt Quick Controls, which otherwise depends on the platform and the
    // environment. It has to come before any QML that imports the controls is loaded, because the
    // style cannot be changed afterwards.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Makes the test fixtures usable as QML types. The module name and version have to match the
    // "import OrvaneTest" in the generated source. Registration holds for the whole process, so
    // doing it once serves each engine created in the loop.
    qmlRegisterType<TaskListFixture>("OrvaneTest", 1, 0, "TaskListFixture");
    qmlRegisterType<UsageFixture>("OrvaneTest", 1, 0, "UsageFixture");
    // Only argv[1] is used later, and further arguments are ignored without a message.
    if (argc < 2) {
        QTextStream(stderr) << "usage: orvane-shots <output folder>\n";
        return 2;
    }
    // The argument arrives in the encoding of the system's locale, so it is decoded that way to
    // keep folder names with non-Latin letters intact. The QDir only holds the path; a relative
    // one is taken from the current directory, and nothing is created yet.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath() also creates missing parent folders and succeeds when the folder is already there.
    // A second run into the same folder is therefore fine and replaces the pictures of equal name,
    // while pictures of entries since removed from the table stay behind.
    if (!QDir().mkpath(out.absolutePath())) {
        QTextStream(stderr) << "cannot create " << out.absolutePath() << '\n';
        return 1;
    }

    // Declared outside the loop so that it outlives each engine that uses it. Its state carries
    // over from shot to shot and from the light pass to the dark one, which is why the bodies that
    // change the MCP settings call resetMcpSettings() or resetMcpSettingsLoading() first. A new
    // body that alters shared data needs a similar reset, or its picture will depend on the order
    // of the table.
    ShotData data;
    // Hands QML this very object as the singleton ShotData, where a type registration would have
    // each engine build its own. The object stays owned by this function, and the names must match
    // the "import OrvaneShots" and the ShotData that the bodies use.
    qmlRegisterSingletonInstance("OrvaneShots", 1, 0, "ShotData", &data);

    // Goes up by one for a source that does not load and for a picture that cannot be written.
    // Neither ends the run, so one pass shows the problems of all the entries.
    int failures = 0;
    // The whole table is rendered light first and then dark, so an entry's two pictures are made
    // far apart, not one after the other.
    for (const bool dark : {false, true}) {
        for (const Shot &shot : kShots) {
            // A fresh engine per shot: the Theme singleton starts light every time.
            QQmlEngine engine;
            // Lets imports be looked up from the root of the built-in resources as well, where a
            // module named Orvane would be found under qrc:/Orvane. It has to be set before
            // setData(), which resolves the imports.
            engine.addImportPath(QStringLiteral("qrc:/"));
            // Each arg() fills the lowest marker left: width, height, theme, then body. The body
            // goes in last, so a percent sign followed by a digit inside it is not taken for a
            // marker. For the dark "home" shot the result holds "width: 1280; height: 800" and
            // "Theme.dark = true". The switch duration is set to 0 before the theme changes, so
            // that the change is not caught halfway through an animation. The task list is put
            // into the body before the body goes into the template.
            const QString source =
                QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Orvane\nimport OrvaneShots\n"
                               "import OrvaneTest\n"
                               "Window {\n width: %1; height: %2; visible: true; color: Theme.background\n"
                               " Component.onCompleted: { Theme.switchDuration = 0; Theme.dark = %3 }\n %4\n}\n")
                    .arg(shot.width)
                    .arg(shot.height)
                    .arg(dark ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(QString::fromUtf8(shot.body).replace(QLatin1String("SHOT_TASKS"),
                                                              QString::fromUtf8(kShotTasks)));
            QQmlComponent component(&engine);
            // Compiles the source from memory. No file has to exist at the URL; it names the shot
            // in QML errors, as in qrc:/shots/home.qml, and is the base for relative paths in a
            // body. The imports are local and load at once, so create() can follow without waiting
            // for a status change.
            component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/shots/%1.qml").arg(QLatin1String(shot.name))));
            // create() passes ownership to the caller and returns null when the source has errors.
            // Being declared after the engine and the component, the root is destroyed before
            // them, also when the loop continues early. The window of one shot is thus gone before
            // the engine of the next is made.
            std::unique_ptr<QObject> root(component.create());
            auto *window = qobject_cast<QQuickWindow *>(root.get());
            // The cast gives null both for a failed create() and for a root that is not a window,
            // so one test covers the two. For a source with errors, errorString() gives positions
            // in the generated text, where five imports and three lines of the Window stand before
            // the body. In the workspace shots the inserted task list moves what follows it
            // further down.
            if (!window) {
                QTextStream(stderr) << shot.name << ": " << component.errorString() << '\n';
                ++failures;
                continue;
            }
            // Has to be longer than any timer in the bodies. Those fire after 100, 150 or 300 ms,
            // so the slowest still leaves about 300 ms for its changes to be laid out and drawn. A
            // step that takes longer would be missing from the picture without any error. An entry
            // costs at least 1.2 seconds over the two passes.
            settle(600);
            // Draws the scene as it stands now and copies it into an image, so only what lies
            // inside this window gets into the picture. The image is null when the grab fails,
            // which is tested before saving.
            const QImage image = window->grabWindow();
            // The form of arg() with two strings fills both markers in one pass, so text from the
            // name is never searched for markers. The dark "profile_menu_rail" shot becomes
            // profile_menu_rail_dark.png in the output folder.
            const QString file = out.filePath(
                QStringLiteral("%1_%2.png")
                    .arg(QLatin1String(shot.name), dark ? QStringLiteral("dark") : QStringLiteral("light")));
            // save() chooses the format from the .png ending, replaces an older picture of the
            // same name and returns false when the file cannot be written.
            if (image.isNull() || !image.save(file)) {
                QTextStream(stderr) << "could not write " << file << '\n';
                ++failures;
                continue;
            }
            // Standard output carries just the paths of the pictures that were written, while
            // problems go to standard error, so a script can read the list directly. The temporary
            // stream is flushed at the end of the statement, so each path appears as soon as its
            // picture is ready.
            QTextStream(stdout) << file << '\n';
        }
    }
    // A single failure is enough for exit code 1, so a build step can notice it. The pictures that
    // did succeed stay in the folder.
    return failures == 0 ? 0 : 1;
}
