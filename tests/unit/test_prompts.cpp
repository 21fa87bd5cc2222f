// The prompts of the task screen's runs, compared as whole texts, and the
// composer's suggestions.

#include "conversation/prompts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QTest>
#include <QTextLayout>

using namespace orvane;
using namespace Qt::StringLiterals;

// Test data columns store these lists through Qt's meta-type system. The macro must stand in the
// global namespace and before the first addColumn() that names the type.
Q_DECLARE_METATYPE(QList<orvane::TaskSubtask>)
Q_DECLARE_METATYPE(QList<orvane::ComposerSuggestion>)

namespace {

// The sort order doubles as the printed number: a step with order 2 is written as "2. Корзина"
// even when it stands alone in the list.
TaskSubtask step(qint64 sortOrder, const QString &title, const QString &description)
{
    TaskSubtask s;
    s.sortOrder = sortOrder;
    s.title = title;
    s.description = description;
    return s;
}

TaskMessage message(const QString &role, const QString &content)
{
    TaskMessage m;
    m.role = role;
    m.content = content;
    return m;
}

// Shared starting point of the prompt tests. Templates and subtasks stay empty, so a test that
// sets neither gets the built-in wording and no plan; tests clear or replace the other fields as
// they need.
PromptContext context(const QString &status, const QString &mode = u"staged"_s)
{
    PromptContext c;
    c.task.id = u"t1"_s;
    c.task.title = u"Магазин"_s;
    // The blanks around the text are deliberate input: the expected prompts hold "Нужна корзина."
    // without them, which shows that the builders trim the description.
    c.task.description = u"  Нужна корзина.\n  "_s;
    c.task.status = status;
    c.task.taskMode = mode;
    c.projectPath = u"/home/anna/shop"_s;
    c.messages = {message(u"user"_s, u"Добавь оплату"_s), message(u"assistant"_s, u"Уточните способ"_s)};
    return c;
}

// The first description has blank edges and an inner line break, the second is empty. Together
// they show which white space planText() keeps and that a step without a description adds no extra
// line.
const QList<TaskSubtask> kPlan{step(1, u"Каталог"_s, u"  Список товаров\nс фильтрами  \n"_s),
                               step(2, u"Корзина"_s, QString())};

// Sets just the two task fields that the suggestion tests vary, next to the running flag.
ServerTask task(const QString &status, const QString &mode)
{
    ServerTask t;
    t.status = status;
    t.taskMode = mode;
    return t;
}

} // namespace

class TestPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void templates_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>": the key is missing
        QTest::addColumn<QString>("prompt");
        // The fallback comes back as it is, with its final newline, while a stored template is
        // trimmed at both ends. A missing, empty or blank template counts as not set.
        QTest::newRow("missing") << u"<none>"_s << u"Запасной\n"_s;
        QTest::newRow("empty") << QString() << u"Запасной\n"_s;
        QTest::newRow("blank") << u" \n\t "_s << u"Запасной\n"_s;
        QTest::newRow("trimmed") << u"\n  Свой\nшаблон \n"_s << u"Свой\nшаблон"_s;
    }

    void templates()
    {
        QFETCH(QString, stored);
        // The map always holds a foreign key, so the "missing" row proves a lookup by key and not
        // just a check for an empty map.
        QMap<QString, QString> templates{{u"other"_s, u"Другой"_s}};
        if (stored != u"<none>") {
            templates.insert(u"key"_s, stored);
        }
        // QTEST compares the result with the column of that name in the current data row.
        QTEST(taskPrompt(templates, u"key"_s, u"Запасной\n"_s), "prompt");
    }

    void plan_data()
    {
        QTest::addColumn<QList<TaskSubtask>>("steps");
        QTest::addColumn<QString>("text");
        QTest::newRow("no steps") << QList<TaskSubtask>() << u"План еще не сформирован."_s;
        QTest::newRow("empty description") << QList<TaskSubtask>{step(2, u"Корзина"_s, QString())} << u"2. Корзина"_s;
        // The title and description are joined first and then trimmed, so the two spaces before
        // "Список" survive in the middle while the blanks after "фильтрами" go. An empty line
        // separates the steps.
        QTest::newRow("trimmed as a whole") << kPlan << u"1. Каталог\n  Список товаров\nс фильтрами\n\n2. Корзина"_s;
        // With nothing after the number, trimming also takes the space behind the dot and leaves
        // "3.".
        QTest::newRow("blank title and description") << QList<TaskSubtask>{step(3, u" "_s, u" "_s)} << u"3."_s;
    }

    void plan()
    {
        QFETCH(QList<TaskSubtask>, steps);
        QTEST(planText(steps), "text");
    }

    // The built-in text keeps its own final newline, hence two empty lines before the task block.
    // The messages of the context do not appear in this prompt, though its last line mentions the
    // history.
    void initialDiscussionDefault()
    {
        QCOMPARE(buildInitialDiscussionPrompt(context(u"discussion"_s)), uR"(Ты AI-ассистент внутри приложения Orvane.
Это первый этап: согласование требований перед планом.

Правила:
1. Ничего не программируй, не меняй файлы, не запускай команды и не составляй технический план.
2. Результатом этого этапа должны быть только уточнения и согласованное понимание задачи.
3. Если информации не хватает, задай 1-2 коротких вопроса.
4. Если все уже понятно, напиши "ГОТОВО К ПЛАНИРОВАНИЮ" и кратко перечисли согласованные требования.
5. Отвечай на русском языке.


Задача пользователя:
Магазин

Нужна корзина.

Начни согласование с учетом текста выше и истории задачи.
)"_s);
    }

    void initialDiscussionTemplateNoDescription()
    {
        PromptContext c = context(u"discussion"_s);
        // A blank description drops its block together with the separating empty line, so the
        // title is followed directly by the closing instruction.
        c.task.description = u" \n "_s;
        c.templates = {{u"task_initial_discussion_prompt"_s, u"\n  Свой шаблон  \n"_s}};
        QCOMPARE(buildInitialDiscussionPrompt(c), uR"(Свой шаблон

Задача пользователя:
Магазин

Начни согласование с учетом текста выше и истории задачи.
)"_s);
    }

    void discussion()
    {
        PromptContext c = context(u"discussion"_s);
        // The stage's own template is blank and must give way to the built-in text. The template
        // of the plan stage is filled in, so choosing by the wrong key would show up as "Не тот".
        c.templates = {{u"task_discussion_prompt"_s, u"   "_s}, {u"task_plan_discussion_prompt"_s, u"Не тот"_s}};
        // The new message is trimmed before it is placed, and each history entry becomes one
        // "role: content" line in the order of the list.
        QCOMPARE(buildDiscussionPrompt(c, u"  Сделай оплату картой \n"_s),
                 uR"(Ты AI-помощник по согласованию требований. Это первый этап перед формированием плана разработки.
Твоя задача - помочь пользователю уточнить задачу и собрать требования, которые потом будут использованы только для разработки плана.
Не начинай разработку, не меняй файлы и не запускай команды. Если задача понятна, напиши "ГОТОВО_К_ПЛАНИРОВАНИЮ".
Отвечай кратко и по делу, на русском языке.


Рабочая папка проекта: /home/anna/shop.
Все LLM-запросы идут через backend proxy.

Текущий этап: первичное обсуждение требований.


Задача:
Магазин

Нужна корзина.

История обсуждения:
user: Добавь оплату
assistant: Уточните способ

Новое сообщение пользователя:
Сделай оплату картой

Ответь кратко на русском. Помни — ты на этапе обсуждения, разработка запрещена.
)"_s);
    }

    // The plan on the table, an empty conversation (an empty line) and no description.
    void planDiscussion()
    {
        PromptContext c = context(u"planning"_s);
        c.task.description.clear();
        // The history heading stays even without messages; its empty body accounts for the extra
        // empty line in the expected text.
        c.messages.clear();
        // Having steps adds the plan block between the task and the history, in the same form
        // planText() gives.
        c.subtasks = kPlan;
        QCOMPARE(
            buildDiscussionPrompt(c, u"Убери второй пункт"_s),
            uR"(Ты AI-помощник по согласованию плана разработки. Пользователь уже получил план и может обсуждать весь план целиком или отдельные пункты.
Не запускай разработку, не пиши код, не меняй файлы, не выполняй команды и не утверждай план от имени пользователя.
Если пользователь явно согласен с планом, скажи, что план можно отправлять в разработку только кнопкой согласования.
Отвечай кратко и по делу, на русском языке.


Рабочая папка проекта: /home/anna/shop.
Все LLM-запросы идут через backend proxy.

Текущий этап: обсуждение плана.


Задача:
Магазин

Текущий план на согласовании:
1. Каталог
  Список товаров
с фильтрами

2. Корзина

История обсуждения:


Новое сообщение пользователя:
Убери второй пункт

Ответь кратко на русском. Помни — ты на этапе обсуждения, разработка запрещена.
)"_s);
    }

    // In the planning stage without steps the plan block is left out altogether; the "not formed
    // yet" sentence of planText() must not appear here, unlike in the follow-up prompt.
    void planningWithoutPlanSteps()
    {
        PromptContext c = context(u"planning"_s);
        c.task.description = u"   "_s;
        // The mirror of discussion(): both keys are filled, and the planning status must pick the
        // second one.
        c.templates = {{u"task_discussion_prompt"_s, u"Не тот"_s},
                       {u"task_plan_discussion_prompt"_s, u" Шаблон плана \n"_s}};
        QCOMPARE(buildDiscussionPrompt(c, u"Хочу обсудить весь план: шаги"_s), uR"(Шаблон плана

Рабочая папка проекта: /home/anna/shop.
Все LLM-запросы идут через backend proxy.

Текущий этап: обсуждение плана.


Задача:
Магазин

История обсуждения:
user: Добавь оплату
assistant: Уточните способ

Новое сообщение пользователя:
Хочу обсудить весь план: шаги

Ответь кратко на русском. Помни — ты на этапе обсуждения, разработка запрещена.
)"_s);
    }

    // A blank backend template is ignored; a blank description gives no description block.
    void chatFirstRunDefault()
    {
        PromptContext c = context(u"discussion"_s, u"chat"_s);
        c.task.description = u" \n"_s;
        c.messages.clear();
        c.templates = {{u"task_chat_prompt"_s, u"  \n "_s}};
        // With a blank description initialChatMessage() returns the title, so "Магазин" appears
        // twice: as the task name and as the message. The last argument selects the "first
        // message" heading.
        QCOMPARE(buildChatPrompt(c, initialChatMessage(c.task), true),
                 uR"(Ты AI-агент внутри приложения Orvane в режиме бесконечного чата, похожего на Codex или Claude Code.
Каждое сообщение пользователя - это новая рабочая итерация в текущей папке проекта.
Можно читать файлы, менять файлы и запускать команды, если это нужно для выполнения просьбы пользователя.
Работай только в текущей папке проекта. LLM-запросы уже настроены через backend proxy, не запрашивай API-ключи.
Если можно безопасно действовать - действуй. Если просьба неоднозначная или рискованная, задай короткий уточняющий вопрос.
После действий кратко опиши, что сделано и какие проверки запускались. Отвечай на русском языке.


Рабочая папка проекта: /home/anna/shop.
LLM-запросы уже настроены через backend proxy, не запрашивай ключи.

Название чат-задачи:
Магазин

Первое сообщение пользователя:
Магазин

Выполни эту итерацию через локальную работу в проекте. Если нужны изменения в файлах или проверки, сделай их сейчас.
)"_s);
    }

    // A backend template, trimmed, is followed directly by the empty line and the folder line.
    void chatWithTemplateAndHistory()
    {
        PromptContext c = context(u"development"_s, u"chat"_s);
        // Only the outer blanks go; the line break inside the template stays.
        c.templates = {{u"task_chat_prompt"_s, u"\n  Свой чат-шаблон.\nВторая строка  \n"_s}};
        // Without the third argument this is a later message: the heading changes to "new
        // message", and the conversation stands before it as history.
        QCOMPARE(buildChatPrompt(c, u" Сделай оплату картой "_s), uR"(Свой чат-шаблон.
Вторая строка

Рабочая папка проекта: /home/anna/shop.
LLM-запросы уже настроены через backend proxy, не запрашивай ключи.

Название чат-задачи:
Магазин

Описание чат-задачи:
Нужна корзина.

История чата:
user: Добавь оплату
assistant: Уточните способ

Новое сообщение пользователя:
Сделай оплату картой

Выполни эту итерацию через локальную работу в проекте. Если нужны изменения в файлах или проверки, сделай их сейчас.
)"_s);
    }

    // The plan heading is always present in a follow-up, so a task without steps shows the
    // placeholder sentence. The original task is given by its title; its description is not
    // repeated.
    void followupWithoutPlan()
    {
        QCOMPARE(buildFollowupPrompt(context(u"done"_s), u"Добавь тёмную тему\n"_s),
                 uR"(Ты продолжаешь работу в локальной папке проекта через Orvane.
Все LLM-запросы должны идти через уже заданный backend proxy. Не запрашивай API-ключи.
Выполни новую просьбу пользователя в рамках уже завершенной задачи.


Рабочая папка проекта: /home/anna/shop.

Исходная задача: Магазин
Согласованный план:
План еще не сформирован.

Новая просьба пользователя:
Добавь тёмную тему
)"_s);
    }

    void followupWithPlanAndTemplate()
    {
        PromptContext c = context(u"failed"_s);
        c.subtasks = kPlan;
        // The trailing newlines of the template are trimmed, so one empty line follows it, where
        // the built-in text of the previous test leaves two.
        c.templates = {{u"task_followup_prompt"_s, u"Шаблон доработки\n\n"_s}};
        QCOMPARE(buildFollowupPrompt(c, u"Почини корзину"_s), uR"(Шаблон доработки

Рабочая папка проекта: /home/anna/shop.

Исходная задача: Магазин
Согласованный план:
1. Каталог
  Список товаров
с фильтрами

2. Корзина

Новая просьба пользователя:
Почини корзину
)"_s);
    }

    // Title and description are trimmed separately and joined by one empty line. A blank
    // description adds neither text nor separator, and line breaks inside the description are
    // kept.
    void firstChatMessage_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        QTest::newRow("title alone") << u"  Магазин \n"_s << u" \n "_s << u"Магазин"_s;
        QTest::newRow("with description")
            << u" Магазин"_s << u"\n Нужна корзина.\nИ оплата. "_s << u"Магазин\n\nНужна корзина.\nИ оплата."_s;
    }

    void firstChatMessage()
    {
        QFETCH(QString, title);
        QFETCH(QString, description);
        ServerTask t;
        t.title = title;
        t.description = description;
        QTEST(initialChatMessage(t), "message");
    }

    void suggestions_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QList<ComposerSuggestion>>("suggestions");

        // Each entry holds the icon name, the label and the text, in that order. Lists are
        // compared in order and whole, so the trailing space of texts such as "Дополнительный
        // контекст: " counts too.
        const QList<ComposerSuggestion> chat{
            {u"manage_search"_s, u"Изучи проект"_s, u"Изучи проект и предложи, что улучшить."_s},
            {u"bolt"_s, u"Сделай лучше"_s, u"Найди самое полезное улучшение и реализуй его."_s},
            {u"fact_check"_s, u"Проверь"_s, u"Запусти доступные проверки и исправь найденные проблемы."_s},
        };
        const QList<ComposerSuggestion> ended{
            {u"play_arrow"_s, u"Запусти"_s, u"Запусти проект или тесты и проверь результат."_s},
            {u"tune"_s, u"Доработай"_s, u"Доработай результат и проверь изменения."_s},
            {u"summarize"_s, u"Итог"_s, u"Кратко подведи итог: что сделано и как проверить."_s},
        };
        const QList<ComposerSuggestion> planning{
            {u"forum"_s, u"Обсудить план"_s, u"Хочу обсудить весь план: "_s},
            {u"refresh"_s, u"Уточнить"_s, u"Уточни план с учетом следующего: "_s},
            {u"priority_high"_s, u"Риски"_s, u"Проверь план на риски и пропущенные шаги."_s},
        };
        const QList<ComposerSuggestion> other{
            {u"help_outline"_s, u"Уточни"_s, u"Задай 1-2 уточняющих вопроса по задаче."_s},
            {u"route"_s, u"Готов к плану"_s, u"Требования понятны, можно формировать план."_s},
            {u"edit_note"_s, u"Добавить контекст"_s, u"Дополнительный контекст: "_s},
        };

        // A running task offers nothing, whatever its mode: this check comes before those for mode
        // and status.
        QTest::newRow("running") << u"discussion"_s << u"staged"_s << true << QList<ComposerSuggestion>();
        QTest::newRow("chat running") << u"discussion"_s << u"chat"_s << true << QList<ComposerSuggestion>();
        // Chat mode outranks the status: discussion, done and planning give the same list here,
        // though each has its own in staged mode.
        QTest::newRow("chat") << u"discussion"_s << u"chat"_s << false << chat;
        QTest::newRow("chat done") << u"done"_s << u"chat"_s << false << chat;
        QTest::newRow("chat planning") << u"planning"_s << u"chat"_s << false << chat;
        QTest::newRow("done") << u"done"_s << u"staged"_s << false << ended;
        QTest::newRow("failed") << u"failed"_s << u"staged"_s << false << ended;
        QTest::newRow("planning") << u"planning"_s << u"staged"_s << false << planning;
        QTest::newRow("discussion") << u"discussion"_s << u"staged"_s << false << other;
        // Statuses without a list of their own, even ones the application does not know, share the
        // list of the discussion stage.
        QTest::newRow("development") << u"development"_s << u"staged"_s << false << other;
        QTest::newRow("unknown") << u"archived"_s << u"staged"_s << false << other;
    }

    void suggestions()
    {
        QFETCH(QString, status);
        QFETCH(QString, mode);
        QFETCH(bool, running);
        QTEST(composerSuggestions(task(status, mode), running), "suggestions");
    }

    // Every icon name is a ligature of the embedded icon font: it draws as one glyph.
    void suggestionIconsAreInTheFont()
    {
        QFile file(u":/Orvane/assets/fonts/MaterialIcons-Regular.ttf"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
        // A negative id means that the font data was refused; the family lookup below would then
        // have nothing to return.
        QVERIFY(id >= 0);
        // The family name is read from the loaded font, so the test does not depend on how the
        // font calls itself.
        QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
        font.setPixelSize(24);

        // A control name that is no ligature. It must draw as several glyphs; without it, a layout
        // that reduced any text to one glyph would pass for every icon.
        QStringList names{u"no_such_icon_name"_s};
        // These statuses reach the three staged lists, and chat mode adds the fourth. The status
        // must vary in the outer loop only because staged mode depends on it.
        for (const QString &status : {u"discussion"_s, u"planning"_s, u"done"_s}) {
            for (const QString &mode : {u"staged"_s, u"chat"_s}) {
                for (const ComposerSuggestion &suggestion : composerSuggestions(task(status, mode), false)) {
                    names << suggestion.icon;
                }
            }
        }
        names.removeDuplicates();
        // Four lists of three icons give 12 distinct names, plus the control name. A new or reused
        // icon changes this number, which guards against the loops silently collecting too little.
        QCOMPARE(names.size(), 13);
        for (const QString &name : std::as_const(names)) {
            QTextLayout layout(name, font);
            layout.beginLayout();
            // A line has to be created between beginLayout() and endLayout(); a layout without
            // lines has no glyph runs to count.
            layout.createLine();
            layout.endLayout();
            qsizetype glyphs = 0;
            // One text may be split into several runs, so their glyphs are added up before the
            // comparison.
            for (const QGlyphRun &run : layout.glyphRuns()) {
                glyphs += run.glyphIndexes().size();
            }
            if (name == u"no_such_icon_name") {
                QVERIFY(glyphs > 1);
            } else {
                // The icon name is passed as the message, since a failure inside the loop would
                // not tell which name it was.
                QVERIFY2(glyphs == 1, qPrintable(name));
            }
        }
    }
};

// Font loading and text layout need a QGuiApplication, so the guiless main would not do here.
QTEST_MAIN(TestPrompts)
#include "test_prompts.moc"
