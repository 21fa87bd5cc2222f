// Stored and live events as short readable lines; assistant replies without
// engine JSON lines.

#include "core/engine_text.h"
#include "core/text_clip.h"
#include "presentation/readable_event.h"

#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;

namespace {

// A detail that is absent (as opposed to empty).
const QString kNone = u"<none>"_s;

std::optional<QString> optional(const QString &text)
{
    if (text == kNone) {
        return std::nullopt;
    }
    return text;
}

QString shown(const std::optional<QString> &text)
{
    return text.value_or(kNone);
}

// The escape character that starts terminal control sequences. It is kept apart so that the
// sequences in the tables can be read.
const QString kEsc = QString(QChar(0x1B));

} // namespace

class TestReadableEvent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the source kind, title and detail, then the three values expected after
    // conversion. Most JSON sits in the title column; rows with a technical title take it from the
    // detail instead.
    void fromEvent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("wantKind");
        QTest::addColumn<QString>("wantTitle");
        QTest::addColumn<QString>("wantDetail");

        // The arguments are JSON text inside a JSON string, so they are escaped twice. After both
        // decodings the folder is C:\work\shop, of which the result shows the last part, "shop",
        // also with Windows separators.
        const QString shellCall =
            u"{\"type\":\"item.completed\",\"item\":{\"type\":\"function_call\",\"name\":\"shell\",\"arguments\":"
            "\"{\\\"command\\\":[\\\"npm\\\",\\\"run\\\",\\\"build\\\"],\\\"cwd\\\":\\\"C:\\\\\\\\work\\\\\\\\shop\\\"}\"}}"_s;
        // Here the arguments are a real object instead of a string. The blanks around "status" and
        // the empty last part must leave no trace: the command reads "git status".
        const QString shellCallNoCwd =
            u"{\"type\":\"item.completed\",\"item\":{\"type\":\"function_call\",\"name\":\"shell\",\"arguments\":{\"command\":[\"git\",\" status \",\"\"]}}}"_s;

        QTest::newRow("engine line as title") << "running"
                                              << "{\"type\":\"turn.started\"}" << kNone << "thinking"
                                              << "Orvane анализирует задачу" << kNone;
        // A technical title says nothing to the user, so the kind, title and detail are all taken
        // from the JSON in the detail.
        QTest::newRow("technical title, shell call detail") << "running"
                                                            << "Служебное событие" << shellCall << "running"
                                                            << "Команда: npm run build"
                                                            << "в shop";
        QTest::newRow("technical title, shell call without folder")
            << "running"
            << "техническое событие" << shellCallNoCwd << "running"
            << "Команда: git status" << kNone;
        // A title with words of its own is kept. The call's title and detail are then joined with
        // a middle dot into the one detail line.
        QTest::newRow("plain title keeps its own words, detail JSON joined")
            << "running"
            << "Запуск сборки" << shellCall << "running"
            << "Запуск сборки"
            << "Команда: npm run build · в shop";
        // Text that is not JSON is judged by its words: an error in the output changes the kind
        // from terminal to error and brings a matching title.
        QTest::newRow("technical title, error output") << "terminal"
                                                       << "raw JSON"
                                                       << "npm: Error: missing script: build"
                                                       << "error"
                                                       << "Команда сообщила об ошибке"
                                                       << "npm: Error: missing script: build";
        // Without an error the output still gets a readable title, and the kind becomes running;
        // the text itself is only trimmed.
        QTest::newRow("technical title, plain terminal output") << "terminal"
                                                                << "Служебный вывод"
                                                                << "  compiled 12 files\n"
                                                                << "running"
                                                                << "Вывод команды"
                                                                << "compiled 12 files";
        // There is no detail to take a better title from, so even a technical title and the
        // terminal kind pass through.
        QTest::newRow("technical title without detail keeps its kind") << "terminal"
                                                                       << "Служебный вывод" << kNone << "terminal"
                                                                       << "Служебный вывод" << kNone;
        // A blank title is replaced by the standard sentence for the event's kind, here writing.
        QTest::newRow("blank title") << "writing"
                                     << "   \n " << kNone << "writing"
                                     << "Orvane меняет файлы" << kNone;
        // A JSON list describes no event, but it must not be shown raw either, so the title for
        // the kind stands in.
        QTest::newRow("title that is a JSON list") << "reading"
                                                   << "[1, 2]" << kNone << "reading"
                                                   << "Orvane изучает проект" << kNone;
        // The unknown kind is passed on unchanged and gets the general title. The empty detail
        // comes out as absent, not as an empty text.
        QTest::newRow("title of an unknown kind") << "paused"
                                                  << ""
                                                  << ""
                                                  << "paused"
                                                  << "Orvane работает" << kNone;
        // Details are cut at 220 characters and the dots come on top: 300 letters become 220
        // letters and "...".
        QTest::newRow("long detail") << "running"
                                     << "Вывод" << QString(300, u'я') << "running"
                                     << "Вывод" << QString(220, u'я') + u"..."_s;
        // A leading line number counts as such only with the bar behind it; both are removed, as
        // displayText_data() shows in more detail.
        QTest::newRow("line number and bar") << "reading"
                                             << "Файл"
                                             << "  12 | const x = 1;"
                                             << "reading"
                                             << "Файл"
                                             << "const x = 1;";
        // Colour sequences and the NUL character vanish without leaving a gap, so the space before
        // "готова" is the only one between the words.
        QTest::newRow("control sequences and NUL")
            << "running" << kEsc + u"[1;31mСборка"_s + kEsc + u"[0m"_s + QChar(0) + u" готова"_s << kNone << "running"
            << "Сборка готова" << kNone;
        QTest::newRow("error object without message") << "running"
                                                      << "{\"type\":\"error\"}" << kNone << "error"
                                                      << "Orvane сообщил об ошибке" << kNone;
        QTest::newRow("error object with message")
            << "running"
            << "{\"type\":\"turn.failed\",\"message\":\"  stream\\ndisconnected \"}" << kNone << "error"
            << "Orvane сообщил об ошибке"
            << "stream disconnected";
        // The "error" field is read when "message" is absent, so the reason is still shown.
        QTest::newRow("error text when message is absent")
            << "running"
            << "{\"type\":\"error\",\"error\":\"rate limit\"}" << kNone << "error"
            << "Orvane сообщил об ошибке"
            << "rate limit";
        // The line breaks off in the middle, so it cannot be parsed as JSON. The tool name can
        // still be found in it: the title shows it with a space, the detail as it was written.
        QTest::newRow("clipped tool call") << "running"
                                           << "{\"type\":\"item.started\",\"item\":{\"type\":\"function_call\","
                                              "\"name\":\"apply_patch\",\"arguments\":\"*** Begin Pa"
                                           << kNone << "writing"
                                           << "Orvane использует apply patch"
                                           << "apply_patch";
        // The command lies inside escaped arguments that are cut off as well. What is there of it
        // is shown, without the backslashes and the quote.
        QTest::newRow("clipped tool call with escaped command")
            << "running"
            << u"{\"item\":{\"type\":\"function_call\",\"name\":\"shell\",\"arguments\":\"{\\\"command\\\":\\\"ls -la src"_s
            << kNone << "running"
            << "Orvane выполняет команду"
            << "ls -la src";
        // The tool call is recognised by its type, but its name was cut away, so the wording stays
        // general and no detail is made up.
        QTest::newRow("clipped tool call without name") << "running"
                                                        << "{\"type\":\"tool_call\",\"id\":\"c" << kNone << "running"
                                                        << "Orvane выполняет технический шаг" << kNone;
        // A cut line that is no tool call is described by its type alone: "failed" makes it an
        // error, and the dot turns into a space.
        QTest::newRow("clipped generic type") << "running"
                                              << "{\"type\":\"turn.failed\",\"message\":\"conn" << kNone << "error"
                                              << "AI остановился с ошибкой"
                                              << "turn failed";
        // The only complete type is item.started, which isNoisyEngineType() rejects, so the title
        // for the source kind is used.
        QTest::newRow("clipped noisy type falls back")
            << "thinking"
            << "{\"type\":\"item.started\",\"item\":{\"ty" << kNone << "thinking"
            << "Orvane анализирует задачу" << kNone;
        QTest::newRow("thread started") << "running"
                                        << "{\"type\":\"thread.started\",\"thread_id\":\"t1\"}" << kNone << "reading"
                                        << "Orvane готовит сессию"
                                        << "проверяет рабочую папку и настройки";
        QTest::newRow("turn completed") << "running"
                                        << "{\"type\":\"turn.completed\",\"usage\":{}}" << kNone << "done"
                                        << "Orvane завершил итерацию" << kNone;
        QTest::newRow("result") << "running"
                                << "{\"type\":\"result\",\"result\":\"  Готово. \"}" << kNone << "done"
                                << "Orvane вернул результат"
                                << "Готово.";
        // The presence of an error decides kind and title, yet the detail prefers the result text:
        // "Частично" is shown, not "timeout".
        QTest::newRow("result with error")
            << "running"
            << "{\"type\":\"result\",\"result\":\"Частично\",\"error\":\"timeout\"}" << kNone << "error"
            << "Orvane сообщил об ошибке"
            << "Частично";
        // A blank result is not worth its own title, so the event is treated like any other type
        // and named by the type tables.
        QTest::newRow("empty result is a generic type")
            << "running"
            << "{\"type\":\"result\",\"result\":\" \"}" << kNone << "running"
            << "AI работает"
            << "result";
        // The text parts of a message are joined by a space into one line; cleanAssistantText()
        // joins them by line breaks.
        QTest::newRow("assistant message")
            << "running"
            << "{\"type\":\"assistant\",\"message\":{\"content\":[{\"text\":\"Смотрю\"},{\"text\":\"файлы\"}]}}"
            << kNone << "thinking"
            << "Orvane формирует ответ"
            << "Смотрю файлы";
        QTest::newRow("agent message item")
            << "running"
            << "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"Добавил тест.\"}}" << kNone
            << "thinking"
            << "Orvane формирует ответ"
            << "Добавил тест.";
        // An empty reply carries no information. The event falls back to the title of its source
        // kind, reading, and not to the thinking kind of a real reply.
        QTest::newRow("empty agent message is noise")
            << "reading"
            << "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\" \"}}" << kNone
            << "reading"
            << "Orvane изучает проект" << kNone;
        // Objects give their text, a bare number is written out, and a blank entry disappears: the
        // three entries become "План 3".
        QTest::newRow("reasoning summary") << "running"
                                           << "{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\","
                                              "\"summary\":[{\"text\":\"План\"}, 3, \" \"]}}"
                                           << kNone << "thinking"
                                           << "Orvane обдумывает следующий шаг"
                                           << "План 3";
        // Output lists may mix plain strings and objects with a text; both end up in the same
        // line.
        QTest::newRow("tool output")
            << "running"
            << "{\"item\":{\"type\":\"function_call_output\",\"output\":[\"ok\",{\"text\":\"done\"}]}}" << kNone
            << "running"
            << "Orvane получил результат команды"
            << "ok done";
        // An empty output has its own title, since "received the result" would promise a detail
        // that does not exist.
        QTest::newRow("empty tool output")
            << "running"
            << "{\"item\":{\"type\":\"tool_call_output\",\"output\":\"\"}}" << kNone << "running"
            << "Технический шаг завершился" << kNone;
        // The path is trimmed before it is shortened to the file name; otherwise the trailing
        // blank would end up in the detail.
        QTest::newRow("read tool, trimmed path") << "running"
                                                 << "{\"item\":{\"type\":\"tool_call\",\"name\":\"read_file\","
                                                    "\"input\":{\"file_path\":\" src/app/main.cpp \"}}}"
                                                 << kNone << "reading"
                                                 << "Orvane изучает проект"
                                                 << "main.cpp";
        // Tool names are matched without regard to case. With no input to describe, a fixed phrase
        // serves as the detail.
        QTest::newRow("write tool without input")
            << "running"
            << "{\"item\":{\"type\":\"tool_call\",\"name\":\"Write\"}}" << kNone << "writing"
            << "Orvane меняет файлы"
            << "готовит изменение";
        // The patch body is replaced by a short phrase, so file contents do not land in the event
        // list.
        QTest::newRow("patch input")
            << "running"
            << "{\"item\":{\"type\":\"tool_call\",\"name\":\"apply_patch\",\"input\":{\"patch\":\"*** x\"}}}" << kNone
            << "writing"
            << "Orvane меняет файлы"
            << "патч к файлам";
        // Input need not be an object; a plain text becomes the detail, with its line break turned
        // into a space.
        QTest::newRow("non-object input")
            << "running"
            << "{\"item\":{\"type\":\"tool_call\",\"name\":\"lookup\",\"input\":\"  just\\ntext\"}}" << kNone
            << "running"
            << "Orvane использует lookup"
            << "just text";
        QTest::newRow("first search key decides")
            << "running"
            << "{\"item\":{\"type\":\"tool_call\",\"name\":\"rg\",\"input\":{\"pattern\":\" \",\"query\":\"TODO\"}}}"
            << kNone << "reading"
            << "Orvane изучает проект" << kNone;
        // Search patterns have a tighter limit than ordinary details: 130 letters are cut to 120,
        // well below the general 220.
        QTest::newRow("search pattern clipped at 120")
            << "running"
            << u"{\"item\":{\"type\":\"tool_call\",\"name\":\"rg\",\"input\":{\"q\":\""_s + QString(130, u'q')
                + u"\"}}}"_s
            << kNone << "reading"
            << "Orvane изучает проект" << QString(120, u'q') + u"..."_s;
        // For a bundle of calls the detail gives the number of entries in tool_uses; the entries
        // themselves are not looked at, as bare numbers serve here.
        QTest::newRow("parallel uses")
            << "running"
            << "{\"item\":{\"type\":\"tool_call\",\"name\":\"multi\",\"input\":{\"tool_uses\":[1,2,3]}}}" << kNone
            << "running"
            << "Orvane использует multi"
            << "3 параллельных действия";
        QTest::newRow("browser check") << "running"
                                       << "{\"item\":{\"type\":\"mcp_tool_call\",\"name\":\"browser_open\"}}" << kNone
                                       << "checking"
                                       << "Orvane проверяет результат" << kNone;
        // For the title the name is put in lower case, and each run of dashes or underscores
        // becomes one space.
        QTest::newRow("tool label") << "running"
                                    << "{\"item\":{\"type\":\"tool_call\",\"name\":\"My--custom__Tool\"}}" << kNone
                                    << "running"
                                    << "Orvane использует my custom tool" << kNone;
        QTest::newRow("nameless tool") << "running"
                                       << "{\"item\":{\"type\":\"function_call\"}}" << kNone << "running"
                                       << "Orvane выполняет технический шаг" << kNone;
        // A trailing slash must not produce an empty folder name: "/a/b/" gives "b". Without a
        // command the folder stands alone, without the "в" of the command titles.
        QTest::newRow("exec without command")
            << "running"
            << "{\"item\":{\"type\":\"tool_call\",\"name\":\"exec\",\"input\":{\"cwd\":\"/a/b/\"}}}" << kNone
            << "running"
            << "Orvane выполняет команду"
            << "b";
        // The command may stand directly on the item. In a title it is cut at 140 characters, not
        // counting the prefix and the dots.
        QTest::newRow("command title clipped at 140")
            << "running"
            << u"{\"item\":{\"type\":\"tool_call\",\"name\":\"shell\",\"command\":\""_s + QString(150, u'c') + u"\"}}"_s
            << kNone << "running" << u"Команда: "_s + QString(140, u'c') + u"..."_s << kNone;
        QTest::newRow("generic write type") << "running"
                                            << "{\"type\":\"file.write\"}" << kNone << "writing"
                                            << "AI вносит изменения"
                                            << "file write";
        QTest::newRow("generic type") << "running"
                                      << "{\"type\":\"session_configured\"}" << kNone << "running"
                                      << "AI работает"
                                      << "session configured";
        // The control characters exist only after JSON decoding, so cleaning the raw line would
        // miss them; the decoded texts have to be cleaned as well.
        QTest::newRow("control characters inside JSON texts")
            << "running"
            << "{\"type\":\"\\u001b[31mfile\\u0000.write\"}" << kNone << "writing"
            << "AI вносит изменения"
            << "file write";
        // A raw escape character inside a cut line has to be removed from the recovered name, or
        // the title and detail would carry half a colour sequence.
        QTest::newRow("control characters in a clipped name")
            << "running"
            << "{\"type\":\"function_call\",\"name\":\"my\x1b[1m_tool\",\"arguments\":\"{\\\"pa" << kNone << "running"
            << "Orvane использует my tool"
            << "my_tool";
        // Valid JSON without a type tells nothing, so the source kind alone supplies the title.
        QTest::newRow("JSON without type") << "done"
                                           << "{\"a\":1}" << kNone << "done"
                                           << "Orvane завершил шаг" << kNone;
        // A type that is a number is written out as text and handled like an unknown type.
        QTest::newRow("type that is not a text") << "running"
                                                 << "{\"type\":5}" << kNone << "running"
                                                 << "AI работает"
                                                 << "5";
        // Thousands of unclosed braces must neither exhaust the stack nor reach the screen; the
        // title for the kind is expected.
        QTest::newRow("deep nesting") << "error" << QString(5000, u'{') << kNone << "error"
                                      << "Orvane сообщил об ошибке" << kNone;
        // The same for list brackets, with a text long enough to make deep recursion fatal.
        QTest::newRow("only brackets") << "checking" << QString(100000, u'[') << kNone << "checking"
                                       << "Orvane проверяет результат" << kNone;
        // The title starts with half a surrogate pair and not with a brace, so it counts as plain
        // text. It must pass unchanged, without failing on text that is not valid Unicode.
        QTest::newRow("lone surrogate") << "running" << QString(QChar(0xD800)) + u"{\"type\":\"ping\"}"_s << kNone
                                        << "running" << QString(QChar(0xD800)) + u"{\"type\":\"ping\"}"_s << kNone;
    }

    // Runs each row through ReadableProcessEvent::from() and also checks that the time stamp
    // survives and when the metadata does.
    void fromEvent()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        ProcessEvent source(kind, title, optional(detail));
        // A marker with no influence on the expected texts; its presence afterwards tells whether
        // the metadata was carried over.
        source.metadata = Json{{"category", "command"}};
        const ReadableProcessEvent event = ReadableProcessEvent::from(source);
        QTEST(event.kind, "wantKind");
        QTEST(event.title, "wantTitle");
        QTEST(shown(event.detail), "wantDetail");
        QCOMPARE(event.createdAt, source.createdAt);
        // Metadata stays only on events that were not rebuilt from a JSON title.
        const bool rebuilt = readableEventFromJson(title, source.createdAt).has_value()
            || (readableEventFromJson(detail, source.createdAt) && isTechnicalEventTitle(title));
        QCOMPARE(event.metadata.contains("category"), !rebuilt);
    }

    void noise_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("useful");
        QTest::newRow("plain") << "Orvane изучает проект" << kNone << true;
        // A blank title makes the event useless even when the detail has text.
        QTest::newRow("blank title") << "  "
                                     << "что-то" << false;
        // The detail is compared as a whole phrase, ignoring outer blanks and letter case.
        QTest::newRow("item started") << "Вывод"
                                      << " Item Started " << false;
        QTest::newRow("item completed") << "Вывод"
                                        << "item completed" << false;
        // This phrase is noise only together with the general title, which is trimmed before the
        // comparison. The last row has a similar detail under another title and stays useful.
        QTest::newRow("output item added under the generic title") << " Orvane работает "
                                                                   << "response output item added" << false;
        QTest::newRow("output item done under the generic title") << "Orvane работает"
                                                                  << "response output item done" << false;
        QTest::newRow("output item under another title") << "Вывод"
                                                         << "response output item done" << true;
    }

    // The event is filled by hand instead of going through from(), so the filter is tested apart
    // from the cleaning done there.
    void noise()
    {
        QFETCH(QString, title);
        QFETCH(QString, detail);
        ReadableProcessEvent event;
        event.title = title;
        event.detail = optional(detail);
        QTEST(isUsefulReadableEvent(event), "useful");
    }

    // The types are matched by parts of words, without regard to case, and the kinds are tried in
    // a fixed order. The noisy flag is a separate answer: a noisy type still has a kind and a
    // title.
    void eventTypeTables_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("noisy");
        QTest::newRow("failed") << "turn.failed"
                                << "error"
                                << "AI остановился с ошибкой" << false;
        // Both "error" and "done" occur here. The error must win, or a failed stream would be
        // shown as finished.
        QTest::newRow("error before done") << "Stream_Error.done"
                                           << "error"
                                           << "AI остановился с ошибкой" << false;
        QTest::newRow("completed") << "task_completed"
                                   << "done"
                                   << "AI завершил шаг" << false;
        QTest::newRow("done") << "step.DONE"
                              << "done"
                              << "AI завершил шаг" << false;
        QTest::newRow("write") << "file.write"
                               << "writing"
                               << "AI вносит изменения" << false;
        QTest::newRow("edit") << "edit"
                              << "writing"
                              << "AI вносит изменения" << false;
        QTest::newRow("read") << "file_read"
                              << "reading"
                              << "AI изучает проект" << false;
        QTest::newRow("search") << "web_search"
                                << "reading"
                                << "AI изучает проект" << false;
        QTest::newRow("test") << "test.run"
                              << "checking"
                              << "AI проверяет результат" << false;
        // The word is found inside a longer one, so no separator is needed around "check".
        QTest::newRow("check") << "healthcheck"
                               << "checking"
                               << "AI проверяет результат" << false;
        QTest::newRow("reason") << "reasoning"
                                << "thinking"
                                << "AI продумывает следующий шаг" << false;
        QTest::newRow("other") << "session.created"
                               << "running"
                               << "AI работает" << false;
        QTest::newRow("noisy delta") << "response.output_text.delta"
                                     << "running"
                                     << "AI работает" << true;
        QTest::newRow("noisy item started") << "item.started"
                                            << "running"
                                            << "AI работает" << true;
        QTest::newRow("noisy ping") << "ping"
                                    << "running"
                                    << "AI работает" << true;
        // Noise does not depend on the kind: this type counts as done and is still noisy, while
        // "step.DONE" above is not.
        QTest::newRow("noisy output item done") << "response.output_item.done"
                                                << "done"
                                                << "AI завершил шаг" << true;
    }

    // Calls the three functions separately on one type, so that a change in one table cannot hide
    // behind another.
    void eventTypeTables()
    {
        QFETCH(QString, type);
        QTEST(kindFromEventType(type), "kind");
        QTEST(titleFromEventType(type), "title");
        QTEST(isNoisyEngineType(type), "noisy");
    }

    void textHelpers()
    {
        QCOMPARE(humanEventType(u"turn.failed"_s), u"turn failed"_s);
        // Dots and underscores become spaces, and those at the ends disappear instead of leaving
        // blanks.
        QCOMPARE(humanEventType(u"_response.output_item.done_"_s), u"response output item done"_s);
        // Both parts are cleaned before they are joined, so the doubled blanks inside them
        // collapse too.
        QCOMPARE(shown(joinEventDetail(u" Команда:  ls "_s, u"в  shop"_s)), u"Команда: ls · в shop"_s);
        // A part that is raw JSON counts as missing. With no second part nothing remains, and the
        // result is absent rather than empty.
        QCOMPARE(shown(joinEventDetail(u"{\"a\":1}"_s, std::nullopt)), kNone);
        // With one part empty, the other stands alone and no separator is written.
        QCOMPARE(shown(joinEventDetail(u""_s, u"в shop"_s)), u"в shop"_s);
        QCOMPARE(shown(cleanEventDisplayDetail(u"  \n "_s)), kNone);
        // An opening brace after blanks is enough; the JSON does not have to be complete.
        QVERIFY(isTechnicalEventTitle(u"  {\"type\""_s));
        // Letter case is ignored for Cyrillic as well, which an ASCII-only comparison would miss.
        QVERIFY(isTechnicalEventTitle(u"СЛУЖЕБНОЕ событие"_s));
        QVERIFY(isTechnicalEventTitle(u"Raw JSON line"_s));
        QVERIFY(!isTechnicalEventTitle(u"Команда: ls"_s));
        const QStringList kinds{u"done"_s,     u"error"_s,    u"writing"_s, u"reading"_s,
                                u"thinking"_s, u"checking"_s, u"running"_s, u"terminal"_s};
        // Runs parallel to the kinds above, entry by entry, so both lists must change together.
        // Running and terminal share the last title.
        const QStringList titles{u"Orvane завершил шаг"_s,       u"Orvane сообщил об ошибке"_s,
                                 u"Orvane меняет файлы"_s,       u"Orvane изучает проект"_s,
                                 u"Orvane анализирует задачу"_s, u"Orvane проверяет результат"_s,
                                 u"Orvane работает"_s,           u"Orvane работает"_s};
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            QCOMPARE(fallbackEventTitle(kinds[i]), titles[i]);
        }
    }

    // Each row gives a text, a length limit and the result; where nothing presentable is left, the
    // fallback "запасной" passed by displayText() is expected.
    void displayText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("want");
        QTest::newRow("white space collapsed") << " a \n\t b  " << 220 << "a b";
        // Only the bar at the start is a table edge; the one between the words belongs to the
        // text.
        QTest::newRow("table bar") << "  |  hello | world" << 220 << "hello | world";
        // The bar, the number and the second bar are all removed from the start, leaving the code
        // itself.
        QTest::newRow("bar, then line number") << "| 12 | x = 1" << 220 << "x = 1";
        // A number without a bar is ordinary text and must stay.
        QTest::newRow("number without bar stays") << "12 apples" << 220 << "12 apples";
        QTest::newRow("bar only at the start") << "a | b" << 220 << "a | b";
        // A terminal link wraps its text in two sequences, each ended by an escape and a
        // backslash. Address and sequences go, the text between them stays.
        QTest::newRow("hyperlink keeps its text")
            << kEsc + u"]8;;https://x.test"_s + kEsc + u"\\ссылка"_s + kEsc + u"]8;;"_s + kEsc + u"\\ дальше"_s << 220
            << "ссылка дальше";
        // Such a sequence may also end with the BEL character; the window title inside it is not
        // text to show.
        QTest::newRow("title set with BEL") << kEsc + u"]0;title"_s + QChar(0x07) + u"text"_s << 220 << "text";
        // Covers an escape followed by a single letter, and a lone escape at the very end with
        // nothing after it to read.
        QTest::newRow("two-character escape") << kEsc + u"Mtext"_s + kEsc << 220 << "text";
        QTest::newRow("JSON object falls back") << "  {\"a\": 1}" << 220 << "запасной";
        // The JSON check comes after the bar is removed; checking the raw text first would let the
        // list through.
        QTest::newRow("JSON after a bar falls back") << "| [1, 2]" << 220 << "запасной";
        QTest::newRow("nothing left falls back") << kEsc + u"[0m"_s + QChar(0) << 220 << "запасной";
        // The limit is inclusive: five characters fit into five. In the next row the sixth is
        // dropped and the dots are added beyond the limit, giving eight characters in all.
        QTest::newRow("exactly at the limit") << "abcde" << 5 << "abcde";
        QTest::newRow("over the limit") << "abcdef" << 5 << "abcde...";
    }

    void displayText()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QTEST(cleanEventDisplayText(text, u"запасной"_s, maxLength), "want");
    }

    // Long texts are cleaned from their start only; the result must be the
    // one the whole text gives, whatever sequences straddle the cut.
    void longTextsReadFromTheirStart()
    {
        // The slow but plain way, run over the whole text: control sequences first, then the table
        // bar, then the cut, and last the check for JSON. The tested functions must agree with it
        // while reading less.
        const auto reference = [](const QString &text, qsizetype limit) {
            const QString clipped = compactClip(stripLeadingTableBar(stripTerminalControl(text)), limit);
            const bool shown = !clipped.isEmpty() && !clipped.startsWith(u'{') && !clipped.startsWith(u'[');
            return shown ? clipped : u"F"_s;
        };
        // Each text makes a short prefix misleading. In the second, 15000 characters of colour
        // codes precede the first visible word; others have a sequence thousands of characters
        // long, 600 leading blanks, or a bracket at the start that must give the fallback at every
        // limit.
        const QStringList texts{
            QString(100000, u'x'),
            (kEsc + u"[31m"_s).repeated(3000) + u"после цвета "_s.repeated(100),
            u"a "_s.repeated(200) + kEsc + u"]8;;"_s + QString(5000, u'u') + QChar(0x07) + u"конец"_s,
            QString(600, u' ') + kEsc + u"]0;"_s + QString(3000, u't'),
            u"12 | "_s + u"строка\n"_s.repeated(20000),
            u"[not JSON] "_s + QString(300, u'b') + kEsc + u"["_s + QString(2000, u'1') + u"m tail"_s,
        };
        for (const QString &text : texts) {
            // A short, the usual and a large limit move the cut to different places, before,
            // inside and behind the sequences.
            for (const qsizetype limit : {80, 220, 4000}) {
                const QString want = reference(text, limit);
                QCOMPARE(cleanEventDisplayText(text, u"F"_s, limit), want);
                // The same text as a JSON string has to give the same result, though it is held as
                // UTF-8 there.
                QCOMPARE(cleanEventDisplayJson(Json(toStd(text)), u"F"_s, limit), want);
            }
        }
        // Of the other JSON values, a number is written out, while null and a list give the
        // fallback.
        QCOMPARE(cleanEventDisplayJson(Json(12), {}, 220), u"12"_s);
        QCOMPARE(cleanEventDisplayJson(Json(nullptr), u"F"_s, 220), u"F"_s);
        QCOMPARE(cleanEventDisplayJson(Json::array({1}), u"F"_s, 220), u"F"_s);
        // A multi-byte character at the cut of a UTF-8 prefix stays whole.
        const QString cyrillic = u"ж"_s.repeated(5000);
        // Each letter takes two bytes in UTF-8, so a cut counted in bytes can fall inside one. The
        // result must hold 300 whole letters and the dots.
        QCOMPARE(cleanEventDisplayJson(Json(toStd(cyrillic)), {}, 300), QString(300, u'ж') + u"..."_s);
    }

    // Engine lines in a reply are replaced by the texts they carry, plain text is kept under
    // conditions, and the planning marker is taken out.
    void assistantText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("want");
        const QString message =
            u"{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\" Готово: тесты проходят. \"}}"_s;
        QTest::newRow("marker removed") << "План понятен.\n\nГОТОВО_К_ПЛАНИРОВАНИЮ"
                                        << "План понятен.";
        // The marker is recognised with spaces as well as with underscores, and text after it on
        // the same line stays.
        QTest::newRow("spaced marker removed") << "ГОТОВО К ПЛАНИРОВАНИЮ Дальше."
                                               << "Дальше.";
        // Without engine lines only the ends are trimmed; the empty line and the indent inside may
        // be formatting and are kept.
        QTest::newRow("plain reply only trimmed") << "  Первая строка\n\n  вторая  \n"
                                                  << "Первая строка\n\n  вторая";
        // The engine can report the same message twice in a row; the reply shows it once.
        QTest::newRow("repeated message once") << message + u"\n"_s + message << "Готово: тесты проходят.";
        // Once engine lines supply a message, plain text counts only before the first of them: the
        // introduction stays, the tail goes. The turn.started line adds nothing, and Windows line
        // ends are accepted.
        QTest::newRow("text before JSON kept, after dropped") << u"Вступление\r\n{\"type\":\"turn.started\"}\r\n"_s
                + message + u"\nхвост"_s << "Вступление\n\nГотово: тесты проходят.";
        // The tool_use part is skipped, while a part without a type counts as text. Parts are
        // joined by a line break and separate messages by an empty line; the blank result gives
        // way to its error text.
        QTest::newRow("assistant and result")
            << u"{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"A\"},{\"type\":\"tool_use\",\"text\":\"x\"},{\"text\":\" B \"}]}}\n{\"type\":\"result\",\"result\":\"  \",\"error\":\"сбой\"}"_s
            << "A\nB\n\nсбой";
        // The line is recognised as an engine line although its message has no usable content, so
        // the plain text after it is dropped and nothing remains.
        QTest::newRow("assistant without content") << u"{\"type\":\"assistant\",\"message\":\"нет\"}\nпотом"_s << "";
        // A reasoning item is not part of the reply and is not recognised here, so the line stays
        // as written.
        QTest::newRow("unknown JSON lines are text")
            << u"{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\"}}"_s
            << u"{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\"}}"_s;
        // A line that cannot be parsed is treated as what the assistant wrote, not discarded.
        QTest::newRow("broken JSON is text") << "{\"type\":\"turn.started\""
                                             << "{\"type\":\"turn.started\"";
        QTest::newRow("empty") << ""
                               << "";
        // A reply made of the marker alone ends up empty, without leftover blanks.
        QTest::newRow("only markers") << " ГОТОВО_К_ПЛАНИРОВАНИЮ "
                                      << "";
    }

    void assistantText()
    {
        QFETCH(QString, text);
        QTEST(cleanAssistantText(text), "want");
    }
};

// The tests here work on texts alone, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestReadableEvent)
#include "test_readable_event.moc"
