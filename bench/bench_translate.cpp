// Translation throughput of engine output lines, against parsing the same
// lines as JSON (`orvane::Json`) alone in the same run. Goal: translation
// costs at most 1.5x the parse. The line reader's own parse, which the
// translation includes, is printed too.

#include "agent/output_translator.h"
#include "core/line_json.h"
#include "translate_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

struct Measure {
    double seconds = 1e30;
    std::size_t sink = 0;
};

template<typename Fn>
void timeOnce(Measure &best, Fn fn)
{
    QElapsedTimer timer;
    timer.start();
    const std::size_t sink = fn();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (seconds < best.seconds) {
        best = {seconds, sink};
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::size_t count = argc > 1 ? std::size_t(std::atoll(argv[1])) : 200000;
    const auto lines = orvane::bench::generateEngineLines(count);
    std::size_t bytes = 0;
    for (const auto &line : lines) {
        bytes += line.size() + 1;
    }

    const auto parseOnly = [&] {
        std::size_t objects = 0;
        for (const auto &line : lines) {
            const auto parsed = orvane::Json::parse(line.begin(), line.end(), nullptr, false);
            objects += parsed.is_object() ? 1 : 0;
        }
        return objects;
    };
    orvane::linejson::Document document;
    const auto readOnly = [&] {
        std::size_t objects = 0;
        for (const auto &line : lines) {
            objects += document.parse(line) && document.root()->isObject() ? 1 : 0;
        }
        return objects;
    };
    const auto translate = [&] {
        std::size_t events = 0;
        for (const auto &line : lines) {
            events += orvane::eventFromAgentLine(std::string_view(line)).has_value() ? 1 : 0;
        }
        return events;
    };

    // Rounds alternate so that a busy machine slows both sides alike; the
    // best round of each counts.
    (void)parseOnly(); // warm caches and allocators
    Measure parse;
    Measure read;
    Measure translation;
    for (int round = 0; round < 5; ++round) {
        timeOnce(parse, parseOnly);
        timeOnce(read, readOnly);
        timeOnce(translation, translate);
    }

    const double mb = double(bytes) / (1024.0 * 1024.0);
    const double ratio = translation.seconds / parse.seconds;
    std::printf("fixture: %zu lines, %.1f MiB (%zu JSON objects, %zu events)\n", lines.size(), mb, parse.sink,
                translation.sink);
    std::printf("%-12s %10.1f MiB/s %12.0f lines/s\n", "parse only", mb / parse.seconds,
                double(lines.size()) / parse.seconds);
    std::printf("%-12s %10.1f MiB/s %12.0f lines/s\n", "line reader", mb / read.seconds,
                double(lines.size()) / read.seconds);
    std::printf("%-12s %10.1f MiB/s %12.0f lines/s\n", "translate", mb / translation.seconds,
                double(lines.size()) / translation.seconds);
    std::printf("ratio translate/parse: %.2f (goal <= 1.50): %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
