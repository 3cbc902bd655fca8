#include "records/frame_store.h"

#include <iterator>
#include <utility>

namespace tarvella {

MemoryFrameStore::MemoryFrameStore(std::vector<Frame> frames)
    : frames_(std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end())) {}

}  // namespace tarvella
