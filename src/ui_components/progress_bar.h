/*
 * Declares the race timeline along the bottom of the race window. It has an event record and a
 * free function that derives events from the frames and the track-status records. The component is
 * given the frame count, an optional lap count and those events through set_race_data, then draws,
 * follows mouse motion and handles presses. Each event names its kind with one of the EVENT_*
 * strings.
 */
#pragma once
// Timeline of the race along the bottom: played part, lap ticks, retirement
// and flag markers, cursor, legend, tooltip and click-to-seek.

#include <optional>
#include <string>
#include <vector>

#include "f1_data/race_record.h"
#include "ui_components/base_component.h"

namespace tarvella {

class RaceWindowBase;

struct RaceEvent {
    std::string type;  // EVENT_* value
    int frame = 0;
    std::optional<int> end_frame;     // flag events only
    std::string label;                // driver code for a retirement
    std::optional<std::string> lap;   // retirement: the lap as text, "?" when unknown
};

std::vector<RaceEvent> extract_race_events(const std::vector<Frame>& frames,
                                           const std::vector<TrackStatusRecord>& track_statuses,
                                           int total_laps);

// The five geometry fields are public and take the constructor's defaults (340, 260, 30, 24 and
// 16) unless other values are passed or written later.
class RaceProgressBarComponent : public BaseComponent<RaceWindowBase> {
public:
    static constexpr const char* EVENT_DNF = "dnf";
    static constexpr const char* EVENT_YELLOW_FLAG = "yellow_flag";
    static constexpr const char* EVENT_SAFETY_CAR = "safety_car";
    static constexpr const char* EVENT_RED_FLAG = "red_flag";
    static constexpr const char* EVENT_VSC = "vsc";

    explicit RaceProgressBarComponent(double left_margin = 340, double right_margin = 260,
                                      double bottom = 30, double height = 24,
                                      double marker_height = 16);

    void set_race_data(int total_frames, std::optional<int> total_laps, std::vector<RaceEvent> events);
    bool visible() const { return _visible; }
    void set_visible_flag(bool value) { _visible = value; }
    // Flips the flag and returns the new state, so the caller learns in one call whether the bar
    // is now shown.
    bool toggle_visibility() { return _visible = !_visible; }

    void on_resize(RaceWindowBase& window) override;
    void draw(RaceWindowBase& window, toolkit::Canvas& canvas) override;
    // Not an override, unlike draw, so it runs only where the window calls it itself.
    void draw_overlays(RaceWindowBase& window, toolkit::Canvas& canvas);
    void on_mouse_motion(RaceWindowBase& window, double x, double y, double dx, double dy);
    bool on_mouse_press(RaceWindowBase& window, double x, double y, toolkit::MouseButton button,
                        int modifiers) override;

    double left_margin;
    double right_margin;
    double bottom;
    double height;
    double marker_height;

private:
    // Starts false, so the bar stays hidden until set_visible_flag or toggle_visibility turns it
    // on.
    bool _visible = false;
};

}  // namespace tarvella
