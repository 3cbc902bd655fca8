#pragma once
// The HUD component contract: panels are drawn in a fixed order by their
// window and offered mouse presses one after another until one consumes it.
// Components keep no reference to the window; they get it in every call.

#include "toolkit/canvas.h"
#include "toolkit/window.h"

namespace tarvella {

template <class WindowT>
class BaseComponent {
public:
    virtual ~BaseComponent() = default;
    virtual void on_resize(WindowT& /*window*/) {}
    virtual void draw(WindowT& /*window*/, toolkit::Canvas& /*canvas*/) {}
    // True when the press was consumed.
    virtual bool on_mouse_press(WindowT& /*window*/, double /*x*/, double /*y*/,
                                toolkit::MouseButton /*button*/, int /*modifiers*/) {
        return false;
    }
};

}  // namespace tarvella
