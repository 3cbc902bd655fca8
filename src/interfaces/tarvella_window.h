#pragma once
// The race and sprint viewer: owns the replay frames, the track map, the HUD
// panels and the tyre-health adapter; runs the playback clock, handles input
// and draws each frame (race_scene.cpp). Everything runs on the toolkit's
// event thread, so nothing is locked.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "f1_data/race_record.h"
#include "interfaces/playback_clock.h"
#include "interfaces/race_scene.h"
#include "interfaces/run_race_replay.h"
#include "timing/session.h"
#include "toolkit/text.h"
#include "toolkit/texture.h"
#include "ui_components/driver_info.h"
#include "ui_components/legend.h"
#include "ui_components/progress_bar.h"
#include "ui_components/race_controls.h"
#include "ui_components/race_window_base.h"
#include "ui_components/session_info.h"
#include "ui_components/track_geometry.h"
#include "ui_components/weather.h"

namespace tarvella {

inline constexpr int SCREEN_WIDTH = 1280;  // pixels, before maximising
inline constexpr int SCREEN_HEIGHT = 720;

// Creates the tyre-health adapter for a session and fits the model on its
// laps. Returns nullptr when the fit reports failure; throws when creating or
// fitting raises an error.
std::unique_ptr<TyreHealthProvider> make_degradation_integrator(
    std::shared_ptr<const timing::Session> session);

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
    };

    explicit TarvellaWindow(Args args);
    ~TarvellaWindow() override;

    // --- toolkit events ---
    void on_update(double delta_time) override;
    void on_draw(toolkit::Canvas& canvas) override;  // race_scene.cpp
    void on_key_press(toolkit::Key key, int modifiers) override;
    void on_key_release(toolkit::Key key, int modifiers) override;
    void on_mouse_press(double x, double y, toolkit::MouseButton button, int modifiers) override;
    void on_mouse_release(double x, double y, toolkit::MouseButton button, int modifiers) override;
    void on_mouse_motion(double x, double y, double dx, double dy) override;
    void on_resize(int width, int height) override;

    // --- track map (geometry built once; the fit follows the window size) ---
    void update_scaling(double screen_w, double screen_h) {
        track.update_scaling(screen_w, screen_h);
    }
    Point world_to_screen(double x, double y) const { return track.world_to_screen(x, y); }
    double _project_to_reference(double x, double y) const {
        return track._project_to_reference(x, y);
    }
    void draw_finish_line(toolkit::Canvas& canvas, std::string_view session_type = "R") const;

    std::vector<TrackStatusRecord> track_statuses;
    std::vector<std::string> drivers;
    double left_ui_margin;
    double right_ui_margin;
    bool toggle_drs_zones = true;
    bool show_driver_labels = false;
    RaceTrack track;
    PlaybackClock clock{*this};

    toolkit::TexturePtr bg_texture;  // null: plain black background
    toolkit::Text lap_text;
    toolkit::Text time_text;
    toolkit::Text status_text;

    std::unique_ptr<WeatherComponent> weather_comp;
    std::unique_ptr<LegendComponent> legend_comp;
    std::unique_ptr<DriverInfoComponent> driver_info_comp;
    std::unique_ptr<RaceProgressBarComponent> progress_bar_comp;
    std::unique_ptr<RaceControlsComponent> race_controls_comp;
    std::unique_ptr<SessionInfoComponent> session_info_comp;

  private:
    void _place_texts();
    void _flash(const char* button_name);
    // Scene groups (race_scene.cpp), each guarded on its own.
    void _draw_track(toolkit::Canvas& canvas, toolkit::Color edge_color);
    void _draw_drs_zones(toolkit::Canvas& canvas);
    void _draw_cars(toolkit::Canvas& canvas, const Frame& frame);
    // The driver's colour, white when the session has none for the code.
    Rgb _driver_rgb(const std::string& code) const;
    void _draw_texts(toolkit::Canvas& canvas, const Frame& frame, const TrackStatusStyle& style);
    void _compute_progress(const Frame& frame);

    // Per-frame scratch, kept to avoid reallocating every draw.
    std::vector<double> _progress;  // world units, frame order
    std::vector<Point> _zone_points;
    int _leader_lap = 1;
};

}  // namespace tarvella
