#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace orvane {

// The backend answered with a failure status. `message` is already the Russian
// sentence shown to the user.
class ApiException : public std::exception
{
public:
    ApiException(QString message, int statusCode, QString path)
        : m_message(std::move(message))
        , m_statusCode(statusCode)
        , m_path(std::move(path))
        , m_what(toString().toStdString())
    {
    }

    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] int statusCode() const { return m_statusCode; }
    [[nodiscard]] const QString &path() const { return m_path; }
    // "[path] message"
    [[nodiscard]] QString toString() const { return QStringLiteral("[%1] %2").arg(m_path, m_message); }
    [[nodiscard]] const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    int m_statusCode = 0;
    QString m_path;
    std::string m_what;
};

// An error whose text form is its whole text.
class TextError : public std::exception
{
public:
    explicit TextError(QString text)
        : m_text(std::move(text))
        , m_what(m_text.toStdString())
    {
    }
    [[nodiscard]] const QString &toString() const { return m_text; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_text;
    std::string m_what;
};

// Failures of the HTTP transport itself. Their text forms carry the words that
// isTransientConnectivityError recognises, so a plain text that went through a
// log or an event still classifies the same way.
class TransportError : public TextError
{
public:
    using TextError::TextError;
};

// The whole exchange did not finish within its time limit.
class TimeoutError : public TransportError
{
public:
    explicit TimeoutError(const QString &detail)
        : TransportError(QStringLiteral("TimeoutException: %1").arg(detail))
    {
    }
};

// Refused, reset or dropped connections, failed host lookups and the like.
class ConnectionError : public TransportError
{
public:
    explicit ConnectionError(const QString &detail)
        : TransportError(QStringLiteral("ClientException: %1").arg(detail))
    {
    }
};

// An answer whose bytes or JSON could not be decoded.
class DecodeError : public TextError
{
public:
    using TextError::TextError;
};

// A present key holding a value of the wrong JSON type: the whole object fails.
class RecordParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// state.json could not be written; the previous file is left as it was.
class LocalStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A failure to prepare the engine; message() is the Russian sentence for the
// user (what() carries the same text in UTF-8).
class EngineError : public std::runtime_error
{
public:
    explicit EngineError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    [[nodiscard]] const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The text form of any error the program raises (ApiException gives
// "[path] message", the transport errors their own texts).
[[nodiscard]] QString errorText(const std::exception &error);
[[nodiscard]] QString errorText(const std::exception_ptr &error);

// Answer statuses that asking again may cure (408, 429, 502, 503, 504).
[[nodiscard]] bool isRepeatStatus(int status);

// Decides what is repeated and when a run waits for the connection.
[[nodiscard]] bool isTransientConnectivityError(const std::exception &error);
[[nodiscard]] bool isTransientConnectivityError(const std::exception_ptr &error);
[[nodiscard]] bool isTransientConnectivityError(const QString &text);

// `read` applied to the standard exception held by `error`; `otherwise` when
// it holds none or something else.
template<typename Result, typename Read>
[[nodiscard]] Result readException(const std::exception_ptr &error, Result otherwise, Read read)
{
    if (!error) {
        return otherwise;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return read(e);
    } catch (...) {
        return otherwise;
    }
}

} // namespace orvane
