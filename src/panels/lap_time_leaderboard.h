#pragma once
// The qualifying results list at the window's left edge: a title and one row
// per classified driver in the driver's colour; selected drivers are drawn
// highlighted. A click on a row asks the window to select that driver (Shift
// adds or removes it), which opens the segment chooser.
//
// Pixels from the window's bottom-left corner, y up. The hit boxes are the
// rows as last drawn.

#include <optional>
#include <string>
#include <vector>

#include "panels/quali_panel_view.h"
#include "records/race_record.h"
#include "toolkit/canvas.h"
#include "toolkit/window.h"

namespace tarvella {

class LapTimeLeaderboardComponent {
  public:
    struct Entry {
        std::optional<int> pos;  // shown position; the 1-based place when absent
        std::optional<std::string> code;
        std::optional<Rgb> color;  // white when absent
        std::optional<std::string> time;
    };
    struct HitBox {
        std::string code;
        toolkit::Rect rect;
    };

    explicit LapTimeLeaderboardComponent(double x, double width = 240);

    void set_entries(std::optional<std::vector<Entry>> entries);
    // Rows for the qualifying classification: numbered by place, with the
    // driver's latest segment time ("01:26.123") at the right.
    static std::vector<Entry> entries_from_results(const std::vector<QualiResultRow>& results);

    void draw(toolkit::Canvas& canvas, const QualiPanelsView& view);
    PanelPress on_mouse_press(const QualiPanelsView& view, double x, double y,
                              toolkit::MouseButton button, int modifiers);

    bool visible = true;
    bool toggle_visibility() { return visible = !visible; }
    double x;
    double width;
    double row_height = 25;  // pixels
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<HitBox>& rects() const { return rects_; }

  private:
    std::vector<Entry> entries_;
    std::vector<HitBox> rects_;
};

}  // namespace tarvella
