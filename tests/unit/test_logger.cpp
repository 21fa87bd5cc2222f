/*
 * Runs the logger against real files in a temporary directory and checks the line format, the
 * size-based rotation, appending, clearing and the ways opening can fail. The logger is one
 * process-wide object that finds its folder through APPDATA, so each test starts by resetting it
 * and pointing that variable at a directory of its own. A test then prepares files if it needs
 * any, calls Logger::instance() to open the log, writes through the static calls and compares the
 * bytes on disk with what Logger::read() returns. Files that rotation should see must exist before
 * instance() is called.
 */
#include "core/logger.h"

#include "../support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using orvane::testing::readAll;
using orvane::testing::writeAll;

class TestLogger : public QObject
{
    Q_OBJECT

private:
    // One root for the whole run, removed with the test object; tests stay apart by using
    // subdirectories.
    QTemporaryDir m_appData;
    QString m_dir;

    [[nodiscard]] QString logPath() const { return QDir(m_dir).filePath(QStringLiteral("app.log")); }

private Q_SLOTS:
    // Runs before every test function and again for each data row. The directory name joins both
    // names, so the "info" row of lineFormat gets "lineFormatinfo"; a test without rows has a null
    // tag, which adds nothing.
    void init()
    {
        Logger::resetForTests();
        QVERIFY(m_appData.isValid());
        // A fresh data directory for every test.
        const QString appData = m_appData.filePath(QString::fromLatin1(QTest::currentTestFunction())
                                                   + QString::fromLatin1(QTest::currentDataTag()));
        // Must be set before the test's first instance() call, because the opened logger is kept
        // until the next reset.
        qputenv("APPDATA", appData.toUtf8());
        m_dir = QDir(appData).filePath(QStringLiteral("Orvane Desktop"));
    }

    void cleanup() { Logger::resetForTests(); }

    void lineFormat_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("tail");

        // Level names are padded to five characters and followed by one space, so INFO and WARN
        // show two spaces before the message and ERROR shows one.
        QTest::newRow("info") << 0 << "x"
                              << "] INFO  x";
        QTest::newRow("warn") << 1 << "Сессия"
                              << "] WARN  Сессия";
        QTest::newRow("error") << 2 << "boom: 50%"
                               << "] ERROR boom: 50%";
        QTest::newRow("empty message") << 0 << ""
                                       << "] INFO  ";
    }

    void lineFormat()
    {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QString, tail);

        QVERIFY(Logger::instance());
        switch (level) {
        case 0:
            Logger::info(message);
            break;
        case 1:
            Logger::warn(message);
            break;
        default:
            Logger::error(message);
        }
        const QString text = QString::fromUtf8(readAll(logPath()));
        // The dot does not match a line break, so this also proves that the file holds exactly one
        // line. The capture starts after the closing bracket, which is put back before comparing
        // with the tail.
        static const QRegularExpression stamp(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\](.*)\n$)"));
        const QRegularExpressionMatch match = stamp.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QCOMPARE(QStringLiteral("]") + match.captured(1), tail);
        QCOMPARE(Logger::read(), text);
    }

    // The time stamp is local time, without fraction or offset.
    void stampIsLocalTime()
    {
        const QDateTime before = QDateTime::currentDateTime();
        const QString line = Logger::formatLine(QStringLiteral("INFO "), QStringLiteral("x"));
        const QDateTime after = QDateTime::currentDateTime();
        // Position 0 is the opening bracket, the stamp takes the next 19 characters and the
        // closing bracket is at 20, so the level starts after position 21.
        const QDateTime stamp = QDateTime::fromString(line.mid(1, 19), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        QVERIFY(stamp.isValid());
        // The stamp has whole seconds only. A line made at 12:00:00.700 reads 12:00:00, which is
        // earlier than "before" unless its milliseconds are taken off.
        QVERIFY(stamp >= before.addMSecs(-before.time().msec()));
        QVERIFY(stamp <= after);
        QCOMPARE(line.mid(21), QStringLiteral(" INFO  x"));
    }

    void rotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");

        // The limit is 2 * 1024 * 1024 = 2097152 bytes, and only a larger file is rotated: one
        // byte more moves it, the exact size does not.
        QTest::newRow("above 2 MiB") << qint64(2097153) << true;
        QTest::newRow("exactly 2 MiB") << qint64(2097152) << false;
        QTest::newRow("small") << qint64(10) << false;
    }

    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);

        QVERIFY(QDir().mkpath(m_dir));
        const QByteArray old(size, 'a');
        writeAll(logPath(), old);
        // An earlier backup shows both outcomes: rotation must replace it, and no rotation must
        // leave it alone.
        writeAll(logPath() + QStringLiteral(".1"), "older run\n");

        QVERIFY(Logger::instance());
        Logger::info(QStringLiteral("new"));
        const QByteArray current = readAll(logPath());
        if (rotated) {
            QCOMPARE(readAll(logPath() + QStringLiteral(".1")), old);
            QVERIFY(current.endsWith("] INFO  new\n"));
            QCOMPARE(current.count('\n'), 1);
        } else {
            QCOMPARE(readAll(logPath() + QStringLiteral(".1")), QByteArray("older run\n"));
            // formatLine() returns no line break, hence the extra 1. Here the line is 21 + 10
            // characters, so a 10-byte log grows to 42 bytes.
            QCOMPARE(current.size(),
                     size + Logger::formatLine(QStringLiteral("INFO "), QStringLiteral("new")).size() + 1);
            QVERIFY(current.startsWith(old));
        }
    }

    void linesBeforeOpenAreDropped()
    {
        Logger::info(QStringLiteral("too early"));
        Logger::error(QStringLiteral("also too early"));
        QVERIFY(!Logger::isOpen());
        // QString compares null and empty as equal, so either result passes here.
        QCOMPARE(Logger::read(), QString());
        QCOMPARE(Logger::path(), QString());
        QVERIFY(!QFile::exists(logPath()));

        Logger *logger = Logger::instance();
        QVERIFY(logger);
        QCOMPARE(Logger::instance(), logger);
        QCOMPARE(Logger::path(), logPath());
        Logger::info(QStringLiteral("on time"));
        const QString text = Logger::read();
        // Early lines are not kept and written later, once the log opens.
        QVERIFY(!text.contains(QStringLiteral("too early")));
        QVERIFY(text.endsWith(QStringLiteral("INFO  on time\n")));
    }

    void linesAppendInOrder()
    {
        QVERIFY(Logger::instance());
        for (int i = 0; i < 5; ++i) {
            Logger::info(QStringLiteral("line %1").arg(i));
        }
        const QStringList lines = Logger::read().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(lines[i].endsWith(QStringLiteral("INFO  line %1").arg(i)));
        }
        // Emptied by the logger itself (the log viewer): later lines start the file anew, at offset 0.
        QVERIFY(Logger::clear());
        QCOMPARE(QFileInfo(logPath()).size(), 0);
        Logger::warn(QStringLiteral("after"));
        const QByteArray bytes = readAll(logPath());
        // A write at the old offset would leave a gap of zero bytes at the start, which the size
        // check above cannot show.
        QVERIFY(bytes.startsWith('['));
        QVERIFY(bytes.endsWith("WARN  after\n"));
        QCOMPARE(bytes.count('\n'), 1);
        QCOMPARE(Logger::read(), QString::fromUtf8(bytes));
    }

    void clearWithoutALogDoesNothing()
    {
        // Returns false when no log is open, and does not create the file.
        QVERIFY(!Logger::clear());
        QVERIFY(!QFile::exists(logPath()));
    }

    // One bad byte does not hide the log: it shows as a replacement character.
    void readOfInvalidUtf8ShowsReplacements()
    {
        QVERIFY(Logger::instance());
        Logger::info(QStringLiteral("ok"));
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::Append));
        // The byte 0xD0 opens a two-byte sequence, but a line break cannot complete it. It must
        // become one replacement character without swallowing the line break.
        file.write("\xff broken \xd0\n");
        file.close();
        Logger::info(QStringLiteral("после"));
        const QString text = Logger::read();
        QVERIFY(text.contains(QStringLiteral("INFO  ok\n")));
        QVERIFY(text.contains(QStringLiteral("\uFFFD broken \uFFFD\n")));
        // The logger's next line has to land after bytes added through another handle, not over
        // them.
        QVERIFY(text.endsWith(QStringLiteral("INFO  после\n")));
    }

    // The data directory cannot be created, or the old log cannot be moved:
    // logging is off for the run and nothing fails.
    void openFailureLeavesLoggingOff_data()
    {
        QTest::addColumn<bool>("blockDirectory");
        QTest::newRow("data directory blocked") << true;
        QTest::newRow("app.log.1 cannot be replaced") << false;
    }

    void openFailureLeavesLoggingOff()
    {
        QFETCH(bool, blockDirectory);
        if (blockDirectory) {
            // Only the parent is created, so that a plain file can take the name the log directory
            // needs.
            QVERIFY(QDir().mkpath(QFileInfo(m_dir).absolutePath()));
            writeAll(m_dir, "a file, not a directory");
        } else {
            QVERIFY(QDir().mkpath(m_dir));
            // One byte over the limit, so opening has to attempt the rotation that the directory
            // below blocks.
            writeAll(logPath(), QByteArray(2097153, 'a'));
            // A non-empty directory named app.log.1 cannot be deleted as a file.
            QVERIFY(QDir().mkpath(logPath() + QStringLiteral(".1/keep")));
        }
        QCOMPARE(Logger::instance(), nullptr);
        QVERIFY(!Logger::isOpen());
        Logger::info(QStringLiteral("lost"));
        Logger::error(QStringLiteral("lost"));
        QCOMPARE(Logger::read(), QString());
        // Not retried within the run.
        QCOMPARE(Logger::instance(), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
