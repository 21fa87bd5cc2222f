// Backend answers: any bytes under any content type and any status must
// decode, be read as a failure message and be worded without crashing;
// DecodeError is the only failure allowed.
//
// Input: a content type selector byte, two status bytes (big-endian, signed:
// every HTTP status as well as 0 and odd values), then the body.

#include "api/answer_decoding.h"
#include "api/human_error.h"
#include "core/errors.h"

#include <array>
#include <cstddef>
#include <cstdint>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    static const std::array<QByteArray, 6> contentTypes{
        QByteArray("application/json"),           QByteArray("application/json; charset=utf-8"),
        QByteArray("text/html; charset=UTF-8"),   QByteArray("application/json; charset=latin1"),
        QByteArray("text/plain; charset=utf-16"), QByteArray(),
    };
    const QByteArray &contentType = contentTypes[data[0] % contentTypes.size()];
    const int status = static_cast<std::int16_t>((data[1] << 8) | data[2]);
    const QByteArray body(reinterpret_cast<const char *>(data + 3), static_cast<qsizetype>(size - 3));

    try {
        const Json decoded = decodeBody(body, contentType);
        (void)decoded.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const DecodeError &) {
    }
    try {
        const QString text = decodeBodyText(body, contentType).trimmed();
        const QString message = failureMessage(status, text);
        (void)humanError(humanBackendError(message, status));
        (void)isTransientConnectivityError(message);
    } catch (const DecodeError &) {
    }
    return 0;
}
