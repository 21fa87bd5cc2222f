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

#include <memory>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

struct Shot {
    const char *name;
    int width;
    int height;
    const char *body;
};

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
    {"frame", 1200, 780, R"(HomeFrame {
        anchors.fill: parent
        email: "anna.petrova@example.ru"
        projects: ListModel {
            ListElement { projectId: "p1"; title: "Интернет-магазин"; selected: true }
            ListElement { projectId: "p2"; title: "Лендинг студии"; selected: false }
            ListElement { projectId: "p3"; title: "CRM для склада"; selected: false }
            ListElement { projectId: "p4"; title: "Бот поддержки"; selected: false }
        }
        selectedTitle: "Интернет-магазин"
    })"},
    {"gallery", 1000, 1160, R"(Flickable {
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
};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    if (argc < 2) {
        QTextStream(stderr) << "usage: orvane-shots <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.absolutePath())) {
        QTextStream(stderr) << "cannot create " << out.absolutePath() << '\n';
        return 1;
    }

    int failures = 0;
    for (const bool dark : {false, true}) {
        for (const Shot &shot : kShots) {
            // A fresh engine per shot: the Theme singleton starts light every time.
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/"));
            const QString source =
                QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Orvane\n"
                               "Window {\n width: %1; height: %2; visible: true; color: Theme.background\n"
                               " Component.onCompleted: { Theme.switchDuration = 0; Theme.dark = %3 }\n %4\n}\n")
                    .arg(shot.width)
                    .arg(shot.height)
                    .arg(dark ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(QString::fromUtf8(shot.body));
            QQmlComponent component(&engine);
            component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/shots/%1.qml").arg(QLatin1String(shot.name))));
            std::unique_ptr<QObject> root(component.create());
            auto *window = qobject_cast<QQuickWindow *>(root.get());
            if (!window) {
                QTextStream(stderr) << shot.name << ": " << component.errorString() << '\n';
                ++failures;
                continue;
            }
            settle(400);
            const QImage image = window->grabWindow();
            const QString file = out.filePath(
                QStringLiteral("%1_%2.png")
                    .arg(QLatin1String(shot.name), dark ? QStringLiteral("dark") : QStringLiteral("light")));
            if (image.isNull() || !image.save(file)) {
                QTextStream(stderr) << "could not write " << file << '\n';
                ++failures;
                continue;
            }
            QTextStream(stdout) << file << '\n';
        }
    }
    return failures == 0 ? 0 : 1;
}
