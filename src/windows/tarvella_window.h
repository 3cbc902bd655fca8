#pragma once
// The race and sprint viewer: a thin owner. RaceReplay (replay/race_replay.h)
// holds the race and everything derived from it; the window owns the replay
// state (clock, selection, view options, in ReplayWindowBase), the FrameView
// of the frame on screen, the track map and the HUD panels. Panels read a
// const RacePanelView and answer input with commands, which the window
// applies; keys become commands too. The view is rebuilt after every update
// tick and every command, so drawing (race_scene.cpp) only reads.
// Everything runs on the toolkit's event thread, so nothing is locked.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "lib/reporter.h"
#include "panels/classification_panel.h"
#include "panels/driver_info.h"
#include "panels/leaderboard.h"
#include "panels/moment_toast.h"
#include "panels/progress_bar.h"
#include "panels/race_control_panel.h"
#include "panels/race_panel_view.h"
#include "panels/session_info.h"
#include "panels/timing_tower.h"
#include "panels/track_geometry.h"
#include "panels/weather.h"
#include "replay/frame_view.h"
#include "replay/live_edge.h"
#include "replay/pit_rejoin.h"
#include "replay/race_replay.h"
#include "toolkit/text.h"
#include "toolkit/texture.h"
#include "windows/chart_view.h"
#include "windows/race_layout.h"
#include "windows/race_scene.h"
#include "windows/replay_window_base.h"

namespace tarvella {

inline constexpr int SCREEN_WIDTH = 1280;  // pixels, before maximising
inline constexpr int SCREEN_HEIGHT = 720;
inline constexpr double RACE_LEFT_UI_MARGIN = 340;   // pixels kept clear of the map
inline constexpr double RACE_RIGHT_UI_MARGIN = 260;  // pixels

// How the window presents its replay.
struct RaceWindowOptions {
    std::string title;
    double playback_speed = 1.0;  // kept when listed in PLAYBACK_SPEEDS, else 1.0
    bool visible_hud = true;
    std::optional<SessionInfo> session_info;  // the banner; absent: none
    // Nothing on screen shows the race's future: progress-bar events only
    // up to the frame on screen, and no hint of the race's total time.
    bool spoiler_safe = false;
    Reporter report;  // the window's warning lines; empty: standard output
    // Seconds the picture is held behind the clock (replay/broadcast_delay.h),
    // and who keeps a changed delay for the next run (may be empty).
    double broadcast_delay = 0;
    std::function<void(double)> keep_broadcast_delay;
    // The leaderboard shown first (setting `leaderboard_mode`), and who hears
    // of a switch (to remember it); may be empty.
    LeaderboardMode leaderboard_mode = LeaderboardMode::Standard;
    std::function<void(LeaderboardMode)> leaderboard_mode_changed;
    PaletteKind palette = PaletteKind::Standard;  // setting `palette`
    // The HUD's scale (setting `ui_scale`); absent: from the window's size.
    std::optional<double> ui_scale;
    // A live session: frames come through the link and are appended; the
    // window opens at the live edge and follows it (race_live.cpp).
    std::shared_ptr<replay::LiveLink> live;
    // Q: opens the qualifying lap viewer on the laps completed so far (a
    // live qualifying session); empty: Q does nothing.
    std::function<void()> open_lap_viewer;
};

struct RaceLive;

class TarvellaWindow : public ReplayWindowBase {
  public:
    // `replay` must not be null. Created at 1280 x 720 and maximised.
    TarvellaWindow(std::unique_ptr<RaceReplay> replay, RaceWindowOptions options);
    ~TarvellaWindow() override;

    // --- toolkit events ---
    void on_draw(toolkit::Canvas& canvas) override;  // race_scene.cpp
    void on_key_press(toolkit::Key key, int modifiers) override;
    void on_key_release(toolkit::Key key, int modifiers) override;
    void on_mouse_press(double x, double y, toolkit::MouseButton button, int modifiers) override;
    void on_mouse_motion(double x, double y, double dx, double dy) override;
    void on_resize(int width, int height) override;
    void on_update(double delta_time) override;

    bool visible_hud() const { return visible_hud_; }

    // --- a live session (race_live.cpp) ---
    bool is_live() const;
    // False while a live session's feed gives no car positions: the map then
    // shows none, and says why.
    bool cars_on_map() const;
    // "LIVE", how far behind the live edge the picture is ("12 s behind
    // live"), or "PAUSED" at the edge; absent for a past session.
    std::optional<std::string> live_edge_text() const;
    // E: back to the live edge, playing at 1x.
    void go_live();

    // For pictures made without a screen (exports): hides what only a person
    // at the window uses, the playback controls, the help line and the
    // playback speed after the race time.
    void hide_interactive_controls();
    bool interactive_controls_shown() const { return interactive_controls_; }

    // `]` / `[`: seeks to the next / previous moment of the race (for the
    // selection), keeping play or pause, and names it in the toast. Nothing
    // happens at the ends. In spoiler-safe mode `]` goes at most
    // SPOILER_SAFE_MAX_JUMP ahead and says nothing when no moment is there.
    void jump_to_moment(JumpDirection direction);

    // The broadcast delay's keys: "." / "," lengthen / shorten it by a second,
    // with Ctrl by a tenth; S (sync) sets it so that the leader's latest line
    // crossing is on screen now. Each change is shown in the toast and kept
    // through RaceWindowOptions::keep_broadcast_delay.
    void nudge_broadcast_delay(double step);
    void sync_broadcast_delay();
    // Tells the replay's frame store where and how fast play goes.
    void hint_playback() const;

    // --- views ---
    const RaceReplay& replay() const { return *replay_; }
    // The view of the frame on screen, current after every tick and command.
    const FrameView& view() const { return view_; }
    // The frame on screen: the clock's less the broadcast delay.
    int current_frame_number() const { return state().shown_frame_number(); }
    // What the panels read: sizes in the HUD's own pixels (the window's
    // divided by panel_scale()).
    RacePanelView panel_view() const;
    // The same in window pixels, for the timing tower (it scales itself).
    RacePanelView tower_view() const;
    // How much larger than laid out the HUD is drawn (race_layout.h).
    double panel_scale() const { return panel_scale_; }
    const RaceMoments& moments() const { return replay_->moments(); }
    const MomentToast& toast() const { return toast_; }
    const RaceTrack& track() const { return track_; }
    Point world_to_screen(double x, double y) const { return track_.world_to_screen(x, y); }
    // Where each part of the HUD goes for the current window size, in
    // window pixels.
    const RaceLayout& layout() const { return screen_layout_; }
    bool has_background() const { return bg_texture_ != nullptr; }
    const toolkit::Texture* background() const { return bg_texture_.get(); }
    // The pit-rejoin ghost's prediction for the selected driver (G); absent
    // when the ghost is off, nobody is selected or the car cannot stop.
    std::optional<PitRejoinPrediction> pit_rejoin_prediction() const;

    const LeaderboardComponent& leaderboard() const { return *leaderboard_; }
    const TimingTowerComponent& tower() const { return *tower_; }
    // The timing tower is shown instead of the standard leaderboard (T).
    bool tower_mode() const { return state().view().leaderboard_mode == LeaderboardMode::Tower; }
    const std::vector<TowerRow>& tower_rows() const { return tower_rows_; }
    const WeatherComponent& weather() const { return *weather_; }
    const DriverInfoComponent& driver_info() const { return *driver_info_; }
    const RaceProgressBarComponent& progress_bar() const { return *progress_bar_; }
    const SessionInfoComponent& session_banner() const { return *session_info_; }
    const RaceControlPanel& race_control() const { return *race_control_; }
    const ClassificationPanel& classification_panel() const { return classification_; }
    // The classification is due: at the replay's last frame (not in a live
    // session), and without spoiler-safe mode from the moment the winner
    // takes the flag.
    bool classification_due() const;

    // The chart view (C) over the map, and its chart (N / P, or its tabs).
    void show_charts(bool shown);
    bool charts_shown() const { return charts_shown_; }
    void set_chart(charts::ChartKind kind);
    charts::ChartKind chart() const { return chart_kind_; }
    const ChartView& chart_view() const { return chart_view_; }
    // What the chart view draws now: the replay's time, the selection.
    ChartViewInput chart_input() const;

    // The top-left texts, as the next draw shows them.
    const toolkit::Text& lap_text() const { return lap_text_; }
    const toolkit::Text& time_text() const { return time_text_; }
    const toolkit::Text& status_text() const { return status_text_; }

  protected:
    void on_state_changed() override;

  private:
    // Rebuilds the view when the playback moved to another frame, or always
    // when `force`; hands the panels what changed with it.
    void refresh_view(bool force = false);
    // Places every panel, the texts and the map for the window size.
    void apply_layout();
    // Scene groups (race_scene.cpp), each guarded on its own.
    void draw_track(toolkit::Canvas& canvas, toolkit::Color edge_color) const;
    // Identifies the background-and-track layer (race_scene.cpp).
    std::uint64_t background_layer_key(toolkit::Color edge_color) const;
    void draw_drs_zones(toolkit::Canvas& canvas) const;
    void draw_cars(toolkit::Canvas& canvas) const;
    void draw_texts(toolkit::Canvas& canvas, const TrackStatusStyle& style) const;
    void draw_pit_ghost(toolkit::Canvas& canvas) const;
    // The status line's left edge: right of the chequered flag once it is out.
    double status_text_x() const;
    // Shows and keeps the delay after a change.
    void broadcast_delay_changed(const std::string& what);
    // Live sessions (race_live.cpp): takes what grew, keeps to the edge.
    void follow_live(double delta_time);
    double live_target_frame() const;
    replay::LiveEdgeStatus live_edge() const;
    void draw_live(toolkit::Canvas& canvas) const;

    std::unique_ptr<RaceReplay> replay_;
    Reporter report_;
    std::function<void(double)> keep_broadcast_delay_;
    bool visible_hud_ = true;
    bool spoiler_safe_ = false;
    bool interactive_controls_ = true;
    FrameView view_;
    bool view_built_ = false;
    std::set<std::string> reported_tyre_errors_;  // said once each
    RaceTrack track_;
    RaceLayout layout_;         // in the HUD's own pixels; the panels are placed from it
    RaceLayout screen_layout_;  // the same in window pixels
    double panel_scale_ = 1.0;
    MomentToast toast_;
    ClassificationPanel classification_;

    toolkit::TexturePtr bg_texture_;  // null: plain black background
    toolkit::Text lap_text_;
    toolkit::Text time_text_;
    toolkit::Text status_text_;

    std::unique_ptr<LeaderboardComponent> leaderboard_;
    std::unique_ptr<TimingTowerComponent> tower_;
    TimingPalette palette_ = timing_palette(PaletteKind::Standard);
    std::optional<double> ui_scale_;
    std::vector<TowerRow> tower_rows_;  // for the frame on screen, while the tower shows
    LeaderboardMode laid_out_for_ = LeaderboardMode::Standard;
    std::function<void(LeaderboardMode)> leaderboard_mode_changed_;
    std::unique_ptr<WeatherComponent> weather_;
    std::unique_ptr<DriverInfoComponent> driver_info_;
    std::unique_ptr<RaceProgressBarComponent> progress_bar_;
    std::unique_ptr<SessionInfoComponent> session_info_;
    std::unique_ptr<RaceControlPanel> race_control_;

    ChartView chart_view_;
    charts::ChartSource chart_source_;
    bool charts_shown_ = false;
    charts::ChartKind chart_kind_ = charts::ChartKind::RaceTrace;
    std::unique_ptr<RaceLive> live_;  // null for a past session
    std::function<void()> open_lap_viewer_;
};

}  // namespace tarvella
