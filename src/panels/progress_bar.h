#pragma once
// Timeline of the race along the bottom: played part, lap ticks, retirement
// and flag markers, cursor, legend, tooltip and click-to-seek.
//
// Geometry in pixels (y up). The bar maps frames 0..total_frames linearly onto
// its width; laps are assumed equally long for the ticks.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panels/base_component.h"
#include "records/frame_store.h"
#include "records/race_record.h"
#include "toolkit/color.h"

namespace tarvella {

struct RacePanelView;

struct RaceEvent {
    std::string type;  // EVENT_* value
    int frame = 0;
    std::optional<int> end_frame;    // flag events only
    std::string label;               // driver code for a retirement
    std::optional<std::string> lap;  // retirement: the lap as text, "?" when unknown
    friend bool operator==(const RaceEvent&, const RaceEvent&) = default;
};

// Retirements (the first frame at which the record marks a car out) in
// frame order, then flag periods in track-status order. `total_laps` is not
// used.
std::vector<RaceEvent> extract_race_events(const FrameStore& frames,
                                           const std::vector<TrackStatusRecord>& track_statuses,
                                           int total_laps);
// The same from the record's history of `n_frames` frames, without reading them.
std::vector<RaceEvent> race_events_of(const RaceHistory& history, int n_frames,
                                      const std::vector<TrackStatusRecord>& track_statuses);
std::vector<RaceEvent> extract_race_events(const std::vector<Frame>& frames,
                                           const std::vector<TrackStatusRecord>& track_statuses,
                                           int total_laps);

// Share of the scheduled race distance the car in front has covered at each
// frame: its progress against total_laps x the lap length (found from the
// entries' progress, lap and dist), clamped to 0..1 and never decreasing.
// Each value depends only on the frames up to its own (the lap length is one
// constant of the record). All zero when no entry is past its first lap.
std::vector<float> leader_race_share(const FrameStore& frames, int total_laps);
// The same from the record's history of `frames` (the lap length from the
// frames' end, the leader's progress from the history).
std::vector<float> leader_race_share(const RaceHistory& history, const FrameStore& frames,
                                     int total_laps);
std::vector<float> leader_race_share(const std::vector<Frame>& frames, int total_laps);

// Text of the tooltip for an event, e.g. "DNF: ABC (Lap 12)" or "Safety Car".
std::string race_event_tooltip_text(const RaceEvent& event);

class RaceProgressBarComponent : public BaseComponent<RacePanelView> {
  public:
    static constexpr const char* EVENT_DNF = "dnf";
    static constexpr const char* EVENT_YELLOW_FLAG = "yellow_flag";
    static constexpr const char* EVENT_SAFETY_CAR = "safety_car";
    static constexpr const char* EVENT_RED_FLAG = "red_flag";
    static constexpr const char* EVENT_VSC = "vsc";

    inline static const std::map<std::string, toolkit::Color> COLORS = {
        {"background", {30, 30, 30, 200}},
        {"progress_fill", {0, 180, 0}},
        {"progress_border", {100, 100, 100}},
        {"dnf", {220, 50, 50}},
        {"lap_marker", {80, 80, 80}},
        {"yellow_flag", {255, 220, 0}},
        {"red_flag", {220, 30, 30}},
        {"safety_car", {255, 140, 0}},
        {"vsc", {255, 165, 0}},
        {"text", {220, 220, 220}},
        {"current_position", {255, 255, 255}},
    };

    explicit RaceProgressBarComponent(double left_margin = 340, double right_margin = 260,
                                      double bottom = 30, double height = 24,
                                      double marker_height = 16);

    // total_frames is raised to at least 1; 0 or absent laps count as 1.
    // Events are sorted by frame, keeping the order of equal frames.
    void set_race_data(int total_frames, std::optional<int> total_laps,
                       std::vector<RaceEvent> events);
    bool visible() const { return _visible; }
    void set_visible_flag(bool value) { _visible = value; }
    bool toggle_visibility() { return _visible = !_visible; }
    // Spoiler-safe: the bar measures `share` (leader_race_share of the replay,
    // one value per frame) instead of time, so its fill says nothing of how
    // long the race runs, and it shows events only up to the frame on screen.
    // An empty `share` turns it off.
    void set_spoiler_safe(std::vector<float> share);
    bool spoiler_safe() const { return !_share.empty(); }

    // Places the bar for the window's width; the window calls it whenever its
    // layout changes, and drawing reads what it placed.
    void on_resize(const RacePanelView& window) override;
    void draw(const RacePanelView& window, toolkit::Canvas& canvas) const override;
    // The tooltip; drawn after every other panel so it lies on top.
    void draw_overlays(const RacePanelView& window, toolkit::Canvas& canvas) const;
    void on_mouse_motion(const RacePanelView& window, double x, double y, double dx, double dy);
    // A press on the bar asks for command::Seek to the frame under it.
    PressResult on_mouse_press(const RacePanelView& window, double x, double y,
                               toolkit::MouseButton button, int modifiers) override;

    const std::vector<RaceEvent>& events() const { return _events; }
    int total_frames() const { return _total_frames; }
    int total_laps() const { return _total_laps; }
    double bar_left() const { return _bar_left; }
    double bar_width() const { return _bar_width; }
    const std::optional<RaceEvent>& hover_event() const { return _hover_event; }

    double _frame_to_x(double frame) const;
    int _x_to_frame(double x) const;

  private:
    void _update_geometry(double window_width);
    // Whether an event is shown with the replay at `current_frame`.
    bool _shown(const RaceEvent& event, int current_frame) const;

    double left_margin;
    double right_margin;
    double bottom;
    double height;
    double marker_height;
    bool _visible = false;
    std::vector<RaceEvent> _events;
    int _total_frames = 0;
    int _total_laps = 0;
    double _bar_left = 0;
    double _bar_width = 0;
    std::optional<RaceEvent> _hover_event;
    std::vector<float> _share;  // per frame; empty unless spoiler-safe
};

}  // namespace tarvella
