// Start-up cost of orvane-desktop against the floor of our stack: an empty
// Qt Quick window built from the same tree (orvane-startup-baseline). Three
// programs take turns: the baseline, a signed-out start (a fresh data
// directory) and a signed-in one (a saved session with 30 projects and 500
// cached tasks). Time runs to the first frame that shows the real face (the
// sign-in screen, the signed-in frame; never the loading face); memory is the
// peak resident set. Each figure is compared with the baseline's.
//
// Cold and warm are measured apart, because what a start costs depends on
// what earlier starts left behind: per-user caches under HOME and the XDG
// folders (fontconfig's cache, Qt's QML and shader caches), the page cache of
// the binaries, the order of the runs. A cold start gets a new empty home of
// its own, as a new user has; warm starts share one home that earlier runs
// filled. The very first start of each program, before anything warmed it,
// is printed as it came; the goals hold for the cold and the warm medians.
//
//   bench_startup [runs]
//   bench_startup --write-state DIR   (writes the signed-in fixture for profiling
//                                      and exits; run the app with APPDATA=DIR)

#include "core/app_snapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Sample {
    double wallToFrameMs = 0; // from fork to the child's "first_frame_ms" line
    double inProcessMs = 0;   // what the child measured from main()
    double cpuMs = 0;         // the child's processor time, all threads, to its exit
    long peakRssKb = 0;
    std::string face; // objectName of the face the frame showed; empty for the baseline
};

constexpr int kProjects = 30;
constexpr int kTasks = 500;

// state.json of a signed-in user with kProjects projects and kTasks cached
// tasks spread over them. The tokens are in the file, as an older version
// wrote it: without a credential storage (none runs here) that is the one
// form the program restores as signed in.
QByteArray signedInState()
{
    using namespace orvane;
    AppSnapshot snapshot;
    snapshot.email = QStringLiteral("bench@example.com");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int p = 0; p < kProjects; ++p) {
        LocalProject project;
        project.id = QStringLiteral("local-%1").arg(p);
        project.title = QStringLiteral("Проект %1").arg(p + 1);
        project.path = QStringLiteral("/home/bench/projects/project-%1").arg(p + 1);
        project.serverProjectId = QStringLiteral("server-%1").arg(p);
        project.createdAt = Timestamp::fromDateTime(now.addDays(-p));
        snapshot.projects.append(project);
    }
    const QString statuses[] = {QStringLiteral("discussion"), QStringLiteral("development"), QStringLiteral("done"),
                                QStringLiteral("failed"), QStringLiteral("planning")};
    for (int t = 0; t < kTasks; ++t) {
        ServerTask task;
        task.id = QStringLiteral("task-%1").arg(t);
        task.projectId = QStringLiteral("server-%1").arg(t % kProjects);
        task.title = QStringLiteral("Задача %1: поправить сборку и обновить зависимости").arg(t + 1);
        task.description = QStringLiteral("Описание задачи %1, в несколько слов, как их пишут люди.").arg(t + 1);
        task.status = statuses[t % std::size(statuses)];
        task.taskMode = t % 3 == 0 ? QStringLiteral("agent") : QStringLiteral("chat");
        task.createdAt = Timestamp::fromDateTime(now.addSecs(-3600 * t));
        task.updatedAt = Timestamp::fromDateTime(now.addSecs(-600 * t));
        snapshot.tasksByProject[task.projectId].append(task);
    }
    const Json saved = snapshot.toJson();
    Json object = Json::object();
    for (const auto &[key, value] : saved.items()) {
        object[key] = value;
        if (key == "api_base_url") {
            object["token"] = "bench-access-token";
            object["refresh_token"] = "bench-refresh-token";
        }
    }
    const std::string text = object.dump(2);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Where the program looks for state.json with APPDATA set to `dir`.
bool writeState(const QString &dir, const QByteArray &state)
{
    const QString dataDir = dir + QStringLiteral("/Orvane Desktop");
    QFile file(dataDir + QStringLiteral("/state.json"));
    return QDir().mkpath(dataDir) && file.open(QIODevice::WriteOnly) && file.write(state) == state.size();
}

// Makes `home` a user's home: HOME and the XDG folders, where every per-user
// cache of the stack lives, point into it.
bool makeHome(const QString &home)
{
    QDir dir;
    for (const char *sub : {"", "/.cache", "/.config", "/.local/share", "/.local/state", "/runtime"}) {
        if (!dir.mkpath(home + QLatin1String(sub))) {
            return false;
        }
    }
    // Qt ignores a runtime directory others may read.
    return QFile::setPermissions(home + QStringLiteral("/runtime"),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Runs `program` in `workDir` with `home` as the user's home and reads its
// first-frame line; nullopt on failure.
std::optional<Sample> runOnce(const QString &program, const QString &workDir, const QString &home)
{
    int out[2];
    if (pipe(out) != 0) {
        return std::nullopt;
    }
    const QByteArray path = program.toLocal8Bit();
    const QByteArray dir = workDir.toLocal8Bit();
    const QByteArray homeDir = home.toLocal8Bit();
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        return std::nullopt;
    }
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        // Qt's start-up chatter would only clutter the table.
        if (const int devNull = open("/dev/null", O_WRONLY); devNull >= 0) {
            dup2(devNull, STDERR_FILENO);
        }
        if (chdir(dir.constData()) != 0) {
            _exit(127);
        }
        setenv("ORVANE_EXIT_AFTER_FIRST_FRAME", "1", 1);
        setenv("APPDATA", dir.constData(), 1);
        const std::string h = homeDir.toStdString();
        setenv("HOME", h.c_str(), 1);
        setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (h + "/.local/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (h + "/runtime").c_str(), 1);
        if (!getenv("QT_QPA_PLATFORM")) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        execl(path.constData(), path.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);

    std::string text;
    std::optional<double> wallMs;
    char buffer[512];
    const auto deadline = started + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out[0], POLLIN, 0};
        const int ready = poll(&fd, 1, 200);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, size_t(n));
        if (!wallMs && text.find('\n') != std::string::npos) {
            wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        }
    }
    close(out[0]);

    int status = 0;
    rusage usage{};
    if (!wallMs) {
        kill(pid, SIGKILL);
    }
    if (wait4(pid, &status, 0, &usage) < 0 || !wallMs || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    Sample sample;
    sample.wallToFrameMs = *wallMs;
    sample.peakRssKb = usage.ru_maxrss; // kilobytes on Linux
    sample.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    const auto at = text.find("first_frame_ms ");
    if (at != std::string::npos) {
        sample.inProcessMs = std::atof(text.c_str() + at + 15);
    }
    if (const auto faceAt = text.find(" face "); faceAt != std::string::npos) {
        const auto end = text.find('\n', faceAt);
        sample.face = text.substr(faceAt + 6, end == std::string::npos ? std::string::npos : end - faceAt - 6);
    }
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
    double wallMs;
    double inProcessMs;
    double cpuMs;
    double rssMb;
};

Summary summarise(const std::vector<Sample> &samples)
{
    std::vector<double> wall, inside, cpu, rss;
    for (const Sample &s : samples) {
        wall.push_back(s.wallToFrameMs);
        inside.push_back(s.inProcessMs);
        cpu.push_back(s.cpuMs);
        rss.push_back(double(s.peakRssKb) / 1024.0);
    }
    return {median(wall), median(inside), median(cpu), median(rss)};
}

struct Row {
    const char *label;
    const char *face; // the face the frame must show (and the frame's main area); empty for the baseline
    bool signedIn;
    double goal; // highest ratio to the baseline on both figures
    std::optional<Sample> first;
    std::vector<Sample> cold;
    std::vector<Sample> warm;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && std::string(argv[1]) == "--write-state") {
        return writeState(QString::fromLocal8Bit(argv[2]), signedInState()) ? 0 : 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString bin = QStringLiteral(ORVANE_BIN_DIR);
    const QString app = bin + QStringLiteral("/orvane-desktop");
    const QString baseline = bin + QStringLiteral("/orvane-startup-baseline");
    QTextStream outStream(stdout);

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        outStream << "cannot create a temporary directory\n";
        return 1;
    }
    const QByteArray state = signedInState();

    Row rows[] = {{"baseline (bare Qt Quick window)", "", false, 0, {}, {}, {}},
                  {"signed-out", "loginScreen", false, 1.3, {}, {}, {}},
                  {"signed-in (30 projects, 500 tasks)", "homeFrame/ProjectWorkspace", true, 1.5, {}, {}, {}}};
    Row &base = rows[0];
    const QString warmHome = scratch.filePath(QStringLiteral("warm-home"));
    if (!makeHome(warmHome)) {
        outStream << "cannot prepare " << warmHome << "\n";
        return 1;
    }

    int serial = 0;
    // One start of `row` with its own data directory (a first start, or the
    // fixture exactly as written) and a new empty home when cold.
    const auto start = [&](Row &row, bool cold) -> std::optional<Sample> {
        const QString dir = scratch.filePath(QStringLiteral("run%1").arg(serial++));
        const QString home = cold ? dir + QStringLiteral("/home") : warmHome;
        if (!QDir().mkpath(dir) || (row.signedIn && !writeState(dir, state)) || (cold && !makeHome(home))) {
            outStream << "cannot prepare " << dir << "\n";
            return std::nullopt;
        }
        auto sample = runOnce(*row.face ? app : baseline, dir, home);
        if (!sample) {
            outStream << "a " << (cold ? "cold" : "warm") << " start failed (" << row.label << ")\n";
        } else if (sample->face != row.face) {
            outStream << row.label << " showed the face \"" << sample->face.c_str() << "\", not " << row.face << "\n";
            sample.reset();
        }
        if (cold) {
            // A cold home is used once; its caches would only fill the disk.
            QDir(home).removeRecursively();
        }
        return sample;
    };

    // The first start of each, before any run of this bench warmed anything.
    for (Row &row : rows) {
        if (!(row.first = start(row, true))) {
            return 1;
        }
    }
    // Fills the warm home.
    for (Row &row : rows) {
        if (!start(row, false)) {
            return 1;
        }
    }
    // Rounds of one start of each, cold and warm in turn; the order of the
    // programs turns every round, so that none always runs after the same one.
    constexpr int kRows = int(std::size(rows));
    for (int i = 0; i < runs; ++i) {
        for (const bool cold : {true, false}) {
            for (int k = 0; k < kRows; ++k) {
                Row &row = rows[(i + k) % kRows];
                const auto sample = start(row, cold);
                if (!sample) {
                    return 1;
                }
                (cold ? row.cold : row.warm).push_back(*sample);
            }
        }
    }

    outStream.setRealNumberNotation(QTextStream::FixedNotation);
    outStream << "start-up (QT_QPA_PLATFORM=" << qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"))
              << "), " << runs << " cold and " << runs << " warm starts of each\n"
              << "time: from fork to the first frame that shows the face the saved state chose (sign-in screen or\n"
              << "signed-in frame, after the load), against the bare window's first frame; RSS: peak resident memory\n"
              << "cold: a new empty HOME and XDG folders (no per-user cache); warm: one home that earlier starts\n"
              << "filled; first: the very first start of each in this bench (cold, nothing warmed by it yet)\n"
              << "CPU: processor time of all the program's threads until it exits; on a busy machine the\n"
              << "steadier figure, not a goal\n\n";
    const auto figures = [&outStream](const char *what, const Summary &s) {
        outStream << "  " << qSetFieldWidth(12) << Qt::left << what << qSetFieldWidth(8) << Qt::right
                  << qSetRealNumberPrecision(1) << s.wallMs << qSetFieldWidth(0) << " ms (in process "
                  << qSetFieldWidth(6) << s.inProcessMs << qSetFieldWidth(0) << " ms, CPU " << qSetFieldWidth(6)
                  << s.cpuMs << qSetFieldWidth(0) << " ms)" << qSetFieldWidth(8) << s.rssMb << qSetFieldWidth(0)
                  << " MB";
    };
    const Summary baseFirst = summarise({*base.first});
    const Summary baseCold = summarise(base.cold);
    const Summary baseWarm = summarise(base.warm);
    bool allMet = true;
    for (const Row &row : rows) {
        outStream << row.label << "\n";
        const struct {
            const char *what;
            Summary ours;
            Summary theirs;
            bool judged;
        } lines[] = {{"first", summarise({*row.first}), baseFirst, false},
                     {"cold median", summarise(row.cold), baseCold, true},
                     {"warm median", summarise(row.warm), baseWarm, true}};
        for (const auto &line : lines) {
            figures(line.what, line.ours);
            if (&row != &base) {
                const double timeRatio = line.ours.wallMs / line.theirs.wallMs;
                const double rssRatio = line.ours.rssMb / line.theirs.rssMb;
                const bool met = timeRatio <= row.goal && rssRatio <= row.goal;
                allMet = allMet && (met || !line.judged);
                outStream << qSetRealNumberPrecision(2) << "   ratio time " << timeRatio << ", RSS " << rssRatio
                          << " (CPU " << line.ours.cpuMs / line.theirs.cpuMs << ")";
                if (line.judged) {
                    outStream << " (goal <= " << row.goal << ")" << (met ? "" : "  MISSED");
                }
            }
            outStream << "\n";
        }
    }
    outStream << (allMet ? "all goals met, cold and warm\n" : "a goal was missed\n");
    outStream.flush();
    // A missed goal shows in the table; the exit code is for failed runs.
    return 0;
}
