#include "lib/huge_page_heap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace tarvella {

namespace {
constexpr int kEarlyMmapThreshold = 32 << 20;
constexpr int kLateMmapThreshold = 1 << 20;
// Address space the heap grows by at once, all of it advised for huge pages;
// more than a cold start's peak, so the heap rarely grows past it (what grows
// past it gets ordinary pages).
constexpr int kHeapReserve = 512 << 20;
// glibc's own default reserve.
constexpr int kDefaultTopPad = 128 << 10;
constexpr std::uintptr_t kHugePage = 2u << 20;
}  // namespace

void use_huge_page_heap() {
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    if (std::getenv("GLIBC_TUNABLES") != nullptr ||
        std::getenv("TARVELLA_NO_HUGE_PAGES") != nullptr)
        return;
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, kEarlyMmapThreshold);
    // The reserve is kept by every trim of the heap's top, so a block freed
    // there and allocated again is not faulted in a second time.
    ::mallopt(M_TOP_PAD, kHeapReserve);
    // Grow the heap now (a block larger than its free top), so the whole
    // reserve is in place and can be advised at once.
    void* const heap_end = ::sbrk(0);
    const auto from = reinterpret_cast<std::uintptr_t>(heap_end);
    // (volatile: a block that is never used may otherwise be optimised away)
    void* volatile grow = std::malloc(4 * kHugePage);
    std::free(grow);
    const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t first = (from + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = to & ~(kHugePage - 1);
    // Failing (no transparent huge pages, or a heap made of mappings when
    // brk could not grow) leaves ordinary pages, which only cost speed.
    if (heap_end != reinterpret_cast<void*>(-1) && last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void hand_back_free_heap() {
#if defined(__linux__) && defined(__GLIBC__)
    // First the flag, so that nothing is collapsed between the two steps.
    // Failing (a kernel without it) only leaves the collapsing on.
    ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    // Large blocks made from now on (pictures of a few MB) get mappings of
    // their own again, which go back to the system when freed; from the
    // heap they would stay resident after use wherever they lay.
    ::mallopt(M_MMAP_THRESHOLD, kLateMmapThreshold);
    ::mallopt(M_TOP_PAD, kDefaultTopPad);
    ::malloc_trim(0);
#endif
}

}  // namespace tarvella
