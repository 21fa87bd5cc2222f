/*
 * Builds the texts sent to the AI for each stage of a task, and the ready-made suggestions offered
 * to the user. Each builder starts with a template from taskPrompt, configured or built in, and
 * then adds sections from the PromptContext through a PromptWriter, skipping some of those that
 * would be empty. planText and conversationHistory turn the plan and the messages into text for
 * several builders. The functions keep no state between calls, so a prompt depends only on the
 * arguments and the constants here.
 */
#include "conversation/prompts.h"

#include <QStringList>

namespace orvane {

using namespace Qt::StringLiterals;

namespace {

// The built-in templates; each ends with a line break, so written as a line it
// is followed by an empty one.
const QString kInitialDiscussionDefault = u"Ты AI-ассистент внутри приложения Orvane.\n"
                                          "Это первый этап: согласование требований перед планом.\n"
                                          "\n"
                                          "Правила:\n"
                                          "1. Ничего не программируй, не меняй файлы, не запускай команды и не "
                                          "составляй технический план.\n"
                                          "2. Результатом этого этапа должны быть только уточнения и согласованное "
                                          "понимание задачи.\n"
                                          "3. Если информации не хватает, задай 1-2 коротких вопроса.\n"
                                          "4. Если все уже понятно, напиши \"ГОТОВО К ПЛАНИРОВАНИЮ\" и кратко "
                                          "перечисли согласованные требования.\n"
                                          "5. Отвечай на русском языке.\n"_s;

// Used by buildDiscussionPrompt for each status other than "planning", when no template is
// configured.
const QString kDiscussionDefault =
    u"Ты AI-помощник по согласованию требований. Это первый этап перед формированием плана разработки.\n"
    "Твоя задача - помочь пользователю уточнить задачу и собрать требования, которые потом будут использованы "
    "только для разработки плана.\n"
    "Не начинай разработку, не меняй файлы и не запускай команды. Если задача понятна, напиши "
    "\"ГОТОВО_К_ПЛАНИРОВАНИЮ\".\n"
    "Отвечай кратко и по делу, на русском языке.\n"_s;

// The counterpart for "planning". It tells the assistant to leave approval to the user's button,
// so agreement in the conversation is not taken as a start of development.
const QString kPlanDiscussionDefault =
    u"Ты AI-помощник по согласованию плана разработки. Пользователь уже получил план и может обсуждать весь план "
    "целиком или отдельные пункты.\n"
    "Не запускай разработку, не пиши код, не меняй файлы, не выполняй команды и не утверждай план от имени "
    "пользователя.\n"
    "Если пользователь явно согласен с планом, скажи, что план можно отправлять в разработку только кнопкой "
    "согласования.\n"
    "Отвечай кратко и по делу, на русском языке.\n"_s;

// Unlike the discussion templates, this one permits changing files and running commands, since
// each chat message is a working iteration.
const QString kChatDefault =
    u"Ты AI-агент внутри приложения Orvane в режиме бесконечного чата, похожего на Codex или Claude Code.\n"
    "Каждое сообщение пользователя - это новая рабочая итерация в текущей папке проекта.\n"
    "Можно читать файлы, менять файлы и запускать команды, если это нужно для выполнения просьбы пользователя.\n"
    "Работай только в текущей папке проекта. LLM-запросы уже настроены через backend proxy, не запрашивай "
    "API-ключи.\n"
    "Если можно безопасно действовать - действуй. Если просьба неоднозначная или рискованная, задай короткий "
    "уточняющий вопрос.\n"
    "После действий кратко опиши, что сделано и какие проверки запускались. Отвечай на русском языке.\n"_s;

const QString kFollowupDefault = u"Ты продолжаешь работу в локальной папке проекта через Orvane.\n"
                                 "Все LLM-запросы должны идти через уже заданный backend proxy. Не запрашивай "
                                 "API-ключи.\n"
                                 "Выполни новую просьбу пользователя в рамках уже завершенной задачи.\n"_s;

// Relies on buildDevelopmentPrompt to write the plan into the same prompt, as it tells the agent
// to follow its items in order.
const QString kDevelopmentDefault =
    u"Ты AI-разработчик внутри приложения Orvane. План задачи согласован: выполни его в текущей папке проекта.\n"
    "Можно читать и менять файлы и запускать команды. Работай только в папке проекта. LLM-запросы уже настроены "
    "через backend proxy, не запрашивай API-ключи.\n"
    "Иди по пунктам плана по порядку, после изменений запускай проверки, в конце кратко опиши, что сделано.\n"
    "Отвечай на русском языке.\n"_s;

// A prompt written line by line: every item is followed by one line break.
class PromptWriter
{
public:
    // Returns the writer so that calls can be chained. Without an argument it adds only the break,
    // which makes an empty line when the text already ends in one.
    PromptWriter &line(const QString &text = {})
    {
        m_text += text;
        m_text += u'\n';
        return *this;
    }

    [[nodiscard]] QString text() const { return m_text; }

private:
    QString m_text;
};

// "role: content" per message, one line break between them.
QString conversationHistory(const QList<TaskMessage> &messages)
{
    QStringList lines;
    lines.reserve(messages.size());
    // Content goes in unchanged, line breaks included, so the role prefix alone marks where a
    // message starts. An empty list gives an empty string.
    for (const TaskMessage &message : messages) {
        lines << message.role + u": "_s + message.content;
    }
    return lines.join(u'\n');
}

QString folderLine(const PromptContext &context)
{
    return u"Рабочая папка проекта: "_s + context.projectPath + u'.';
}

} // namespace

QString taskPrompt(const QMap<QString, QString> &templates, const QString &key, const QString &fallback)
{
    // A missing, empty or blank template falls back to the built-in one. A configured template
    // loses its outer whitespace, while a built-in one keeps its final line break. After
    // line(template).line() the first is therefore followed by one empty line and the second by
    // two.
    const QString trimmed = templates.value(key).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QString planText(const QList<TaskSubtask> &steps)
{
    if (steps.isEmpty()) {
        return u"План еще не сформирован."_s;
    }
    QStringList parts;
    parts.reserve(steps.size());
    for (const TaskSubtask &step : steps) {
        // Numbered by the step's sortOrder, though the steps keep the order of the list. Trimming
        // removes the dangling break of a step without a description: sortOrder 2 and title
        // "Tests" give "2. Tests".
        parts << (QString::number(step.sortOrder) + u". "_s + step.title + u'\n' + step.description).trimmed();
    }
    return parts.join(u"\n\n"_s);
}

QString buildInitialDiscussionPrompt(const PromptContext &context)
{
    PromptWriter prompt;
    prompt.line(taskPrompt(context.templates, u"task_initial_discussion_prompt"_s, kInitialDiscussionDefault))
        .line()
        .line(u"Задача пользователя:"_s)
        .line(context.task.title);
    // A blank description adds neither text nor the empty line before it, so no double gap
    // appears. The other builders with a description do the same.
    if (const QString description = context.task.description.trimmed(); !description.isEmpty()) {
        prompt.line().line(description);
    }
    prompt.line().line(u"Начни согласование с учетом текста выше и истории задачи."_s);
    return prompt.text();
}

QString buildDiscussionPrompt(const PromptContext &context, const QString &text)
{
    // This one flag picks both the template and the stage sentence, so the two cannot disagree.
    // Any status but "planning" counts as the first discussion of requirements.
    const bool planning = context.task.status == u"planning";
    PromptWriter prompt;
    prompt
        .line(planning ? taskPrompt(context.templates, u"task_plan_discussion_prompt"_s, kPlanDiscussionDefault)
                       : taskPrompt(context.templates, u"task_discussion_prompt"_s, kDiscussionDefault))
        .line()
        .line(folderLine(context))
        .line(u"Все LLM-запросы идут через backend proxy."_s)
        .line()
        .line(planning ? u"Текущий этап: обсуждение плана."_s : u"Текущий этап: первичное обсуждение требований."_s)
        .line()
        .line()
        .line(u"Задача:"_s)
        .line(context.task.title);
    if (const QString description = context.task.description.trimmed(); !description.isEmpty()) {
        prompt.line().line(description);
    }
    // Without steps the whole section is left out; otherwise planText would put its "no plan yet"
    // sentence under the heading.
    if (!context.subtasks.isEmpty()) {
        prompt.line().line(u"Текущий план на согласовании:"_s).line(planText(context.subtasks));
    }
    // The history heading is written even when there are no messages, in which case an empty line
    // follows it. The closing reminder comes after the user's text, so the ban on development is
    // the last thing read.
    prompt.line()
        .line(u"История обсуждения:"_s)
        .line(conversationHistory(context.messages))
        .line()
        .line(u"Новое сообщение пользователя:"_s)
        .line(text.trimmed())
        .line()
        .line(u"Ответь кратко на русском. Помни — ты на этапе обсуждения, разработка запрещена."_s);
    return prompt.text();
}

QString buildDevelopmentPrompt(const PromptContext &context)
{
    PromptWriter prompt;
    prompt.line(taskPrompt(context.templates, u"task_development_prompt"_s, kDevelopmentDefault))
        .line()
        .line(folderLine(context))
        .line()
        .line(u"Задача:"_s)
        .line(context.task.title);
    if (const QString description = context.task.description.trimmed(); !description.isEmpty()) {
        prompt.line().line(description);
    }
    // The plan section is unconditional here: with no steps it holds planText's sentence that no
    // plan has been formed. The history is optional and goes last.
    prompt.line().line(u"Согласованный план:"_s).line(planText(context.subtasks));
    if (!context.messages.isEmpty()) {
        prompt.line().line(u"История обсуждения:"_s).line(conversationHistory(context.messages));
    }
    return prompt.text();
}

// The initial flag changes only the heading above the new message; whether a history appears
// depends on context.messages. The text is added without a check against that history, so a caller
// that has already put the new message into context.messages gets it twice in the prompt.
QString buildChatPrompt(const PromptContext &context, const QString &text, bool initial)
{
    PromptWriter prompt;
    prompt.line(taskPrompt(context.templates, u"task_chat_prompt"_s, kChatDefault))
        .line()
        .line(folderLine(context))
        .line(u"LLM-запросы уже настроены через backend proxy, не запрашивай ключи."_s)
        .line()
        .line(u"Название чат-задачи:"_s)
        .line(context.task.title);
    if (const QString description = context.task.description.trimmed(); !description.isEmpty()) {
        prompt.line().line(u"Описание чат-задачи:"_s).line(description);
    }
    if (!context.messages.isEmpty()) {
        prompt.line().line(u"История чата:"_s).line(conversationHistory(context.messages));
    }
    prompt.line()
        .line(initial ? u"Первое сообщение пользователя:"_s : u"Новое сообщение пользователя:"_s)
        .line(text.trimmed())
        .line()
        .line(u"Выполни эту итерацию через локальную работу в проекте. Если нужны изменения в файлах или проверки, "
              "сделай их сейчас."_s);
    return prompt.text();
}

// Carries the title and the plan but neither the description nor the message history, so the new
// request has to make sense without the earlier conversation.
QString buildFollowupPrompt(const PromptContext &context, const QString &text)
{
    PromptWriter prompt;
    prompt.line(taskPrompt(context.templates, u"task_followup_prompt"_s, kFollowupDefault))
        .line()
        .line(folderLine(context))
        .line()
        .line(u"Исходная задача: "_s + context.task.title)
        .line(u"Согласованный план:"_s)
        .line(planText(context.subtasks))
        .line()
        .line(u"Новая просьба пользователя:"_s)
        .line(text.trimmed());
    return prompt.text();
}

// Joins the trimmed title and description with an empty line: "Fix" and "See log" give "Fix\n\nSee
// log". With a blank description the title stands alone, without trailing breaks.
QString initialChatMessage(const ServerTask &task)
{
    const QString title = task.title.trimmed();
    const QString description = task.description.trimmed();
    return description.isEmpty() ? title : title + u"\n\n"_s + description;
}

// The checks run from the strongest condition to the weakest, and the first match decides:
// running, chat mode, finished or failed, planning, then everything else. Moving the chat check
// below the status checks would give a finished chat the group meant for staged tasks. Each entry
// holds an icon name, a short label and the message text.
QList<ComposerSuggestion> composerSuggestions(const ServerTask &task, bool running)
{
    if (running) {
        return {};
    }
    // A chat task gets its own group whatever its status.
    if (task.isChatMode()) {
        return {
            {u"manage_search"_s, u"Изучи проект"_s, u"Изучи проект и предложи, что улучшить."_s},
            {u"bolt"_s, u"Сделай лучше"_s, u"Найди самое полезное улучшение и реализуй его."_s},
            {u"fact_check"_s, u"Проверь"_s, u"Запусти доступные проверки и исправь найденные проблемы."_s},
        };
    }
    if (task.isDone() || task.isFailed()) {
        return {
            {u"play_arrow"_s, u"Запусти"_s, u"Запусти проект или тесты и проверь результат."_s},
            {u"tune"_s, u"Доработай"_s, u"Доработай результат и проверь изменения."_s},
            {u"summarize"_s, u"Итог"_s, u"Кратко подведи итог: что сделано и как проверить."_s},
        };
    }
    // The first two texts end in a colon and a space, which leaves the sentence open for the
    // user's own words; the third is complete as it stands. Keep the trailing space when editing
    // such a text.
    if (task.status == u"planning") {
        return {
            {u"forum"_s, u"Обсудить план"_s, u"Хочу обсудить весь план: "_s},
            {u"refresh"_s, u"Уточнить"_s, u"Уточни план с учетом следующего: "_s},
            {u"priority_high"_s, u"Риски"_s, u"Проверь план на риски и пропущенные шаги."_s},
        };
    }
    // The fallback for a staged task in any other status, including one this code does not know,
    // so a task that is not running gets suggestions in every case.
    return {
        {u"help_outline"_s, u"Уточни"_s, u"Задай 1-2 уточняющих вопроса по задаче."_s},
        {u"route"_s, u"Готов к плану"_s, u"Требования понятны, можно формировать план."_s},
        {u"edit_note"_s, u"Добавить контекст"_s, u"Дополнительный контекст: "_s},
    };
}

} // namespace orvane
