// state.json: any bytes must load as a snapshot or as the empty one, never
// crash; whatever loads must save, and a saved file must load back to the
// same file.

#include "core/app_snapshot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const AppSnapshot first = AppSnapshot::parse(bytes);
    const QByteArray saved = first.serialize();
    // Missing times and ids were filled in by the first read; from the saved
    // form on, reading and writing must be stable.
    const QByteArray again = AppSnapshot::parse(saved).serialize();
    if (again != saved) {
        std::abort();
    }
    return 0;
}
