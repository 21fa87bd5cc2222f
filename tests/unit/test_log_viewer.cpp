// The log viewer's reading: only what changed is read, an emptied or
// replaced log is read afresh, bad bytes show as replacement characters, and
// a long log shows its last part with the start marked as cut.

#include "app/settings/log_viewer.h"
#include "core/logger.h"

#include "../support/file_helpers.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using orvane::testing::readAll;
using orvane::testing::writeAll;

namespace {

void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The same size and time would hide a change from a file system with a coarse clock.
void touchLater(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QFileInfo(path).lastModified().addSecs(5), QFileDevice::FileModificationTime));
}

} // namespace

class TestLogViewer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    [[nodiscard]] QString file(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void cleanup()
    {
        Logger::resetForTests();
        qunsetenv("APPDATA");
    }

    void clearedWhileOpen()
    {
        qputenv("APPDATA", m_dir.filePath(QStringLiteral("appdata")).toUtf8());
        QVERIFY(Logger::instance());
        Logger::info(QStringLiteral("first"));
        Logger::info(QStringLiteral("second"));

        LogViewer viewer;
        QCOMPARE(viewer.path(), Logger::path());
        QAbstractItemModelTester tester(viewer.blocks(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        viewer.setActive(true);
        QVERIFY(viewer.isActive());
        QVERIFY(viewer.blocks()->text().contains(QStringLiteral("INFO  second\n")));

        // The bin empties the panel at once and the file through the logger's own handle.
        viewer.clear();
        QVERIFY(viewer.isEmpty());
        QCOMPARE(QFileInfo(viewer.path()).size(), 0);

        // Lines written afterwards appear from the top of the file and of the panel.
        Logger::warn(QStringLiteral("after"));
        touchLater(viewer.path());
        viewer.refresh();
        const QString text = viewer.blocks()->text();
        QVERIFY2(text.startsWith(QLatin1Char('[')), qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral("WARN  after\n")));
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
        QCOMPARE(readAll(viewer.path()), text.toUtf8());

        viewer.setActive(false);
        QVERIFY(!viewer.isActive());
    }

    void noLogShowsNothing()
    {
        LogViewer none(QString(), LogViewer::kDefaultShownLimit);
        none.setActive(true);
        QVERIFY(none.isEmpty());
        none.clear();
        LogViewer missing(file("missing.log"), LogViewer::kDefaultShownLimit);
        missing.refresh();
        QVERIFY(missing.isEmpty());
        QVERIFY(!QFile::exists(file("missing.log")));
    }

    // A growing log is read from where the last read stopped, a character
    // split between two reads included; nothing is read when nothing changed.
    void growthIsReadIncrementally()
    {
        const QString path = file("grow.log");
        writeAll(path, "one\ntwo\n");
        LogViewer viewer(path, LogViewer::kDefaultShownLimit);
        QAbstractItemModelTester tester(viewer.blocks(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(viewer.blocks(), &QAbstractItemModel::modelReset);
        QSignalSpy refreshed(&viewer, &LogViewer::refreshed);
        viewer.refresh();
        QCOMPARE(viewer.blocks()->text(), QStringLiteral("one\ntwo\n"));
        QCOMPARE(resets.count(), 1);

        viewer.refresh();
        QCOMPARE(refreshed.count(), 1);

        const QByteArray letter = QStringLiteral("д").toUtf8();
        append(path, "thr" + letter.left(1));
        viewer.refresh();
        append(path, letter.mid(1) + "ee\n");
        touchLater(path);
        viewer.refresh();
        QCOMPARE(viewer.blocks()->text(), QStringLiteral("one\ntwo\nthrдee\n"));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(viewer.blocks()->rowCount(), 1);
        QCOMPARE(viewer.blocks()->index(0).data(LogBlockModel::TextRole).toString(),
                 QStringLiteral("one\ntwo\nthrдee"));
    }

    void badBytesShowAsReplacements()
    {
        const QString path = file("bad.log");
        writeAll(path, "[t] INFO  ok\n\xff\xfe broken \xd0\n[t] INFO  after\n");
        LogViewer viewer(path, LogViewer::kDefaultShownLimit);
        viewer.refresh();
        QVERIFY(!viewer.isEmpty());
        QCOMPARE(viewer.blocks()->text(),
                 QStringLiteral("[t] INFO  ok\n\uFFFD\uFFFD broken \uFFFD\n[t] INFO  after\n"));
    }

    // A read that ends inside a character whose next bytes turn out not to
    // belong to it: the character shows as a replacement and the bytes after
    // it stay (resuming the decoder there dropped one, a line end joined two
    // lines).
    void unfinishedCharacterAtReadEnd_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("then");
        QTest::addColumn<QString>("shownFirst");
        QTest::addColumn<QString>("shownThen");
        QTest::newRow("line end after") << QByteArray("one \xd0") << QByteArray("\ntwo\n") << QStringLiteral("one ")
                                        << QStringLiteral("one \uFFFD\ntwo\n");
        QTest::newRow("two starts") << QByteArray("one \xd0\xd0") << QByteArray("\ntwo\n")
                                    << QStringLiteral("one \uFFFD") << QStringLiteral("one \uFFFD\uFFFD\ntwo\n");
        QTest::newRow("completed later") << QByteArray("one \xf0\x9f") << QByteArray("\x98\x80\n")
                                         << QStringLiteral("one ") << QStringLiteral("one 😀\n");
    }

    void unfinishedCharacterAtReadEnd()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, then);
        QFETCH(QString, shownFirst);
        QFETCH(QString, shownThen);
        const QString path = file("unfinished.log");
        writeAll(path, first);
        LogViewer viewer(path, LogViewer::kDefaultShownLimit);
        viewer.refresh();
        QCOMPARE(viewer.blocks()->text(), shownFirst);
        append(path, then);
        touchLater(path);
        viewer.refresh();
        QCOMPARE(viewer.blocks()->text(), shownThen);
    }

    // Another file in its place (a rotation, another start) is read afresh.
    void replacedFileIsReadAfresh()
    {
        const QString path = file("rotate.log");
        writeAll(path, "[a] old line\n");
        LogViewer viewer(path, LogViewer::kDefaultShownLimit);
        viewer.refresh();
        QVERIFY(QFile::rename(path, path + QStringLiteral(".1")));
        writeAll(path, "[b] new line, longer than the old one\n");
        touchLater(path);
        viewer.refresh();
        QCOMPARE(viewer.blocks()->text(), QStringLiteral("[b] new line, longer than the old one\n"));
        QVERIFY(!viewer.isCut());
    }

    // Only the end of a long log is shown, from a line start, and the start is marked as cut.
    void longLogShowsItsEnd()
    {
        const QString path = file("long.log");
        QByteArray bytes;
        for (int i = 0; i < 400; ++i) {
            bytes += "line " + QByteArray::number(i) + " ёжик\n";
        }
        writeAll(path, bytes);
        LogViewer viewer(path, 1000);
        viewer.refresh();
        QVERIFY(viewer.isCut());
        QString text = viewer.blocks()->text();
        QVERIFY(text.startsWith(QStringLiteral("line ")));
        QVERIFY(text.endsWith(QStringLiteral("line 399 ёжик\n")));
        QVERIFY(text.toUtf8().size() <= 1000);

        // Growth beyond the limit drops the oldest blocks.
        for (int i = 400; i < 2000; ++i) {
            append(path, "line " + QByteArray::number(i) + "\n");
            if (i % 100 == 0) {
                viewer.refresh();
            }
        }
        touchLater(path);
        viewer.refresh();
        text = viewer.blocks()->text();
        QVERIFY(text.endsWith(QStringLiteral("line 1999\n")));
        QVERIFY(!text.contains(QStringLiteral("line 399 ")));
        QVERIFY(viewer.isCut());
    }

    // "Скопировать всё" copies the text as shown, across every block: all
    // of a short log, the shown end of a cut one; an empty view leaves the
    // clipboard alone.
    void copyAllTakesEveryBlock_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("one block") << 3 << LogViewer::kDefaultShownLimit;
        QTest::newRow("many blocks") << 2000 << LogViewer::kDefaultShownLimit;
        QTest::newRow("cut") << 2000 << qint64(4000);
    }

    void copyAllTakesEveryBlock()
    {
        QFETCH(int, lines);
        QFETCH(qint64, limit);
        const QString path = file("copy.log");
        QByteArray bytes;
        for (int i = 0; i < lines; ++i) {
            bytes += "[t] INFO  line " + QByteArray::number(i) + " ёжик\n";
        }
        writeAll(path, bytes);
        LogViewer viewer(path, limit);
        QSignalSpy refreshed(&viewer, &LogViewer::refreshed);
        viewer.refresh();
        QVERIFY(refreshed.count() == 1 || refreshed.wait(10000));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        viewer.copyAll();
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied, viewer.blocks()->text());
        QVERIFY(copied.endsWith(QStringLiteral("line %1 ёжик\n").arg(lines - 1)));
        if (viewer.isCut()) {
            QVERIFY(copied.size() < bytes.size());
            QVERIFY(copied.startsWith(QStringLiteral("[t] INFO  line ")));
        } else {
            QCOMPARE(copied.toUtf8(), bytes);
        }
        QCOMPARE(viewer.blocks()->rowCount() > 1, lines > 3);

        writeAll(path, "");
        touchLater(path);
        viewer.refresh();
        QVERIFY(viewer.isEmpty());
        viewer.copyAll();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // A selection from one block to another gives the text between, the
    // line ends where blocks meet included, whichever end came first.
    void textBetweenBlocks_data()
    {
        QTest::addColumn<QList<int>>("ends");
        QTest::addColumn<QString>("text");
        QTest::newRow("inside a block") << QList<int>{1, 1, 1, 4} << QStringLiteral("d\ne");
        QTest::newRow("across three") << QList<int>{0, 1, 2, 1} << QStringLiteral("b\ncd\nef\ng");
        QTest::newRow("backwards") << QList<int>{2, 1, 0, 1} << QStringLiteral("b\ncd\nef\ng");
        QTest::newRow("from a block's end") << QList<int>{0, 2, 1, 0} << QStringLiteral("\n");
        QTest::newRow("past the ends") << QList<int>{0, 9, 1, 99} << QStringLiteral("\ncd\nef");
        QTest::newRow("beyond the list") << QList<int>{-1, 3, 9, 0} << QStringLiteral("ab\ncd\nef\ngh");
        QTest::newRow("nothing") << QList<int>{1, 2, 1, 2} << QString();
    }

    void textBetweenBlocks()
    {
        QFETCH(QList<int>, ends);
        QFETCH(QString, text);
        LogBlockModel blocks;
        // The last block ends inside a line.
        blocks.reset({QStringLiteral("ab\n"), QStringLiteral("cd\nef\n"), QStringLiteral("gh")});
        QCOMPARE(blocks.textBetween(ends[0], ends[1], ends[2], ends[3]), text);
        QCOMPARE(LogBlockModel().textBetween(0, 0, 1, 1), QString());
    }

    // A large read runs off the interface thread and arrives whole.
    void largeReadArrives()
    {
        const QString path = file("large.log");
        QByteArray line(99, 'x');
        line += '\n';
        QByteArray bytes;
        for (int i = 0; i < 10000; ++i) {
            bytes += line;
        }
        writeAll(path, bytes);
        LogViewer viewer(path, LogViewer::kDefaultShownLimit);
        QSignalSpy refreshed(&viewer, &LogViewer::refreshed);
        viewer.refresh();
        // A tick while the read runs does nothing.
        viewer.refresh();
        QVERIFY(refreshed.count() == 1 || refreshed.wait(10000));
        QCOMPARE(viewer.blocks()->characters(), bytes.size());
        QVERIFY(viewer.blocks()->rowCount() > 1);
        QVERIFY(!viewer.isCut());
    }
};

QTEST_MAIN(TestLogViewer)
#include "test_log_viewer.moc"
