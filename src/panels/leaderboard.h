#pragma once
// Running-order panel at the right edge of the race window: title, the two
// gap-mode buttons ("I" interval, "L" gap to leader), then one row per car in
// the FrameView's running order with position, code ("OUT" for a retired car),
// optional gap, a tyre icon that drains with wear, the tyre's age and a DRS
// dot. A click on a row asks to select that driver; a button asks for a gap
// mode. It reads only the window's const view; its left edge comes from the
// window's layout, and rows and buttons answer clicks where the view puts
// them.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panels/base_component.h"
#include "records/race_record.h"
#include "toolkit/text.h"
#include "toolkit/texture.h"

namespace tarvella {

struct RacePanelView;

// Hit box of a row.
struct LeaderboardRowRect {
    std::string code;
    toolkit::Rect rect;
};

class LeaderboardComponent : public BaseComponent<RacePanelView> {
  public:
    // Loads the tyre icons from images/tyres once.
    explicit LeaderboardComponent(double x, double width = 240, bool visible = true);

    void draw(const RacePanelView& window, toolkit::Canvas& canvas) const override;
    // A button: command::SetGapMode (a second click turns the mode off); a row:
    // command::ClickDriver (shift extends). The mouse button is not looked at.
    PressResult on_mouse_press(const RacePanelView& window, double x, double y,
                               toolkit::MouseButton button, int modifiers) override;

    bool visible() const { return visible_; }
    bool toggle_visibility() { return visible_ = !visible_; }
    void set_visible(bool visible = true) { visible_ = visible; }

    // Moves the panel's left edge to the layout's (pixels).
    void place(const toolkit::Rect& area) { x = area.left; }
    double left() const { return x; }
    double panel_width() const { return width; }
    static constexpr double row_height = 25;  // pixels

    // The rows of the frame in the view, in display order.
    std::vector<LeaderboardRowRect> row_boxes(const RacePanelView& window) const;
    // The "I" (interval) and "L" (gap to leader) buttons.
    toolkit::Rect interval_button_box(const RacePanelView& window) const;
    toolkit::Rect leader_button_box(const RacePanelView& window) const;
    // Where the window puts its "T" button (the timing tower) on the title
    // line, left of "I"; the panel itself neither draws nor answers it.
    toolkit::Rect tower_button_box(const RacePanelView& window) const;
    // The title's font: 20 pt bold, smaller where that would reach the "T"
    // button (at least TITLE_CLEARANCE pixels stay between them).
    toolkit::Font title_font(const RacePanelView& window) const;
    static constexpr double TITLE_CLEARANCE = 4;
    static constexpr const char* kTitle = "Leaderboard";

    // Replaces the tyre icons (tests hand in their own pictures).
    void set_tyre_textures(std::map<std::string, toolkit::TexturePtr> textures) {
        _tyre_textures = std::move(textures);
    }

    // Icon key for a frame's `tyre` value: "N.0" for a whole code N, absent otherwise.
    static std::optional<std::string> tyre_icon_key(double tyre);
    // The tyre block, right to left: the age (AGE_WIDTH wide, at the row's
    // right edge), the icon with its compound letter, the DRS dot; the gap
    // ends GAP_RIGHT_INSET from the right, on the name's baseline. Pixels.
    static constexpr double ICON_SIZE = 20;
    static constexpr double AGE_WIDTH = 18;
    static constexpr double DRS_DOT_RADIUS = 4;
    static constexpr double GAP_RIGHT_INSET =
        AGE_WIDTH + 2 + ICON_SIZE + 4 + 2 * DRS_DOT_RADIUS + 6;
    // A worn tyre's dim part keeps this much of the picture, and the letter
    // and age this contrast, so that a worn soft still reads as a soft.
    static constexpr double WORN_ICON_OPACITY = 0.45;
    static constexpr double MIN_TEXT_CONTRAST = 4.5;
    static toolkit::Point icon_centre(const toolkit::Rect& row);
    static toolkit::Point drs_dot_centre(const toolkit::Rect& row);

    // Top of the first row and bottom of the panel for a window height, pixels.
    static double rows_top(double window_height) { return window_height - 70; }
    double bottom(double window_height, std::size_t cars) const {
        return rows_top(window_height) - static_cast<double>(cars) * row_height - 20;
    }

  private:
    // Centre of the button `from_right` pixels left of the panel's right edge.
    toolkit::Point button_centre(const RacePanelView& window, double from_right) const;
    // Row `i` of the running order.
    toolkit::Rect row_box(std::size_t i, double window_height) const;

    bool visible_;
    double x;  // left edge, pixels
    double width;
    // Icon key -> picture ("0.0" SOFT ... "4.0" WET, "-1.0" unknown).
    std::map<std::string, toolkit::TexturePtr> _tyre_textures;
    mutable toolkit::Text _gap_text;  // scratch, reused for every gap label, on the name's baseline
};

}  // namespace tarvella
