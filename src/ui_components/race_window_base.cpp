#include "ui_components/race_window_base.h"

#include <algorithm>

namespace tarvella {

int RaceWindowBase::current_frame_number() const {
    if (n_frames <= 0) return 0;
    return std::min(static_cast<int>(frame_index), n_frames - 1);
}

const Frame& RaceWindowBase::current_frame() const { return frames.at(current_frame_number()); }

}  // namespace tarvella
