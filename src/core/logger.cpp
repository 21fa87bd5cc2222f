#include "core/logger.h"

#include "core/data_dir.h"

#include <QDateTime>
#include <QFileInfo>

namespace orvane {

namespace {

// Above this size the previous run's log is set aside at start.
constexpr qint64 kRotateAboveBytes = 2 * 1024 * 1024;

// The one log of the run; null until opened. "Opened and failed" is
// remembered so that a failure is not retried on every call.
std::unique_ptr<Logger> s_logger;
bool s_openAttempted = false;

} // namespace

Logger *Logger::instance()
{
    if (s_logger || s_openAttempted) {
        return s_logger.get();
    }
    s_openAttempted = true;

    const std::optional<QString> dir = ensureDataDirectory();
    if (!dir) {
        return nullptr;
    }
    const QString logPath = QDir(*dir).filePath(QStringLiteral("app.log"));
    const QString previousPath = logPath + QStringLiteral(".1");

    const QFileInfo info(logPath);
    if (info.exists() && info.size() > kRotateAboveBytes) {
        if (QFileInfo::exists(previousPath) && !QFile::remove(previousPath)) {
            return nullptr;
        }
        if (!QFile::rename(logPath, previousPath)) {
            return nullptr;
        }
    }

    auto file = std::make_unique<QFile>(logPath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        return nullptr;
    }
    std::unique_ptr<Logger> logger(new Logger);
    logger->m_path = logPath;
    logger->m_file = std::move(file);
    s_logger = std::move(logger);
    return s_logger.get();
}

void Logger::info(const QString &message)
{
    if (s_logger) {
        s_logger->write(QStringLiteral("INFO "), message);
    }
}

void Logger::warn(const QString &message)
{
    if (s_logger) {
        s_logger->write(QStringLiteral("WARN "), message);
    }
}

void Logger::error(const QString &message)
{
    if (s_logger) {
        s_logger->write(QStringLiteral("ERROR"), message);
    }
}

QString Logger::read()
{
    if (!s_logger) {
        return {};
    }
    QFile file(s_logger->m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // One bad byte must not hide the whole log.
    return QString::fromUtf8(file.readAll());
}

bool Logger::clear()
{
    if (!s_logger || !s_logger->m_file || !s_logger->m_file->isOpen()) {
        return false;
    }
    QFile &file = *s_logger->m_file;
    file.flush();
    if (!file.resize(0)) {
        return false;
    }
    return file.seek(0);
}

QString Logger::path()
{
    return s_logger ? s_logger->m_path : QString();
}

bool Logger::isOpen()
{
    return s_logger != nullptr;
}

QString Logger::formatLine(const QString &level, const QString &message)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    return QLatin1Char('[') + time + QStringLiteral("] ") + level + QLatin1Char(' ') + message;
}

void Logger::resetForTests()
{
    s_logger.reset();
    s_openAttempted = false;
}

void Logger::write(const QString &level, const QString &message)
{
    // A full disk or a file removed behind our back only loses this line.
    if (!m_file || !m_file->isOpen()) {
        return;
    }
    m_file->write((formatLine(level, message) + QLatin1Char('\n')).toUtf8());
    m_file->flush();
}

} // namespace orvane
