// The pure rules of the request pipeline: which failures are transient, which
// requests may be repeated, and where the backend lives.

#include "api/api_client.h"
#include "core/errors.h"

#include "../support/error_kinds.h"

#include <QTest>

#include <algorithm>

using namespace orvane;
using namespace orvane::testing;

namespace {

// One row of the table that both baseUrl() and buildSettingIsUsed() read, so the rule and the
// built-in setting are held to the same expectations. The name is a plain C string because
// QTest::newRow() takes one.
struct BaseUrlCase {
    const char *name;
    QString setting;
    QString expected;
};

// Settings and the base URLs they must give; the build's own setting is
// looked up here too (the default build has none).
QList<BaseUrlCase> baseUrlCases()
{
    return {
        {"empty is the local server", QString(), QStringLiteral("http://127.0.0.1:8080/api/v1")},
        {"blank is the local server", QStringLiteral("  "), QStringLiteral("http://127.0.0.1:8080/api/v1")},
        {"bare host", QStringLiteral("https://api.example.com"), QStringLiteral("https://api.example.com/api/v1")},
        {"host with slashes", QStringLiteral("https://api.example.com///"),
         QStringLiteral("https://api.example.com/api/v1")},
        {"blanks around", QStringLiteral("  https://h:9000/ \n"), QStringLiteral("https://h:9000/api/v1")},
        {"own path kept", QStringLiteral("https://h/v2"), QStringLiteral("https://h/v2")},
        {"own path, trailing slash", QStringLiteral("https://h/api/v1/"), QStringLiteral("https://h/api/v1")},
        {"not a URI", QStringLiteral("http://exa mple.com/"), QStringLiteral("http://exa mple.com")},
    };
}

} // namespace

// Each _data slot fills the table for the slot of the same name. The column names and types must
// match its QFETCH lines, or the test fails at run time.
class TestTransient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transientText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");

        // Qt Test turns these bare literals into QString for the column and reads them as UTF-8,
        // so the Cyrillic rows work too.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("plain failure") << "disk full" << false;
        QTest::newRow("SocketException") << "SocketException: OS Error" << true;
        // Case does not matter, here or in the Cyrillic rows further down.
        QTest::newRow("ClientException") << "clientexception: whatever" << true;
        QTest::newRow("TimeoutException") << "TimeoutException after 0:00:30" << true;
        QTest::newRow("timed out") << "operation Timed Out" << true;
        QTest::newRow("timeout") << "read timeout" << true;
        QTest::newRow("reset") << "Connection reset by peer" << true;
        QTest::newRow("refused") << "Connection refused" << true;
        QTest::newRow("closed") << "Connection closed before full header" << true;
        QTest::newRow("host lookup") << "Failed host lookup: api" << true;
        QTest::newRow("unreachable") << "Network is unreachable" << true;
        QTest::newRow("unreachable short") << "network unreachable" << true;
        QTest::newRow("temporary failure") << "Temporary failure in name resolution" << true;
        QTest::newRow("temporarily unavailable") << "Resource temporarily unavailable" << true;
        QTest::newRow("503") << "[/wallet] HTTP 503" << true;
        QTest::newRow("502") << "HTTP 502" << true;
        QTest::newRow("504") << "HTTP 504" << true;
        // Of the server errors only 502, 503 and 504 count as transient in a text.
        QTest::newRow("500 is not") << "HTTP 500" << false;
        QTest::newRow("сеть") << "Нет сеть" << true;
        QTest::newRow("соединение") << "Соединение прервано" << true;
        QTest::newRow("недоступен") << "Сервис НЕДОСТУПЕН" << true;
        // Words of refusal beat transient ones: "Connection refused" alone is transient, but with
        // "Unauthorized" in front it is not. The next three rows do the same with a timeout, a 503
        // and the word for network.
        QTest::newRow("unauthorized wins") << "Unauthorized: connection refused" << false;
        QTest::newRow("invalid token wins") << "invalid token, timeout" << false;
        QTest::newRow("api key wins") << "API key rejected (503)" << false;
        QTest::newRow("no funds win") << "Недостаточно средств, сеть" << false;
    }

    void transientText()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(isTransientConnectivityError(text), expected);
    }

    void transientError_data()
    {
        QTest::addColumn<ErrorKind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");

        // The text holds no transient word, so the status alone must give the result.
        for (const int status : {408, 429, 502, 503, 504}) {
            QTest::addRow("api %d", status) << ErrorKind::Api << status << "Готово" << true;
        }
        // The reverse case: the text names 503 but the status is 500, and the status wins.
        QTest::newRow("api 500") << ErrorKind::Api << 500 << "HTTP 503" << false;
        QTest::newRow("api 401") << ErrorKind::Api << 401 << "timeout" << false;
        QTest::newRow("timeout") << ErrorKind::Timeout << 0 << "GET http://h/me timed out" << true;
        // A timeout is transient by its kind, even with words that the text test would refuse.
        QTest::newRow("timeout whatever the words") << ErrorKind::Timeout << 0 << "401 unauthorized" << true;
        QTest::newRow("connection") << ErrorKind::Connection << 0 << "Host x not found" << true;
        // A transport failure that is neither a timeout nor a lost connection, such as a bad
        // certificate, is not transient.
        QTest::newRow("untrusted certificate")
            << ErrorKind::Transport << 0 << "TLS handshake failed: certificate expired" << false;
        QTest::newRow("decode") << ErrorKind::Decode << 0 << "Ответ сервера не прочитан" << false;
        // An error of no special kind is judged by its message, with the same precedence of
        // refusal words as in the text test.
        QTest::newRow("other, by its text") << ErrorKind::Runtime << 0 << "Connection reset by peer" << true;
        QTest::newRow("other, refused by its text") << ErrorKind::Runtime << 0 << "unauthorized 503" << false;
    }

    void transientError()
    {
        QFETCH(ErrorKind, kind);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, expected);

        // An exception_ptr keeps the concrete exception type, which the classification needs,
        // without a throw reaching the test.
        const std::exception_ptr error = makeError(kind, text, status);
        QCOMPARE(isTransientConnectivityError(error), expected);
        // A text that went through a log or an event classifies the same way,
        // except for ApiException (its status is not in its text) and words
        // that the text test refuses first.
        if (kind != ErrorKind::Api && !text.contains(u"unauthorized")) {
            QCOMPARE(isTransientConnectivityError(errorText(error)), expected);
        }
    }

    // A null pointer has to be caught before any rethrow, as std::rethrow_exception() must not be
    // given one.
    void nothingIsNotTransient() { QVERIFY(!isTransientConnectivityError(std::exception_ptr())); }

    void canRetry_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<bool>("expected");

        // The attempt counts the repeats already made: 0 to 3 allow one more, 4 does not, so a
        // request goes out at most five times.
        QTest::newRow("GET first") << "GET"
                                   << "/me" << 0 << true;
        QTest::newRow("GET fourth repeat") << "GET"
                                           << "/me" << 3 << true;
        QTest::newRow("GET after four repeats") << "GET"
                                                << "/me" << 4 << false;
        QTest::newRow("PATCH") << "PATCH"
                               << "/projects/p/local-runs/r" << 1 << true;
        QTest::newRow("DELETE") << "DELETE"
                                << "/tasks/t" << 2 << true;
        // The token refresh is the only POST here that may be repeated, and its path must match
        // exactly; the trailing slash two rows below already rules it out. Repeating another POST
        // could create a second project or event.
        QTest::newRow("POST refresh") << "POST"
                                      << "/auth/refresh" << 0 << true;
        QTest::newRow("POST refresh exhausted") << "POST"
                                                << "/auth/refresh" << 4 << false;
        QTest::newRow("POST refresh, other path") << "POST"
                                                  << "/auth/refresh/" << 0 << false;
        QTest::newRow("POST create") << "POST"
                                     << "/projects" << 0 << false;
        QTest::newRow("POST event") << "POST"
                                    << "/projects/p/local-runs/r/events" << 0 << false;
        // Methods are compared with their case, so "get" is not taken for GET.
        QTest::newRow("lower-case get") << "get"
                                        << "/me" << 0 << false;
        QTest::newRow("PUT") << "PUT"
                             << "/me" << 0 << false;
    }

    void canRetry()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, attempt);
        QFETCH(bool, expected);
        QCOMPARE(ApiClient::canRetryRequest(method, path, attempt), expected);
    }

    void baseUrl_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        for (const auto &[name, setting, expected] : baseUrlCases()) {
            QTest::newRow(name) << setting << expected;
        }
    }

    void baseUrl()
    {
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QCOMPARE(normalizeApiBaseUrl(setting), expected);
    }

    // The setting this binary was built with reaches the client in its
    // normalized form, read from the table above rather than from the rule.
    void buildSettingIsUsed()
    {
        // The macro must expand to a quoted string, because QStringLiteral accepts only a literal.
        const QString setting = QStringLiteral(ORVANE_API_BASE_URL);
        // Kept in a variable because found points into this list until the end of the test.
        const auto cases = baseUrlCases();
        const auto found = std::find_if(cases.cbegin(), cases.cend(),
                                        [&setting](const BaseUrlCase &row) { return row.setting == setting; });
        // A failed QVERIFY2 returns from the test, so found is never dereferenced at the end of
        // the list.
        QVERIFY2(found != cases.cend(),
                 qPrintable(QStringLiteral("add a baseUrl row for this build's API_BASE_URL \"%1\"").arg(setting)));
        QCOMPARE(normalizeApiBaseUrl(), found->expected);
        // A client built without arguments must arrive at the same address and start without an
        // access token.
        const ApiClient client;
        QCOMPARE(client.baseUrl(), found->expected);
        QVERIFY(!client.accessToken().has_value());
    }

    void decodeCharset_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // "!" for a decoding failure

        // Without a charset, JSON is read as UTF-8 and other types as Latin-1. The bytes d0 96 are
        // therefore one letter here, but two characters in the text/plain row below.
        QTest::newRow("JSON is UTF-8") << QByteArray("application/json") << QByteArray("\xd0\x96") << "Ж";
        QTest::newRow("JSON upper case type") << QByteArray("Application/JSON") << QByteArray("\xd0\x96") << "Ж";
        // A charset named in the header overrides the JSON default; as UTF-8 this lone byte would
        // be an incomplete sequence.
        QTest::newRow("named latin-1") << QByteArray("application/json;charset=iso-8859-1") << QByteArray("\xd0")
                                       << "Ð";
        QTest::newRow("text is Latin-1") << QByteArray("text/plain") << QByteArray("\xd0\x96") << "Ð\u0096";
        QTest::newRow("unknown charset is Latin-1")
            << QByteArray("text/plain; charset=x-nothing") << QByteArray("\xe9") << "é";
        // The length is given because the body ends in a zero byte, which a plain C string would
        // lose, leaving half a UTF-16 unit.
        QTest::newRow("UTF-16LE") << QByteArray("application/json; charset=utf-16le") << QByteArray("A\0", 2) << "A";
        // The byte c3 opens a two-byte sequence, but "(" cannot continue it. The next row stops
        // after two bytes of a three-byte sequence. Both must fail rather than yield replacement
        // characters.
        QTest::newRow("bad UTF-8") << QByteArray("application/json") << QByteArray("\xc3(") << "!";
        QTest::newRow("truncated UTF-8") << QByteArray("text/html; charset=UTF-8") << QByteArray("ok\xe2\x82") << "!";
    }

    void decodeCharset()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // The marker is free for this use because no row expects "!" as decoded text.
        if (text == u"!") {
            QVERIFY_THROWS_EXCEPTION(DecodeError, decodeBodyText(body, contentType));
        } else {
            QCOMPARE(decodeBodyText(body, contentType), text);
        }
    }
};

QTEST_GUILESS_MAIN(TestTransient)
#include "test_transient.moc"
