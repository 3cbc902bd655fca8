#pragma once
// A bare replay window for panel tests: race frames only when a test gives
// them, a replay state changed through commands as a window changes it, and
// the race panels' view of it, without track.

#include <string>
#include <utility>

#include "panels/race_panel_view.h"
#include "records/race_record.h"
#include "replay/frame_view.h"
#include "toolkit/texture.h"
#include "windows/replay_window_base.h"

namespace tarvella::testing {

class PanelTestWindow : public ReplayWindowBase {
  public:
    PanelTestWindow(int width = 1920, int height = 1080, RaceRecord record = {})
        : ReplayWindowBase(width, height, "test", static_cast<int>(record.frames.size())),
          record_(std::move(record)) {
        on_state_changed();
    }
    // What the race panels read; panels take it wherever they take the window.
    operator RacePanelView() const { return {width(), height(), &state(), &view_, false}; }
    void set_paused(bool paused) {
        if (playback().paused != paused)
            apply(command::TogglePause{});
    }
    // The help popup as a window shows it (H).
    ControlsPopupComponent& popup() { return *controls_popup_comp; }

  protected:
    void on_state_changed() override {
        FrameViewBuilder(record_).build(playback().frame_number(), nullptr, view_);
    }

  private:
    RaceRecord record_;
    FrameView view_;
};

// A picture of a given size that is never decoded; identifies itself by address.
class FakeTexture : public toolkit::Texture {
  public:
    int width() const override { return 64; }
    int height() const override { return 64; }
};

}  // namespace tarvella::testing
