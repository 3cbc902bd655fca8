#include "windows/tarvella_window.h"

#include "windows/race_live.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <utility>

namespace tarvella {

TarvellaWindow::TarvellaWindow(std::unique_ptr<RaceReplay> replay, RaceWindowOptions options)
    : ReplayWindowBase(SCREEN_WIDTH, SCREEN_HEIGHT, std::move(options.title), replay->frame_count(),
                       options.playback_speed, options.visible_hud),
      replay_(std::move(replay)),
      report_(std::move(options.report)),
      visible_hud_(options.visible_hud),
      spoiler_safe_(options.spoiler_safe) {
    const bool visible_hud = options.visible_hud;
    const RaceRecord& record = replay_->record();
    const std::vector<Frame>& frames = record.frames;

    // 1. Created at 1280 x 720 and maximised at once (the host applies it).
    maximize();

    // The background picture decodes on its own thread while the steps below
    // scan the race.
    const auto background = toolkit::find_data_folder("resources/background.png");
    std::future<toolkit::TexturePtr> background_texture =
        std::async(std::launch::async, [background]() -> toolkit::TexturePtr {
            if (!std::filesystem::is_regular_file(background))
                return nullptr;
            return toolkit::load_texture(background);
        });

    // 2. Panels.
    leaderboard_ = std::make_unique<LeaderboardComponent>(
        std::max(20.0, width() - RACE_RIGHT_UI_MARGIN + 12), 240, visible_hud);
    weather_ = std::make_unique<WeatherComponent>(20, 170, visible_hud);
    legend_comp->x = std::max(12.0, RACE_LEFT_UI_MARGIN - 320);
    driver_info_ = std::make_unique<DriverInfoComponent>(20, 240);
    progress_bar_ = std::make_unique<RaceProgressBarComponent>(RACE_LEFT_UI_MARGIN,
                                                               RACE_RIGHT_UI_MARGIN, 30, 24, 16);
    session_info_ = std::make_unique<SessionInfoComponent>(visible_hud);
    if (options.session_info) {
        const SessionInfo& info = *options.session_info;
        session_info_->set_info(info.event_name, info.circuit_name, info.country, info.year,
                                info.round, info.date, record.total_laps);
    }

    // 3. Race events for the progress bar.
    progress_bar_->set_race_data(
        static_cast<int>(frames.size()), record.total_laps,
        extract_race_events(frames, record.track_statuses, record.total_laps));
    if (options.spoiler_safe)
        progress_bar_->set_spoiler_safe(leader_race_share(frames, record.total_laps));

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
    time_text_ = toolkit::Text("", 20, height() - 80, toolkit::colors::WHITE, 20, false,
                               toolkit::AnchorX::Left, toolkit::AnchorY::Top);
    status_text_ = toolkit::Text("", 20, height() - 120, toolkit::colors::WHITE, 24, true,
                                 toolkit::AnchorX::Left, toolkit::AnchorY::Top);

    // 8. First layout and view; nobody selected.
    apply_layout();
    refresh_view(true);

    // 9. A live session opens at its edge.
    if (options.live) {
        live_ = std::make_unique<RaceLive>();
        live_->link = std::move(options.live);
        // The help lists the key back to live, in a box one line taller.
        auto lines = ControlsPopupComponent::_default_lines();
        lines.emplace_back("E", "Back to live");
        controls_popup_comp->set_size(controls_popup_comp->width,
                                      ControlsPopupComponent::height_for(lines.size(), 16, 13));
        controls_popup_comp->set_lines(std::move(lines));
        go_live();
    }
}

TarvellaWindow::~TarvellaWindow() = default;

RacePanelView TarvellaWindow::panel_view() const {
    return {width(),
            height(),
            &state(),
            &view_,
            replay_->has_weather(),
            &replay_->retirement_reasons()};
}

std::optional<PitRejoinPrediction> TarvellaWindow::pit_rejoin_prediction() const {
    const std::optional<std::string> selected = state().selection().last();
    if (!state().view().show_pit_ghost || !selected || view_.empty())
        return std::nullopt;
    return replay_->pit_rejoin().predict(view_, *selected);
}

void TarvellaWindow::refresh_view(bool force) {
    if (force || !view_built_ || view_.frame_number != current_frame_number()) {
        replay_->build_view(current_frame_number(), view_);
        view_built_ = true;
        if (view_.frame)
            weather_->set_info(view_.frame->weather);
    }
    // A faulty tyre record in a driver box costs only its health bar; each
    // error is said once.
    for (const std::string& code : state().selection().drivers()) {
        const CarView* car = view_.car(code);
        if (car && car->tyre_health_error &&
            reported_tyre_errors_.insert(*car->tyre_health_error).second)
            report_line(report_, "Error displaying driver info: " + *car->tyre_health_error);
    }
    const TrackStatusStyle style = track_status_style(view_.track_status);
    lap_text_.text = lap_text_for(view_.leader_lap, view_.total_laps);
    time_text_.text = interactive_controls_ ? race_time_text(view_.t, playback().playback_speed)
                                            : "Race Time: " + format_race_time(view_.t);
    status_text_.text = view_.leader_finished() ? CHEQUERED_FLAG_TEXT : style.text;
    status_text_.color = view_.leader_finished() ? toolkit::colors::WHITE : style.text_color;
    status_text_.x = status_text_x();
    // Leaving the stretch where the classification shows opens it again for
    // the next time the replay gets there.
    if (!classification_due())
        classification_.closed = false;
}

bool TarvellaWindow::classification_due() const {
    // A live session's last frame is only the newest received.
    return (view_.at_end && !live_) || (!spoiler_safe_ && view_.leader_finished());
}

double TarvellaWindow::status_text_x() const {
    return view_.leader_finished() ? 20 + CHEQUERED_FLAG_WIDTH + 10 : 20;
}

void TarvellaWindow::hide_interactive_controls() {
    interactive_controls_ = false;
    race_controls_comp->visible = false;
    legend_comp->visible = false;
    refresh_view(true);
}

void TarvellaWindow::on_state_changed() {
    refresh_view();
}

void TarvellaWindow::apply_layout() {
    RaceLayoutInput input;
    input.width = width();
    input.height = height();
    input.cars = frames().empty() ? 0 : frames().front().drivers.size();
    input.left_ui_margin = RACE_LEFT_UI_MARGIN;
    input.right_ui_margin = RACE_RIGHT_UI_MARGIN;
    input.race_control_panel = race_control_->visible();
    layout_ = race_layout(input);
    race_control_->place(layout_.race_control);
    classification_.place(layout_.map);

    leaderboard_->place(layout_.leaderboard);
    weather_->place(layout_.weather);
    session_info_->place(layout_.banner);
    driver_info_->place(layout_.driver_boxes);
    race_controls_comp->on_resize(width());
    progress_bar_->on_resize(panel_view());
    track_.transform.fit_area = layout_.map;
    track_.update_scaling(width(), height());

    lap_text_.x = time_text_.x = 20;
    status_text_.x = status_text_x();
    lap_text_.y = height() - 40;
    time_text_.y = height() - 80;
    status_text_.y = height() - 120;
}

// ---- keyboard --------------------------------------------------------------

void TarvellaWindow::on_key_press(toolkit::Key key, int /*modifiers*/) {
    using toolkit::Key;
    switch (key) {
        case Key::Escape:
            close();
            break;
        case Key::R:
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
        case Key::E:
            go_live();
            break;
        default:
            handle_playback_key_press(key);
            break;
    }
}

void TarvellaWindow::on_key_release(toolkit::Key key, int /*modifiers*/) {
    handle_playback_key_release(key);
}

void TarvellaWindow::jump_to_moment(JumpDirection direction) {
    const auto& drivers = state().selection().drivers();
    const std::optional<int> target =
        spoiler_safe_ && direction == JumpDirection::Next
            ? moments().capped_next_target(playback(), drivers,
                                           static_cast<int>(SPOILER_SAFE_MAX_JUMP * FPS))
            : moments().jump_target(playback(), drivers, direction);
    if (!target)
        return;
    apply(command::Seek{static_cast<double>(*target)});
    // A capped jump that found no moment says nothing (an empty toast hides).
    toast_.show(moments().describe(*target, state().selection().drivers()));
}

void TarvellaWindow::on_update(double delta_time) {
    ReplayWindowBase::on_update(delta_time);
    follow_live(delta_time);
    refresh_view();
    toast_.on_update(delta_time);
}

// ---- mouse -----------------------------------------------------------------

// Presses go to the panels in this order until one takes it; a press nobody
// takes clears the selection.
void TarvellaWindow::on_mouse_press(double x, double y, toolkit::MouseButton button,
                                    int modifiers) {
    const RacePanelView panels = panel_view();
    if (offer(controls_popup_comp->on_mouse_press(*this, x, y, button, modifiers)) ||
        offer(race_controls_comp->on_mouse_press(playback(), x, y, button, modifiers)))
        return;
    if (classification_due() &&
        classification_.on_mouse_press(x, y, replay_->classification().size()))
        return;
    if (offer(progress_bar_->on_mouse_press(panels, x, y, button, modifiers)) ||
        offer(leaderboard_->on_mouse_press(panels, x, y, button, modifiers)) ||
        offer(legend_comp->on_mouse_press(x, y, button, modifiers)))
        return;
    apply(command::ClearSelection{});
}

void TarvellaWindow::on_mouse_motion(double x, double y, double dx, double dy) {
    progress_bar_->on_mouse_motion(panel_view(), x, y, dx, dy);
    race_controls_comp->on_mouse_motion(x, y);
}

// ---- resize ----------------------------------------------------------------

void TarvellaWindow::on_resize(int new_width, int new_height) {
    ReplayWindowBase::on_resize(new_width, new_height);
    apply_layout();
}

}  // namespace tarvella
