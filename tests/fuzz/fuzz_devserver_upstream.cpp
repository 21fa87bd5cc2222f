// What an upstream model answers the devserver's proxy: a body, whole JSON
// or an event stream, read as a Responses or a Chat Completions answer.
// HttpError is the only failure allowed, and a turn that is read must be an
// answer the proxy can send: serializable, with sane token counts.
//
// Input: the body; the first byte picks the content type and the wire.

#include "common.h"
#include "model_proxy.h"
#include "upstream.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvane;
using namespace orvane::devserver;

namespace {

const Json &request()
{
    static const Json value = Json::parse(R"({"model":"m","instructions":"be brief",
        "input":[{"role":"user","content":[{"type":"input_text","text":"hello"}]}],
        "tools":[{"type":"function","name":"shell","parameters":{"type":"object"}}]})");
    return value;
}

void check(const ModelTurn &turn)
{
    FUZZ_REQUIRE(turn.inputTokens >= 0 && turn.outputTokens >= 0);
    FUZZ_REQUIRE(turn.cachedInputTokens >= 0 && turn.cachedInputTokens <= turn.inputTokens);
    FUZZ_REQUIRE(turn.response.is_object() && turn.response["output"].is_array());
    for (const Json &item : turn.response["output"]) {
        if (item.value("type", Json()) == "function_call") {
            FUZZ_REQUIRE(item["call_id"].is_string() && item["arguments"].is_string());
        }
    }
    (void)turn.response.dump();
}

template<typename Read>
void attempt(Read read)
{
    try {
        check(read());
    } catch (const HttpError &error) {
        FUZZ_REQUIRE(error.status >= 400 && error.status < 600);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool chat = (data[0] & 1) != 0;
    const QString type = (data[0] & 2) != 0 ? QStringLiteral("text/event-stream") : QStringLiteral("application/json");

    attempt([&] { return turnFromAnswer(body, type, chat, request()); });
    const QList<QByteArray> events = eventStreamData(body);
    attempt([&] { return turnFromResponsesStream(events, request()); });
    attempt([&] { return turnFromChatStream(events, request()); });
    (void)upstreamMessage(body);
    return 0;
}
