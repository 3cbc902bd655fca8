#pragma once
// A full race record is ~120 MB of small heap blocks. On machines where each
// 4 KiB page fault is expensive (virtual machines), first-touching that memory
// costs more than decoding it. glibc can back its heap with transparent huge
// pages, but only through the GLIBC_TUNABLES environment variable read at
// process start, so the process restarts itself once with it set.
//
// Huge pages back only glibc's main heap and its mappings of 2 MiB or more.
// So that the builder's and decoder's worker threads and their medium-sized
// blocks (a car's samples, a few hundred KiB each) land there too, the
// restart also keeps every thread on the main heap (one arena) and serves
// blocks below 32 MiB from it instead of from a fresh 4 KiB-page mapping each.

namespace tarvella {

// The GLIBC_TUNABLES value the restart sets.
inline constexpr const char* kHugePageHeapTunables =
    "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432";

// Re-executes the current program with glibc's huge-page heap enabled, unless
// GLIBC_TUNABLES is already set (by the user or by an earlier restart) or
// TARVELLA_NO_HUGE_PAGES is set. Returns only when no restart happened (also
// when the restart failed, which is harmless: the program runs as it is).
// Must be called before any thread is started or file opened (reading argv is fine).
void restart_with_huge_page_heap(char** argv);

// Hands the heap's free pages back to the system (malloc_trim), stops asking
// for huge pages from here on, and gives blocks of 1 MiB or more mappings of
// their own again (returned when freed, instead of staying resident in the
// heap). Call once the large blocks are in place and what was built only on
// the way there is freed. Huge pages already in use stay. Without the second
// step the kernel's background collapsing (khugepaged) turns the holes the
// trim made back into whole 2 MiB pages, a few every ten seconds, until a cold
// start holds the freed build memory again.
void hand_back_free_heap();

}  // namespace tarvella
