/*
 * Runs the qualifying replay window: it builds the state with a lap source (the given one, or one
 * reading the session), the results list's entries and the map's track, then routes events. Each
 * tick updates the state and, once a lap is on show, the controls bar and lap timer; each frame
 * draws the scene first and the panels over it. Mouse presses go to the segment chooser, help
 * popup, legend, results list and controls bar in turn, stopping where one consumes the press,
 * except that a results-list click still reaches the bar. offer() turns panel commands into clock
 * calls, apply() into state changes.
 */
#include "windows/qualifying_replay.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <type_traits>
#include <variant>

#include "lib/ready_file.h"
#include "lib/reporter.h"
#include "records/quali_telemetry.h"
#include "toolkit/qt_host.h"

namespace tarvella {

using toolkit::Key;

namespace {

// Key and action for each help row; the 1-4 speeds match what on_key_press sets.
std::vector<ControlsPopupComponent::Line> help_lines() {
    return {
        {"SPACE", "Pause/Resume"},
        {"\u2190 / \u2192", "Rewind/forward while held"},
        {"\u2191 / \u2193", "Speed +/-"},
        {"1-4", "Set speed: 0.5x / 1x / 2x / 4x"},
        {"R", "Restart"},
        {"D", "Toggle DRS Zones"},
        {"C", "Toggle Comparison Telemetry"},
        {"H", "Toggle Help Popup"},
        {"ESC", "Close Window"},
    };
}

QualiLapLoader::LapSource session_lap_source(std::shared_ptr<const timing::Session> session) {
    // Without a session the returned source is empty.
    if (!session)
        return {};
    // The lambda captures the shared pointer, so the session lives as long as the lambda does.
    return [session](const std::string& driver_code, const std::string& segment) {
        return get_driver_quali_telemetry(*session, driver_code, segment);
    };
}

// The first classified driver with any segment time; their fastest lap of
// the whole session draws the map.
std::optional<QualiTrack> build_track(const timing::Session* session,
                                      const QualifyingRecord& data) {
    if (!session)
        return std::nullopt;
    for (const auto& row : data.results) {
        if (!row.Q3 && !row.Q2 && !row.Q1)
            continue;
        const auto lap = session->fastest_lap_of_driver(row.code);
        // Only the first row with a segment time is tried: a missing or out-of-range fastest lap,
        // or an unusable X/Y line, ends the search with no map instead of trying the next driver.
        if (!lap || *lap >= session->lap_telemetry.size())
            break;
        const timing::Telemetry& telemetry = session->telemetry(*lap);
        if (telemetry.X.size() < 2 || telemetry.Y.size() != telemetry.X.size())
            break;  // no line to draw a track from
        // The session's rotation, as the race window turns the circuit.
        return QualiTrack::build(telemetry, session->circuit_info.rotation);
    }
    print_line("No qualifying lap to draw the track from; the map is left out.");
    return std::nullopt;
}

}  // namespace

// The controls bar sits 100 px right of the initial width's centre; the legend sits 320 px left of
// the left UI margin but never under 12 px, a rule on_draw repeats each frame.
QualifyingReplay::QualifyingReplay(std::shared_ptr<const timing::Session> session,
                                   std::shared_ptr<const QualifyingRecord> data,
                                   double left_ui_margin, std::string title,
                                   std::optional<QualiLapLoader::LapSource> lap_source)
    : toolkit::Window(QUALI_SCREEN_WIDTH, QUALI_SCREEN_HEIGHT, title),
      session_(std::move(session)),
      state_(std::move(data), lap_source ? std::move(*lap_source) : session_lap_source(session_)),
      left_ui_margin_(left_ui_margin),
      race_controls_(std::floor(QUALI_SCREEN_WIDTH / 2.0) + 100, QUALI_CONTROLS_Y),
      legend_(std::max(12.0, left_ui_margin - 320)),
      help_popup_(340, 250, 16, 13, help_lines()) {
    maximize();
    leaderboard_.set_entries(
        LapTimeLeaderboardComponent::entries_from_results(state_.data().results));
    // An absent track is passed to the scene as null, which leaves the map out.
    track_ = build_track(session_.get(), state_.data());
}

// ---------------------------------------------------------------- controls

PlaybackState QualifyingReplay::playback() const {
    // Copies the clock's state into the value the controls bar draws and hit-tests with.
    const LapPlaybackClock& clock = state_.clock();
    PlaybackState p;
    p.frame_index = clock.frame_index();
    p.n_frames = clock.n_frames();
    p.paused = clock.paused();
    p.playback_speed = clock.playback_speed();
    p.is_rewinding = clock.is_rewinding();
    p.is_forwarding = clock.is_forwarding();
    return p;
}

bool QualifyingReplay::offer(const PressResult& press) {
    // The return value tells the caller whether to stop passing the click on.
    if (!press.command)
        return press.consumed;
    LapPlaybackClock& clock = state_.clock();
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::TogglePause>) {
                clock.toggle_pause();
            } else if constexpr (std::is_same_v<C, command::StartHold>) {
                clock.start_hold(c.direction);
            } else if constexpr (std::is_same_v<C, command::EndHold>) {
                clock.end_hold(c.direction);
            } else if constexpr (std::is_same_v<C, command::EndAllHolds>) {
                clock.end_all_holds();
            } else if constexpr (std::is_same_v<C, command::SpeedUp>) {
                // The bar's buttons step along its list of speeds.
                if (auto faster = next_faster_speed(clock.playback_speed()))
                    clock.set_speed(*faster);
            } else if constexpr (std::is_same_v<C, command::SpeedDown>) {
                // When no slower speed is offered, the speed stays as it is.
                if (auto slower = next_slower_speed(clock.playback_speed()))
                    clock.set_speed(*slower);
            } else if constexpr (std::is_same_v<C, command::SetSpeed>) {
                clock.set_speed(c.speed);
            } else if constexpr (std::is_same_v<C, command::Restart>) {
                // Restart with play set also resumes a paused clock.
                clock.restart();
                if (c.play && clock.paused())
                    clock.toggle_pause();
            } else if constexpr (std::is_same_v<C, command::ToggleHelp>) {
                help_popup_.toggle_at_standard_place();
            }
            // Seeking to a frame, driver clicks and gap modes have no
            // panel here that asks for them.
        },
        *press.command);
    return press.consumed;
}

// ---------------------------------------------------------------- events

void QualifyingReplay::on_update(double delta_time) {
    // The state updates even without a lap, so a finished background load is installed; the panels
    // tick only once a lap is on show.
    const auto lit = state_.update(delta_time);
    if (!state_.loaded())
        return;
    race_controls_.on_update(delta_time);
    lap_timer_.on_update(delta_time);
    if (lit)
        race_controls_.flash_button(*lit);
}

QualiPanelsView QualifyingReplay::panels_view() const {
    return {width(), height(), &state_.data(), &state_.selected_drivers(),
            state_.selected_driver()};
}

void QualifyingReplay::on_draw(toolkit::Canvas& canvas) {
    // The scene is drawn first so the panels land on top of it.
    draw_quali_scene(
        canvas,
        {track_ ? &*track_ : nullptr, &state_, leaderboard_.x + leaderboard_.width, &chart_traces_},
        lap_timer_);
    const QualiPanelsView view = panels_view();
    leaderboard_.draw(canvas, view);
    segment_selector_.draw(canvas, view);
    legend_.x = std::max(12.0, left_ui_margin_ - 320);
    legend_.draw(canvas);
    // The controls bar shows only with a lap on show and its frame index inside the lap.
    if (state_.loaded() && state_.clock().frame_index() < state_.clock().n_frames())
        race_controls_.draw(playback(), canvas);
    help_popup_.draw(*this, canvas);
}

void QualifyingReplay::load_driver_telemetry(const std::string& driver_code,
                                             const std::string& segment_name) {
    // The lap timer resets only when the request was taken; one made during a load leaves it
    // alone.
    if (state_.request_lap(driver_code, segment_name))
        lap_timer_.reset();
}

void QualifyingReplay::apply(const std::vector<QualiCommand>& commands) {
    for (const auto& command : commands) {
        switch (command.kind) {
            case QualiCommand::Kind::SetSelection:
                state_.set_selection(command.drivers);
                break;
            case QualiCommand::Kind::LoadLap:
                try {
                    load_driver_telemetry(command.driver_code, command.segment);
                } catch (const std::exception& e) {
                    // The chooser stays open; the click is used up.
                    print_line(std::string("Error starting telemetry load: ") + e.what());
                    // Returning drops any commands later in the list.
                    return;
                }
                break;
        }
    }
}

void QualifyingReplay::on_key_press(Key key, int) {
    LapPlaybackClock& clock = state_.clock();
    auto& popup = help_popup_;
    // Escape, R, C, D and H work after the lap has ended; the playback keys below are ignored once
    // is_lap_complete() holds.
    switch (key) {
        case Key::Escape:
            close();
            return;
        case Key::R:
            // Unlike the bar's Restart with play set, R never resumes a paused clock.
            clock.restart();
            race_controls_.flash_button("rewind");
            return;
        case Key::C:
            state_.toggle_comparison();
            return;
        case Key::D:
            state_.toggle_drs_zones();
            return;
        case Key::H:
            if (popup.visible) {
                popup.hide();
            } else {
                popup.show_over(20, 20 + popup.height);
            }
            return;
        default:
            break;
    }
    if (is_lap_complete())
        return;
    using D = LapPlaybackClock::Direction;
    switch (key) {
        case Key::Space:
            clock.toggle_pause();
            race_controls_.flash_button("play_pause");
            break;
        case Key::Right:
            clock.start_hold(D::Forward);
            break;
        case Key::Left:
            clock.start_hold(D::Rewind);
            break;
        case Key::Up:
            // Up flashes only when speed_up reports a change; Down flashes either way.
            if (clock.speed_up())
                race_controls_.flash_button("speed_increase");
            break;
        case Key::Down:
            clock.speed_down();
            race_controls_.flash_button("speed_decrease");
            break;
        case Key::Num1:
        case Key::Num2:
            // 1 and 2 flash the decrease button, 3 and 4 the increase button, whatever the
            // previous speed.
            clock.set_speed(key == Key::Num1 ? 0.5 : 1.0);
            race_controls_.flash_button("speed_decrease");
            break;
        case Key::Num3:
        case Key::Num4:
            clock.set_speed(key == Key::Num3 ? 2.0 : 4.0);
            race_controls_.flash_button("speed_increase");
            break;
        default:
            break;
    }
}

void QualifyingReplay::on_key_release(Key key, int) {
    using D = LapPlaybackClock::Direction;
    // Releasing an arrow ends only its own direction's hold.
    if (key == Key::Right)
        state_.clock().end_hold(D::Forward);
    if (key == Key::Left)
        state_.clock().end_hold(D::Rewind);
}

void QualifyingReplay::on_mouse_press(double x, double y, toolkit::MouseButton button,
                                      int modifiers) {
    const QualiPanelsView view = panels_view();
    // The chooser is asked only while a driver is selected; its errors are printed and the click
    // goes on to the other panels.
    if (view.selected_driver) {
        try {
            const PanelPress press =
                segment_selector_.on_mouse_press(view, x, y, button, modifiers);
            apply(press.commands);
            if (press.consumed)
                return;
        } catch (const std::exception& e) {
            print_line(std::string("Segment selector click error: ") + e.what());
        }
    }
    if (offer(help_popup_.on_mouse_press(*this, x, y, button, modifiers)))
        return;
    if (offer(legend_.on_mouse_press(x, y, button, modifiers)))
        return;
    // A row opens the chooser; the click still goes on to the controls bar.
    apply(leaderboard_.on_mouse_press(panels_view(), x, y, button, modifiers).commands);
    // The bar takes clicks only with a lap on show that has not finished.
    if (!is_lap_complete() && state_.loaded())
        offer(race_controls_.on_mouse_press(playback(), x, y, button, modifiers));
}

void QualifyingReplay::on_mouse_release(double, double, toolkit::MouseButton, int) {
    // Any mouse release ends every hold, wherever it lands.
    state_.clock().end_all_holds();
}

void QualifyingReplay::on_mouse_motion(double x, double y, double dx, double dy) {
    (void)dx;
    (void)dy;
    race_controls_.on_mouse_motion(x, y);
}

void QualifyingReplay::on_resize(int width, int height) {
    toolkit::Window::on_resize(width, height);
    race_controls_.on_resize(width);
}

void QualifyingReplay::on_focus_lost() {
    // A key release that goes to another window must not leave a seek held.
    state_.clock().end_all_holds();
}

// ---------------------------------------------------------------- running

void run_qualifying_replay(std::shared_ptr<const timing::Session> session,
                           std::shared_ptr<const QualifyingRecord> data, std::string title,
                           std::optional<std::filesystem::path> ready_file) {
    // With a margin of 340 the legend's x is max(12, 340 - 320) = 20.
    QualifyingReplay window(std::move(session), std::move(data), 340, std::move(title));
    toolkit::QtHost host(window);
    host.show();
    if (ready_file)
        write_ready_file(*ready_file, std::cerr);  // the replay runs all the same
    host.run();
}

}  // namespace tarvella
