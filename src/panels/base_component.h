#pragma once
// The HUD component contract: panels are drawn in a fixed order by their
// window and offered mouse presses one after another until one consumes it.
// Components keep no reference to the window; they get a const view of it in
// every call and answer presses with commands (replay/commands.h), which the
// window applies. No panel writes window state. Where a panel goes comes from
// the window's layout; drawing only reads (hit boxes are worked out from the
// layout and the view, never recorded while drawing).

#include "replay/commands.h"
#include "toolkit/canvas.h"
#include "toolkit/window.h"

namespace tarvella {

template <class WindowT>
class BaseComponent {
  public:
    virtual ~BaseComponent() = default;
    virtual void on_resize(const WindowT& /*window*/) {}
    virtual void draw(const WindowT& /*window*/, toolkit::Canvas& /*canvas*/) const {}
    virtual PressResult on_mouse_press(const WindowT& /*window*/, double /*x*/, double /*y*/,
                                       toolkit::MouseButton /*button*/, int /*modifiers*/) {
        return PressResult::ignored();
    }
};

}  // namespace tarvella
