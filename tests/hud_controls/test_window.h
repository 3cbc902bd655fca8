#pragma once
// A bare race window for panel tests: the fields the panels read and write,
// without track, clock or frames unless a test adds them.

#include <string>

#include "toolkit/texture.h"
#include "ui_components/race_window_base.h"

namespace tarvella::testing {

class PanelTestWindow : public RaceWindowBase {
  public:
    PanelTestWindow(int width = 1920, int height = 1080) : RaceWindowBase(width, height, "test") {}
};

// A picture of a given size that is never decoded; identifies itself by address.
class FakeTexture : public toolkit::Texture {
  public:
    int width() const override { return 64; }
    int height() const override { return 64; }
};

}  // namespace tarvella::testing
