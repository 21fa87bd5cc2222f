#pragma once

#include <cstddef>

namespace orvane::startupHeap {

// A start allocates tens of megabytes in small pieces. On Linux each fresh
// 4 KiB page of the heap costs a page fault, and on a virtual machine those
// faults are the largest single cost of the first frame. prepare() grows the
// heap by `bytes` at once and asks the kernel to back that with huge pages
// where the system leaves it to the program (transparent huge pages in
// "madvise" mode), and keeps the allocator from handing it back meanwhile;
// called again, it grows the heap further. Only what the start touches
// becomes resident. release() restores the allocator's defaults, so that
// what is free goes back; called once the first screen has been drawn. Both
// do nothing outside glibc on Linux.
void prepare(std::size_t bytes);
void release();

} // namespace orvane::startupHeap
