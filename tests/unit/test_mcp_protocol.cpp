// The pure parts of orvane-cli's MCP client: the event-stream reader, the
// names the model sees, the text a tool result becomes, message kinds, and
// the readers of what a server answers.
#include "mcp_protocol.h"

#include <QRegularExpression>
#include <QtTest>

using namespace orvane::engine::mcp;
using orvane::Json;

// Feeds literal protocol text to free functions and one small reader class and compares what comes
// out, with no server or network. Input goes from raw bytes (eventStreamInAnyChunks, stdioLines)
// through single messages (messageKinds) to the answers read from them (startupAnswers, toolPages,
// resultTexts). Slots share no state and can run in any order; within a slot the reader, the set
// of taken names and the line buffer do carry state from call to call.
class McpProtocolTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An expected retry of -1 means that the stream set none, and an empty lastId that no id was
    // seen.
    void eventStreamInAnyChunks_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("data");
        QTest::addColumn<QString>("lastId");
        QTest::addColumn<int>("retry");
        QTest::newRow("one chunk, LF") << QList<QByteArray>{"id: 1\nretry: 500\ndata: {\"a\":1}\n\n"}
                                       << QStringList{"{\"a\":1}"} << "1" << 500;
        // The CR at the end of the first chunk already ends its line, so the LF that opens the
        // next chunk belongs to the same line ending. Taken as a line of its own, it would be a
        // blank line, which ends an event.
        QTest::newRow("CRLF split between chunks")
            << QList<QByteArray>{"id: 7\r", "\ndata: x\r\n", "\r\n"} << QStringList{"x"} << "7" << -1;
        // Two data lines of one event are joined by a line break, and the second CR in a row is
        // the blank line that ends the event.
        QTest::newRow("CR alone ends lines")
            << QList<QByteArray>{"data: a\rdata: b\r\r"} << QStringList{"a\nb"} << "" << -1;
        // The first event has an empty data field and still comes out, as the empty string at the
        // head of the list. The block holding only a comment gives no event.
        QTest::newRow("a priming event has no data and gives none")
            << QList<QByteArray>{"id: p\nretry: 20\ndata:\n\n", ": comment\n\n", "data: y\n\n"} << QStringList{"", "y"}
            << "p" << 20;
        // The second event names no id, yet the last id is still 3 after it.
        QTest::newRow("the id stays for later events")
            << QList<QByteArray>{"id: 3\ndata: a\n\ndata: b\n\n"} << QStringList{"a", "b"} << "3" << -1;
        // The value is refused as a whole; its leading 5 is not taken as a number.
        QTest::newRow("a retry that is not digits is ignored")
            << QList<QByteArray>{"retry: 5s\ndata: z\n\n"} << QStringList{"z"} << "" << -1;
        QTest::newRow("byte by byte") <<
            [] {
                QList<QByteArray> bytes;
                // The QByteArray leaves out the literal's closing zero byte, which a loop over the
                // literal itself would feed to the reader.
                for (const char c : QByteArray("id: 9\ndata: {\"b\":2}\n\n")) {
                    bytes << QByteArray(1, c);
                }
                return bytes;
            }() << QStringList{"{\"b\":2}"}
                                      << "9" << -1;
    }

    void eventStreamInAnyChunks()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, data);
        QFETCH(QString, lastId);
        QFETCH(int, retry);
        // One reader takes all chunks of a row, because it must remember an unfinished line and
        // event, the last id and the retry time between calls.
        SseReader reader;
        QStringList seen;
        for (const QByteArray &chunk : chunks) {
            for (const SseEvent &event : reader.feed(chunk)) {
                // No row has an event field, so each event must get the default type.
                QCOMPARE(event.type, QStringLiteral("message"));
                seen << QString::fromUtf8(event.data);
            }
        }
        QCOMPARE(seen, data);
        QCOMPARE(reader.lastEventId(), lastId);
        QCOMPARE(reader.retryMs().value_or(-1), retry);
    }

    void modelNamesNeverCollide()
    {
        // The set is both input and output: modelToolName avoids the names in it and adds the one
        // it returns. The test never inserts a name itself, so the later checks depend on that.
        QSet<QString> taken{QStringLiteral("shell")};
        const QString plain = modelToolName(QStringLiteral("everything"), QStringLiteral("get-sum"), taken);
        QCOMPARE(plain, QStringLiteral("mcp__everything__get-sum"));
        // "a.b" and "a_b" sanitize alike: the second gets a name of its own.
        const QString first = modelToolName(QStringLiteral("a.b"), QStringLiteral("x"), taken);
        const QString second = modelToolName(QStringLiteral("a_b"), QStringLiteral("x"), taken);
        QCOMPARE(first, QStringLiteral("mcp__a_b__x"));
        QVERIFY(second != first);
        // Only the start is fixed here; what follows the underscore to set the name apart is left
        // open.
        QVERIFY(second.startsWith(QStringLiteral("mcp__a_b__x_")));
        // Long names are cut to 64 characters and stay apart.
        const QString longTool(80, u'n');
        // The prefix mcp__s1__ takes 9 characters, so at most 55 of the tool name fit into 64. The
        // two tools differ only in character 81, and a plain cut would make their names equal.
        const QString cutOne = modelToolName(QStringLiteral("s1"), longTool, taken);
        const QString cutTwo = modelToolName(QStringLiteral("s1"), longTool + u'2', taken);
        QCOMPARE(cutOne.size(), 64);
        QVERIFY(cutTwo.size() <= 64);
        QVERIFY(cutOne != cutTwo);
        static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        // Goes over all names collected so far, so the shortened and the set-apart ones must also
        // keep to the allowed characters and length.
        for (const QString &name : std::as_const(taken)) {
            QVERIFY2(allowed.match(name).hasMatch(), qPrintable(name));
        }
        // Each character that is not allowed becomes one underscore and runs are not merged: "ü
        // ber" turns into __ber, which after mcp__ makes four underscores in a row.
        QCOMPARE(modelToolName(QStringLiteral("ü ber"), QStringLiteral("t/1"), taken),
                 QStringLiteral("mcp____ber__t_1"));
    }

    void resultTexts_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("texts joined") << QByteArray(
            "{\"content\":[{\"type\":\"text\",\"text\":\"a\"},{\"type\":\"text\",\"text\":\"b\"}]}")
                                      << "a\nb";
        // The note carries the type only; the encoded image data stays out of the text.
        QTest::newRow("an image is a note")
            << QByteArray("{\"content\":[{\"type\":\"image\",\"data\":\"AAAA\",\"mimeType\":\"image/png\"}]}")
            << "[image image/png]";
        QTest::newRow("a link names its resource")
            << QByteArray("{\"content\":[{\"type\":\"resource_link\",\"uri\":\"file:///x\",\"name\":\"x\"}]}")
            << "[resource x file:///x]";
        QTest::newRow("an embedded text resource is its text")
            << QByteArray("{\"content\":[{\"type\":\"resource\",\"resource\":{\"uri\":\"u\",\"text\":\"inside\"}}]}")
            << "inside";
        // With an empty content list the structured value is used instead, written as compact
        // JSON.
        QTest::newRow("structured content when nothing else")
            << QByteArray("{\"content\":[],\"structuredContent\":{\"sum\":5}}") << "{\"sum\":5}";
        // A result without a content member is accepted and gives an empty text.
        QTest::newRow("nothing at all") << QByteArray("{}") << "";
    }

    void resultTexts()
    {
        QFETCH(QByteArray, result);
        QFETCH(QString, text);
        QCOMPARE(resultText(Json::parse(result.toStdString())), text);
    }

    void messageKinds()
    {
        // The id is 0 here, so a request must be told by the presence of an id and not by its
        // value being non-zero.
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"roots/list\"}")), MessageKind::Request);
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}")),
                 MessageKind::Notification);
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"result\":{}}")), MessageKind::Response);
        // JSON-RPC answers with a null id when it could not read the id of the request, so this is
        // still a response.
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700}}")),
                 MessageKind::Response);
        // A fractional id makes the message invalid even though it has a method.
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"id\":1.5,\"method\":\"x\"}")), MessageKind::Invalid);
        // A batch is not a message itself; takeStdioLines splits one into its messages.
        QCOMPARE(kindOf(Json::parse("[1,2]")), MessageKind::Invalid);
    }

    // Whatever a server puts in an answer's members, the engine gets a reason
    // to stop using it, never an exception (one thrown from a signal handler
    // ended the whole run).
    void startupAnswers_data()
    {
        // Each response is read twice, once as the answer to initialize and once as a tool list
        // page. The columns hold the failure expected from each, and an empty text means it was
        // accepted.
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("initialize");
        QTest::addColumn<QString>("toolsList");

        const QString noMessage = QStringLiteral("an error without a message");
        QTest::newRow("error is a text") << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":"refused"})")
                                         << QStringLiteral("it refused to initialize: ") + noMessage
                                         << QStringLiteral("it did not list its tools: ") + noMessage;
        // A code that is not a number is left out, while the message beside it is still used.
        QTest::newRow("error code is a text")
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":"-32601","message":"no"}})")
            << QStringLiteral("it refused to initialize: no") << QStringLiteral("it did not list its tools: no");
        // A server that does not know the tool list method simply has no tools, so the page reader
        // reports no failure. The same error is fatal for initialize, and there the code is added
        // to the text.
        QTest::newRow("no tools method") << QByteArray(
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})")
                                         << QStringLiteral("it refused to initialize: Method not found (-32601)")
                                         << QString();
        // With this code the number is not shown by either reader, and initialize passes the
        // message on without its usual opening words.
        QTest::newRow("failed exchange") << QByteArray(
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-31999,"message":"HTTP 500"}})")
                                         << QStringLiteral("HTTP 500")
                                         << QStringLiteral("it did not list its tools: HTTP 500");
        QTest::newRow("result is a text") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":"ok"})")
                                          << QStringLiteral("its answer to initialize names no protocol version")
                                          << QStringLiteral("its tool list is not a list");
        // The page reader does not look at the version, and an empty tool list is a valid one.
        QTest::newRow("unknown version")
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"1.0","tools":[]}})")
            << QStringLiteral("it speaks protocol version 1.0, which this engine does not know") << QString();
    }

    void startupAnswers()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, initialize);
        QFETCH(QString, toolsList);
        const Json message = Json::parse(response.toStdString());
        QCOMPARE(readInitializeAnswer(message).failure, initialize);
        QCOMPARE(readToolsPage(message).failure, toolsList);
    }

    void toolPages()
    {
        // Five entries go in and two come out. A blank name, a name that is a number and an entry
        // that is no object are each skipped without failing the page.
        const ToolsPage page = readToolsPage(Json::parse(R"({"jsonrpc":"2.0","id":2,"result":{"tools":[
            {"name":"echo","title":"Echo","inputSchema":{"type":"object"}},{"name":" "},{"name":5},"x",
            {"name":"add","description":"Adds"}],"nextCursor":"p2"}})"));
        QVERIFY(page.failure.isEmpty());
        QCOMPARE(page.tools.size(), std::size_t(2));
        // The tool has no description, so its title is used instead.
        QCOMPARE(page.tools[0].description, QStringLiteral("Echo"));
        // A tool without a schema gets an empty object, not null.
        QCOMPARE(page.tools[1].inputSchema, Json::object());
        QCOMPARE(page.nextCursor, std::string("p2"));
        QCOMPARE(readInitializeAnswer(Json::parse(R"({"id":1,"result":{"protocolVersion":"2025-03-26"}})")).version,
                 QStringLiteral("2025-03-26"));
    }

    // Lines as a server writes them: a batch gives its messages, a line that is
    // not JSON comes back as it is, and a line not ended yet waits.
    void stdioLines()
    {
        // The sample ends lines with both CRLF and LF, has an empty line and one of spaces, and
        // stops in the middle of a message.
        QByteArray buffer(
            "{\"id\":1,\"result\":{}}\r\n\n  \n[{\"method\":\"a\"},{\"method\":\"b\"}]\nnot json\n{\"id\":");
        const std::vector<StdioLine> lines = takeStdioLines(buffer);
        // The empty line and the one of spaces give no entry, which leaves the single message, the
        // batch and the text that is not JSON.
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(lines[0].messages.size(), std::size_t(1));
        QCOMPARE(lines[1].messages.size(), std::size_t(2));
        QCOMPARE(lines[2].garbage, std::optional<QString>(QStringLiteral("not json")));
        // The call removes complete lines from the buffer and leaves the rest, so the caller can
        // append the next bytes and call again.
        QCOMPARE(buffer, QByteArray("{\"id\":"));
    }

    void httpFailures()
    {
        // No value means no failure; the cases below dereference the result because they expect a
        // text.
        QCOMPARE(httpFailure({202, {}, false, false, false}), std::nullopt);
        QCOMPARE(*httpFailure({401, {}, false, false, false}),
                 QStringLiteral("the server asks for authorization (HTTP 401) and no token was given"));
        // The first flag turns the wording from a missing token to a refused one.
        QCOMPARE(*httpFailure({403, {}, true, false, false}),
                 QStringLiteral("the server refused the bearer token (HTTP 403)"));
        // The second flag decides what a 404 means: with it the session has ended, without it the
        // status is reported along with the body.
        QCOMPARE(*httpFailure({404, {}, false, true, false}),
                 QStringLiteral("the server ended the session (HTTP 404)"));
        // The body is trimmed and its inner white space reduced to single spaces, so the failure
        // stays on one line.
        QCOMPARE(*httpFailure({404, "  gone \n away ", false, false, false}), QStringLiteral("HTTP 404: gone away"));
        QCOMPARE(*httpFailure({405, {}, false, false, true}),
                 QStringLiteral("the server closed its event stream before answering and cannot resume it"));
    }

    void versionsAndArguments()
    {
        QVERIFY(isKnownProtocolVersion("2025-06-18"));
        QVERIFY(isKnownProtocolVersion("2025-03-26"));
        QVERIFY(!isKnownProtocolVersion("2099-01-01"));
        // A call without arguments gives an empty object, whereas an array or broken JSON below
        // gives no value.
        QCOMPARE(*callArguments(QString()), Json::object());
        QCOMPARE(*callArguments(QStringLiteral("{\"a\":1}")), Json::parse("{\"a\":1}"));
        QVERIFY(!callArguments(QStringLiteral("[1]")));
        QVERIFY(!callArguments(QStringLiteral("{broken")));
        // The $schema member is dropped, and an object schema without properties gets an empty set
        // of them.
        const Json schema = parametersSchema(Json::parse("{\"$schema\":\"x\",\"type\":\"object\"}"));
        QCOMPARE(schema, Json::parse("{\"type\":\"object\",\"properties\":{}}"));
        // The path becomes a file URI: slashes stay, the space turns into %20 and each Cyrillic
        // letter into its two UTF-8 bytes, percent-encoded.
        QCOMPARE(rootsResult(QStringLiteral("/tmp/мой проект"))["roots"][0]["uri"].get<std::string>(),
                 std::string("file:///tmp/%D0%BC%D0%BE%D0%B9%20%D0%BF%D1%80%D0%BE%D0%B5%D0%BA%D1%82"));
    }
};

QTEST_GUILESS_MAIN(McpProtocolTest)
#include "test_mcp_protocol.moc"
