// What an MCP server sends the engine, through every reader the engine has
// for it: stdio lines, HTTP answers, server-sent event streams and the
// answers to initialize, tools/list and tools/call. Besides not crashing:
// the stdio and event-stream readers give the same in any chunks.
//
// Input: the bytes as a server would write them; the first byte also picks
// where they are cut in two and the status an HTTP answer carries.

#include "mcp_protocol.h"

#include "fuzz_check.h"

#include <QSet>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvane::engine::mcp;

namespace {

void readMessage(const orvane::Json &message, QSet<QString> &names)
{
    (void)kindOf(message);
    (void)errorText(message);
    (void)errorCode(message);
    if (!message.is_object()) {
        return;
    }
    const InitializeAnswer init = readInitializeAnswer(message);
    FUZZ_REQUIRE(init.version.isEmpty() != init.failure.isEmpty());
    const ToolsPage page = readToolsPage(message);
    for (const ToolInfo &tool : page.tools) {
        FUZZ_REQUIRE(!tool.name.trimmed().isEmpty());
        const orvane::Json schema = parametersSchema(tool.inputSchema);
        FUZZ_REQUIRE(schema.is_object() && schema["properties"].is_object());
        const QString name = modelToolName(QStringLiteral("server"), tool.name, names);
        FUZZ_REQUIRE(name.size() <= 64 && names.contains(name));
    }
    (void)resultText(message.value("result", orvane::Json()));
    (void)resultText(message);
}

bool sameEvents(const std::vector<SseEvent> &a, const std::vector<SseEvent> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].type != b[i].type || a[i].data != b[i].data) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = size == 0 ? 0 : qsizetype(data[0] % (size + 1));
    QSet<QString> names;

    // stdio: one buffer that grows by reads, as the transport keeps it.
    QByteArray whole = bytes;
    const std::vector<StdioLine> once = takeStdioLines(whole);
    QByteArray pieces = bytes.left(cut);
    std::vector<StdioLine> inParts = takeStdioLines(pieces);
    pieces.append(bytes.mid(cut));
    for (StdioLine &line : takeStdioLines(pieces)) {
        inParts.push_back(std::move(line));
    }
    FUZZ_REQUIRE(whole == pieces && once.size() == inParts.size());
    for (std::size_t i = 0; i < once.size(); ++i) {
        FUZZ_REQUIRE(once[i].garbage == inParts[i].garbage && once[i].messages == inParts[i].messages);
        FUZZ_REQUIRE(!once[i].garbage || once[i].messages.empty());
        for (const orvane::Json &message : once[i].messages) {
            readMessage(message, names);
        }
    }

    // An HTTP answer's body.
    if (const auto messages = messagesOf(bytes)) {
        for (const orvane::Json &message : *messages) {
            readMessage(message, names);
        }
    }
    static constexpr std::array<int, 9> kStatuses{0, 200, 202, 301, 401, 403, 404, 405, 500};
    const int status = kStatuses[size == 0 ? 0 : data[0] % kStatuses.size()];
    for (const bool flag : {false, true}) {
        const auto failure = httpFailure({status, bytes, flag, flag, flag});
        FUZZ_REQUIRE(failure.has_value() == (status < 200 || status >= 300));
    }

    // An event stream, whole and in two reads.
    SseReader oneRead;
    const std::vector<SseEvent> events = oneRead.feed(bytes);
    SseReader twoReads;
    std::vector<SseEvent> split = twoReads.feed(bytes.left(cut));
    for (SseEvent &event : twoReads.feed(bytes.mid(cut))) {
        split.push_back(std::move(event));
    }
    FUZZ_REQUIRE(sameEvents(events, split));
    FUZZ_REQUIRE(oneRead.lastEventId() == twoReads.lastEventId() && oneRead.retryMs() == twoReads.retryMs());
    for (const SseEvent &event : events) {
        FUZZ_REQUIRE(!event.type.isEmpty());
        if (const auto messages = messagesOf(event.data)) {
            for (const orvane::Json &message : *messages) {
                readMessage(message, names);
            }
        }
    }
    return 0;
}
