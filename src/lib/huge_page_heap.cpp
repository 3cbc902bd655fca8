#include "lib/huge_page_heap.h"

#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace tarvella {

void restart_with_huge_page_heap(char** argv) {
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    if (std::getenv("GLIBC_TUNABLES") != nullptr ||
        std::getenv("TARVELLA_NO_HUGE_PAGES") != nullptr)
        return;
    if (::setenv("GLIBC_TUNABLES", kHugePageHeapTunables, 0) != 0)
        return;
    // The executable by its own path, not /proc/self/exe: the process is
    // named after the file it runs ("exe" otherwise, in ps, top and pkill).
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        ::unsetenv("GLIBC_TUNABLES");
        return;
    }
    path[length] = '\0';
    ::execv(path, argv);
    // exec failed: carry on without huge pages, and do not leave the variable
    // set for child processes that were never meant to get it.
    ::unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

namespace {
constexpr int kLateMmapThreshold = 1 << 20;
}  // namespace

void hand_back_free_heap() {
#if defined(__linux__) && defined(__GLIBC__)
    // First the flag, so that nothing is collapsed between the two steps.
    // Failing (a kernel without it) only leaves the collapsing on.
    ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    // Large blocks made from now on (pictures of a few MB) get mappings of
    // their own again, which go back to the system when freed; from the
    // heap they would stay resident after use wherever they lay.
    ::mallopt(M_MMAP_THRESHOLD, kLateMmapThreshold);
    ::malloc_trim(0);
#endif
}

}  // namespace tarvella
