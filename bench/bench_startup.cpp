// Start-up cost of orvane-desktop against the floor of our stack: an empty
// Qt Quick window built from the same tree (orvane-startup-baseline). Each run
// starts the baseline, a signed-out start (a fresh data directory) and a
// signed-in one (a saved session with 30 projects and 500 cached tasks), in
// turn; the medians of the time to the first frame that shows the real face
// (the sign-in screen, the signed-in frame; never the loading face) and of the
// peak resident memory are compared with the baseline's of the same run.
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

// Runs `program` in `workDir` and reads its first-frame line; nullopt on failure.
std::optional<Sample> runOnce(const QString &program, const QString &workDir)
{
    int out[2];
    if (pipe(out) != 0) {
        return std::nullopt;
    }
    const QByteArray path = program.toLocal8Bit();
    const QByteArray dir = workDir.toLocal8Bit();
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
    double rssMb;
};

Summary summarise(const std::vector<Sample> &samples)
{
    std::vector<double> wall, inside, rss;
    for (const Sample &s : samples) {
        wall.push_back(s.wallToFrameMs);
        inside.push_back(s.inProcessMs);
        rss.push_back(double(s.peakRssKb) / 1024.0);
    }
    return {median(wall), median(inside), median(rss)};
}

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

    struct Row {
        const char *label;
        const char *face; // the face the frame must show (and the frame's main area)
        bool signedIn;
        double goal; // highest ratio to the baseline on both figures
        std::vector<Sample> samples;
    };
    Row rows[] = {{"signed-out", "loginScreen", false, 1.3, {}},
                  {"signed-in (30 projects, 500 tasks)", "homeFrame/ProjectWorkspace", true, 1.5, {}}};
    std::vector<Sample> baseSamples;

    // One warm-up run each so that all start from the same file cache.
    runOnce(baseline, scratch.path());
    runOnce(app, scratch.path());
    for (int i = 0; i < runs; ++i) {
        const auto base = runOnce(baseline, scratch.path());
        if (!base) {
            outStream << "run " << i << " failed (baseline)\n";
            return 1;
        }
        baseSamples.push_back(*base);
        for (Row &row : rows) {
            // A data directory of its own for every run: a first start, or
            // the fixture exactly as written.
            const QString dir = scratch.filePath(QStringLiteral("run%1-%2").arg(i).arg(row.signedIn));
            if (!QDir().mkpath(dir) || (row.signedIn && !writeState(dir, state))) {
                outStream << "cannot prepare " << dir << "\n";
                return 1;
            }
            const auto ours = runOnce(app, dir);
            if (!ours) {
                outStream << "run " << i << " failed (orvane-desktop, " << row.label << ")\n";
                return 1;
            }
            if (ours->face != row.face) {
                outStream << "run " << i << " (" << row.label << ") showed the face \"" << ours->face.c_str()
                          << "\", not " << row.face << "\n";
                return 1;
            }
            row.samples.push_back(*ours);
        }
    }

    const Summary b = summarise(baseSamples);
    outStream.setRealNumberNotation(QTextStream::FixedNotation);
    outStream
        << "start-up, medians of " << runs
        << " runs (QT_QPA_PLATFORM=" << qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")) << ")\n"
        << "time: from fork to the first frame that shows the face the saved state chose (sign-in screen or\n"
        << "signed-in frame, after the load), against the bare window's first frame; RSS: peak resident memory\n\n";
    outStream << qSetFieldWidth(36) << Qt::left << "" << qSetFieldWidth(0) << "      time (in process)      peak RSS\n";
    const auto line = [&outStream](const char *label, const Summary &s) {
        outStream << qSetFieldWidth(36) << Qt::left << label << qSetFieldWidth(8) << Qt::right
                  << qSetRealNumberPrecision(1) << s.wallMs << qSetFieldWidth(0) << " ms (" << qSetFieldWidth(6)
                  << s.inProcessMs << qSetFieldWidth(0) << " ms)" << qSetFieldWidth(8) << s.rssMb << qSetFieldWidth(0)
                  << " MB";
    };
    line("baseline (bare Qt Quick window)", b);
    outStream << "\n";
    for (const Row &row : rows) {
        const Summary a = summarise(row.samples);
        const double timeRatio = a.wallMs / b.wallMs;
        const double rssRatio = a.rssMb / b.rssMb;
        const bool ok = timeRatio <= row.goal && rssRatio <= row.goal;
        line(row.label, a);
        outStream << qSetRealNumberPrecision(2) << "   ratio time " << timeRatio << ", RSS " << rssRatio
                  << " (goal <= " << row.goal << ")" << (ok ? "" : "  MISSED") << "\n";
    }
    outStream.flush();
    // A missed goal shows in the table; the exit code is for failed runs.
    return 0;
}
