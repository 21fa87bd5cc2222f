// The pure parts of orvane-cli's MCP client: the event-stream reader, the
// names the model sees, the text a tool result becomes, message kinds.
#include "mcp_protocol.h"

#include <QRegularExpression>
#include <QtTest>

using namespace orvane::engine::mcp;
using orvane::Json;

// Each test calls the protocol functions directly, with no server or connection. Stream chunks and
// JSON are written out in the rows, so a failure points at the parsing and not at the transport.
class McpProtocolTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // data lists one entry per event, while lastId and retry are read once after all chunks. A
    // retry of -1 stands for "not set".
    void eventStreamInAnyChunks_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("data");
        QTest::addColumn<QString>("lastId");
        QTest::addColumn<int>("retry");
        QTest::newRow("one chunk, LF") << QList<QByteArray>{"id: 1\nretry: 500\ndata: {\"a\":1}\n\n"}
                                       << QStringList{"{\"a\":1}"} << "1" << 500;
        // The CR ends one chunk and its LF starts the next, yet they are one line end. Counting
        // the LF separately would add a blank line, and a blank line closes an event.
        QTest::newRow("CRLF split between chunks")
            << QList<QByteArray>{"id: 7\r", "\ndata: x\r\n", "\r\n"} << QStringList{"x"} << "7" << -1;
        // Two data lines in one event are joined with a newline, and the second CR in a row is the
        // blank line that ends it.
        QTest::newRow("CR alone ends lines")
            << QList<QByteArray>{"data: a\rdata: b\r\r"} << QStringList{"a\nb"} << "" << -1;
        // An empty data line still yields an event, with empty data, while the chunk holding only
        // a comment yields none. The id and retry sent with it are kept.
        QTest::newRow("a priming event has no data and gives none")
            << QList<QByteArray>{"id: p\nretry: 20\ndata:\n\n", ": comment\n\n", "data: y\n\n"} << QStringList{"", "y"}
            << "p" << 20;
        QTest::newRow("the id stays for later events")
            << QList<QByteArray>{"id: 3\ndata: a\n\ndata: b\n\n"} << QStringList{"a", "b"} << "3" << -1;
        QTest::newRow("a retry that is not digits is ignored")
            << QList<QByteArray>{"retry: 5s\ndata: z\n\n"} << QStringList{"z"} << "" << -1;
        // The 21 bytes arrive one at a time, so the reader must hold an unfinished line, and an
        // unfinished event, between calls.
        QTest::newRow("byte by byte") <<
            [] {
                QList<QByteArray> bytes;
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
        // One reader serves all chunks of a row, since what is left over from one feed() belongs
        // to the next.
        SseReader reader;
        QStringList seen;
        for (const QByteArray &chunk : chunks) {
            for (const SseEvent &event : reader.feed(chunk)) {
                // No row names an event type, so each event must carry the default one.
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
        // The same set goes into every call, and each name handed out has to end up in it; that is
        // how a later call notices a clash.
        QSet<QString> taken{QStringLiteral("shell")};
        const QString plain = modelToolName(QStringLiteral("everything"), QStringLiteral("get-sum"), taken);
        QCOMPARE(plain, QStringLiteral("mcp__everything__get-sum"));
        // "a.b" and "a_b" sanitize alike: the second gets a name of its own.
        const QString first = modelToolName(QStringLiteral("a.b"), QStringLiteral("x"), taken);
        const QString second = modelToolName(QStringLiteral("a_b"), QStringLiteral("x"), taken);
        QCOMPARE(first, QStringLiteral("mcp__a_b__x"));
        QVERIFY(second != first);
        QVERIFY(second.startsWith(QStringLiteral("mcp__a_b__x_")));
        // Long names are cut to 64 characters and stay apart.
        const QString longTool(80, u'n');
        const QString cutOne = modelToolName(QStringLiteral("s1"), longTool, taken);
        const QString cutTwo = modelToolName(QStringLiteral("s1"), longTool + u'2', taken);
        QCOMPARE(cutOne.size(), 64);
        QVERIFY(cutTwo.size() <= 64);
        QVERIFY(cutOne != cutTwo);
        static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        // Covers the suffixed and shortened names as well, since they are all in the set. as_const
        // keeps the loop from detaching it.
        for (const QString &name : std::as_const(taken)) {
            QVERIFY2(allowed.match(name).hasMatch(), qPrintable(name));
        }
        // Replacement goes by character and not by UTF-8 byte: "ü" and the space give one "_"
        // each. Together with the two of the separator that makes four before "ber".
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
        // The note carries only the MIME type. The encoded image data stays out of the text given
        // to the model.
        QTest::newRow("an image is a note")
            << QByteArray("{\"content\":[{\"type\":\"image\",\"data\":\"AAAA\",\"mimeType\":\"image/png\"}]}")
            << "[image image/png]";
        QTest::newRow("a link names its resource")
            << QByteArray("{\"content\":[{\"type\":\"resource_link\",\"uri\":\"file:///x\",\"name\":\"x\"}]}")
            << "[resource x file:///x]";
        QTest::newRow("an embedded text resource is its text")
            << QByteArray("{\"content\":[{\"type\":\"resource\",\"resource\":{\"uri\":\"u\",\"text\":\"inside\"}}]}")
            << "inside";
        // Structured content is written as compact JSON, here because the content list has no
        // items.
        QTest::newRow("structured content when nothing else")
            << QByteArray("{\"content\":[],\"structuredContent\":{\"sum\":5}}") << "{\"sum\":5}";
        QTest::newRow("nothing at all") << QByteArray("{}") << "";
    }

    void resultTexts()
    {
        QFETCH(QByteArray, result);
        QFETCH(QString, text);
        QCOMPARE(resultText(Json::parse(result.toStdString())), text);
    }

    // The kind follows from which members are present and from the type of the id, as the cases
    // below show.
    void messageKinds()
    {
        // An id of 0 is a real id, so its presence must be tested and not its value; otherwise
        // this would pass for a notification.
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"roots/list\"}")), MessageKind::Request);
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}")),
                 MessageKind::Notification);
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"result\":{}}")), MessageKind::Response);
        // JSON-RPC uses a null id when the sender of an error could not read the request's id, so
        // this still counts as a response.
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700}}")),
                 MessageKind::Response);
        // A fractional id is rejected even though the rest has the form of a request.
        QCOMPARE(kindOf(Json::parse("{\"jsonrpc\":\"2.0\",\"id\":1.5,\"method\":\"x\"}")), MessageKind::Invalid);
        QCOMPARE(kindOf(Json::parse("[1,2]")), MessageKind::Invalid);
    }

    void versionsAndArguments()
    {
        QVERIFY(isKnownProtocolVersion("2025-06-18"));
        QVERIFY(isKnownProtocolVersion("2025-03-26"));
        QVERIFY(!isKnownProtocolVersion("2099-01-01"));
        // A call without arguments gives an empty object. Text that is broken JSON, or valid JSON
        // but not an object, gives no value at all, so the caller can tell the two apart.
        QCOMPARE(*callArguments(QString()), Json::object());
        QCOMPARE(*callArguments(QStringLiteral("{\"a\":1}")), Json::parse("{\"a\":1}"));
        QVERIFY(!callArguments(QStringLiteral("[1]")));
        QVERIFY(!callArguments(QStringLiteral("{broken")));
        // The "$schema" member is removed and an empty "properties" is added when the server sent
        // none; the type stays as it was.
        const Json schema = parametersSchema(Json::parse("{\"$schema\":\"x\",\"type\":\"object\"}"));
        QCOMPARE(schema, Json::parse("{\"type\":\"object\",\"properties\":{}}"));
        // The path becomes a file URI with its UTF-8 bytes percent-encoded: "м" is %D0%BC and the
        // space %20, while the slashes stay.
        QCOMPARE(rootsResult(QStringLiteral("/tmp/мой проект"))["roots"][0]["uri"].get<std::string>(),
                 std::string("file:///tmp/%D0%BC%D0%BE%D0%B9%20%D0%BF%D1%80%D0%BE%D0%B5%D0%BA%D1%82"));
    }
};

QTEST_GUILESS_MAIN(McpProtocolTest)
#include "test_mcp_protocol.moc"
