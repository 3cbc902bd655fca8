#pragma once
// A full race record is ~120 MB of small heap blocks. On machines where each
// 4 KiB page fault is expensive (virtual machines), first-touching that memory
// costs more than decoding it. glibc can back its heap with transparent huge
// pages, but only through the GLIBC_TUNABLES environment variable read at
// process start, so the process restarts itself once with it set.

namespace tarvella {

// Re-executes the current program with glibc's huge-page heap enabled, unless
// GLIBC_TUNABLES is already set (by the user or by an earlier restart) or
// TARVELLA_NO_HUGE_PAGES is set. Returns only when no restart happened (also
// when the restart failed, which is harmless: the program runs as it is).
// Must be called before any thread is started or file opened (reading argv is fine).
void restart_with_huge_page_heap(char** argv);

}  // namespace tarvella
