#include "interfaces/tarvella_window.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

#include "tyre_model/tyre_degradation_integrator.h"

namespace tarvella {

std::unique_ptr<TyreHealthProvider> make_degradation_integrator(
    std::shared_ptr<const timing::Session> session) {
    auto integrator = std::make_unique<TyreDegradationIntegrator>(std::move(session));
    if (!integrator->initialize_from_session())
        return nullptr;
    return integrator;
}

TarvellaWindow::TarvellaWindow(Args args)
    : RaceWindowBase(SCREEN_WIDTH, SCREEN_HEIGHT, std::move(args.title)),
      track_statuses(std::move(args.track_statuses)),
      drivers(std::move(args.drivers)),
      left_ui_margin(args.left_ui_margin),
      right_ui_margin(args.right_ui_margin) {
    // 1. Created at 1280 x 720 and maximised at once (the host applies it).
    maximize();

    // 2. State.
    frames = std::move(args.frames);
    n_frames = static_cast<int>(frames.size());
    frame_index = 0.0;
    paused = false;
    playback_speed = PlaybackClock::valid_speed(args.playback_speed);
    driver_colors = args.driver_colors.value_or(std::map<std::string, Rgb>{});
    total_laps = args.total_laps;
    max_tyre_life = args.max_tyre_life.value_or(std::map<int, int>{});
    has_weather = std::any_of(frames.begin(), frames.end(),
                              [](const Frame& f) { return f.weather.has_value(); });
    visible_hud = args.visible_hud;

    // 3. Panels that do not depend on the tyre model.
    leaderboard_comp = std::make_unique<LeaderboardComponent>(
        std::max(20.0, width() - right_ui_margin + 12), 240, visible_hud);
    weather_comp = std::make_unique<WeatherComponent>(20, 170, visible_hud);
    legend_comp =
        std::make_unique<LegendComponent>(std::max(12.0, left_ui_margin - 320), 220, visible_hud);
    driver_info_comp = std::make_unique<DriverInfoComponent>(20, 300);
    controls_popup_comp = std::make_unique<ControlsPopupComponent>(340, 250, 16, 13);

    // 4. Tyre model, fitted synchronously before the first draw.
    if (args.session) {
        std::cout << "Initializing tyre degradation model..." << std::endl;
        try {
            degradation_integrator = make_degradation_integrator(args.session);
            if (degradation_integrator) {
                std::cout << "✓ Tyre degradation model initialized successfully" << std::endl;
            } else {
                std::cout << "✗ Tyre degradation model initialization failed" << std::endl;
            }
        } catch (const std::exception& e) {
            degradation_integrator.reset();
            std::cout << "✗ Tyre degradation initialization error: " << e.what() << std::endl;
        }
    } else {
        std::cout << "Note: Session not provided, tyre degradation disabled" << std::endl;
    }

    // 5. Progress bar, controls bar and session banner.
    progress_bar_comp =
        std::make_unique<RaceProgressBarComponent>(left_ui_margin, right_ui_margin, 30, 24, 16);
    race_controls_comp = std::make_unique<RaceControlsComponent>(width() / 2, 100, 40, visible_hud);
    session_info_comp = std::make_unique<SessionInfoComponent>(visible_hud);
    if (args.session_info) {
        const SessionInfo& info = *args.session_info;
        session_info_comp->set_info(info.event_name, info.circuit_name, info.country, info.year,
                                    info.round, info.date, total_laps);
    }

    // 6. No hold in progress.
    is_rewinding = false;
    is_forwarding = false;
    was_paused_before_hold = false;

    // 7. Race events for the progress bar.
    progress_bar_comp->set_race_data(
        n_frames, total_laps.value_or(0),
        extract_race_events(frames, track_statuses, total_laps.value_or(0)));

    // 8. Track map and reference line.
    track =
        RaceTrack::build(args.example_lap, args.circuit_rotation, left_ui_margin, right_ui_margin);

    // 9. Optional background picture.
    const auto background = toolkit::find_data_folder("resources/background.png");
    if (std::filesystem::is_regular_file(background))
        bg_texture = toolkit::load_texture(background);

    // 10. Top-left texts, anchored at their top-left corner.
    lap_text = toolkit::Text("", 20, height() - 40, toolkit::colors::WHITE, 24, false,
                             toolkit::AnchorX::Left, toolkit::AnchorY::Top);
    time_text = toolkit::Text("", 20, height() - 80, toolkit::colors::WHITE, 20, false,
                              toolkit::AnchorX::Left, toolkit::AnchorY::Top);
    status_text = toolkit::Text("", 20, height() - 120, toolkit::colors::WHITE, 24, true,
                                toolkit::AnchorX::Left, toolkit::AnchorY::Top);

    // 11. First fit; nobody selected.
    update_scaling(width(), height());
    selected_driver.reset();
}

TarvellaWindow::~TarvellaWindow() = default;

void TarvellaWindow::draw_finish_line(toolkit::Canvas& canvas,
                                      std::string_view session_type) const {
    tarvella::draw_finish_line(canvas, track.screen_inner_points, track.screen_outer_points,
                               session_type);
}

void TarvellaWindow::_flash(const char* button_name) {
    if (button_name)
        race_controls_comp->flash_button(button_name);
}

void TarvellaWindow::_place_texts() {
    lap_text.x = time_text.x = status_text.x = 20;
    lap_text.y = height() - 40;
    time_text.y = height() - 80;
    status_text.y = height() - 120;
}

// ---- clock -----------------------------------------------------------------

void TarvellaWindow::on_update(double delta_time) {
    race_controls_comp->on_update(delta_time);
    _flash(clock.advance(delta_time));
}

// ---- keyboard --------------------------------------------------------------

void TarvellaWindow::on_key_press(toolkit::Key key, int /*modifiers*/) {
    using toolkit::Key;
    using Direction = PlaybackClock::Direction;
    switch (key) {
        case Key::Escape:
            close();
            break;
        case Key::Space:
            clock.toggle_pause();
            _flash("play_pause");
            break;
        case Key::Right:
            clock.start_hold(Direction::Forward);
            _flash("forward");
            break;
        case Key::Left:
            clock.start_hold(Direction::Rewind);
            _flash("rewind");
            break;
        case Key::Up:
            clock.speed_up();
            _flash("speed_increase");
            break;
        case Key::Down:
            clock.speed_down();
            _flash("speed_decrease");
            break;
        case Key::Num1:
            clock.set_speed(0.5);
            _flash("speed_decrease");
            break;
        case Key::Num2:
            clock.set_speed(1.0);
            _flash("speed_decrease");
            break;
        case Key::Num3:
            clock.set_speed(2.0);
            _flash("speed_increase");
            break;
        case Key::Num4:
            clock.set_speed(4.0);
            _flash("speed_increase");
            break;
        case Key::R:
            clock.restart();
            if (degradation_integrator)
                degradation_integrator->clear_cache();
            _flash("rewind");
            break;
        case Key::D:
            toggle_drs_zones = !toggle_drs_zones;
            break;
        case Key::L:
            show_driver_labels = !show_driver_labels;
            break;
        case Key::H:
            if (controls_popup_comp->visible) {
                controls_popup_comp->hide();
            } else {
                // Bottom-left corner 20 px from the window's left and bottom edges.
                controls_popup_comp->show_over(20, 20 + controls_popup_comp->height);
            }
            break;
        case Key::B:
            progress_bar_comp->toggle_visibility();
            break;
        case Key::I:
            session_info_comp->toggle_visibility();
            break;
        default:
            break;
    }
}

void TarvellaWindow::on_key_release(toolkit::Key key, int /*modifiers*/) {
    if (key == toolkit::Key::Right)
        clock.end_hold(PlaybackClock::Direction::Forward);
    if (key == toolkit::Key::Left)
        clock.end_hold(PlaybackClock::Direction::Rewind);
}

// ---- mouse -----------------------------------------------------------------

void TarvellaWindow::on_mouse_press(double x, double y, toolkit::MouseButton button,
                                    int modifiers) {
    if (controls_popup_comp->on_mouse_press(*this, x, y, button, modifiers))
        return;
    if (race_controls_comp->on_mouse_press(*this, x, y, button, modifiers))
        return;
    if (progress_bar_comp->on_mouse_press(*this, x, y, button, modifiers))
        return;
    if (leaderboard_comp->on_mouse_press(*this, x, y, button, modifiers))
        return;
    if (legend_comp->on_mouse_press(*this, x, y, button, modifiers))
        return;
    selected_drivers.clear();
    selected_driver.reset();
}

void TarvellaWindow::on_mouse_release(double /*x*/, double /*y*/, toolkit::MouseButton /*button*/,
                                      int /*modifiers*/) {
    clock.end_all_holds();
}

void TarvellaWindow::on_mouse_motion(double x, double y, double dx, double dy) {
    progress_bar_comp->on_mouse_motion(*this, x, y, dx, dy);
    race_controls_comp->on_mouse_motion(*this, x, y, dx, dy);
}

// ---- resize ----------------------------------------------------------------

void TarvellaWindow::on_resize(int new_width, int new_height) {
    RaceWindowBase::on_resize(new_width, new_height);
    update_scaling(new_width, new_height);
    leaderboard_comp->x = std::max(20.0, new_width - right_ui_margin + 12);
    leaderboard_comp->on_resize(*this);
    weather_comp->on_resize(*this);
    legend_comp->on_resize(*this);
    driver_info_comp->on_resize(*this);
    progress_bar_comp->on_resize(*this);
    race_controls_comp->on_resize(*this);
    _place_texts();
}

}  // namespace tarvella
