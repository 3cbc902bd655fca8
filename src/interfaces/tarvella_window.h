#pragma once
// The race and sprint viewer: a thin owner. The replay state (clock,
// selection, view options) and the FrameView live in RaceWindowBase; the
// window builds the track map and the HUD panels, routes input to them (their
// answers are commands it applies) and draws each frame (race_scene.cpp).
// Everything runs on the toolkit's event thread, so nothing is locked.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "f1_data/race_record.h"
#include "interfaces/race_layout.h"
#include "interfaces/race_scene.h"
#include "interfaces/run_race_replay.h"
#include "lib/reporter.h"
#include "replay/pit_rejoin.h"
#include "replay/race_moments.h"
#include "timing/session.h"
#include "toolkit/text.h"
#include "toolkit/texture.h"
#include "ui_components/driver_info.h"
#include "ui_components/leaderboard.h"
#include "ui_components/moment_toast.h"
#include "ui_components/progress_bar.h"
#include "ui_components/race_control_panel.h"
#include "ui_components/race_window_base.h"
#include "ui_components/session_info.h"
#include "ui_components/track_geometry.h"
#include "ui_components/weather.h"

namespace tarvella {

inline constexpr int SCREEN_WIDTH = 1280;  // pixels, before maximising
inline constexpr int SCREEN_HEIGHT = 720;

// Creates the tyre-health adapter for a session and fits the model on its
// laps, the fit's lines going to `report`. Returns nullptr when the fit
// reports failure; throws when creating or fitting raises an error.
std::unique_ptr<TyreHealthProvider> make_degradation_integrator(
    std::shared_ptr<const timing::Session> session, const Reporter& report = {});

class TarvellaWindow : public RaceWindowBase {
  public:
    // Constructor arguments, in the window's documented order.
    struct Args {
        std::vector<Frame> frames;  // at least one
        std::vector<TrackStatusRecord> track_statuses;
        timing::Telemetry example_lap;     // reference lap: X, Y and DRS
        std::vector<std::string> drivers;  // driver numbers (kept, not used for drawing)
        std::string title;
        double playback_speed = 1.0;
        std::optional<std::map<std::string, Rgb>> driver_colors;
        double circuit_rotation = 0.0;  // degrees
        double left_ui_margin = 340;    // pixels
        double right_ui_margin = 260;   // pixels
        std::optional<int> total_laps;
        bool visible_hud = true;
        std::optional<SessionInfo> session_info;
        std::shared_ptr<const timing::Session> session;  // tyre model; may be null
        std::optional<std::map<int, int>> max_tyre_life;
        std::vector<RaceControlRecord> race_control_messages;  // in time order
        Reporter report;  // the tyre model's start-up lines; empty: standard output
        // Nothing on screen shows the race's future: progress-bar events only
        // up to the frame on screen, and no hint of the race's total time.
        bool spoiler_safe = false;
    };

    explicit TarvellaWindow(Args args);
    ~TarvellaWindow() override;

    // --- toolkit events ---
    void on_draw(toolkit::Canvas& canvas) override;  // race_scene.cpp
    void on_key_press(toolkit::Key key, int modifiers) override;
    void on_key_release(toolkit::Key key, int modifiers) override;
    void on_mouse_press(double x, double y, toolkit::MouseButton button, int modifiers) override;
    void on_mouse_motion(double x, double y, double dx, double dy) override;
    void on_resize(int width, int height) override;
    void on_update(double delta_time) override;

    // `]` / `[`: seeks to the next / previous moment of the race (for the
    // selection), keeping play or pause, and names it in the toast. Nothing
    // happens at the ends.
    void jump_to_moment(JumpDirection direction);
    const RaceMoments& moments() const { return moments_; }
    const MomentToast& toast() const { return toast_; }

    // --- track map (geometry built once; the fit follows the window size) ---
    Point world_to_screen(double x, double y) const { return track.world_to_screen(x, y); }
    void draw_finish_line(toolkit::Canvas& canvas, std::string_view session_type = "R") const;

    // Where each part of the HUD goes for the current window size.
    const RaceLayout& layout() const { return layout_; }

    std::vector<std::string> drivers;
    double left_ui_margin;
    double right_ui_margin;
    RaceTrack track;

    toolkit::TexturePtr bg_texture;  // null: plain black background
    toolkit::Text lap_text;
    toolkit::Text time_text;
    toolkit::Text status_text;

    std::unique_ptr<LeaderboardComponent> leaderboard_comp;
    std::unique_ptr<WeatherComponent> weather_comp;
    std::unique_ptr<DriverInfoComponent> driver_info_comp;
    std::unique_ptr<RaceProgressBarComponent> progress_bar_comp;
    std::unique_ptr<SessionInfoComponent> session_info_comp;
    std::unique_ptr<RaceControlPanel> race_control_comp;

    // The pit-rejoin ghost's prediction for the selected driver (G); absent
    // when the ghost is off, nobody is selected or the car cannot stop.
    std::optional<PitRejoinPrediction> pit_rejoin_prediction() const;
    const PitRejoinPredictor& pit_rejoin() const { return pit_rejoin_; }

  private:
    // Places every panel, the texts and the map for the window size.
    void _apply_layout();
    // Scene groups (race_scene.cpp), each guarded on its own.
    void _draw_track(toolkit::Canvas& canvas, toolkit::Color edge_color);
    // Identifies the background-and-track layer (race_scene.cpp).
    std::uint64_t background_layer_key(toolkit::Color edge_color) const;
    void _draw_drs_zones(toolkit::Canvas& canvas);
    void _draw_cars(toolkit::Canvas& canvas);
    void _draw_texts(toolkit::Canvas& canvas, const TrackStatusStyle& style);
    void _draw_pit_ghost(toolkit::Canvas& canvas);

    PitRejoinPredictor pit_rejoin_;

    RaceLayout layout_;
    RaceMoments moments_;  // derived once from the record
    MomentToast toast_;
    std::vector<Point> _zone_points;  // scratch, kept to avoid reallocating every draw
};

}  // namespace tarvella
