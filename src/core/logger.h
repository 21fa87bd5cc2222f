#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace orvane {

// The application log, app.log in the data directory. One per run. Lines
// written before open() has finished, or after it failed, are dropped.
// Writing never fails and never throws.
class Logger
{
public:
    // Opens the log the first time (rotating a file above 2 MiB to app.log.1)
    // and returns the same object on every later call; nullptr when the log
    // could not be opened, in which case logging stays off for the run.
    static Logger *instance();

    static void info(const QString &message);
    static void warn(const QString &message);
    static void error(const QString &message);

    // The whole log as text, a replacement character for each byte that is
    // not UTF-8; empty when the log is not open or unreadable.
    [[nodiscard]] static QString read();
    // Empties the log through its own open file, so the next line starts the
    // file anew on every platform (an append handle on Windows keeps writing
    // at its old offset after someone else truncates the file). Returns false
    // when the log is not open or the file cannot be cut.
    static bool clear();
    // Path of the open log; empty when the log is not open.
    [[nodiscard]] static QString path();
    [[nodiscard]] static bool isOpen();

    // "[2024-05-01T10:00:00] INFO  message"
    [[nodiscard]] static QString formatLine(const QString &level, const QString &message);

    // Tests only: closes the log so that the next instance() opens it again,
    // possibly in another data directory.
    static void resetForTests();

private:
    Logger() = default;
    void write(const QString &level, const QString &message);

    QString m_path;
    std::unique_ptr<QFile> m_file;
};

} // namespace orvane
