#pragma once
// Session banner at the top centre: event, circuit and country on the first
// line; season, round, date and race length on the second.

#include <optional>
#include <string>
#include <utility>

#include "panels/base_component.h"
#include "toolkit/text.h"

namespace tarvella {

struct RacePanelView;

// The session a replay shows; texts empty and numbers absent when unknown.
struct SessionInfo {
    std::string event_name;
    std::string circuit_name;
    std::string country;
    std::optional<int> year;
    std::optional<int> round;
    std::string date;  // "July 06, 2025", or "" when the event has no date
};

// What the banner shows: the session and the race length.
struct SessionBannerInfo : SessionInfo {
    std::optional<int> total_laps;
};

class SessionInfoComponent : public BaseComponent<RacePanelView> {
  public:
    explicit SessionInfoComponent(bool visible = true);

    void set_info(const std::string& event_name = "", const std::string& circuit_name = "",
                  const std::string& country = "", std::optional<int> year = std::nullopt,
                  std::optional<int> round_num = std::nullopt, const std::string& date = "",
                  std::optional<int> total_laps = std::nullopt);
    bool visible() const { return visible_; }
    bool toggle_visibility() { return visible_ = !visible_; }
    // Nothing while hidden or before set_info.
    void draw(const RacePanelView& window, toolkit::Canvas& canvas) const override;

    // Where the window's layout puts the banner; until placed it is centred
    // at the top, banner_width wide.
    void place(const toolkit::Rect& banner) { area = banner; }
    const std::optional<toolkit::Rect>& placed_area() const { return area; }
    // Absent until set_info.
    const std::optional<SessionBannerInfo>& banner_info() const { return session_info; }

    // The two banner lines, parts joined by " | ".
    static std::pair<std::string, std::string> banner_lines(const SessionBannerInfo& info);
    // Banner width for a window width: at most 900, 20 pixels clear on each side.
    static double banner_width(double window_width);

    static constexpr double BANNER_HEIGHT = 60;  // pixels
    static constexpr double TEXT_INSET = 8;      // pixels kept clear inside the outline

  private:
    bool visible_;
    std::optional<SessionBannerInfo> session_info;
    std::optional<toolkit::Rect> area;
    struct Line {
        const std::string& text;
        toolkit::Font font;
    };
    void draw_banner(const toolkit::Rect& banner, double centre_x, const Line& first,
                     const Line& second, toolkit::Canvas& canvas) const;

    mutable toolkit::Text _text;  // scratch, reused for both lines
};

}  // namespace tarvella
