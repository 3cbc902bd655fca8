#pragma once
// The segment chooser: a box in the middle of the window, open while a driver
// is selected, listing the segments in which that driver set a time. A row
// asks the window to load that lap and closes the chooser; the close button
// only closes it. While open it takes every click.
//
// Geometry follows the window size at every call; pixels, y up.

#include <string>
#include <vector>

#include "panels/quali_panel_view.h"
#include "toolkit/canvas.h"
#include "toolkit/window.h"

namespace tarvella {

class QualifyingSegmentSelectorComponent {
  public:
    explicit QualifyingSegmentSelectorComponent(double width = 400, double height = 300)
        : width(width), height(height) {}

    struct Row {
        std::string segment;    // "Q1", "Q2", "Q3"
        std::string time_text;  // the time as stored (seconds)
        toolkit::Rect hit;      // left + 20 .. right - 20, row bottom .. row top
    };
    struct Geometry {
        double cx, cy, left, right, top, bottom;
    };

    Geometry geometry(const QualiPanelsView& view) const;
    // The selected driver's segments with a time, in order Q1, Q2, Q3; none
    // when no driver is selected or it has no results row.
    std::vector<Row> rows(const QualiPanelsView& view) const;

    void draw(toolkit::Canvas& canvas, const QualiPanelsView& view) const;
    PanelPress on_mouse_press(const QualiPanelsView& view, double x, double y,
                              toolkit::MouseButton button, int modifiers) const;

    double width;
    double height;
};

}  // namespace tarvella
