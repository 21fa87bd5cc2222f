// A run's events as a transcript: paragraphs, action groups with their
// titles, error lines; the header's duration and stall note.

#include "agent/output_translator.h"
#include "core/timings.h"
#include "presentation/run_transcript.h"

#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Checks how a run's raw events turn into what the user reads: paragraphs, titled groups of
// actions, error lines, and the header above them. Small builders make events in the shapes the
// transcript has to tell apart, and render flattens the result to lines of text so that a whole
// transcript is compared at once. One test starts a step earlier, from the agent's JSON lines, and
// so covers the translation and the grouping together. Group titles, durations and the header also
// have tables of their own.
Q_DECLARE_METATYPE(orvane::ProcessEvent)
Q_DECLARE_METATYPE(orvane::RunAction)

namespace {

// A fixed moment that event times are counted from, so no result depends on the clock.
const QDateTime kStart = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0));

// Unless a second is given, an event falls exactly on kStart; the order in the list, not the time,
// tells the events apart.
ProcessEvent ev(const QString &kind, const QString &title, std::optional<QString> detail = std::nullopt,
                Json metadata = Json::object(), int second = 0)
{
    return ProcessEvent(kind, title, std::move(detail), std::move(metadata),
                        Timestamp::fromDateTime(kStart.addSecs(second)));
}

// The file goes in the detail and the title is a general phrase. The rendered action shows
// "main.cpp" as its title, so the transcript has to take the name from the detail.
ProcessEvent read(const QString &file)
{
    return ev(u"reading"_s, u"Orvane изучает проект"_s, file, {{"category", "read"}});
}

ProcessEvent write(const QString &file)
{
    return ev(u"writing"_s, u"Orvane меняет файлы"_s, file, {{"category", "file_change"}});
}

// The command stands both in the title and in the metadata, and the folder both in the detail and
// under "cwd". This doubling lets the tests check that neither is shown twice.
ProcessEvent command(const QString &text, std::optional<QString> cwd = std::nullopt)
{
    Json metadata{{"category", "command"}, {"command", toStd(text)}};
    if (cwd) {
        metadata["cwd"] = toStd(*cwd);
    }
    return ev(u"running"_s, u"Команда: "_s + text, cwd ? std::optional(u"в "_s + *cwd) : std::nullopt, metadata);
}

// The same text is in the detail and under "output"; a row further down leaves the key out to test
// the detail alone.
ProcessEvent output(const QString &text)
{
    return ev(u"running"_s, u"Orvane получил результат команды"_s, text,
              {{"category", "command_output"}, {"output", toStd(text)}});
}

ProcessEvent thinking(const QString &text)
{
    return ev(u"thinking"_s, u"Orvane формирует ответ"_s, text);
}

// One line per entry: "text: ...", "error: ...", or "group: title" (with
// "*" when active) followed by its actions as "title | detail | output".
QStringList render(const RunTranscript &transcript)
{
    QStringList lines;
    for (const RunTranscriptEntry &entry : transcript.entries) {
        switch (entry.kind) {
        case RunTranscriptEntry::Kind::Text:
            lines << u"text: "_s + entry.text;
            break;
        case RunTranscriptEntry::Kind::Error:
            lines << u"error: "_s + entry.text;
            break;
        case RunTranscriptEntry::Kind::Action:
            lines << (entry.active ? u"group*: "_s : u"group: "_s) + entry.text;
            for (const RunAction &action : entry.actions) {
                // A missing detail or output prints as "-", which keeps it distinct from an empty
                // text. The suffixes show that the command field is set and that the action counts
                // as an error.
                lines << u"  "_s + action.kind + u" "_s + action.title + u" | "_s + action.detail.value_or(u"-"_s)
                        + u" | "_s + action.output.value_or(u"-"_s) + (action.command ? u" (cmd)"_s : u""_s)
                        + (action.isError ? u" (error)"_s : u""_s);
            }
            break;
        }
    }
    return lines;
}

// A command also becomes the title, and a title passed along with it is ignored. With neither, the
// title is a sample file name, so it is never empty by accident.
RunAction action(const QString &kind, std::optional<QString> command = std::nullopt, const QString &title = {})
{
    RunAction a;
    a.kind = kind;
    a.command = command;
    a.title = command.value_or(title.isEmpty() ? u"файл.txt"_s : title);
    return a;
}

} // namespace

class TestRunTranscript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void build_data()
    {
        QTest::addColumn<QList<ProcessEvent>>("events");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QStringList>("want");

        // Shared by the next two rows, which differ only in the active flag.
        const QList<ProcessEvent> readCommandOutput{read(u"main.cpp"_s), command(u"npm test"_s),
                                                    output(u"12 passed"_s)};
        // The output goes to the command, the latest action, and not to the read. The read is
        // listed but left out of the title, because a command is there to name.
        QTest::newRow("read, command and its output, finished")
            << readCommandOutput << false
            << QStringList{u"group: Выполнена 1 команда"_s, u"  reading main.cpp | main.cpp | -"_s,
                           u"  running npm test | - | 12 passed (cmd)"_s};
        // The read has no output, which counts as unfinished while the run is active. The group is
        // therefore starred, and its title counts both actions instead of naming kinds.
        QTest::newRow("the same while running: the read has no output yet")
            << readCommandOutput << true
            << QStringList{u"group*: Выполняется 2 действия"_s, u"  reading main.cpp | main.cpp | -"_s,
                           u"  running npm test | - | 12 passed (cmd)"_s};
        // The active flag alone is not enough: once each action has its output, the group gets its
        // finished title.
        QTest::newRow("running with every output in is not active")
            << QList<ProcessEvent>{command(u"ls"_s), output(u"a b"_s)} << true
            << QStringList{u"group: Выполнена 1 команда"_s, u"  running ls | - | a b (cmd)"_s};
        // The group title squeezes the spaces and the line break to single spaces, while the
        // action keeps the command as it was typed.
        QTest::newRow("running single command titles by the command")
            << QList<ProcessEvent>{command(u"npm   run\nbuild"_s)} << true
            << QStringList{u"group*: Выполняется npm run build"_s, u"  running npm   run\nbuild | - | - (cmd)"_s};
        // The second thought differs from the first only by a double space, so it counts as a
        // repeat and is dropped. It does not close the group either, which is why "cat a" and "cat
        // b" share one.
        QTest::newRow("a thought splits groups; its repeat does not")
            << QList<ProcessEvent>{command(u"ls"_s), thinking(u"Нашёл  конфиг."_s), command(u"cat a"_s),
                                   thinking(u"Нашёл конфиг."_s), command(u"cat b"_s)}
            << false << QStringList{u"group: Выполнена 1 команда"_s,    u"  running ls | - | - (cmd)"_s,
                                    u"text: Нашёл конфиг."_s,           u"group: Выполнено 2 команды"_s,
                                    u"  running cat a | - | - (cmd)"_s, u"  running cat b | - | - (cmd)"_s};
        // An error closes the open group and becomes its own line: the title alone, or title and
        // detail joined by a colon.
        QTest::newRow("errors with and without detail")
            << QList<ProcessEvent>{command(u"make"_s), ev(u"error"_s, u"Orvane сообщил об ошибке"_s),
                                   ev(u"error"_s, u"Сборка упала"_s, u"exit 2"_s)}
            << false
            << QStringList{u"group: Выполнена 1 команда"_s, u"  running make | - | - (cmd)"_s,
                           u"error: Orvane сообщил об ошибке"_s, u"error: Сборка упала: exit 2"_s};
        // The category outweighs the kind here: terminal output of kind "error" becomes an action
        // marked as an error, not an error line. With no earlier action to attach to, it makes its
        // own.
        QTest::newRow("output without a pending action starts one")
            << QList<ProcessEvent>{ev(u"error"_s, u"Команда сообщила об ошибке"_s, u"fatal: not a git repo"_s,
                                      {{"category", "terminal_output"}, {"output", "fatal: not a git repo"}})}
            << false
            << QStringList{
                   u"group: Выполнено 1 действие"_s,
                   u"  error Команда сообщила об ошибке | fatal: not a git repo | fatal: not a git repo (error)"_s};
        // Without an "output" key the detail serves as the output. The second text replaces the
        // first and is not appended to it.
        QTest::newRow("output from the detail, later output replaces")
            << QList<ProcessEvent>{command(u"ls"_s),
                                   ev(u"running"_s, u"Вывод команды"_s, u"first"_s, {{"category", "terminal_output"}}),
                                   ev(u"running"_s, u"Вывод команды"_s, u"second"_s, {{"category", "terminal_output"}})}
            << false << QStringList{u"group: Выполнена 1 команда"_s, u"  running ls | - | second (cmd)"_s};
        // The "done" event leaves no line of its own, but it ends the group, so the three writes
        // are split one and two.
        QTest::newRow("done closes a group")
            << QList<ProcessEvent>{write(u"a.cpp"_s), ev(u"done"_s, u"Orvane завершил итерацию"_s), write(u"b.cpp"_s),
                                   write(u"c.cpp"_s)}
            << false
            << QStringList{u"group: Изменен 1 файл"_s, u"  writing a.cpp | a.cpp | -"_s, u"group: Изменено 2 файла"_s,
                           u"  writing b.cpp | b.cpp | -"_s, u"  writing c.cpp | c.cpp | -"_s};
        // The command's detail already names the folder, so "cwd" adds nothing. The read has only
        // a file, so the trimmed folder is joined to it, and the check has no detail, so the
        // folder stands alone.
        QTest::newRow("the folder joins the detail, never twice")
            << QList<ProcessEvent>{command(u"ls"_s, u"shop"_s),
                                   ev(u"reading"_s, u"Orvane изучает проект"_s, u"a.txt"_s,
                                      {{"category", "read"}, {"cwd", " shop "}}),
                                   ev(u"checking"_s, u"Orvane проверяет результат"_s, std::nullopt,
                                      {{"category", "check"}, {"cwd", "shop"}})}
            << false
            << QStringList{u"group: Выполнена 1 команда · проверен 1 шаг"_s, u"  running ls | в shop | - (cmd)"_s,
                           u"  reading a.txt | a.txt · в shop | -"_s,
                           u"  checking Orvane проверяет результат | в shop | -"_s};
        // Four events that must leave no trace: a protocol phrase as detail, progress without a
        // category, a thought without text, and a thought that is really JSON.
        QTest::newRow("noise, plain progress and thoughts without detail are skipped")
            << QList<ProcessEvent>{ev(u"running"_s, u"Вывод"_s, u"item started"_s),
                                   ev(u"running"_s, u"Orvane работает"_s),
                                   ev(u"thinking"_s, u"Orvane анализирует задачу"_s), thinking(u"{\"a\": 1}"_s)}
            << true << QStringList{};
        // Values of the wrong type are treated as absent: no command mark, no output and no
        // folder, and the action is counted as a plain one.
        QTest::newRow("metadata that is not a text")
            << QList<ProcessEvent>{ev(u"running"_s, u"Шаг"_s, std::nullopt,
                                      {{"category", "tool"}, {"command", 5}, {"output", {1, 2}}, {"cwd", true}})}
            << false << QStringList{u"group: Выполнено 1 действие"_s, u"  running Шаг | - | -"_s};

        QList<ProcessEvent> many;
        for (int i = 1; i <= 25; ++i) {
            many << thinking(u"Шаг "_s + QString::number(i));
        }
        QStringList last18;
        // Keeping 18 of 25 entries leaves numbers 8 to 25. The texts all differ, so the repeat
        // rule does not shorten the list first.
        for (int i = 8; i <= 25; ++i) {
            last18 << u"text: Шаг "_s + QString::number(i);
        }
        QTest::newRow("25 entries keep the last 18") << many << false << last18;
    }

    void build()
    {
        QFETCH(QList<ProcessEvent>, events);
        QFETCH(bool, active);
        QTEST(render(RunTranscript::from(events, active)), "want");
    }

    // Live events straight from the output translation read as the user
    // expects: one group per stretch of work, the answer as a paragraph.
    void liveTranslation()
    {
        // The shell call carries its arguments as JSON inside a string, hence the double escaping,
        // while the patch call carries them as an object. Both forms must be understood.
        const char *lines[] = {
            "{\"type\":\"thread.started\",\"thread_id\":\"t\"}",
            "{\"type\":\"turn.started\"}",
            "{\"type\":\"item.completed\",\"item\":{\"type\":\"function_call\",\"name\":\"shell\",\"call_id\":\"c1\","
            "\"arguments\":\"{\\\"command\\\":[\\\"bash\\\",\\\"-lc\\\",\\\"ls\\\"],\\\"workdir\\\":\\\"/home/u/"
            "shop\\\"}\"}}",
            "{\"type\":\"item.completed\",\"item\":{\"type\":\"function_call_output\",\"call_id\":\"c1\",\"output\":"
            "\"README.md\\nsrc\"}}",
            "{\"type\":\"item.completed\",\"item\":{\"type\":\"function_call\",\"name\":\"apply_patch\",\"arguments\":{"
            "\"path\":\"src/app.ts\"}}}",
            "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"Добавил обработку "
            "ошибок.\"}}",
            "{\"type\":\"turn.completed\"}",
        };
        QList<ProcessEvent> events;
        for (const char *line : lines) {
            // A line may yield no event; such lines are skipped.
            if (auto e = eventFromAgentLine(QString::fromUtf8(line))) {
                events << *e;
            }
        }
        // The session step is listed but not counted in the title. The title puts the changed file
        // before the command although the command ran first, and both paths are cut to their last
        // part: "shop" and "app.ts".
        QCOMPARE(render(RunTranscript::from(events, false)),
                 (QStringList{u"group: Изменен 1 файл · выполнена 1 команда"_s,
                              u"  reading Orvane готовит сессию | проверяет рабочую папку и настройки прокси | -"_s,
                              u"  running bash -lc ls | в shop | README.md\nsrc (cmd)"_s,
                              u"  writing app.ts | app.ts | -"_s, u"text: Добавил обработку ошибок."_s}));
    }

    void lastEventTime()
    {
        const QList<ProcessEvent> events{ev(u"reading"_s, u"Читаю"_s, {}, {}, 5),
                                         ev(u"running"_s, u"Вывод"_s, u"item completed"_s, {}, 9)};
        const RunTranscript transcript = RunTranscript::from(events, true);
        QVERIFY(transcript.lastEventAt);
        // The event at 9 s is noise that the transcript skips, so the last time stays at 5 s.
        // Otherwise noise would hide a stall.
        QCOMPARE(transcript.lastEventAt->dateTime(), kStart.addSecs(5));
        QVERIFY(!RunTranscript::from({}, true).lastEventAt);
        QCOMPARE(emptyTranscriptText(), u"Готовлю локальный запуск."_s);
    }

    void groupTitles_data()
    {
        QTest::addColumn<QList<RunAction>>("actions");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("title");
        // One sample for each kind a title can count: a file change, a read, a check, a command,
        // and a tool call without a command.
        const RunAction w = action(u"writing"_s);
        const RunAction r = action(u"reading"_s);
        const RunAction k = action(u"checking"_s);
        const RunAction c = action(u"running"_s, u"npm test"_s);
        const RunAction t = action(u"running"_s, std::nullopt, u"Orvane использует lookup"_s);
        // The read is left out as soon as there is something else to name.
        QTest::newRow("files and a command") << QList{w, w, r, c} << false << "Изменено 2 файла · выполнена 1 команда";
        // The parts follow a fixed order of files, commands and checks, whatever the order of the
        // actions.
        QTest::newRow("every part") << QList{c, k, w, r} << false
                                    << "Изменен 1 файл · выполнена 1 команда · проверен 1 шаг";
        QTest::newRow("one read") << QList{r} << false << "Изучен 1 шаг";
        QTest::newRow("reads") << QList{r, r, r} << false << "Изучено 3 шага";
        QTest::newRow("checks") << QList{k, k, k, k, k} << false << "Проверено 5 шагов";
        QTest::newRow("tools") << QList{t, t} << false << "Выполнено 2 действия";
        // In this row the noun takes the form used for 1, as Russian does for 21, while the verb
        // keeps the form used for several.
        QTest::newRow("21 commands") << QList<RunAction>(21, c) << false << "Выполнено 21 команда";
        // A command of blanks counts as no command, so the title speaks of an action.
        QTest::newRow("a blank command is no command")
            << QList{action(u"running"_s, u"  "_s)} << false << "Выполнено 1 действие";
        QTest::newRow("nothing, finished") << QList<RunAction>{} << false << "Готово";
        QTest::newRow("nothing, running") << QList<RunAction>{} << true << "Выполняется";
        QTest::newRow("one command running") << QList{c} << true << "Выполняется npm test";
        // A title of whitespace leaves nothing to show, so a general word takes its place.
        QTest::newRow("one nameless action running")
            << QList{action(u"running"_s, std::nullopt, u" \n"_s)} << true << "Выполняется действие";
        // A running title keeps 80 characters of the command and then adds the dots.
        QTest::newRow("long command running") << QList{action(u"running"_s, QString(100, u'x'))} << true
                                              << u"Выполняется "_s + QString(80, u'x') + u"..."_s;
        // While running, the kinds are added up: 1 read, 1 command and 3 writes make 5 actions.
        QTest::newRow("several running") << QList{r, c, w, w, w} << true << "Выполняется 5 действий";
    }

    void groupTitles()
    {
        QFETCH(QList<RunAction>, actions);
        QFETCH(bool, active);
        QTEST(actionGroupTitle(actions, active), "title");
    }

    void entryGetters()
    {
        const RunTranscriptEntry one = RunTranscriptEntry::actionEntry(u"t"_s, {action(u"running"_s, u"ls"_s)}, false);
        QVERIFY(one.singleCommand());
        QVERIFY(!one.hasError());
        RunAction failed = action(u"error"_s);
        failed.isError = true;
        // One failed action marks the whole entry as having an error, and a second action of any
        // sort ends its standing as a single command.
        const RunTranscriptEntry two =
            RunTranscriptEntry::actionEntry(u"t"_s, {action(u"running"_s, u"ls"_s), failed}, false);
        QVERIFY(!two.singleCommand());
        QVERIFY(two.hasError());
        QVERIFY(!RunTranscriptEntry::actionEntry(u"t"_s, {action(u"running"_s, u" "_s)}, false).singleCommand());
    }

    void duration_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("want");
        QTest::newRow("59 s") << qint64(59'000) << "59 сек";
        // Parts of a second are dropped, not rounded: 999 ms is still 0.
        QTest::newRow("just under a second") << qint64(999) << "0 сек";
        QTest::newRow("60 s") << qint64(60'000) << "1 мин";
        QTest::newRow("65 s") << qint64(65'000) << "1 мин 5 сек";
        QTest::newRow("3599 s") << qint64(3'599'000) << "59 мин 59 сек";
        // Parts that are zero are left out, so a full hour has no minutes after it.
        QTest::newRow("3600 s") << qint64(3'600'000) << "1 ч";
        QTest::newRow("3660 s") << qint64(3'660'000) << "1 ч 1 мин";
        QTest::newRow("7200 s") << qint64(7'200'000) << "2 ч";
        // From an hour on, seconds are no longer shown: 7259 s is 2 h, 0 min and 59 s, and only
        // the hours remain.
        QTest::newRow("7259 s") << qint64(7'259'000) << "2 ч";
        // A clock set back during a run can make the span negative; it is shown as zero.
        QTest::newRow("negative") << qint64(-5'000) << "0 сек";
    }

    void duration()
    {
        QFETCH(qint64, ms);
        QTEST(formatRunDuration(std::chrono::milliseconds(ms)), "want");
    }

    void header_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("sinceStart"); // -1: no start
        QTest::addColumn<int>("sinceLast");  // -1: no last event
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("stall");
        // A finished run shows neither its duration nor a stall note, though 400 s of quiet is far
        // beyond the 30 s at which a running one gets the note.
        QTest::newRow("finished") << false << 500 << 400 << "Последний запуск"
                                  << "";
        QTest::newRow("running") << true << 125 << 3 << "Работает уже 2 мин 5 сек"
                                 << "";
        // Without times, the label goes without a duration and there is nothing to measure a stall
        // from.
        QTest::newRow("running without a start") << true << -1 << -1 << "Работает"
                                                 << "";
        QTest::newRow("just under the stall note") << true << 60 << 29 << "Работает уже 1 мин"
                                                   << "";
        // Together with the row above this pins the threshold: with the extra 0.4 s added in
        // header(), 29.4 s gives no note and 30.4 s does.
        QTest::newRow("at the stall note") << true << 60 << 30 << "Работает уже 1 мин"
                                           << "нет новых событий 30 сек";
        QTest::newRow("45 s quiet") << true << 90 << 45 << "Работает уже 1 мин 30 сек"
                                    << "нет новых событий 45 сек";
    }

    void header()
    {
        QFETCH(bool, running);
        QFETCH(int, sinceStart);
        QFETCH(int, sinceLast);
        const QDateTime now = kStart.addSecs(3600);
        const auto ago = [&now](int seconds) {
            // The extra 400 ms checks that spans are cut down to whole seconds: 125.4 s must read
            // as 2 min 5 s. A negative number stands for a time that is not known.
            return seconds < 0 ? std::nullopt : std::optional(now.addMSecs(-qint64(seconds) * 1000 - 400));
        };
        // The current time is passed in, so the result is fixed, and the threshold is the default
        // from Timings; changing that default means changing the stall rows.
        const RunHeader h = runHeader(running, ago(sinceStart), ago(sinceLast), now, Timings{}.transcriptStallNote);
        QTEST(h.label, "label");
        QTEST(h.stallNote, "stall");
    }
};

QTEST_GUILESS_MAIN(TestRunTranscript)
#include "test_run_transcript.moc"
