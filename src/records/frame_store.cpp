/*
 * Holds frames in a deque and finds a car's first frame reaching a given progress.
 */
#include "records/frame_store.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarvella {

MemoryFrameStore::MemoryFrameStore(std::vector<Frame> frames)
    : frames_(std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end())) {}

std::optional<int> first_frame_reaching(const FrameStore& frames, std::string_view code,
                                        float progress, int last) {
    const auto reached = [&](int i) {
        const DriverEntry* entry = frames.frame(static_cast<std::size_t>(i)).driver(code);
        return entry != nullptr && entry->progress >= progress;
    };
    // Absent unless last is in range and reached, so reached(hi) holds initially.
    if (last < 0 || static_cast<std::size_t>(last) >= frames.size() || !reached(last))
        return std::nullopt;
    int lo = 0, hi = last;  // reached(hi) holds
    // Strides double back from last until a probe fails: stride 25, last 100, first reach 70 gives
    // probe 75 held, probe 25 failed, so halving searches [26, 75] and ends at 70.
    for (int stride = FPS; hi > 0;) {
        const int probe = std::max(0, hi - stride);
        if (!reached(probe)) {
            lo = probe + 1;
            break;
        }
        hi = probe;
        stride *= 2;
    }
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (reached(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

}  // namespace tarvella
