// Arbitrary engine output, line by line, through the standard-output and
// standard-error translation. Besides not crashing, every event must be one
// of the known kinds with a title.

#include "agent/output_translator.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(const std::optional<orvane::ProcessEvent> &event)
{
    // No event is a valid answer for a line; only an event that is there has to keep the rules
    // below.
    if (!event) {
        return;
    }
    static const QStringList kinds{"running", "reading", "thinking", "writing", "checking", "done", "error"};
    if (!kinds.contains(event->kind) || event->title.isEmpty() || !event->metadata.is_object()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    // Runs with start equal to the size too, so an empty input still gives one empty line, as does
    // a newline at the very end.
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view line = input.substr(start, end - start);
        const QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
        // The first overload gets the raw bytes, the second the decoded text, in which malformed
        // UTF-8 has already been replaced.
        check(orvane::eventFromAgentLine(line));
        check(orvane::eventFromAgentLine(text));
        check(orvane::eventFromAgentStderr(text));
        const auto both = orvane::translateAgentLine(text);
        check(both.event);
        (void)orvane::visibleTextFromAgentLine(line);
        (void)orvane::agentErrorMessagesFromLine(text);
        (void)orvane::cleanTerminalText(text);
        // After the last line end is the size, so start passes it and the loop stops.
        start = end + 1;
    }
    return 0;
}
