#pragma once
// Small builders shared by the race HUD panel tests: a race window without
// track or clock, frames and leaderboard entries, a stand-in texture and a
// tyre-health provider whose answers the test sets.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "panels/leaderboard.h"
#include "panels/race_panel_view.h"
#include "replay/frame_view.h"
#include "toolkit/recording_canvas.h"
#include "tyre_model/tyre_health.h"
#include "windows/replay_window_base.h"

namespace tarvella::hudtest {

// A race window without track or clock: the test sets its record, tyre model
// and weather flag, changes its state through commands, and hands it to the
// panels (it converts to their view). show() puts one frame of cars (in
// running order) on screen.
class TestWindow : public ReplayWindowBase {
  public:
    TestWindow(int width = 1920, int height = 1080) : ReplayWindowBase(width, height, "test") {}

    RaceRecord& test_data() { return record_; }
    bool has_weather = false;
    std::unique_ptr<TyreHealthProvider> degradation_integrator;

    operator RacePanelView() const { return {width(), height(), &state(), &view_, has_weather}; }
    const FrameView& view() const { return view_; }

    void show(std::vector<DriverEntry> cars, double t = 0) {
        for (std::size_t i = 0; i < cars.size(); ++i)
            cars[i].position = static_cast<std::uint8_t>(i + 1);
        Frame f;
        f.t = t;
        f.lap = cars.empty() ? 0 : cars.front().lap;
        f.drivers = std::move(cars);
        record_.frames = {std::move(f)};
        FrameViewBuilder(record_).build(0, degradation_integrator.get(), view_);
    }
    // Selection and view options survive show().
    void select(const std::vector<std::string>& codes) {
        apply(command::ClearSelection{});
        for (std::size_t i = 0; i < codes.size(); ++i)
            apply(command::ClickDriver{codes[i], i > 0});
    }
    void set_gap_mode(GapMode mode) { apply(command::SetGapMode{mode}); }
    // Presses a panel and applies its answer as the window does.
    template <class Panel>
    bool press(Panel& panel, double x, double y, int modifiers = 0) {
        return offer(panel.on_mouse_press(*this, x, y, toolkit::MouseButton::Left, modifiers));
    }

  private:
    RaceRecord record_;
    FrameView view_;
};

class FakeTexture : public toolkit::Texture {
  public:
    int width() const override { return 16; }
    int height() const override { return 16; }
};

// Answers from `health` per driver code (no entry: no record); throws when
// `error` is set. Remembers the time of the last frame asked about.
class FakeHealthProvider : public TyreHealthProvider {
  public:
    std::map<std::string, int> health;
    std::optional<std::string> error;
    std::optional<double> last_frame_t;

    std::optional<TyreHealthRecord> get_health_for_frame(std::string_view driver_code,
                                                         const Frame& frame_data) override {
        last_frame_t = frame_data.t;
        if (error)
            throw std::runtime_error(*error);
        const auto it = health.find(std::string(driver_code));
        if (it == health.end())
            return std::nullopt;
        TyreHealthRecord record;
        record.compound = "MEDIUM";
        record.laps_on_tyre = 10;
        record.health = it->second;
        record.expected_delta = 0.3;
        record.uncertainty = 0.3162;
        return record;
    }
    void clear_cache() override {}
};

inline DriverEntry car(const std::string& code, int lap = 1, float dist = 0) {
    DriverEntry d;
    d.code = DriverCode(code);
    d.lap = static_cast<std::int16_t>(lap);
    d.dist = dist;
    d.tyre = 1.0f;
    return d;
}

// A car `progress` metres along the race.
inline DriverEntry at(DriverEntry d, float progress, CarState state = CarState::Running) {
    d.progress = progress;
    d.state = state;
    return d;
}

inline Frame frame_of(std::vector<DriverEntry> drivers, double t = 0) {
    Frame f;
    f.t = t;
    f.drivers = std::move(drivers);
    return f;
}

// Texts drawn whose anchor x is `x` (gap labels sit at one x), keyed by anchor y.
inline std::map<double, std::string> texts_at_x(const toolkit::RecordingCanvas& canvas, double x) {
    std::map<double, std::string> out;
    for (const auto& call : canvas.texts())
        if (call.anchor().x == x)
            out[call.anchor().y] = call.text;
    return out;
}

}  // namespace tarvella::hudtest
