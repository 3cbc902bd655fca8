#include "ui_components/race_window_base.h"

#include <algorithm>

namespace tarvella {

int RaceWindowBase::current_frame_number() const {
    // n_frames mirrors frames.size(); panels built in tests may leave it unset.
    int count = static_cast<int>(frames.size());
    if (n_frames > 0)
        count = std::min(count, n_frames);
    if (count <= 0)
        return 0;
    return std::clamp(static_cast<int>(std::max(0.0, frame_index)), 0, count - 1);
}

const Frame& RaceWindowBase::current_frame() const {
    return frames.at(current_frame_number());
}

}  // namespace tarvella
