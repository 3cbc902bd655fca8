// The huge-page heap is set up inside the process (mallopt and madvise): a
// block below the 32 MiB mapping threshold comes from the main heap, in a
// range advised for huge pages; once handed back, large blocks get mappings
// of their own again. Its own test program: it changes the process's heap.

#include "lib/huge_page_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace tarvella {
namespace {

struct Mapping {
    std::string name;                 // "[heap]", a file, or empty
    std::optional<int> thp_eligible;  // the kernel's THPeligible, when it says it
};

// The mapping of this process that holds `address`, from /proc/self/smaps.
std::optional<Mapping> mapping_of(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::optional<Mapping> found;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream header(line);
        if (header >> std::hex >> start >> dash >> end && dash == '-') {
            if (found)
                return found;  // the next mapping begins
            if (at >= start && at < end) {
                std::string perms, offset, device, inode, name;
                header >> perms >> offset >> device >> inode;
                std::getline(header >> std::ws, name);
                found = Mapping{name, std::nullopt};
            }
            continue;
        }
        if (found && line.rfind("THPeligible:", 0) == 0)
            found->thp_eligible = std::atoi(line.c_str() + 12);
    }
    return found;
}

bool transparent_huge_pages_offered() {
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(enabled, modes);
    return !modes.empty() && modes.find("[never]") == std::string::npos;
}

TEST(HugePageHeap, LargeBlocksComeFromTheAdvisedHeapUntilHandedBack) {
    if (std::getenv("GLIBC_TUNABLES") != nullptr ||
        std::getenv("TARVELLA_NO_HUGE_PAGES") != nullptr)
        GTEST_SKIP() << "GLIBC_TUNABLES or TARVELLA_NO_HUGE_PAGES is set: the heap stays as it is";
    if (!transparent_huge_pages_offered())
        GTEST_SKIP() << "this system offers no transparent huge pages";
    use_huge_page_heap();

    constexpr std::size_t kBlock = 8u << 20;  // below the 32 MiB threshold
    const auto block = std::make_unique<char[]>(kBlock);
    const std::optional<Mapping> heap = mapping_of(block.get() + kBlock / 2);
    ASSERT_TRUE(heap);
    EXPECT_EQ(heap->name, "[heap]");
    if (!heap->thp_eligible)
        GTEST_SKIP() << "the kernel does not say which mappings may take huge pages";
    EXPECT_EQ(*heap->thp_eligible, 1);

    hand_back_free_heap();
    const auto later = std::make_unique<char[]>(kBlock);
    const std::optional<Mapping> own = mapping_of(later.get() + kBlock / 2);
    ASSERT_TRUE(own);
    EXPECT_NE(own->name, "[heap]");
}

}  // namespace
}  // namespace tarvella
