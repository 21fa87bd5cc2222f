// Start-up cost of orvane-desktop against the floor of our stack: an empty
// Qt Quick window built from the same tree (orvane-startup-baseline). Both run
// several times, interleaved, each in a fresh data directory; the medians of
// the time to the first frame and of the peak resident memory are compared.
//
//   bench_startup [runs]

#include <QByteArray>
#include <QDir>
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
};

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
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString bin = QStringLiteral(ORVANE_BIN_DIR);
    const QString app = bin + QStringLiteral("/orvane-desktop");
    const QString baseline = bin + QStringLiteral("/orvane-startup-baseline");
    QTextStream outStream(stdout);

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        outStream << "cannot create a temporary directory\n";
        return 1;
    }

    std::vector<Sample> appSamples, baseSamples;
    // One warm-up run each so that both start from the same file cache.
    runOnce(baseline, scratch.path());
    runOnce(app, scratch.path());
    for (int i = 0; i < runs; ++i) {
        // A fresh data directory for every run: a first start each time.
        const QString dir = scratch.filePath(QStringLiteral("run%1").arg(i));
        QDir().mkpath(dir);
        const auto base = runOnce(baseline, dir);
        const auto ours = runOnce(app, dir);
        if (!base || !ours) {
            outStream << "run " << i << " failed (" << (base ? "orvane-desktop" : "baseline") << ")\n";
            return 1;
        }
        baseSamples.push_back(*base);
        appSamples.push_back(*ours);
    }

    const Summary a = summarise(appSamples);
    const Summary b = summarise(baseSamples);
    outStream.setRealNumberNotation(QTextStream::FixedNotation);
    outStream.setRealNumberPrecision(1);
    outStream << "start-up, medians of " << runs
              << " runs (QT_QPA_PLATFORM=" << qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"))
              << ")\n";
    outStream << "                         orvane-desktop   baseline   ratio\n";
    // One row: ours, the baseline's and their ratio.
    const auto row = [&outStream](const char *label, double ours, double base, const char *unit) {
        outStream << label << qSetFieldWidth(11) << ours << qSetFieldWidth(0) << ' ' << unit << ' ' << qSetFieldWidth(8)
                  << base << qSetFieldWidth(0) << ' ' << unit << "  " << qSetRealNumberPrecision(2) << ours / base
                  << qSetRealNumberPrecision(1) << "\n";
    };
    row("cold start to 1st frame  ", a.wallMs, b.wallMs, "ms");
    row("  (measured in process)  ", a.inProcessMs, b.inProcessMs, "ms");
    row("peak RSS                 ", a.rssMb, b.rssMb, "MB");
    return 0;
}
