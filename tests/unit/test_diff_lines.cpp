// Reading git's outputs: unified diffs into numbered lines (in any chunking),
// the NUL-separated change lists into files with counts; the list models
// that carry them to the views.

#include "conversation/changed_file_model.h"
#include "conversation/diff_line_model.h"
#include "presentation/diff_lines.h"
#include "runs/git_review.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;

// Feeds fixed git output to the diff parser and the change list reader, compares the results with
// literal rows, then loads such rows into the two list models and reads them back by role.
// parseAll drives the parser for both the parsing tests and the model test, and kDiff is their
// common sample. Each call starts a fresh parser, so no line numbers carry over from one diff to
// the next.
Q_DECLARE_METATYPE(QList<orvane::DiffLine>)

namespace {

using K = DiffLine::Kind;

// The hunk promises three old and three new lines, and only those counts show that "--- not a
// header" is a removed line whose text begins with two dashes. The old side is one, the removed
// line and three; the new side is one, the added line and three.
const QByteArray kDiff = "diff --git a/a.txt b/a.txt\n"
                         "index 1111111..2222222 100644\n"
                         "--- a/a.txt\n"
                         "+++ b/a.txt\n"
                         "@@ -1,3 +1,3 @@ int main()\n"
                         " one\n"
                         "--- not a header\n"
                         "+++ not a header either\n"
                         " three\n"
                         "\\ No newline at end of file\n";

// The last slice may be shorter, since mid() stops at the end of the text. chunk must be positive
// or the loop would not advance. Empty text skips feed() and goes straight to finish(), whose
// lines are appended last to keep the diff's order.
QList<DiffLine> parseAll(const QByteArray &text, int chunk)
{
    DiffParser parser;
    QList<DiffLine> lines;
    for (qsizetype at = 0; at < text.size(); at += chunk) {
        lines += parser.feed(text.mid(at, chunk));
    }
    lines += parser.finish();
    return lines;
}

} // namespace

class TestDiffLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesUnifiedDiffs_data()
    {
        QTest::addColumn<QByteArray>("diff");
        QTest::addColumn<QList<DiffLine>>("expected");

        // A 0 means the line has no number on that side: a removed line has only an old number, an
        // added one only a new number. The four header lines before the hunk give no rows.
        QTest::newRow("content that looks like headers stays content")
            << kDiff
            << QList<DiffLine>{{K::Hunk, 0, 0, QStringLiteral("@@ -1,3 +1,3 @@ int main()")},
                               {K::Context, 1, 1, QStringLiteral("one")},
                               {K::Removed, 2, 0, QStringLiteral("-- not a header")},
                               {K::Added, 0, 2, QStringLiteral("++ not a header either")},
                               {K::Context, 3, 3, QStringLiteral("three")},
                               {K::Note, 0, 0, QStringLiteral("Нет перевода строки в конце файла")}};
        // A hunk side without a count means one line, so "+1" covers just the added x. The
        // carriage return is dropped from the text along with the newline.
        QTest::newRow("new file, one-line hunk, CRLF")
            << QByteArray("diff --git a/n b/n\nnew file mode 100644\n--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+x\r\n")
            << QList<DiffLine>{{K::Note, 0, 0, QStringLiteral("Новый файл")},
                               {K::Hunk, 0, 0, QStringLiteral("@@ -0,0 +1 @@")},
                               {K::Added, 0, 1, QStringLiteral("x")}};
        QTest::newRow("rename and binary")
            << QByteArray("diff --git a/x b/y\nsimilarity index 90%\nrename from x\nrename to y\n"
                          "Binary files a/x and b/y differ\n")
            << QList<DiffLine>{{K::Note, 0, 0, QStringLiteral("Прежнее имя: x")},
                               {K::Note, 0, 0, QStringLiteral("Новое имя: y")},
                               {K::Note, 0, 0, QStringLiteral("Двоичный файл: построчное сравнение недоступно")}};
        // 0xff can't occur in UTF-8, and 0xc3 opens a two-byte sequence that the newline cuts
        // short. Each becomes one U+FFFD.
        QTest::newRow("invalid UTF-8 is replaced, not dropped")
            << QByteArray("@@ -5 +5 @@\n-a\xff\n+b\xc3\n")
            << QList<DiffLine>{{K::Hunk, 0, 0, QStringLiteral("@@ -5 +5 @@")},
                               {K::Removed, 5, 0, QStringLiteral("a\uFFFD")},
                               {K::Added, 0, 5, QStringLiteral("b\uFFFD")}};
        QTest::newRow("empty") << QByteArray() << QList<DiffLine>{};
    }

    void parsesUnifiedDiffs()
    {
        QFETCH(QByteArray, diff);
        QFETCH(QList<DiffLine>, expected);
        // Chunks of every size give the same lines.
        for (const int chunk : {1, 3, 7, 4096}) {
            QCOMPARE(parseAll(diff, chunk), expected);
        }
    }

    void longLinesAreCut()
    {
        // The text is 1000014 bytes, so with slices of 65536 the added line is spread over 16
        // feeds and the limit has to hold across them.
        const QByteArray diff = "@@ -1 +1 @@\n+" + QByteArray(1000000, 'x') + "\n";
        const QList<DiffLine> lines = parseAll(diff, 65536);
        QCOMPARE(lines.size(), 2);
        // The two extra characters are the space and the ellipsis that mark the cut.
        QCOMPARE(lines.at(1).text.size(), DiffParser::kLineLimit + 2);
        QVERIFY(lines.at(1).text.endsWith(QStringLiteral(" …")));
    }

    void readsChangeLists()
    {
        // The explicit length is needed because the text holds NUL bytes, and a plain literal
        // would end at the first. It must be updated whenever an entry changes.
        const QByteArray nameStatus = QByteArray("M\0edit.txt\0R087\0old name.txt\0new name.txt\0D\0gone\0"
                                                 "A\0\xd0\xb4.txt\0A\0logo.bin\0",
                                                 69);
        // A rename leaves the path after its counts empty and gives the old and new paths as
        // separate fields. Starting each record in its own literal also keeps a leading digit from
        // being read as part of the \0 escape before it.
        const QByteArray numstat = QByteArray("3\t1\tedit.txt\0"
                                              "1\t1\t\0old name.txt\0new name.txt\0"
                                              "0\t2\tgone\0"
                                              "4\t0\t\xd0\xb4.txt\0"
                                              "-\t-\tlogo.bin\0",
                                              77);
        // Counts appear only in the first list and status letters only in the second, so a
        // complete entry needs both.
        const QList<FileChange> files = parseGitChanges(numstat, nameStatus);
        QCOMPARE(files.size(), 5);
        QCOMPARE(files.at(0), (FileChange{QStringLiteral("edit.txt"), {}, FileChange::Kind::Modified, 3, 1}));
        QCOMPARE(files.at(1),
                 (FileChange{QStringLiteral("new name.txt"), QStringLiteral("old name.txt"), FileChange::Kind::Renamed,
                             1, 1}));
        QCOMPARE(files.at(2), (FileChange{QStringLiteral("gone"), {}, FileChange::Kind::Deleted, 0, 2}));
        QCOMPARE(files.at(3), (FileChange{QStringLiteral("д.txt"), {}, FileChange::Kind::Added, 4, 0}));
        // The dashes become zero counts, and the final true tells this entry from a text file with
        // no changed lines.
        QCOMPARE(files.at(4), (FileChange{QStringLiteral("logo.bin"), {}, FileChange::Kind::Added, 0, 0, true}));
        QVERIFY(parseGitChanges({}, {}).isEmpty());
    }

    void modelsCarryTheirRows()
    {
        ChangedFileModel files;
        // The tester has to be attached before the first change, because it checks the signals the
        // model sends while its rows change.
        QAbstractItemModelTester filesTester(&files, QAbstractItemModelTester::FailureReportingMode::QtTest);
        files.setFiles({{QStringLiteral("a.txt"), {}, FileChange::Kind::Added, 2, 0, false, true},
                        {QStringLiteral("b"), QStringLiteral("old"), FileChange::Kind::Renamed, 1, 1}});
        QCOMPARE(files.rowCount(), 2);
        const QModelIndex first = files.index(0);
        QCOMPARE(files.data(first, ChangedFileModel::KindRole).toString(), QStringLiteral("added"));
        // The label mentions the index because the last field of the first row is true; the kind
        // itself stays "added".
        QCOMPARE(files.data(first, ChangedFileModel::KindLabelRole).toString(), QStringLiteral("Новый, не в индексе"));
        QCOMPARE(files.data(files.index(1), ChangedFileModel::OldPathRole).toString(), QStringLiteral("old"));
        files.setFiles({});
        QCOMPARE(files.rowCount(), 0);

        DiffLineModel lines;
        QAbstractItemModelTester linesTester(&lines, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&lines, &DiffLineModel::countChanged);
        lines.append(parseAll(kDiff, 4096));
        lines.append(parseAll("@@ -9 +9 @@\n+z\n", 4096));
        QCOMPARE(lines.rowCount(), 8);
        // Six rows and then two arrive in two calls, so the signal is expected once per append,
        // not once per line.
        QCOMPARE(count.count(), 2);
        const QModelIndex removed = lines.index(2);
        QCOMPARE(lines.data(removed, DiffLineModel::KindRole).toInt(), int(DiffLineModel::Removed));
        QCOMPARE(lines.data(removed, DiffLineModel::OldLineRole).toInt(), 2);
        QCOMPARE(lines.data(lines.index(7), DiffLineModel::NewLineRole).toInt(), 9);
        lines.clear();
        QCOMPARE(lines.rowCount(), 0);
    }
};

// The models and the parser need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestDiffLines)
#include "test_diff_lines.moc"
