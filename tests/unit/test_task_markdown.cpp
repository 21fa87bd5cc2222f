// A task as Markdown: the conversation, each run's course and changed files,
// code that cannot break its fences, and a file name from the title.

#include "presentation/task_markdown.h"

#include <QRegularExpression>
#include <QTest>

using namespace orvane;

// Builds task exports, turns them into Markdown and looks for pieces of text that must or must not
// appear, then checks that code fences are balanced. This declaration lets a whole TaskExportInput
// travel through a QVariant as a table column, and it has to stand outside any namespace with the
// full type name. baseInput gives a task with no messages, runs or events, and each row adds the
// parts it is about. A separate table checks the file name made from a title.
Q_DECLARE_METATYPE(orvane::TaskExportInput)

namespace {

TaskMessage message(const QString &role, const QString &content)
{
    TaskMessage m;
    m.role = role;
    m.content = content;
    // The expected headings contain this moment as "01.03.2026 10:05", so it must change together
    // with them.
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(10, 5)));
    return m;
}

// Puts the command and its output in the event's metadata, from which the export is expected to
// take both; the title "Команда" is not looked for in the result.
ProcessEvent commandEvent(const QString &command, const QString &output)
{
    Json metadata = Json::object();
    metadata["category"] = "command";
    metadata["command"] = command.toStdString();
    metadata["output"] = output.toStdString();
    return ProcessEvent(QStringLiteral("running"), QStringLiteral("Команда"), std::nullopt, metadata);
}

TaskExportInput baseInput()
{
    TaskExportInput input;
    input.task.title = QStringLiteral("Починить сборку");
    input.task.description = QStringLiteral("CI падает на тестах.");
    input.task.status = QStringLiteral("failed");
    input.exportedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    return input;
}

} // namespace

class TestTaskMarkdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesTheTask_data()
    {
        QTest::addColumn<TaskExportInput>("input");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        TaskExportInput reply = baseInput();
        reply.messages = {message(QStringLiteral("user"), QStringLiteral("Что сломано?")),
                          message(QStringLiteral("assistant"),
                                  QStringLiteral("## Причина\n\n- тест `parse` падает\n\n```cpp\nint x;\n```"))};
        // The reply has its own heading, list and fenced code, and they must come through
        // unescaped and at the same heading level, even though the heading above the reply is a
        // level deeper.
        QTest::newRow("markdown reply kept as written")
            << reply
            << QStringList{QStringLiteral("# Починить сборку\n"), QStringLiteral("CI падает на тестах."),
                           QStringLiteral("### Вы · 01.03.2026 10:05\n\nЧто сломано?"),
                           QStringLiteral("### Orvane · 01.03.2026 10:05\n\n## Причина\n\n- тест `parse` падает"),
                           QStringLiteral("```cpp\nint x;\n```")}
            << QStringList{QStringLiteral("Сообщений нет")};

        TaskExportInput failed = baseInput();
        RunRecord run;
        run.runId = QStringLiteral("run-1");
        run.status = QStringLiteral("failed");
        run.error = QStringLiteral("Локальный движок Orvane завершился с кодом 1");
        // The second event has a title and a detail, which are expected joined as "Ошибка: exit
        // 1"; the run's own error text is written separately.
        run.events = {commandEvent(QStringLiteral("make test"), QStringLiteral("1 failed")),
                      ProcessEvent(QStringLiteral("error"), QStringLiteral("Ошибка"), QStringLiteral("exit 1"))};
        run.changes.state = RunChanges::State::Ready;
        // The summary line adds up the counts: 3+0+0 lines added and 1+0+0 removed over 3 files.
        // The name with a backtick needs a code span of two backticks, and the last file, with
        // both flags set, shows words in place of line counts.
        run.changes.files = {
            {QStringLiteral("src/a b.cpp"), {}, FileChange::Kind::Modified, 3, 1},
            {QStringLiteral("new`name.txt"), QStringLiteral("old.txt"), FileChange::Kind::Renamed, 0, 0},
            {QStringLiteral("logo.png"), {}, FileChange::Kind::Added, 0, 0, true, true}};
        failed.runs = {run};
        // This run has no events or error, and its changes carry a message in place of a file
        // list, which the export must print.
        RunRecord outside;
        outside.status = QStringLiteral("completed");
        outside.changes.state = RunChanges::State::NotRepository;
        outside.changes.message =
            QStringLiteral("Обзор изменений доступен, только когда папка проекта — git-репозиторий.");
        // Runs are numbered by their place in the list, so this one becomes "Запуск 2".
        failed.runs.append(outside);
        QTest::newRow("failed run with its changes, a run outside git")
            << failed
            << QStringList{QStringLiteral("## Запуски"),
                           QStringLiteral("### Запуск 1 · ошибка"),
                           QStringLiteral("**Ошибка запуска:** Локальный движок Orvane завершился с кодом 1"),
                           QStringLiteral("- `make test`\n\n```\n1 failed\n```"),
                           QStringLiteral("**Ошибка:** Ошибка: exit 1"),
                           QStringLiteral("Измененные файлы (3 файла, +3 −1):"),
                           QStringLiteral("- `src/a b.cpp` — изменен, +3 −1"),
                           QStringLiteral("- ``new`name.txt`` (было `old.txt`) — переименован, +0 −0"),
                           QStringLiteral("- `logo.png` — новый, не в индексе, двоичный"),
                           QStringLiteral("### Запуск 2 · завершен"),
                           QStringLiteral("Изменения файлов: Обзор изменений доступен, только когда папка проекта")}
            << QStringList{QStringLiteral("## Ход последнего запуска")};

        TaskExportInput big = baseInput();
        // 20 characters repeated 10000 times make 200000. Each line contains three backticks in a
        // row, so a fence of three could be confused with the output and one of four is expected.
        const QString huge = QString(QStringLiteral("строка ```вывода```\n")).repeated(10000);
        // Events are set on the input itself and there are no runs, so they go under the heading
        // for the last run's course; the row with runs expects the opposite.
        big.events = {commandEvent(QStringLiteral("cat log"), huge)};
        QTest::newRow("200 KB output stays inside a longer fence")
            << big
            << QStringList{QStringLiteral("## Ход последнего запуска"),
                           QStringLiteral("- `cat log`\n\n````\nстрока ```вывода```"), QStringLiteral("Сообщений нет.")}
            << QStringList{QStringLiteral("## Запуски")};
    }

    void writesTheTask()
    {
        QFETCH(TaskExportInput, input);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString markdown = taskMarkdown(input);
        for (const QString &text : present) {
            // On failure the message shows the missing text and the first 3000 characters of the
            // export, which keeps the large row readable.
            QVERIFY2(markdown.contains(text), qPrintable(text + QStringLiteral("\n---\n") + markdown.left(3000)));
        }
        for (const QString &text : absent) {
            QVERIFY2(!markdown.contains(text), qPrintable(text));
        }
        // Every fence that opens closes.
        int openFences = 0;
        QString openedWith;
        for (const QString &line : markdown.split(u'\n')) {
            if (line.startsWith(QStringLiteral("```"))) {
                // Takes just the leading backticks: the pattern finds the first other character or
                // the line's end, so "```cpp" gives "```".
                const QString ticks = line.left(line.indexOf(QRegularExpression(QStringLiteral("[^`]|$"))));
                if (openFences == 0) {
                    openFences = 1;
                    // While a fence is open, a line closes it only if it equals these backticks
                    // exactly, so a shorter fence or one with a language name counts as content.
                    openedWith = ticks;
                } else if (line == openedWith) {
                    openFences = 0;
                }
            }
        }
        QCOMPARE(openFences, 0);
    }

    void fileNamesFromTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("Починить сборку") << QStringLiteral("Починить сборку.md");
        // Each forbidden character becomes one underscore, so the "*?" at the end gives two.
        QTest::newRow("separators") << QStringLiteral("a/b\\c:d*?") << QStringLiteral("a_b_c_d__.md");
        // Leading dots are dropped, since they would make the file hidden on Unix systems.
        QTest::newRow("hidden") << QStringLiteral("..secret") << QStringLiteral("secret.md");
        // A blank title would leave nothing before the extension, so a fixed word is used.
        QTest::newRow("blank") << QStringLiteral("  ") << QStringLiteral("задача.md");
    }

    void fileNamesFromTitles()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(exportFileName(title), name);
    }
};

QTEST_GUILESS_MAIN(TestTaskMarkdown)
#include "test_task_markdown.moc"
