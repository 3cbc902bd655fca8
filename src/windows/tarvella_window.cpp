/*
 * Builds and runs the race replay window. The constructor reads the record once for the panels,
 * the map, the texts and the help lines. After that, every command reaches on_state_changed, which
 * lays the window out again when the leaderboard mode changes and then refreshes the frame view.
 * refresh_view is the one place where the view, the tower rows and the top-left texts are derived
 * from the clock's frame; on_update calls it every tick. Layout works in two sets of pixels: the
 * HUD is laid out panel_scale_ times smaller and drawn enlarged, while the tower, the map and the
 * charts use window pixels. For that reason, mouse coordinates are divided by the scale before
 * they reach HUD panels.
 */
#include "windows/tarvella_window.h"

#include "windows/race_live.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <utility>

#include "replay/broadcast_delay.h"
#include "replay/line_crossings.h"

namespace tarvella {

// Base classes are built before members, so replay->frame_count() is read here while replay is
// still valid, before replay_ takes it over.
TarvellaWindow::TarvellaWindow(std::unique_ptr<RaceReplay> replay, RaceWindowOptions options)
    : ReplayWindowBase(SCREEN_WIDTH, SCREEN_HEIGHT, std::move(options.title), replay->frame_count(),
                       options.playback_speed, options.visible_hud),
      replay_(std::move(replay)),
      report_(std::move(options.report)),
      keep_broadcast_delay_(std::move(options.keep_broadcast_delay)),
      visible_hud_(options.visible_hud),
      spoiler_safe_(options.spoiler_safe) {
    const bool visible_hud = options.visible_hud;
    const RaceRecord& record = replay_->record();
    const FrameStore& frames = replay_->frames();

    // 1. Created at 1280 x 720 and maximised at once (the host applies it).
    // The HUD is laid out for 1280 x 720 and up, so the window gets no
    // smaller on screen.
    maximize();
    set_minimum_size(SCREEN_WIDTH, SCREEN_HEIGHT);

    // The background picture decodes on its own thread while the steps below
    // scan the race.
    const auto background = toolkit::find_data_folder("resources/background.png");
    // The future is read only at step 6, after the panels, race events and track are built, so
    // decoding overlaps that work. A missing file yields null, and drawing then clears the window
    // to black instead.
    std::future<toolkit::TexturePtr> background_texture =
        std::async(std::launch::async, [background]() -> toolkit::TexturePtr {
            if (!std::filesystem::is_regular_file(background))
                return nullptr;
            return toolkit::load_texture(background);
        });

    // 2. Panels.
    leaderboard_ = std::make_unique<LeaderboardComponent>(
        std::max(20.0, width() - RACE_RIGHT_UI_MARGIN + 12), 240, visible_hud);
    // The tower gets its palette, scale and place later: the palette below, the scale and place in
    // apply_layout.
    tower_ = std::make_unique<TimingTowerComponent>(visible_hud);
    palette_ = timing_palette(options.palette);
    ui_scale_ = options.ui_scale;
    tower_->set_palette(palette_);
    tower_->set_backing_below(true);  // drawn into the background layer (race_scene.cpp)
    weather_ = std::make_unique<WeatherComponent>(20, 170, visible_hud);
    // Keeps the legend at least 12 px from the left edge when the left margin is small.
    legend_comp->x = std::max(12.0, RACE_LEFT_UI_MARGIN - 320);
    driver_info_ = std::make_unique<DriverInfoComponent>(20, 240);
    progress_bar_ = std::make_unique<RaceProgressBarComponent>(RACE_LEFT_UI_MARGIN,
                                                               RACE_RIGHT_UI_MARGIN, 30, 24, 16);
    session_info_ = std::make_unique<SessionInfoComponent>(visible_hud);
    // The session banner is filled only when session info was given; otherwise it keeps whatever
    // SessionInfoComponent starts with.
    if (options.session_info) {
        const SessionInfo& info = *options.session_info;
        session_info_->set_info(info.event_name, info.circuit_name, info.country, info.year,
                                info.round, info.date, record.total_laps);
    }

    // 3. Race events for the progress bar, from the record's history.
    progress_bar_->set_race_data(
        static_cast<int>(frames.size()), record.total_laps,
        race_events_of(record.history, static_cast<int>(frames.size()), record.track_statuses));
    // In spoiler-safe mode the bar also gets the value leader_race_share computes from the
    // history, the frames and the lap count.
    if (options.spoiler_safe)
        progress_bar_->set_spoiler_safe(
            leader_race_share(record.history, frames, record.total_laps));

    // 4. Race-control messages (hidden until M).
    race_control_ = std::make_unique<RaceControlPanel>(record.race_control_messages);

    // 5. Track map and reference line.
    track_ = RaceTrack::build(replay_->reference_lap(), replay_->circuit_rotation(),
                              RACE_LEFT_UI_MARGIN, RACE_RIGHT_UI_MARGIN);

    // 6. Optional background picture.
    bg_texture_ = background_texture.get();

    // 7. Top-left texts, anchored at their top-left corner.
    lap_text_ = toolkit::Text("", 20, height() - 40, toolkit::colors::WHITE, 24, false,
                              toolkit::AnchorX::Left, toolkit::AnchorY::Top);
    // These y values count from the full window height. apply_layout resets all three texts
    // against the HUD height at the end of this constructor.
    time_text_ = toolkit::Text("", 20, height() - 80, toolkit::colors::WHITE, 20, false,
                               toolkit::AnchorX::Left, toolkit::AnchorY::Top);
    status_text_ = toolkit::Text("", 20, height() - 120, toolkit::colors::WHITE, 24, true,
                                 toolkit::AnchorX::Left, toolkit::AnchorY::Top);

    // 8. The kept broadcast delay.
    if (options.broadcast_delay > 0)
        apply(command::SetBroadcastDelay{options.broadcast_delay});

    // The help popup lists the chart keys, and in a live session the key back
    // to live, before its last two lines (H, ESC).
    auto help_lines = ControlsPopupComponent::_default_lines();
    std::vector<ControlsPopupComponent::Line> window_lines = {{"C", "Toggle Charts"},
                                                              {"N / P", "Next/previous chart"}};
    if (options.live)
        window_lines.emplace_back("E", "Back to live");
    // open_lap_viewer is tested before it is moved into the member below; testing it after the
    // move would see the moved-from callback.
    if (options.open_lap_viewer)
        window_lines.emplace_back("Q", "Lap viewer (laps so far)");
    open_lap_viewer_ = std::move(options.open_lap_viewer);
    // Window lines go before the last two default lines; with 10 default lines they are inserted
    // at index 8. std::min keeps the position at begin() when there are fewer than two lines.
    help_lines.insert(help_lines.end() - std::min<std::ptrdiff_t>(2, std::ssize(help_lines)),
                      window_lines.begin(), window_lines.end());
    // The popup is resized to the longer list with the same line metrics the base used.
    controls_popup_comp->set_size(controls_popup_comp->width,
                                  ControlsPopupComponent::height_for(help_lines.size(), 16, 13));
    controls_popup_comp->set_lines(std::move(help_lines));

    // 9. What the charts read: the session's laps and the record's tables.
    chart_source_ = {&replay_->laps(), &record.lap_summary, &record.track_statuses,
                     replay_->finishing_order()};

    // 10. First layout and view; nobody selected.
    apply_layout();
    // Forced, so the first view and texts are built whatever the frame number; apply_layout runs
    // first so the text positions already exist.
    refresh_view(true);

    // 11. The leaderboard last chosen; switches from here on are told.
    if (options.leaderboard_mode != LeaderboardMode::Standard)
        apply(command::SetLeaderboardMode{options.leaderboard_mode});
    // The callback is stored only after the saved mode has been applied, so restoring it does not
    // report a change back to the caller.
    leaderboard_mode_changed_ = std::move(options.leaderboard_mode_changed);

    // 12. A live session opens at its edge.
    if (options.live) {
        live_ = std::make_unique<RaceLive>();
        live_->link = std::move(options.live);
        // live_badge_room feeds the layout only while live_ exists, so the layout from step 10 is
        // redone now.
        apply_layout();  // the lap line makes room for the live badge
        go_live();
    }
}

TarvellaWindow::~TarvellaWindow() = default;

// Same as tower_view but with the size in HUD pixels; for example, a 2560 x 1440 window at scale 2
// gives 1280 x 720.
RacePanelView TarvellaWindow::panel_view() const {
    RacePanelView view = tower_view();
    view.window_width = static_cast<int>(std::lround(width() / panel_scale_));
    view.window_height = static_cast<int>(std::lround(height() / panel_scale_));
    return view;
}

// Window pixels throughout. The tower rows are passed only in tower mode; otherwise the pointer is
// null.
RacePanelView TarvellaWindow::tower_view() const {
    return {width(),
            height(),
            &state(),
            &view_,
            replay_->has_weather(),
            &replay_->retirement_reasons(),
            tower_mode() ? &tower_rows_ : nullptr};
}

std::optional<PitRejoinPrediction> TarvellaWindow::pit_rejoin_prediction() const {
    // The prediction is for the most recently selected driver. It is empty when the pit ghost is
    // off, nobody is selected, or the view is empty.
    const std::optional<std::string> selected = state().selection().last();
    if (!state().view().show_pit_ghost || !selected || view_.empty())
        return std::nullopt;
    return replay_->pit_rejoin().predict(view_, *selected);
}

void TarvellaWindow::refresh_view(bool force) {
    // The costly build_view runs only when forced, never built before, or on a new frame number.
    // The tower rows and texts below are still rebuilt on every call.
    if (force || !view_built_ || view_.frame_number != current_frame_number()) {
        replay_->build_view(current_frame_number(), view_);
        view_built_ = true;
        if (view_.frame)
            weather_->set_info(view_.frame->weather);
    }
    if (tower_mode())
        build_tower_rows(replay_->record().tower, view_, replay_->record().lap_length, tower_rows_);
    // A faulty tyre record in a driver box costs only its health bar; each
    // error is said once.
    for (const std::string& code : state().selection().drivers()) {
        const CarView* car = view_.car(code);
        // insert().second is true only the first time a message is seen, so each distinct message
        // is reported once for the window's whole life.
        if (car && car->tyre_health_error &&
            reported_tyre_errors_.insert(*car->tyre_health_error).second)
            report_line(report_, "Error displaying driver info: " + *car->tyre_health_error);
    }
    const TrackStatusStyle style = track_status_style(view_.track_status);
    const TowerTable& tower_table = replay_->record().tower;
    // Best-lap tables (qualifying) show the part, for example "Q2" or "SQ2" for a sprint; races
    // show "Lap: 5/57", or "Lap: 5" when the length is unknown.
    lap_text_.text = tower_table.by_best_lap
                         ? qualifying_part_text(qualifying_part(tower_table.part_starts, view_.t),
                                                tower_table.sprint_qualifying)
                         : lap_text_for(view_.leader_lap, view_.total_laps);
    // With the interactive controls hidden, the race time drops its speed suffix.
    time_text_.text = interactive_controls_ ? race_time_text(view_.t, playback().playback_speed)
                                            : "Race Time: " + format_race_time(view_.t);
    // Replaces the line just set, whatever interactive_controls_ is.
    if (tower_table.by_best_lap)
        time_text_.text = session_time_text(view_.t, playback().playback_speed);
    // Once the leader finishes, the status line shows the chequered text in white; status_text_x
    // moves it past the flag.
    status_text_.text = view_.leader_finished() ? CHEQUERED_FLAG_TEXT : style.text;
    status_text_.color = view_.leader_finished() ? toolkit::colors::WHITE : style.text_color;
    status_text_.x = status_text_x();
    // Leaving the stretch where the classification shows opens it again for
    // the next time the replay gets there.
    if (!classification_due())
        classification_.closed = false;
}

// Speed in frames per second of wall time. A hold uses the seek speed, made negative for a rewind;
// a pause gives 0; otherwise it is playback_speed times FPS.
void TarvellaWindow::hint_playback() const {
    // Frames per second of wall time, as the store decodes ahead of them.
    const PlaybackState& shown = state().shown_playback();
    double speed = 0;
    if (shown.holding())
        speed = PlaybackClock::seek_speed(shown.playback_speed) * (shown.is_rewinding ? -1 : 1);
    else if (!shown.paused)
        speed = shown.playback_speed;
    // Uses the clock's current frame, so the store is hinted from where playback is now.
    replay_->play_hint(current_frame_number(), speed * FPS);
}

bool TarvellaWindow::classification_due() const {
    // A live session's last frame is only the newest received.
    return (view_.at_end && !live_) || (!spoiler_safe_ && view_.leader_finished());
}

double TarvellaWindow::status_text_x() const {
    // 20 + 36 + 10 = 66 px once the flag is drawn at x 20; 20 otherwise.
    return view_.leader_finished() ? 20 + CHEQUERED_FLAG_WIDTH + 10 : 20;
}

void TarvellaWindow::hide_interactive_controls() {
    // Forced refresh so the time text drops its speed suffix at once, even with the frame
    // unchanged.
    interactive_controls_ = false;
    race_controls_comp->visible = false;
    legend_comp->visible = false;
    refresh_view(true);
}

void TarvellaWindow::on_state_changed() {
    const LeaderboardMode mode = state().view().leaderboard_mode;
    // laid_out_for_ holds the mode of the last layout, so only a real mode change re-lays the
    // window out and calls the callback.
    if (mode != laid_out_for_) {
        // The tower is wider: the map gives it room.
        apply_layout();
        if (leaderboard_mode_changed_)
            leaderboard_mode_changed_(mode);
    }
    // Not forced: the view is rebuilt only if the command moved the frame.
    refresh_view();
}

void TarvellaWindow::apply_layout() {
    // The HUD is laid out for a window panel_scale_ times smaller and drawn
    // that much larger; the tower, the map and the charts use window pixels.
    panel_scale_ = tarvella::panel_scale(width(), height(), ui_scale_);
    // Every HUD size below is the window size divided by s; for example, 1920 / 1.5 = 1280.
    const double s = panel_scale_;
    const double hud_height = height() / s;
    RaceLayoutInput input;
    input.width = width() / s;
    input.height = hud_height;
    // The car count is taken from the first frame; a replay with no frames lays out for 0 cars.
    input.cars = replay_->frame_count() == 0 ? 0 : replay_->frame(0).drivers.size();
    input.left_ui_margin = RACE_LEFT_UI_MARGIN;
    input.right_ui_margin = RACE_RIGHT_UI_MARGIN;
    input.race_control_panel = race_control_->visible();
    if (live_)
        input.lap_badge_width = live_badge_room();
    // Recorded before the layout is built, so on_state_changed compares against the mode this
    // layout is for.
    laid_out_for_ = state().view().leaderboard_mode;
    tower_->set_scale(hud_scale(width(), height(), ui_scale_));
    if (tower_mode()) {
        // The tower is measured in window pixels, so each measure is divided by s into HUD pixels;
        // the right margin is the tower plus 20.
        input.leaderboard_width = tower_->width() / s;
        input.right_ui_margin = tower_->width() / s + 20;
        input.leaderboard_bottom = tower_->bottom(height(), input.cars) / s - 4;
    }
    layout_ = race_layout(input);
    // screen_layout_ is the HUD layout scaled back to window pixels; the tower, the charts and the
    // map are placed from it.
    screen_layout_ = scaled(layout_, s);
    race_control_->place(layout_.race_control);
    classification_.place(layout_.map);

    leaderboard_->place(layout_.leaderboard);
    tower_->place(screen_layout_.leaderboard, tower_->scale());  // scaled above
    weather_->place(layout_.weather);
    session_info_->place(layout_.banner);
    driver_info_->place(layout_.driver_boxes);
    race_controls_comp->on_resize(input.width);
    progress_bar_->on_resize(panel_view());
    const RaceLayout& screen = screen_layout_;
    // The chart area runs from 20 HUD px in from the left to 12 short of the leaderboard, and up
    // to whichever is lower: the map top or 8 below the texts.
    chart_view_.place({20 * s, screen.map.bottom, screen.leaderboard.left - 12 * s,
                       std::min(screen.map.top, screen.texts.bottom - 8 * s)});
    track_.transform.fit_area = screen.map;
    // The track is refitted to the new map area, so cars and edges follow the layout.
    track_.update_scaling(width(), height());

    lap_text_.x = time_text_.x = 20;
    status_text_.x = status_text_x();
    // Offsets count from the HUD top; a 720 px HUD puts the lines at 680, 640 and 600.
    lap_text_.y = hud_height - 40;
    time_text_.y = hud_height - 80;
    status_text_.y = hud_height - 120;
}

// ---- keyboard --------------------------------------------------------------

void TarvellaWindow::on_key_press(toolkit::Key key, int modifiers) {
    using toolkit::Key;
    switch (key) {
        case Key::Escape:
            close();
            break;
        case Key::R:
            // Restart starts with an empty tyre cache. The refresh is forced so the view is
            // rebuilt even when the frame number has not changed.
            replay_->clear_tyre_cache();
            apply(command::Restart{});
            race_controls_comp->flash_button("rewind");
            refresh_view(true);
            break;
        case Key::D:
            apply(command::ToggleDrsZones{});
            break;
        case Key::L:
            apply(command::ToggleDriverLabels{});
            break;
        case Key::B:
            progress_bar_->toggle_visibility();
            break;
        case Key::I:
            session_info_->toggle_visibility();
            break;
        case Key::M:
            race_control_->toggle_visibility();
            // The panel's visibility feeds race_layout, so the map shrinks or grows to match.
            apply_layout();  // the map gives the panel its room
            break;
        case Key::BracketRight:
            jump_to_moment(JumpDirection::Next);
            break;
        case Key::BracketLeft:
            jump_to_moment(JumpDirection::Previous);
            break;
        case Key::G:
            apply(command::TogglePitGhost{});
            break;
        case Key::Period:
        case Key::Comma: {
            // Ctrl picks the fine step; Period moves the delay up, Comma down.
            const double step =
                (modifiers & toolkit::MOD_CTRL) ? replay::kDelayFineStep : replay::kDelayStep;
            nudge_broadcast_delay(key == Key::Period ? step : -step);
            break;
        }
        case Key::S:
            sync_broadcast_delay();
            break;
        case Key::C:
            show_charts(!charts_shown_);
            break;
        case Key::N:
        case Key::P: {
            const auto& kinds = charts::all_charts();
            const auto at = static_cast<std::size_t>(
                std::find(kinds.begin(), kinds.end(), chart_kind_) - kinds.begin());
            // Stepping by size - 1 goes back one, wrapping round: with 5 kinds at index 0, P gives
            // (0 + 4) % 5 = 4.
            const std::size_t step = key == Key::N ? 1 : kinds.size() - 1;
            set_chart(kinds[(at + step) % kinds.size()]);
            show_charts(true);
            break;
        }
        case Key::T:
            // Goes through apply, so on_state_changed re-lays the window out for the tower and
            // reports the new mode.
            apply(command::SetLeaderboardMode{tower_mode() ? LeaderboardMode::Standard
                                                           : LeaderboardMode::Tower});
            break;
        case Key::E:
            go_live();
            break;
        case Key::Q:
            if (open_lap_viewer_)
                open_lap_viewer_();
            break;
        default:
            // Anything not handled here goes to the base's playback keys; the return value is not
            // used.
            handle_playback_key_press(key);
            break;
    }
}

void TarvellaWindow::on_key_release(toolkit::Key key, int /*modifiers*/) {
    handle_playback_key_release(key);
}

void TarvellaWindow::jump_to_moment(JumpDirection direction) {
    const auto& drivers = state().selection().drivers();
    // In spoiler-safe mode, forward jumps are capped at SPOILER_SAFE_MAX_JUMP seconds' worth of
    // frames. Backward jumps, and all jumps otherwise, use jump_target.
    const std::optional<int> target =
        spoiler_safe_ && direction == JumpDirection::Next
            ? moments().capped_next_target(state().shown_playback(), drivers,
                                           static_cast<int>(SPOILER_SAFE_MAX_JUMP * FPS))
            : moments().jump_target(state().shown_playback(), drivers, direction);
    if (!target)
        return;
    // The seek comes before describe, so the toast text is built against the new position.
    apply(command::Seek{static_cast<double>(*target)});
    // A capped jump that found no moment says nothing (an empty toast hides).
    toast_.show(moments().describe(*target, state().selection().drivers()));
}

void TarvellaWindow::nudge_broadcast_delay(double step) {
    apply(command::NudgeBroadcastDelay{step});
    broadcast_delay_changed("Broadcast delay");
}

void TarvellaWindow::sync_broadcast_delay() {
    // The time the picture would show without a delay: the clock's, which
    // runs past the record's last frame by the delay.
    const int clock_frame = playback().frame_number();
    // The edge is in seconds. reach is the largest delay counted in frames, so crossings are
    // searched from that many frames back up to the clock's frame.
    const double edge = static_cast<double>(clock_frame) / FPS;
    const int reach = static_cast<int>(replay::kMaxBroadcastDelay * FPS);
    const std::optional<double> delay =
        replay::synced_delay(leader_line_crossings(*replay_, clock_frame - reach, clock_frame),
                             edge, state().broadcast_delay());
    // synced_delay gives nothing when no leader crossing lies in the window; the delay is then
    // left as it was.
    if (!delay) {
        toast_.show("No line crossing to sync to yet");
        return;
    }
    apply(command::SetBroadcastDelay{*delay});
    broadcast_delay_changed("Broadcast delay synced");
}

void TarvellaWindow::broadcast_delay_changed(const std::string& what) {
    toast_.show(what + ": " + replay::delay_text(state().broadcast_delay()));
    // The new delay is also handed to the caller's callback, when one was given, so it can be
    // kept.
    if (keep_broadcast_delay_)
        keep_broadcast_delay_(state().broadcast_delay());
}

void TarvellaWindow::on_update(double delta_time) {
    // The base advances the clock first. Live following, the decode hint and the view then all see
    // the new frame.
    ReplayWindowBase::on_update(delta_time);
    follow_live(delta_time);
    hint_playback();
    refresh_view();
    toast_.on_update(delta_time);
}

// ---- mouse -----------------------------------------------------------------

// Presses go to the panels in this order until one takes it; a press nobody
// takes clears the selection.
void TarvellaWindow::on_mouse_press(double window_x, double window_y, toolkit::MouseButton button,
                                    int modifiers) {
    // Built from window size, before the coordinates are scaled.
    const RacePanelView panels = panel_view();
    // The HUD's own pixels; the charts and the tower take window pixels.
    const double x = window_x / panel_scale_;
    const double y = window_y / panel_scale_;
    // The popup is asked first, then the controls bar; the first one to consume the press stops
    // the search.
    if (offer(controls_popup_comp->on_mouse_press(*this, x, y, button, modifiers)) ||
        offer(race_controls_comp->on_mouse_press(playback(), x, y, button, modifiers)))
        return;
    if (charts_shown_) {
        // Chart coordinates are window pixels. One press can switch the tab and seek; if it is not
        // consumed, it falls through.
        const ChartPress chart = chart_view_.on_press(window_x, window_y, chart_input());
        if (chart.tab)
            set_chart(*chart.tab);
        if (chart.seek_frame)
            apply(command::Seek{static_cast<double>(*chart.seek_frame)});
        if (chart.consumed)
            return;
    }
    // The classification takes presses only while it is due, so it does not catch them when
    // hidden.
    if (classification_due() &&
        classification_.on_mouse_press(x, y, replay_->classification().size()))
        return;
    // The tower button is drawn by this window beside the leaderboard, so it is tested before the
    // leaderboard sees the press.
    if (!tower_mode() && leaderboard_->visible() &&
        leaderboard_->tower_button_box(panels).contains(x, y)) {
        apply(command::SetLeaderboardMode{LeaderboardMode::Tower});
        return;
    }
    if (offer(progress_bar_->on_mouse_press(panels, x, y, button, modifiers)) ||
        offer(tower_mode()
                  ? tower_->on_mouse_press(tower_view(), window_x, window_y, button, modifiers)
                  : leaderboard_->on_mouse_press(panels, x, y, button, modifiers)) ||
        offer(legend_comp->on_mouse_press(x, y, button, modifiers)))
        return;
    // Reached only when no panel took the press.
    apply(command::ClearSelection{});
}

void TarvellaWindow::on_mouse_motion(double x, double y, double dx, double dy) {
    const double s = panel_scale_;  // into the HUD's own pixels
    // Motion is converted into HUD pixels, deltas included; the charts and the tower get no
    // motion.
    progress_bar_->on_mouse_motion(panel_view(), x / s, y / s, dx / s, dy / s);
    race_controls_comp->on_mouse_motion(x / s, y / s);
}

// ---- charts ------------------------------------------------------------------

void TarvellaWindow::show_charts(bool shown) {
    // Only the flag is set; on_draw reads it, and whether the cached chart layer is redrawn is
    // decided there by its content key.
    charts_shown_ = shown;
}

void TarvellaWindow::set_chart(charts::ChartKind kind) {
    chart_kind_ = kind;
}

ChartViewInput TarvellaWindow::chart_input() const {
    ChartViewInput input;
    input.kind = chart_kind_;
    input.source = &chart_source_;
    input.replay = replay_.get();
    input.colors = &replay_->record().driver_colors;
    input.selected = state().selection().drivers();
    input.cursor_time = view_.t;
    input.spoiler_safe = spoiler_safe_;
    return input;
}

// ---- resize ----------------------------------------------------------------

void TarvellaWindow::on_resize(int new_width, int new_height) {
    ReplayWindowBase::on_resize(new_width, new_height);
    // apply_layout lays the controls bar out again with the HUD width, replacing the window width
    // the base just gave it.
    apply_layout();
}

}  // namespace tarvella
