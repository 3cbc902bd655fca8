#pragma once
// The race's classification over the map at the end of the replay: position,
// driver code in the team's colour, laps, the winner's time or each car's
// gap ("+1 LAP" for a lapped car, "DNF" with its lap and reason for a
// retired one), the fastest lap marked. It has a close button; the window
// decides when it is shown and shows it again after the replay has left
// that stretch. Pixels, origin bottom-left.

#include <cstddef>
#include <optional>
#include <vector>

#include "replay/race_result.h"
#include "toolkit/canvas.h"
#include "toolkit/window.h"

namespace tarvella {

class ClassificationPanel {
  public:
    static constexpr const char* TITLE = "Classification";

    // Where the panel may go; the window's layout gives it.
    void place(const toolkit::Rect& area) { area_ = area; }

    // The panel and its close button for `rows` cars, centred in the area
    // (rows shrink to fit it).
    struct Boxes {
        toolkit::Rect panel;
        toolkit::Rect close;
        double row_height = 0;
    };
    Boxes boxes(std::size_t rows) const;

    // Draws the rows; nothing while closed or without rows.
    void draw(toolkit::Canvas& canvas, const std::vector<ClassifiedCar>& rows,
              const std::optional<FastestLap>& fastest) const;
    // For a panel showing `rows` cars: inside the close button closes it. Any
    // press inside the panel is taken, so it does not reach the map below.
    // Nothing while closed.
    bool on_mouse_press(double x, double y, std::size_t rows);

    bool closed = false;

    // The row text of a retired car: "DNF · lap 16 · Engine".
    static std::string retirement_text(const ClassifiedCar& car);

  private:
    toolkit::Rect area_;
};

}  // namespace tarvella
