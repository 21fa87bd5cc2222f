#pragma once

#include <QString>

#include <exception>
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

} // namespace orvane
