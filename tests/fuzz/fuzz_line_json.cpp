// Arbitrary bytes through the line reader and through `Json::parse`: both must
// accept the same texts and build the same values, but for the reader's
// deliberate differences (`readerExpectation`: nesting past its limit refused,
// "-0" unsigned), with the view API agreeing with them.

#include "core/line_json.h"

#include "../support/line_json_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "line_json disagrees with Json::parse: %s %s\n", what, detail.c_str());
    std::abort();
}

void check(orvane::linejson::Document &document, std::string_view text, const orvane::Json &want, bool accept)
{
    const bool ok = document.parse(text);
    if (ok != accept) {
        fail(ok ? "accepted" : "rejected", "");
    }
    if (!ok) {
        if (document.root() != nullptr) {
            fail("root after a failed parse", "");
        }
        return;
    }
    if (document.root() == nullptr) {
        fail("no root after a successful parse", "");
    }
    std::string mismatch = orvane::testing::jsonMismatch(document.root()->toJson(), want);
    if (!mismatch.empty()) {
        fail("toJson()", mismatch);
    }
    mismatch = orvane::testing::viewMismatch(*document.root(), want);
    if (!mismatch.empty()) {
        fail("view", mismatch);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const orvane::Json want = orvane::testing::readerExpectation(text);
    const bool accept = !want.is_discarded();

    orvane::linejson::Document fresh;
    check(fresh, text, want, accept);
    // The same document across inputs of every length, as the engine reader uses it.
    static orvane::linejson::Document reused;
    check(reused, text, want, accept);
    return 0;
}
