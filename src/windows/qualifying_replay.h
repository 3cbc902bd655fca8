#pragma once
// The qualifying viewer window: the classification at the left, a segment
// chooser per driver, and the chosen lap played once with charts, map, lap
// timer and the pole-sitter's Q3 lap as comparison.
//
// The window is a thin owner: QualifyingState holds the lap, its clock, the
// selection and the switches; the panels and the scene read it through const
// views and answer with commands that the window carries out. A lap the
// qualifying record lacks is computed on QualifyingState's loader thread.
//
// The playback controls bar, legend and help popup are the race window's,
// used through their command interface: they get a PlaybackState made from
// the lap clock and their commands go to the lap clock. The window does not
// derive from ReplayWindowBase, whose clock steps frames at the listed
// speeds; a qualifying lap plays on its own frame times, and Up doubles the
// speed up to 1024.
//
// Threads: every event arrives on the UI thread (toolkit contract); the only
// other thread is the lap loader (quali_lap_loader.h). The session and the
// record are read-only after construction and shared with that thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "panels/controls_popup.h"
#include "panels/lap_time_leaderboard.h"
#include "panels/legend.h"
#include "panels/qualifying_lap_time.h"
#include "panels/qualifying_segment_selector.h"
#include "panels/race_controls.h"
#include "records/quali_record.h"
#include "replay/commands.h"
#include "replay/playback_clock.h"
#include "timing/session.h"
#include "toolkit/window.h"
#include "windows/quali_scene.h"
#include "windows/quali_state.h"

namespace tarvella {

inline constexpr int QUALI_SCREEN_WIDTH = 1280;
inline constexpr int QUALI_SCREEN_HEIGHT = 720;
inline constexpr int QUALI_LEFT_MARGIN = 40;

class QualifyingReplay : public toolkit::Window {
  public:
    // Fetches the reference lap from the session (synchronously) and builds
    // the track. `session` may be null: then laps missing from the record
    // are never found. `lap_source` replaces the session as the loader's
    // source of missing laps (tests); by default it computes them from the
    // session.
    QualifyingReplay(std::shared_ptr<const timing::Session> session,
                     std::shared_ptr<const QualifyingRecord> data, double left_ui_margin = 340,
                     std::string title = "Qualifying Results",
                     std::optional<QualiLapLoader::LapSource> lap_source = std::nullopt);

    void on_update(double delta_time) override;
    void on_draw(toolkit::Canvas& canvas) override;
    void on_key_press(toolkit::Key key, int modifiers) override;
    void on_key_release(toolkit::Key key, int modifiers) override;
    void on_mouse_press(double x, double y, toolkit::MouseButton button, int modifiers) override;
    void on_mouse_release(double x, double y, toolkit::MouseButton button, int modifiers) override;
    void on_mouse_motion(double x, double y, double dx, double dy) override;
    void on_resize(int width, int height) override;
    void on_focus_lost() override;

    // Shows a driver's lap of a segment (the chooser's request).
    void load_driver_telemetry(const std::string& driver_code, const std::string& segment_name);
    bool is_lap_complete() const { return state_.clock().is_complete(); }

    const QualifyingState& state() const { return state_; }
    // Absent when no results row has a time to take the reference lap from.
    const std::optional<QualiTrack>& track() const { return track_; }
    const ControlsPopupComponent& help_popup() const { return help_popup_; }

  private:
    QualiPanelsView panels_view() const;
    void apply(const std::vector<QualiCommand>& commands);
    // The lap clock as the shared controls bar reads it.
    PlaybackState playback() const;
    // A command of the shared panels, carried out on the lap clock (or the
    // help popup); returns whether the press was consumed.
    bool offer(const PressResult& press);

    std::shared_ptr<const timing::Session> session_;
    QualifyingState state_;
    double left_ui_margin_;
    std::optional<QualiTrack> track_;
    QualiChartTraces chart_traces_;  // carried from draw to draw

    LapTimeLeaderboardComponent leaderboard_{QUALI_LEFT_MARGIN, 240};
    QualifyingSegmentSelectorComponent segment_selector_{400, 300};
    QualifyingLapTimeComponent lap_timer_;
    RaceControlsComponent race_controls_;
    LegendComponent legend_;
    ControlsPopupComponent help_popup_;
};

// Builds the window, writes "ready" into `ready_file` when given (a failure
// is said on standard error and ignored), then runs the event loop until the
// window closes. Needs a QGuiApplication.
void run_qualifying_replay(std::shared_ptr<const timing::Session> session,
                           std::shared_ptr<const QualifyingRecord> data,
                           std::string title = "Qualifying Results",
                           std::optional<std::filesystem::path> ready_file = std::nullopt);

}  // namespace tarvella
