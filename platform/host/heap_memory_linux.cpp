#include <malloc.h>

#include "platform/host/heap_memory.h"

namespace tw::host {

namespace {
// glibc's own upper bound for its threshold of mapped blocks on 64-bit.
constexpr int kLargestHeapBlock = 32 << 20;
// The most free memory the heap keeps for reuse between calls.
constexpr int kKeptFreeHeap = 64 << 20;
}  // namespace

void keep_freed_heap_for_reuse() {
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
}

void return_free_heap() {
  malloc_trim(0);
}

}  // namespace tw::host
