/*
 * Builds the race replay window and routes its input. The constructor hands the race data to the
 * base class, creates the panels, fits the optional tyre model, loads race events and moments, and
 * builds the track. _apply_layout() places every panel from one computed layout; it runs at
 * start-up, on resize and when the race-control panel is toggled. Keys, mouse presses and motion
 * go either to panels or to commands applied to the shared playback and view state, which drawing
 * then reads.
 */
#include "interfaces/tarvella_window.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <utility>

#include "tyre_model/tyre_degradation_integrator.h"

namespace tarvella {

// A fitting failure returns null, so callers treat null as the tyre model being off. Exceptions
// are not caught here and pass to the caller.
std::unique_ptr<TyreHealthProvider> make_degradation_integrator(
    std::shared_ptr<const timing::Session> session, const Reporter& report) {
    auto integrator =
        std::make_unique<TyreDegradationIntegrator>(std::move(session), std::nullopt, report);
    if (!integrator->initialize_from_session())
        return nullptr;
    return integrator;
}

namespace {

// Frames, statuses and messages are moved out of args, and absent colour or tyre-life maps become
// empty. has_weather is true when any frame has weather.
RaceReplayData replay_data(TarvellaWindow::Args& args) {
    RaceReplayData data;
    data.frames = std::move(args.frames);
    data.driver_colors = args.driver_colors.value_or(std::map<std::string, Rgb>{});
    data.track_statuses = std::move(args.track_statuses);
    data.total_laps = args.total_laps;
    data.max_tyre_life = args.max_tyre_life.value_or(std::map<int, int>{});
    data.race_control_messages = std::move(args.race_control_messages);
    data.has_weather = std::any_of(data.frames.begin(), data.frames.end(),
                                   [](const Frame& f) { return f.weather.has_value(); });
    return data;
}

}  // namespace

// Base classes are built before members, so pit_rejoin_ sees data_.frames already filled from
// args. Without a session the pit loss is a default-built estimate.
TarvellaWindow::TarvellaWindow(Args args)
    : RaceWindowBase(SCREEN_WIDTH, SCREEN_HEIGHT, std::move(args.title), replay_data(args),
                     args.playback_speed, args.visible_hud),
      drivers(std::move(args.drivers)),
      left_ui_margin(args.left_ui_margin),
      right_ui_margin(args.right_ui_margin),
      pit_rejoin_(data_.frames,
                  args.session ? estimate_pit_loss(*args.session) : PitLossEstimate{}) {
    // 1. Created at 1280 x 720 and maximised at once (the host applies it).
    maximize();

    // The background picture decodes on its own thread while the steps below
    // scan the race (a third of the window's start-up otherwise).
    const auto background = toolkit::find_data_folder("resources/background.png");
    // The load starts before the panels so decoding overlaps steps 2 to 6, and get() in step 7
    // waits for it. A missing file gives a null texture. An exception thrown by load_texture is
    // rethrown by get().
    std::future<toolkit::TexturePtr> background_texture =
        std::async(std::launch::async, [background]() -> toolkit::TexturePtr {
            if (!std::filesystem::is_regular_file(background))
                return nullptr;
            return toolkit::load_texture(background);
        });

    // 2. Panels that do not depend on the tyre model.
    leaderboard_comp = std::make_unique<LeaderboardComponent>(
        std::max(20.0, width() - right_ui_margin + 12), 240, visible_hud);
    // The weather panel sits at (20, 170); race_scene's weather bottom of 300 relies on this
    // offset.
    weather_comp = std::make_unique<WeatherComponent>(20, 170, visible_hud);
    // The legend sits 320 pixels left of the left margin, but never closer than 12 pixels to the
    // window edge.
    legend_comp->x = std::max(12.0, left_ui_margin - 320);
    driver_info_comp = std::make_unique<DriverInfoComponent>(20, 240);

    // 3. Tyre model, fitted synchronously before the first draw.
    if (args.session) {
        // This refers into args, which lives until the constructor ends, so every line in this
        // step can use it.
        const Reporter& report = args.report;
        report_line(report, "Initializing tyre degradation model...");
        try {
            // A null result or an exception both leave the model off; the window still opens
            // without tyre wear.
            degradation_integrator = make_degradation_integrator(args.session, report);
            report_line(report, degradation_integrator
                                    ? "✓ Tyre degradation model initialized successfully"
                                    : "✗ Tyre degradation model initialization failed");
        } catch (const std::exception& e) {
            // Clears any partly assigned model so a failed fit never stays attached.
            degradation_integrator.reset();
            report_line(report,
                        std::string("✗ Tyre degradation initialization error: ") + e.what());
        }
    } else {
        report_line(args.report, "Note: Session not provided, tyre degradation disabled");
    }

    // 4. Progress bar and session banner.
    progress_bar_comp =
        std::make_unique<RaceProgressBarComponent>(left_ui_margin, right_ui_margin, 30, 24, 16);
    session_info_comp = std::make_unique<SessionInfoComponent>(visible_hud);
    if (args.session_info) {
        const SessionInfo& info = *args.session_info;
        session_info_comp->set_info(info.event_name, info.circuit_name, info.country, info.year,
                                    info.round, info.date, data_.total_laps);
    }

    // 5. Race events for the progress bar.
    progress_bar_comp->set_race_data(
        static_cast<int>(data_.frames.size()), data_.total_laps.value_or(0),
        extract_race_events(data_.frames, data_.track_statuses, data_.total_laps.value_or(0)));
    // In spoiler-safe mode the bar receives the leader's race share, worked out from the frames
    // and the lap count.
    if (args.spoiler_safe)
        progress_bar_comp->set_spoiler_safe(
            leader_race_share(data_.frames, data_.total_laps.value_or(0)));

    // 5b. Moments to jump between, and the race-control messages (hidden).
    moments_ = RaceMoments(data_.frames, data_.track_statuses);
    // The panel takes the messages in time order. It starts hidden and M toggles it.
    race_control_comp = std::make_unique<RaceControlPanel>(data_.race_control_messages);

    // 6. Track map and reference line.
    track =
        RaceTrack::build(args.example_lap, args.circuit_rotation, left_ui_margin, right_ui_margin);

    // 7. Optional background picture.
    bg_texture = background_texture.get();

    // 8. Top-left texts, anchored at their top-left corner.
    lap_text = toolkit::Text("", 20, height() - 40, toolkit::colors::WHITE, 24, false,
                             toolkit::AnchorX::Left, toolkit::AnchorY::Top);
    // The three texts stand 40, 80 and 120 pixels below the top edge; _apply_layout() sets the
    // same values again after a resize.
    time_text = toolkit::Text("", 20, height() - 80, toolkit::colors::WHITE, 20, false,
                              toolkit::AnchorX::Left, toolkit::AnchorY::Top);
    status_text = toolkit::Text("", 20, height() - 120, toolkit::colors::WHITE, 24, true,
                                toolkit::AnchorX::Left, toolkit::AnchorY::Top);

    // 9. First layout and view; nobody selected.
    _apply_layout();
    refresh_view(true);
}

TarvellaWindow::~TarvellaWindow() = default;

std::optional<PitRejoinPrediction> TarvellaWindow::pit_rejoin_prediction() const {
    const std::optional<std::string> selected = state_.selection.last();
    // A prediction needs the ghost switched on, a selected driver and a non-empty view. The
    // last-selected driver is the one predicted.
    if (!state_.view.show_pit_ghost || !selected || view().empty())
        return std::nullopt;
    return pit_rejoin_.predict(view(), *selected);
}

void TarvellaWindow::draw_finish_line(toolkit::Canvas& canvas,
                                      std::string_view session_type) const {
    // The line is drawn across the screen-space inner and outer edges, so it must follow track
    // scaling.
    tarvella::draw_finish_line(canvas, track.screen_inner_points, track.screen_outer_points,
                               session_type);
}

void TarvellaWindow::_apply_layout() {
    RaceLayoutInput input;
    input.width = width();
    input.height = height();
    // The car count comes only from the first frame. With no frames it is 0.
    input.cars = data_.frames.empty() ? 0 : data_.frames.front().drivers.size();
    input.left_ui_margin = left_ui_margin;
    input.right_ui_margin = right_ui_margin;
    input.race_control_panel = race_control_comp->visible;
    layout_ = race_layout(input);
    // The race-control panel's area follows the same layout, including when it is hidden.
    race_control_comp->area = layout_.race_control;

    leaderboard_comp->x = layout_.leaderboard.left;
    session_info_comp->area = layout_.banner;
    driver_info_comp->min_top = layout_.driver_boxes.bottom;
    race_controls_comp->on_resize(width());
    progress_bar_comp->on_resize(*this);
    // fit_area must be set before update_scaling(), which fits the map to the new area.
    track.transform.fit_area = layout_.map;
    track.update_scaling(width(), height());

    // The texts are placed again from the new height, keeping them 40, 80 and 120 pixels below the
    // top.
    lap_text.x = time_text.x = status_text.x = 20;
    lap_text.y = height() - 40;
    time_text.y = height() - 80;
    status_text.y = height() - 120;
}

// ---- keyboard --------------------------------------------------------------

void TarvellaWindow::on_key_press(toolkit::Key key, int /*modifiers*/) {
    using toolkit::Key;
    switch (key) {
        case Key::Escape:
            close();
            break;
        case Key::R:
            // R restarts playback, lights the rewind button and drops the tyre model's cached
            // values. It then refreshes the view the same way the constructor does.
            apply(command::Restart{});
            race_controls_comp->flash_button("rewind");
            if (degradation_integrator)
                degradation_integrator->clear_cache();
            refresh_view(true);
            break;
        case Key::D:
            state_.view.show_drs_zones = !state_.view.show_drs_zones;
            break;
        case Key::L:
            state_.view.show_driver_labels = !state_.view.show_driver_labels;
            break;
        case Key::B:
            progress_bar_comp->toggle_visibility();
            break;
        case Key::I:
            session_info_comp->toggle_visibility();
            break;
        case Key::M:
            race_control_comp->toggle_visibility();
            _apply_layout();  // the map gives the panel its room
            break;
        case Key::BracketRight:
            jump_to_moment(JumpDirection::Next);
            break;
        case Key::BracketLeft:
            jump_to_moment(JumpDirection::Previous);
            break;
        case Key::G:
            state_.view.show_pit_ghost = !state_.view.show_pit_ghost;
            break;
        default:
            // Keys not listed above go to the shared playback handler.
            handle_playback_key_press(key);
            break;
    }
}

void TarvellaWindow::on_key_release(toolkit::Key key, int /*modifiers*/) {
    // Releases go only to playback, so the holds started by key presses can end.
    handle_playback_key_release(key);
}

void TarvellaWindow::jump_to_moment(JumpDirection direction) {
    const auto& drivers = state().selection.drivers();
    // Targets depend on the current playback position and the selected drivers. With no target,
    // both playback and the toast stay unchanged.
    const std::optional<int> target = moments_.jump_target(playback(), drivers, direction);
    if (!target)
        return;
    // The int target is passed to Seek as a double.
    apply(command::Seek{static_cast<double>(*target)});
    toast_.show(moments_.describe(*target, drivers));
}

void TarvellaWindow::on_update(double delta_time) {
    // The base update runs first, then the toast's own timer.
    RaceWindowBase::on_update(delta_time);
    toast_.on_update(delta_time);
}

// ---- mouse -----------------------------------------------------------------

// Presses go to the panels in this order until one takes it; a press nobody
// takes clears the selection.
void TarvellaWindow::on_mouse_press(double x, double y, toolkit::MouseButton button,
                                    int modifiers) {
    // The first panel that takes the press stops the chain. The popup is tried first, so it wins
    // over panels drawn beneath it.
    if (offer(controls_popup_comp->on_mouse_press(*this, x, y, button, modifiers)) ||
        offer(race_controls_comp->on_mouse_press(playback(), x, y, button, modifiers)) ||
        offer(progress_bar_comp->on_mouse_press(*this, x, y, button, modifiers)) ||
        offer(leaderboard_comp->on_mouse_press(*this, x, y, button, modifiers)) ||
        offer(legend_comp->on_mouse_press(x, y, button, modifiers)))
        return;
    apply(command::ClearSelection{});
}

void TarvellaWindow::on_mouse_motion(double x, double y, double dx, double dy) {
    // Motion goes to both panels, because hover state is not exclusive.
    progress_bar_comp->on_mouse_motion(*this, x, y, dx, dy);
    race_controls_comp->on_mouse_motion(x, y);
}

// ---- resize ----------------------------------------------------------------

void TarvellaWindow::on_resize(int new_width, int new_height) {
    // The base runs first so width() and height() are already new when the layout is recomputed.
    RaceWindowBase::on_resize(new_width, new_height);
    _apply_layout();
}

}  // namespace tarvella
