// Engine output lines -> progress events, against a fixture of real-looking
// lines with the expected event (and answer text) of each.

#include "agent/output_translator.h"
#include "core/text_clip.h"

#include <QFile>
#include <QTest>

#include <optional>

using namespace orvane;

// Feeds lines of engine output to the translator and checks the progress events, answer text and
// error messages that come back, along with the failure wording and the clipping helpers. The main
// table comes from a JSON Lines fixture, where an event is compared as dumped JSON so that one
// comparison covers its kind, title, detail and metadata. The other tables are written inline. Qt
// Test fills a table through the slot ending in _data and then runs the slot of the plain name
// once per row, so column names and types must match the QFETCH calls.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// One fixture entry. An expect of JSON null stands for a line that must cause no event.
struct Case {
    QString stream;
    QString line;
    Json expect;
    QString visible;
};

// Reads one JSON object per line and keeps the file's order. The stream, line, expect and case
// keys are required, since at() throws when a key is absent; only visible may be left out.
QList<std::pair<QString, Case>> loadCases()
{
    QList<std::pair<QString, Case>> cases;
    QFile file(QStringLiteral(ORVANE_TEST_DATA_DIR "/engine/output_lines.jsonl"));
    if (!file.open(QIODevice::ReadOnly)) {
        // Ends the whole program, so a wrong data directory cannot pass as a run with no cases.
        qFatal("missing fixture engine/output_lines.jsonl");
    }
    while (!file.atEnd()) {
        // Trimming comes first, so a line of blanks counts as empty and an indented # still starts
        // a comment.
        const QByteArray raw = file.readLine().trimmed();
        if (raw.isEmpty() || raw.startsWith('#')) {
            continue;
        }
        const Json entry = Json::parse(raw.toStdString());
        const Json &line = entry.at("line");
        Case c;
        c.stream = fromStd(entry.at("stream").get<std::string>());
        // A string is handed over as it stands, which is how a fixture states plain text or broken
        // JSON. Any other value is dumped back to text: an entry with {"type": "ping"} gives the
        // line {"type":"ping"}.
        c.line = line.is_string() ? fromStd(line.get<std::string>()) : fromStd(line.dump());
        c.expect = entry.at("expect");
        // Without the key the text is empty, so a standard-output entry that leaves it out asserts
        // that the line shows no answer.
        c.visible = fromStd(entry.value("visible", std::string()));
        cases.append({fromStd(entry.at("case").get<std::string>()), c});
    }
    return cases;
}

// Writes the four compared fields under the names the fixture uses. All four keys are present
// whenever there is an event, so an expect object must spell out even a null detail.
Json eventAsJson(const std::optional<ProcessEvent> &event)
{
    if (!event) {
        return nullptr;
    }
    Json out = Json::object();
    out["kind"] = toStd(event->kind);
    out["title"] = toStd(event->title);
    // An absent detail becomes null and an empty one "", so the comparison tells them apart. Both
    // branches are wrapped in Json because the conditional operator needs one common type.
    out["detail"] = event->detail ? Json(toStd(*event->detail)) : Json(nullptr);
    out["metadata"] = event->metadata;
    return out;
}

} // namespace

class TestOutputTranslator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixtureLines_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("visible");
        for (const auto &[name, c] : loadCases()) {
            // The expectation is dumped here just as the actual event is dumped in the test, so
            // the two texts can be compared directly and a failure prints both.
            QTest::newRow(qPrintable(name)) << c.stream << c.line << fromStd(c.expect.dump()) << c.visible;
        }
    }

    // Every rule of the translation, one fixture line each; the entry points
    // of each stream agree. The answer text of a standard-output line is
    // checked beside its event, so that a line shown as an answer and the
    // run's answer cannot drift apart.
    void fixtureLines()
    {
        QFETCH(QString, stream);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QFETCH(QString, visible);
        const Json want = Json::parse(expected.toStdString());
        // Any other stream name, a misspelt one included, is checked as standard output. The
        // visible column is not looked at for stderr.
        if (stream == u"stderr") {
            QCOMPARE(fromStd(eventAsJson(eventFromAgentStderr(line)).dump()), expected);
            const AgentStderrTranslation both = translateAgentStderr(line);
            QCOMPARE(fromStd(eventAsJson(both.event).dump()), expected);
            // The combined call must clean the line exactly as the standalone function does.
            QCOMPARE(both.cleanedText, cleanTerminalText(line));
            return;
        }
        QCOMPARE(fromStd(eventAsJson(eventFromAgentLine(line)).dump()), expected);
        // The view below only borrows these bytes, so they need a named variable that outlives the
        // call.
        const QByteArray utf8 = line.toUtf8();
        QCOMPARE(fromStd(eventAsJson(eventFromAgentLine(std::string_view(utf8.constData(), utf8.size()))).dump()),
                 expected);
        const AgentLineTranslation both = translateAgentLine(line);
        QCOMPARE(fromStd(eventAsJson(both.event).dump()), expected);
        QCOMPARE(both.visibleText, visible);
        QCOMPARE(visibleTextFromAgentLine(line), visible);
    }

    // The literals reach the QString columns through Qt Test's const char* overload, which reads
    // them as UTF-8.
    void visibleText_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("item agent message")
            << R"({"type":"item.completed","item":{"type":"agent_message","text":"  Готово  "}})"
            << "Готово";
        // Content parts may carry their text under either key; the parts are joined by a line
        // break.
        QTest::newRow("top-level agent message")
            << R"({"type":"agent_message","content":[{"text":"a"},{"output_text":"b"}]})"
            << "a\nb";
        QTest::newRow("item type in any case")
            << R"({"type":"item.completed","item":{"type":"Agent_Message","text":"x"}})"
            << "x";
        QTest::newRow("own type in any case") << R"({"type":"AGENT_MESSAGE","text":"y"})"
                                              << "y";
        // Both levels qualify here, and only the item's text is returned, not the two joined.
        QTest::newRow("item wins over own type")
            << R"({"type":"agent_message","text":"own","item":{"type":"agent_message","text":"item"}})"
            << "item";
        // An item of another type does not end the search; the line's own type is tried next.
        QTest::newRow("other item falls to own type")
            << R"({"type":"agent_message","text":"own","item":{"type":"reasoning","text":"r"}})"
            << "own";
        QTest::newRow("reasoning is not visible")
            << R"({"type":"item.completed","item":{"type":"reasoning","text":"r"}})"
            << "";
        // Naming the type is not enough: the line must be a JSON object.
        QTest::newRow("not json") << "agent_message"
                                  << "";
        QTest::newRow("not an object") << R"(["agent_message"])"
                                       << "";
    }

    // The answer text gathered from the output.
    void visibleText()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(visibleTextFromAgentLine(line), expected);
        QCOMPARE(translateAgentLine(line).visibleText, expected);
    }

    void errorMessages_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        // The order matters: the top-level message comes before the one inside error, each
        // trimmed.
        QTest::newRow("message then error object")
            << R"({"message":" top ","error":{"message":" inner "}})" << QStringList{"top", "inner"};
        QTest::newRow("error text") << R"({"error":"boom"})" << QStringList{"boom"};
        // The blank message is dropped after trimming and the number 5 is not turned into text, so
        // the list stays empty.
        QTest::newRow("blank and wrong types skipped") << R"({"message":" ","error":{"message":5}})" << QStringList{};
        QTest::newRow("error object without message") << R"({"error":{"code":1}})" << QStringList{};
        QTest::newRow("not an object") << R"(["message"])" << QStringList{};
        QTest::newRow("not json") << "error: boom" << QStringList{};
    }

    void errorMessages()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QCOMPARE(agentErrorMessagesFromLine(line), expected);
    }

    // The friendly sentences are compared whole, so a change of their wording has to be made here
    // too.
    void humanFailure_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString rejected = QStringLiteral(
            "DeepSeek отклонил API-ключ. Проверьте ключ в админке: текущий ключ недействителен или заменён.");
        const QString missing = QStringLiteral("API-ключ DeepSeek не настроен. Добавьте рабочий ключ в админке.");
        const QString limited =
            QStringLiteral("DeepSeek временно ограничил запросы. Попробуйте позже или проверьте лимиты ключа.");
        QTest::newRow("unauthorized api key") << "401 Unauthorized: invalid API key" << rejected;
        // A 401 alone is passed through; the row above, which also mentions an API key, gets the
        // rejection message.
        QTest::newRow("unauthorized without key") << "401 Unauthorized"
                                                  << "401 Unauthorized";
        QTest::newRow("key not configured") << "The API key is not configured" << missing;
        QTest::newRow("rate limit") << "Rate Limit exceeded" << limited;
        QTest::newRow("429 anywhere") << "status=429 retry later" << limited;
        // This text matches both rules, which fixes their order: rejection is tested before the
        // 429.
        QTest::newRow("rejection beats rate limit") << "authentication fails (api key) 429" << rejected;
        QTest::newRow("other trimmed") << "  disk full \n"
                                       << "disk full";
    }

    void humanFailure()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(humanAgentFailure(text), expected);
    }

    void clipAndCompact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("clipped");
        QTest::addColumn<QString>("compacted");
        QTest::newRow("at limit") << "abcde" << 5 << "abcde"
                                  << "abcde";
        // The dots come on top of the limit, so a clipped text can be three units longer than it:
        // 5 + 3 = 8 here.
        QTest::newRow("over limit") << "abcdef" << 5 << "abcde..."
                                    << "abcdef";
        QTest::newRow("white space runs") << " a \t\n b  " << 100 << " a \t\n b  "
                                          << "a b";
        // Each of these letters takes two bytes in UTF-8, so a limit counted in bytes would keep
        // one letter instead of two.
        QTest::newRow("counts utf-16 units") << "ёжик" << 2 << "ёж..."
                                             << "ёжик";
        QTest::newRow("empty") << "" << 0 << ""
                               << "";
        QTest::newRow("space at the limit") << " a \t b c " << 2 << " a..."
                                            << "a b c";
        // The raw text is cut after two blanks and the a, while its compacted form is exactly 3
        // units long and stays whole.
        QTest::newRow("compacted fits") << "  a \n b  " << 3 << "  a..."
                                        << "a b";
        QTest::newRow("only white space") << " \n\t " << 1 << " ..."
                                          << "";
    }

    void clipAndCompact()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, clipped);
        QFETCH(QString, compacted);
        QCOMPARE(clipText(text, limit), clipped);
        QCOMPARE(compactText(text), compacted);
        // Compacting must come before clipping. For "  a \n b  " with limit 3 that gives "a b";
        // clipping first would lose the b and add dots.
        QCOMPARE(compactClip(text, limit), clipText(compacted, limit));
    }

    void noisyTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("noisy");
        for (const char *type : {"system", "ping", "item.started", "item.completed", "response.output_item.added",
                                 "response.output_item.done", "message_start", "message_delta", "message_stop",
                                 "content_block_delta", "content_block_stop", "x.delta"}) {
            QTest::newRow(type) << QString::fromLatin1(type) << true;
        }
        // The match is case-sensitive here, unlike that of agent_message above.
        QTest::newRow("Ping") << "Ping" << false;
        // The suffix includes its dot, so x.delta is noisy and this is not.
        QTest::newRow("delta without dot") << "xdelta" << false;
        QTest::newRow("content_block_start") << "content_block_start" << false;
    }

    void noisyTypes()
    {
        QFETCH(QString, type);
        QFETCH(bool, noisy);
        QCOMPARE(translation::isNoisyCodexType(type), noisy);
    }

    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind"); // empty: no event
        QTest::newRow("invalid utf-8 in a json string") << QByteArray("{\"type\":\"a\xff\xfe\"}") << "running";
        // The byte c3 opens a two-byte sequence that 28 does not continue, and the text ends
        // inside a three-byte one.
        QTest::newRow("invalid utf-8 text") << QByteArray("\xc3\x28 bad \xe2\x82") << "running";
        // In the raw literal the escape reaches the JSON parser unread: a high surrogate with no
        // low half after it.
        QTest::newRow("lone surrogate escape") << QByteArray(R"({"type":"x\ud800"})") << "running";
        QTest::newRow("deeply nested arrays") << QByteArray(200000, '[') << "running";
        QTest::newRow("deeply nested error object")
            << (QByteArray(R"({"type":"error","error":)") + QByteArray(5000, '[') + QByteArray(5000, ']') + "}")
            << "error"; // read as terminal text, which names an error
        // The line itself is shallow JSON; the depth is hidden in a string and matters only if the
        // arguments are parsed in turn.
        QTest::newRow("deep arguments text")
            << (QByteArray(R"({"type":"item.completed","item":{"type":"function_call","name":"x","arguments":")")
                + QByteArray(100000, '[') + "\"}}")
            << "running";
        // 200 levels are still read as JSON, so turn.failed decides the kind; the 5000 levels
        // above are too many.
        QTest::newRow("nested within limit")
            << (QByteArray(R"({"type":"turn.failed","x":)") + QByteArray(200, '[') + QByteArray(200, ']') + "}")
            << "error";
        QTest::newRow("huge line") << (QByteArray(R"({"type":"item.completed","item":{"type":"agent_message","text":")")
                                       + QByteArray(1 << 20, 'a') + "\"}}")
                                   << "thinking";
        // The length is given because a constructor that looks for the terminator would see an
        // empty string.
        QTest::newRow("nul bytes") << QByteArray("\0\0\0", 3) << "";
        // The number is far beyond the range of a double, whose largest value is about 1.8e308.
        QTest::newRow("number overflow") << QByteArray(R"({"type":"result","result":1e999999})") << "running";
    }

    // Whatever the engine writes: no crash, no exception, a sensible outcome,
    // and details stay short.
    void hostileInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        const std::string_view raw(bytes.constData(), bytes.size());
        const auto fromBytes = eventFromAgentLine(raw);
        // fromUtf8 replaces invalid sequences, so the two overloads get different input for the
        // broken rows and must still agree on the kind.
        const auto fromText = eventFromAgentLine(QString::fromUtf8(bytes));
        const auto fromStderr = eventFromAgentStderr(QString::fromUtf8(bytes));
        // No event is mapped to an empty string, which matches the empty kind in the table.
        QCOMPARE(fromBytes ? fromBytes->kind : QString(), kind);
        QCOMPARE(fromText ? fromText->kind : QString(), kind);
        // The stderr event has no expected kind; only the length of its detail is checked.
        for (const auto &event : {fromBytes, fromText, fromStderr}) {
            if (event && event->detail) {
                QVERIFY(event->detail->size() <= 603);
            }
        }
        (void)visibleTextFromAgentLine(raw);
        (void)agentErrorMessagesFromLine(QString::fromUtf8(bytes));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The class lives in a source
// file, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestOutputTranslator)
#include "test_output_translator.moc"
