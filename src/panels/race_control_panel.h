#pragma once
// The race-control panel (M): the last ROWS messages race control sent up to
// the replay time, newest first, each with its lap; a message too long for
// the panel is shortened with "...". It draws into the rectangle the race
// layout gives it (place(), pixels, y up). GUI thread only.

#include <string>
#include <vector>

#include "records/race_record.h"
#include "toolkit/canvas.h"

namespace tarvella {

class RaceControlPanel {
  public:
    static constexpr int ROWS = 5;
    static constexpr double TITLE_HEIGHT = 26;  // pixels
    static constexpr double ROW_HEIGHT = 21;    // pixels
    static constexpr double PADDING = 6;        // pixels below the last row
    static constexpr double HEIGHT = TITLE_HEIGHT + ROWS * ROW_HEIGHT + PADDING;
    static constexpr double MAX_WIDTH = 640;  // pixels
    static constexpr toolkit::Font TITLE_FONT{12, true};
    static constexpr toolkit::Font LAP_FONT{11, true};
    static constexpr toolkit::Font TEXT_FONT{11, false};
    static constexpr const char* TITLE = "Race Control";
    static constexpr const char* NONE_YET = "No messages yet";

    // `messages` in time order; they must outlive the panel and stay unchanged.
    explicit RaceControlPanel(const std::vector<RaceControlRecord>& messages);

    bool visible() const { return visible_; }
    bool toggle_visibility() { return visible_ = !visible_; }
    void place(const toolkit::Rect& rect) { area_ = rect; }
    const toolkit::Rect& area() const { return area_; }

    // The messages sent at or before `t` (seconds on the frames' clock),
    // newest first, at most ROWS.
    std::vector<const RaceControlRecord*> shown_at(double t) const;
    // The row's lap text ("Lap 23"), empty when the lap is not known.
    static std::string lap_text(const RaceControlRecord& message);

    void draw(toolkit::Canvas& canvas, double t) const;

  private:
    const std::vector<RaceControlRecord>& messages_;
    bool visible_ = false;
    toolkit::Rect area_;
    // Shortened texts by message index, for the width they were made for: a
    // cache of what drawing measured, not state.
    mutable std::vector<std::string> fitted_;
    mutable std::vector<bool> has_fitted_;
    mutable double fitted_width_ = -1;
};

}  // namespace tarvella
