// The run transcript's rebuild for a task screen's 80 events, against the
// plain translation of the same engine lines in the same run; once for an
// ordinary run and once with one event carrying 200 KB of command output (as
// a stored event may). Goal: a rebuild under 1 ms, so the once-a-second
// rebuild of a live run is invisible.

#include "agent/output_translator.h"
#include "conversation/transcript_model.h"
#include "presentation/run_transcript.h"
#include "translate_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <string>

namespace {

using namespace orvane;

// Mean seconds per call over `calls`, best of five rounds.
template<typename Fn>
double timePerCall(int calls, Fn fn)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i) {
            fn();
        }
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9 / calls);
    }
    return best;
}

struct Fixture {
    std::vector<std::string> lines;
    QList<ProcessEvent> events;
};

Fixture makeFixture(bool bigOutput)
{
    Fixture fixture;
    fixture.lines = bench::generateEngineLines(80, 11);
    std::string big;
    if (bigOutput) {
        // A command whose output is 200 KB of build log.
        for (int i = 0; big.size() < 200 * 1024; ++i) {
            big += "[" + std::to_string(i) + "/4000] Building CXX object src/module_" + std::to_string(i % 97)
                + ".cpp.o\n";
        }
        const nlohmann::ordered_json line = {{"type", "item.completed"},
                                             {"item",
                                              {{"id", "item_big"},
                                               {"type", "command_execution"},
                                               {"command", "cmake --build build"},
                                               {"aggregated_output", big},
                                               {"exit_code", 0},
                                               {"status", "completed"}}}};
        fixture.lines[40] = line.dump();
    }
    for (const std::string &line : fixture.lines) {
        if (auto event = eventFromAgentLine(std::string_view(line))) {
            fixture.events.append(std::move(*event));
        }
    }
    if (bigOutput) {
        // Stored on the backend, the event keeps its whole output.
        for (ProcessEvent &event : fixture.events) {
            if (event.metadata.value("call_id", std::string()) == "item_big") {
                event.metadata["output"] = big;
                event.detail = QString::fromStdString(big);
            }
        }
    }
    return fixture;
}

void report(const char *name, const Fixture &fixture)
{
    std::size_t sink = 0;
    const double translate = timePerCall(200, [&] {
        for (const std::string &line : fixture.lines) {
            sink += eventFromAgentLine(std::string_view(line)).has_value() ? 1 : 0;
        }
    });
    const double readable = timePerCall(200, [&] {
        for (const ProcessEvent &event : fixture.events) {
            sink += std::size_t(ReadableProcessEvent::from(event).title.size());
        }
    });
    const double transcript =
        timePerCall(200, [&] { sink += std::size_t(RunTranscript::from(fixture.events, true).entries.size()); });

    // What a live run pays per flush: the model takes the list with one more event.
    TranscriptModel model;
    model.setRunning(true);
    const QList<ProcessEvent> before = fixture.events.mid(0, fixture.events.size() - 1);
    const double modelAppend = timePerCall(100,
                                           [&] {
                                               model.setEvents(before);
                                               model.setEvents(fixture.events);
                                           })
        / 2;

    std::printf("%s: %lld events (%zu entries), sink %zu\n", name, qlonglong(fixture.events.size()),
                std::size_t(RunTranscript::from(fixture.events, true).entries.size()), sink);
    std::printf("  translate 80 lines   %9.1f us\n", translate * 1e6);
    std::printf("  readable events      %9.1f us\n", readable * 1e6);
    std::printf("  transcript rebuild   %9.1f us\n", transcript * 1e6);
    std::printf("  model rebuild        %9.1f us\n", modelAppend * 1e6);
    std::printf("  ratio transcript/translate: %.2f; rebuild under 1 ms: %s\n", transcript / translate,
                transcript < 1e-3 && modelAppend < 1e-3 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    report("80 events", makeFixture(false));
    report("80 events, one with 200 KB of output", makeFixture(true));
    return 0;
}
