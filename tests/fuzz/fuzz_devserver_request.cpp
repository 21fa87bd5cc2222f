// What a client sends the devserver: the bytes of a connection through the
// request gate's framing, whole and in two reads (the gate must find the same
// ends and refuse the same way), and a body through the server's body reader,
// the model proxy's request reader and its translation for an upstream.
// Refusals (HttpError) and type mismatches, which the server answers as 400,
// are the only failures allowed; whatever is sent upstream must serialize.
//
// Input: the connection's bytes; the body is what follows the first blank
// line (all of it when there is none). The first byte picks the cut.

#include "common.h"
#include "model_proxy.h"
#include "request_gate.h"
#include "upstream.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvane;
using namespace orvane::devserver;

namespace {

struct Framed {
    std::optional<int> refusal;
    qint64 completed = 0;
    bool midRequest = false;
    bool closed = false;
};

Framed frame(const QByteArray &bytes, qsizetype cut)
{
    const GateLimits limits{4096, 8192, 1000};
    RequestFraming framing(limits);
    Framed out;
    std::optional<Refusal> refusal = framing.feed(QByteArrayView(bytes).first(cut));
    if (!refusal) {
        refusal = framing.feed(QByteArrayView(bytes).sliced(cut));
    }
    if (refusal) {
        out.refusal = refusal->status;
    } else {
        out.midRequest = framing.midRequest();
    }
    out.completed = framing.completed();
    out.closed = framing.closed();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = size == 0 ? 0 : qsizetype(data[0] % (size + 1));

    const Framed whole = frame(bytes, bytes.size());
    const Framed split = frame(bytes, cut);
    FUZZ_REQUIRE(whole.refusal == split.refusal && whole.completed == split.completed
                 && whole.midRequest == split.midRequest && whole.closed == split.closed);

    const qsizetype blank = bytes.indexOf("\r\n\r\n");
    const QByteArray body = blank < 0 ? bytes : bytes.mid(blank + 4);
    try {
        const Json request = parseRequestBody(body, 1024 * 1024);
        FUZZ_REQUIRE(request.is_object());
        (void)optString(request, "email");
        (void)optInteger(request, "amount");
        (void)optObject(request, "metadata");
        checkRequest(request);
        (void)failureMarker(request);
        for (const bool stream : {false, true}) {
            (void)responsesRequestFor(request, QStringLiteral("model"), stream).dump();
            (void)chatRequestFor(request, QString(), stream).dump();
        }
    } catch (const HttpError &error) {
        FUZZ_REQUIRE(error.status >= 400 && error.status < 600);
    } catch (const Json::type_error &) {
    }
    return 0;
}
