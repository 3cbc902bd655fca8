#pragma once
// The timing tower: the leaderboard's second mode, at the right edge of the
// race window. A title with the mode button, a header line, then one row per
// car in running order: position, code on a team-colour bar, interval and gap
// (time, "+1 LAP", "PIT", "OUT"), last and best lap, sectors 1-3 with their
// mini-sector blocks beneath, tyre compound with its age, pit stops and
// places gained or lost since the start. Times are coloured as timing screens
// colour them (overall best, personal best, slower, not set), from the
// palette it is given. Reads the window's const view (rows from
// replay/tower_view.h); a click on a row selects the driver, the button asks
// for the standard leaderboard.
//
// Geometry: every size is `scale` x its size at scale 1 (pixels); at scale 1
// the smallest text is 9 pt (12 px) and a row is 23 px. Each element's box is
// worked out by element_boxes(), so a table of window sizes can check that
// nothing overlaps and nothing reaches into the next row.

#include <cstdint>
#include <string>
#include <vector>

#include "panels/base_component.h"
#include "panels/leaderboard.h"
#include "panels/timing_palette.h"
#include "replay/tower_view.h"

namespace tarvella {

struct RacePanelView;

class TimingTowerComponent : public BaseComponent<RacePanelView> {
  public:
    explicit TimingTowerComponent(bool visible = true) : visible_(visible) {}

    void draw(const RacePanelView& window, toolkit::Canvas& canvas) const override;
    // A row: command::ClickDriver (shift extends); the mode button:
    // command::SetLeaderboardMode{Standard}.
    PressResult on_mouse_press(const RacePanelView& window, double x, double y,
                               toolkit::MouseButton button, int modifiers) override;

    bool visible() const { return visible_; }
    void set_visible(bool visible = true) { visible_ = visible; }

    // Left edge from the layout; `scale` from the window's HUD scale.
    void place(const toolkit::Rect& area, double scale = 1.0) {
        left_ = area.left;
        scale_ = scale;
    }
    void set_scale(double scale) { scale_ = scale; }
    void set_palette(const TimingPalette& palette) { palette_ = palette; }
    double left() const { return left_; }
    double scale() const { return scale_; }

    // Width at scale 1 (pixels).
    static constexpr double BASE_WIDTH = 548;
    // 20 rows end above the playback controls at 1280 x 720.
    static constexpr double BASE_ROW_HEIGHT = 23;
    static constexpr double MIN_FONT_PX = 11;  // no glyph smaller, at any scale >= 1
    double width() const { return BASE_WIDTH * scale_; }
    double row_height() const { return BASE_ROW_HEIGHT * scale_; }
    // Top of the first row, and the bottom of `cars` rows (pixels).
    double rows_top(double window_height) const;
    double bottom(double window_height, std::size_t cars) const {
        return rows_top(window_height) - static_cast<double>(cars) * row_height();
    }

    // The translucent backing under the header and the rows, so the colours
    // read the same over any map. A window that keeps its background as a
    // layer draws the backing into it (draw_backing) and sets
    // backing_below, so that it is not blended again every frame.
    toolkit::Rect backing_box(double window_height, std::size_t cars) const;
    toolkit::Color backing_color() const { return palette_.background.with_alpha(215); }
    void draw_backing(double window_height, std::size_t cars, toolkit::Canvas& canvas) const;
    void set_backing_below(bool below) { backing_below_ = below; }

    std::vector<LeaderboardRowRect> row_boxes(const RacePanelView& window) const;
    toolkit::Rect mode_button_box(const RacePanelView& window) const;

    // One drawn element of a row, with the box it may fill (pixels) and the
    // font it uses (size 0 for blocks).
    struct Element {
        std::string name;
        toolkit::Rect box;
        double font_px = 0;
    };
    // The elements of row `i` (the columns, and one block per mini-sector
    // for `minis` mini-sectors per sector).
    std::vector<Element> element_boxes(double window_height, std::size_t i,
                                       std::array<std::size_t, 3> minis = {8, 8, 8}) const;

  private:
    toolkit::Rect row_box(std::size_t i, double window_height) const;
    toolkit::Font font(double points, bool bold = false) const { return {points * scale_, bold}; }
    toolkit::Color mark_color(TimingMark mark) const;
    // The title, the mode button and the header line.
    void draw_head(const RacePanelView& window, toolkit::Canvas& canvas) const;
    // A row but its gaps, and the key of what that shows.
    void draw_row(toolkit::Canvas& canvas, const TowerRow& row, std::size_t i,
                  double window_height) const;
    std::uint64_t row_key(const TowerRow& row) const;
    void text_at(toolkit::Canvas& canvas, const toolkit::Rect& row, int column,
                 const std::string& text, toolkit::Color color) const;

    bool visible_;
    double left_ = 0;
    double scale_ = 1.0;
    bool backing_below_ = false;
    TimingPalette palette_ = timing_palette(PaletteKind::Standard);
};

}  // namespace tarvella
