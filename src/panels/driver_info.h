#pragma once
// One telemetry box per selected driver at the left edge of the race window:
// header, speed, gear, DRS state, gaps to the cars ahead and behind, tyre
// health and throttle/brake bars; a retired car's box says when it stopped
// (and why, when known) instead. Boxes stack downward under the weather panel
// in selection order while they fit above `min_top`. No visibility flag: the
// panel draws whenever a driver is selected. Everything comes from the
// window's FrameView (gaps, DRS, tyre health) and its selection.

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "panels/base_component.h"
#include "records/race_record.h"
#include "replay/frame_view.h"
#include "toolkit/canvas.h"

namespace tarvella {

struct RacePanelView;

class DriverInfoComponent : public BaseComponent<RacePanelView> {
  public:
    explicit DriverInfoComponent(double left = 20, double width = 240, double min_top = 70);

    void draw(const RacePanelView& window, toolkit::Canvas& canvas) const override;
    // Top of the first box: below the weather panel when the session has
    // weather, pixels.
    static double first_top(const RacePanelView& window);

    // The column the window's layout gives the boxes: its left edge, and its
    // bottom, below which no box may reach.
    void place(const toolkit::Rect& column) {
        left = column.left;
        min_top = column.bottom;
    }
    double box_left() const { return left; }
    double box_width() const { return width; }
    double lowest_bottom() const { return min_top; }

    static constexpr double BOX_HEIGHT = 210;  // pixels
    static constexpr double BOX_GAP = 10;      // pixels between boxes
    // Between the weather panel's last line and the first box, pixels.
    static constexpr double WEATHER_CLEARANCE = 30;

    // "Ahead (XXX): +1.80s (100.0m)" / "Behind (XXX): -..." or "... : N/A".
    static std::pair<std::string, std::string> neighbor_lines(const CarView& car);
    // 0..1; the brake comes either as 0..1 or as a percentage.
    static double throttle_ratio(double throttle);
    static double brake_ratio(double brake);

    // A retired car's box says "Retired on lap 16" (and why, when known)
    // instead of live values.
    static std::string retired_line(const CarView& car);
    // The tyre model's line, long compound names shortened before the end
    // is cut, so that it fits `width`.
    static std::string tyre_line(const toolkit::Canvas& canvas, const TyreHealthRecord& record,
                                 toolkit::Font font, double width);

  private:
    void _draw_info_box(toolkit::Canvas& canvas, const CarView& car, double top,
                        const std::map<std::string, std::string, std::less<>>* reasons) const;

    double left;     // pixels
    double width;    // pixels
    double min_top;  // no box may reach below this height, pixels
};

}  // namespace tarvella
