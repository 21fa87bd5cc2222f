/*
 * Turns the bytes of an HTTP answer into text and then JSON, and picks the message for a failure
 * answer. decodeBody chains the two steps for answers that should hold JSON. Bytes malformed for
 * the chosen charset and text that is not JSON end in DecodeError, while failureMessage parses
 * without throwing, since a failure answer may hold anything.
 */
#include "api/answer_decoding.h"

#include "core/errors.h"

#include <QList>
#include <QStringDecoder>

namespace orvane {

namespace {

constexpr qsizetype kErrorBodyCut = 120;

} // namespace

QString decodeBodyText(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray mime;
    QByteArray charset;
    // With application/json; charset="utf-8" the first part gives the mime type, and the second
    // gives utf-8 once its quotes are cut off.
    const QList<QByteArray> parts = contentType.split(';');
    if (!parts.isEmpty()) {
        mime = parts.first().trimmed().toLower();
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq <= 0 || part.left(eq).trimmed().toLower() != "charset") {
            continue;
        }
        charset = part.mid(eq + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
            charset = charset.mid(1, charset.size() - 2);
        }
    }

    // Stateless: a body that ends inside a character is malformed, not
    // "to be continued".
    QStringDecoder decoder;
    if (!charset.isEmpty()) {
        decoder = QStringDecoder(charset.constData(), QStringConverter::Flag::Stateless);
    }
    // A decoder never assigned is invalid too, so this branch covers a missing charset as well as
    // a name Qt does not know.
    if (!decoder.isValid()) {
        if (mime == "application/json" && charset.isEmpty()) {
            decoder = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        } else {
            return QString::fromLatin1(body);
        }
    }
    // The QString type makes the conversion happen here; hasError() below reports nothing useful
    // before it has run.
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw DecodeError(QStringLiteral("Ответ сервера не прочитан: некорректные байты для кодировки %1.")
                              .arg(QString::fromLatin1(charset.isEmpty() ? QByteArray("UTF-8") : charset)));
    }
    return text;
}

Json decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const QString text = decodeBodyText(body, contentType).trimmed();
    if (text.isEmpty()) {
        return Json::object();
    }
    return parseAnswerText(text);
}

Json parseAnswerText(const QString &text)
{
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::exception &error) {
        throw DecodeError(
            QStringLiteral("Ответ сервера не прочитан: некорректный JSON (%1).").arg(QString::fromUtf8(error.what())));
    }
}

Json expectObject(Json answer)
{
    if (!answer.is_object()) {
        throw RecordParseError("expected a JSON object, got a list");
    }
    return answer;
}

QString failureMessage(int status, const QString &trimmedBody)
{
    const QString statusText = QStringLiteral("HTTP ") + QString::number(status);
    if (trimmedBody.isEmpty()) {
        return statusText;
    }
    const QString cut =
        trimmedBody.size() > kErrorBodyCut ? trimmedBody.left(kErrorBodyCut) + QStringLiteral("...") : trimmedBody;
    // The false argument makes parse return a discarded value instead of throwing, so an HTML
    // error page comes back as cut text.
    const Json decoded = Json::parse(trimmedBody.toStdString(), nullptr, false);
    if (decoded.is_discarded()) {
        return cut;
    }
    if (!decoded.is_object()) {
        return statusText;
    }
    const auto it = decoded.find("error");
    if (it == decoded.end() || it->is_null()) {
        return statusText;
    }
    if (it->is_string()) {
        return json::toQString(*it);
    }
    // Reached when error is neither null nor a text: {"error":{"code":5}} gives the body itself.
    return cut;
}

} // namespace orvane
