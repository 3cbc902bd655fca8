#pragma once
// A bare race window for panel tests: race data (frames only when a test
// gives them) and a replay state the test may set directly, without track.

#include <string>
#include <utility>

#include "toolkit/texture.h"
#include "ui_components/race_window_base.h"

namespace tarvella::testing {

class PanelTestWindow : public RaceWindowBase {
  public:
    PanelTestWindow(int width = 1920, int height = 1080, RaceReplayData data = {})
        : RaceWindowBase(width, height, "test", std::move(data)) {
        refresh_view(true);
    }
    // Tests set the state the way a sequence of commands would leave it.
    ReplayState& test_state() { return state_; }
};

// A picture of a given size that is never decoded; identifies itself by address.
class FakeTexture : public toolkit::Texture {
  public:
    int width() const override { return 64; }
    int height() const override { return 64; }
};

}  // namespace tarvella::testing
