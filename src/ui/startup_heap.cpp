#include "ui/startup_heap.h"

// Also what defines __GLIBC__.
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#endif

#include <cstddef>

namespace orvane::startupHeap {

#if defined(__linux__) && defined(__GLIBC__)

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// glibc's own defaults, which mallopt() would otherwise leave fixed.
constexpr int kDefaultTrimThreshold = 128 * 1024;
constexpr int kDefaultTopPad = 128 * 1024;
// Kept while prepared: freed memory at the top stays, so that the huge pages
// are not broken up by a trim in the middle of the start.
constexpr int kStartTrimThreshold = 256 << 20;

bool prepared = false;

} // namespace

void prepare(std::size_t bytes)
{
    if (bytes == 0 || bytes > std::size_t(kStartTrimThreshold / 4)) {
        return;
    }
    prepared = true;
    mallopt(M_TRIM_THRESHOLD, kStartTrimThreshold);
    mallopt(M_TOP_PAD, int(bytes));
    // The heap grows when an allocation does not fit what it has left; small
    // blocks until that happens (the first one usually does).
    const auto start = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::array<void *volatile, 64> blocks{};
    size_t count = 0;
    while (count < blocks.size() && reinterpret_cast<std::uintptr_t>(sbrk(0)) == start) {
        blocks[count++] = std::malloc(64 * 1024);
    }
    while (count > 0) {
        std::free(blocks[--count]);
    }
    // Later growth goes in ordinary steps again.
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = end & ~(kHugePage - 1);
    if (to > from) {
        // Only advice: refused (no huge pages here) it changes nothing.
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
    }
}

void release()
{
    if (!prepared) {
        return;
    }
    prepared = false;
    // The next large free at the top hands the unused part back.
    mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
}

#else

void prepare(std::size_t) { }
void release() { }

#endif

} // namespace orvane::startupHeap
