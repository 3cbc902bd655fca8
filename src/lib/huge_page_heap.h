#pragma once
// A full race record is ~120 MB of small heap blocks. On machines where each
// 4 KiB page fault is expensive (virtual machines), first-touching that memory
// costs more than decoding it. So the heap is backed by transparent huge pages.
//
// glibc offers that only through the GLIBC_TUNABLES environment variable read
// at process start, which would mean restarting the process (a second dynamic
// loading, ~60 ms of every start). Instead the process asks for the same heap
// itself, through mallopt and madvise: it keeps every thread on the main heap
// (one arena) and serves blocks below 32 MiB from it, so that the builder's
// and decoder's worker threads and their medium-sized blocks (a car's samples,
// a few hundred KiB each) land on huge pages too, and it grows the main heap
// once by a large reserve advised for huge pages. The reserve is address
// space only: its pages become resident when first touched.

namespace tarvella {

// The GLIBC_TUNABLES value that gives a child process the same heap from its
// start (for benchmarks that run pieces of the viewer in child processes).
inline constexpr const char* kHugePageHeapTunables =
    "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432";

// Sets up the huge-page heap in this process, unless GLIBC_TUNABLES is set
// (the user's or a parent's choice of heap stands) or TARVELLA_NO_HUGE_PAGES
// is set. Call first thing in main, before any thread is started; what is
// allocated before stays where it is. Harmless where it cannot apply (no huge
// pages, the heap not grown by brk): the heap is then the usual one.
void use_huge_page_heap();

// Hands the heap's free pages back to the system (malloc_trim), stops asking
// for huge pages from here on, drops the heap's reserve, and gives blocks of
// 1 MiB or more mappings of their own again (returned when freed, instead of
// staying resident in the heap). Call once the large blocks are in place and
// what was built only on the way there is freed. Huge pages already in use
// stay. Without the second step the kernel's background collapsing
// (khugepaged) turns the holes the trim made back into whole 2 MiB pages, a
// few every ten seconds, until a cold start holds the freed build memory again.
void hand_back_free_heap();

}  // namespace tarvella
