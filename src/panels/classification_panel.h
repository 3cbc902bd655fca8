#pragma once
// The race's classification over the map at the end of the replay: position,
// driver code in the team's colour, laps, the winner's time or each car's
// gap ("+1 LAP" for a lapped car, "DNF" with its lap and reason for a
// retired one), the fastest lap marked. It has a close button; the window
// decides when it is shown and shows it again after the replay has left
// that stretch. Pixels, origin bottom-left.

#include <optional>
#include <vector>

#include "replay/race_result.h"
#include "toolkit/canvas.h"
#include "toolkit/window.h"

namespace tarvella {

class ClassificationPanel {
  public:
    static constexpr const char* TITLE = "Classification";

    // Draws the rows centred in `area` (rows shrink to fit it); sets `rect`
    // and `close_rect`.
    void draw(toolkit::Canvas& canvas, const std::vector<ClassifiedCar>& rows,
              const std::optional<FastestLap>& fastest);
    // Inside the close button: closes the panel. Any press inside the panel
    // is taken, so it does not reach the map below. Nothing while closed.
    bool on_mouse_press(double x, double y);

    toolkit::Rect area;  // where the panel may go; the window sets it
    bool closed = false;
    std::optional<toolkit::Rect> rect;        // drawn last
    std::optional<toolkit::Rect> close_rect;  // drawn last

    // The row text of a retired car: "DNF · lap 16 · Engine".
    static std::string retirement_text(const ClassifiedCar& car);
};

}  // namespace tarvella
