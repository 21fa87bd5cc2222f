// Snapshots of a project of 10 000 files and 200 MB, in a folder without git
// (every byte goes into the store) and in a repository where all of it is
// committed (the store borrows the user's objects): the first snapshot, one
// with nothing changed, and one after a run changed 20 files. The baseline
// is reading every file once, the least a first snapshot can cost.
//
//   bench_snapshot

#include "runs/git_review.h"
#include "runs/snapshot_store.h"

#include "event_loop_probe.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>

using namespace orvane;

namespace {

// 9980 x 10 496 bytes and 20 x 5 242 880 bytes make 209 607 680, which main rounds to 200 MiB.
// About half of the bytes therefore sit in just 20 files.
constexpr int kSmallFiles = 9980;
constexpr int kLargeFiles = 20;
constexpr qint64 kSmallBytes = 10496; // with the large files: 200 MiB
constexpr qint64 kLargeBytes = 5 * 1024 * 1024;
constexpr int kChangedFiles = 20;
constexpr double kFirstGoalMs = 10000;
constexpr double kLaterGoalMs = 1000;

bool git(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    // Ten minutes in place of Qt's default 30 seconds, because adding and committing the whole
    // project can take long.
    process.waitForFinished(600000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Source-like text that differs from file to file, so git cannot share it.
QByteArray content(int file, qint64 size, int variant = 0)
{
    // The file number and the variant are part of every line, so another variant changes the whole
    // file and not just one spot.
    QByteArray line = "    const value" + QByteArray::number(file) + " = compute(" + QByteArray::number(variant)
        + ", items[" + QByteArray::number(file % 97) + "]); // ";
    QByteArray out;
    // The loop may overshoot by part of a line, which the spare 128 bytes absorb without a
    // reallocation.
    out.reserve(size + 128);
    qint64 n = 0;
    while (out.size() < size) {
        // n is 64-bit, so the product does not overflow at these sizes. The trailing numbers run
        // 0, 427799, 855598 and so on, which keeps neighbouring lines different.
        out += line + QByteArray::number(n++ * 2654435761u % 1000003) + '\n';
    }
    // Cuts the last line short to hit the exact size.
    out.truncate(size);
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The path depends on i alone, so changeLikeARun finds the files makeProject wrote. File 123 is
// module23/part4/file123.ts. As 50 and 7 share no factor, the files spread over 350 folders, 28 or
// 29 in each.
QString pathOf(const QString &root, int i)
{
    return QStringLiteral("%1/module%2/part%3/file%4.ts").arg(root).arg(i % 50).arg(i % 7).arg(i);
}

bool makeProject(const QString &root)
{
    for (int i = 0; i < kSmallFiles + kLargeFiles; ++i) {
        const QString path = pathOf(root, i);
        QDir().mkpath(QFileInfo(path).path());
        if (!writeFile(path, content(i, i < kSmallFiles ? kSmallBytes : kLargeBytes))) {
            return false;
        }
    }
    return true;
}

// Steps of 9980 / 20 = 499 pick files 0, 499, up to 9481, all of them small ones. The new bytes
// have the same length as the old, so size alone does not reveal the change.
void changeLikeARun(const QString &root, int variant)
{
    for (int i = 0; i < kChangedFiles; ++i) {
        const int file = i * (kSmallFiles / kChangedFiles);
        writeFile(pathOf(root, file), content(file, kSmallBytes, variant));
    }
}

template<typename T>
T await(QCoro::Task<T> task)
{
    // Bridges a coroutine to plain code: runner stores the value here while spin turns the event
    // loop the task needs. The lambda is a named variable because its coroutine uses captures that
    // live in the lambda object. After ten minutes without a value the caller gets a default-built
    // T.
    std::optional<T> result;
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> { result = co_await std::move(inner); };
    auto running = runner(std::move(task));
    spin([&] { return result.has_value(); }, 600000);
    return result.value_or(T());
}

double readEveryFileMs(const QString &root)
{
    QElapsedTimer clock;
    clock.start();
    // Without QDir::Hidden the iterator stays out of .git, so the baseline reads the same files in
    // both rounds.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    qint64 total = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            total += file.readAll().size();
        }
    }
    // Returns 0 when nothing could be read.
    return total > 0 ? double(clock.nsecsElapsed()) / 1e6 : 0;
}

QString row(const QString &label, double ms, double goal)
{
    // The label fills 40 columns and the time 8, which lines these rows up with the baseline row
    // that main prints by itself.
    return QStringLiteral("%1 %2 ms   goal <= %3 ms%4\n")
        .arg(label.leftJustified(40), QString::number(ms, 'f', 1).rightJustified(8))
        .arg(goal, 0, 'f', 0)
        .arg(ms <= goal ? QString() : QStringLiteral("  MISSED"));
}

// Times one snapshot; false when it did not succeed.
bool timed(const QString &folder, const GitOptions &options, double *ms, GitSnapshot *snapshot = nullptr)
{
    // The time includes the event loop turns inside await, so it is what a caller would wait from
    // start to result.
    QElapsedTimer clock;
    clock.start();
    const GitSnapshot taken = await(takeGitSnapshot(folder, options));
    *ms = double(clock.nsecsElapsed()) / 1e6;
    if (snapshot) {
        *snapshot = taken;
    }
    return taken.isReady();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "snapshot: " << kSmallFiles + kLargeFiles << " files, "
        << qRound(double(kSmallFiles * kSmallBytes + kLargeFiles * kLargeBytes) / (1024 * 1024)) << " MiB, "
        << kChangedFiles << " files changed by a run\n";

    // Each round gets a new project and a new store, so the second cannot reuse what the first one
    // saved.
    for (const bool repository : {false, true}) {
        QTemporaryDir dir;
        QTemporaryDir stores;
        GitOptions options;
        // A folder outside the project, so the store's own files are not part of what is
        // snapshotted.
        options.storeRoot = stores.path();
        const QString folder = dir.path();
        if (!makeProject(folder)) {
            out << "the temporary folder is missing or full\n";
            return 1;
        }
        // The steps run in order and stop at the first failure. The -c options supply an identity,
        // so the commit does not depend on the user's git settings.
        if (repository
            && !(git(folder, {QStringLiteral("init"), QStringLiteral("-q")})
                 && git(folder, {QStringLiteral("add"), QStringLiteral("-A")})
                 && git(folder,
                        {QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
                         QStringLiteral("user.email=bench@example.org"), QStringLiteral("commit"), QStringLiteral("-q"),
                         QStringLiteral("-m"), QStringLiteral("start")}))) {
            out << "git is missing\n";
            return 1;
        }
        const double baselineMs = readEveryFileMs(folder);
        double firstMs = 0;
        double unchangedMs = 0;
        double changedMs = 0;
        GitSnapshot before;
        // The order matters: the first call fills an empty store and keeps its result in before,
        // and the second runs against that store with no file touched.
        if (!timed(folder, options, &firstMs, &before) || !timed(folder, options, &unchangedMs)) {
            out << "a snapshot failed: " << before.message << '\n';
            return 1;
        }
        changeLikeARun(folder, 1);
        if (!timed(folder, options, &changedMs)) {
            out << "a snapshot failed\n";
            return 1;
        }
        // Compares with the first snapshot, taken before the change, so the count printed below
        // should equal kChangedFiles. It is shown for the reader and not enforced.
        const RunChanges changes = await(compareWithSnapshot(folder, before, options));
        const qint64 storeBytes = await(snapshotStoreSize(before.store, options));

        out << (repository ? "\nin a repository, all committed\n" : "\nin a folder without git\n");
        out << QStringLiteral("baseline: every file read once           %1 ms\n").arg(baselineMs, 8, 'f', 1);
        out << row(QStringLiteral("first snapshot"), firstMs, kFirstGoalMs);
        out << row(QStringLiteral("next snapshot, nothing changed"), unchangedMs, kLaterGoalMs);
        out << row(QStringLiteral("next snapshot, a run changed files"), changedMs, kLaterGoalMs);
        out << QStringLiteral("files listed as changed %1 (of %2), store %3 MiB\n")
                   .arg(changes.files.size())
                   .arg(kChangedFiles)
                   .arg(double(storeBytes) / (1024 * 1024), 0, 'f', 1);
    }
    return 0;
}
