/*
 * Draws the lap-timer panel from the LapTimerView passed to each draw, and keeps its only state:
 * which sector's delta is flashing, for how long, and the last sector that armed a flash. draw
 * reads the lap time at the view's frame and walks the three sectors, judging each one not yet
 * reached, complete or running. Complete sectors go through show_delta_sector_times, which arms
 * the flash on one draw and shows it from the next. on_update ages the flash by real seconds and
 * ends it after one second, and reset clears it for a new lap.
 */
#include "panels/qualifying_lap_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "lib/time_format.h"

namespace tarvella {

using toolkit::AnchorX;
using toolkit::AnchorY;
namespace colors = toolkit::colors;

namespace {

// A sector counts as complete, or a later one as reached, when the lap time is within this many
// seconds of its boundary.
constexpr double kTolerance = 0.01;    // seconds
constexpr double kFlashSeconds = 1.0;  // real seconds a delta is shown
constexpr double kCellX[3] = {45, 125, 205};
constexpr double kLabelX[3] = {35, 115, 200};

std::string fixed(double value, int decimals, const char* suffix) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f%s", decimals, value, suffix);
    return buf;
}

// Takes the last word once trailing spaces are dropped, so "X Verdi  " gives "Verdi". A name with
// no space comes back whole, and an empty or all-space name gives "".
std::string surname(const std::string& full_name) {
    const auto end = full_name.find_last_not_of(' ');
    if (end == std::string::npos)
        return "";
    const auto start = full_name.find_last_of(' ', end);
    return full_name.substr(start == std::string::npos ? 0 : start + 1,
                            end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

QualifyingLapTimeComponent::QualifyingLapTimeComponent(double x_, double y_)
    : x(x_),
      y(y_),
      _tyre_textures(toolkit::load_texture_folder(toolkit::find_data_folder("images/tyres"))) {}

void QualifyingLapTimeComponent::on_update(double delta_time) {
    if (!_delta_sector)
        return;
    _time_elapsed += delta_time;
    if (_time_elapsed >= kFlashSeconds) {
        _delta_sector.reset();
        _time_elapsed = 0.0;
    }
}

void QualifyingLapTimeComponent::reset() {
    _delta_sector.reset();
    _time_elapsed = 0.0;
    _last_completed_sector = -1;
}

std::pair<std::string, toolkit::Color> QualifyingLapTimeComponent::show_delta_sector_times(
    int sector_idx, double sector_time, std::optional<double> delta, toolkit::Color text_color) {
    // The flash shows only for the sector that armed it and only while it is under a second old. A
    // negative delta (faster than the comparison) is green, e.g. -0.234 gives "-0.234s"; zero or
    // positive is yellow.
    if (_delta_sector == sector_idx && _time_elapsed < kFlashSeconds && delta) {
        if (*delta < 0)
            return {"-" + fixed(std::abs(*delta), 3, "s"), colors::GREEN};
        return {"+" + fixed(*delta, 3, "s"), colors::YELLOW};
    }
    // Each sector with a delta arms the flash at most once per lap, and a later sector arming
    // replaces an earlier sector's flash. This call still returns the plain time, so the flash
    // appears from the next draw.
    if (_last_completed_sector < sector_idx && delta) {
        _delta_sector = sector_idx;
        _time_elapsed = 0.0;
        _last_completed_sector = sector_idx;
    }
    return {fixed(sector_time, 1, "s"), text_color};
}

void QualifyingLapTimeComponent::draw(toolkit::Canvas& canvas, const LapTimerView& view) {
    // An out-of-range frame_index is clamped to the lap's first or last frame.
    if (!view.lap || view.lap->frames.empty())
        return;
    const SegmentRecord& lap = *view.lap;
    const SectorTimes& sectors = lap.sector_times;
    const auto frame = static_cast<std::size_t>(
        std::clamp(view.frame_index, 0, static_cast<int>(lap.frames.size()) - 1));
    const double current_t = lap.frames[frame].t;

    canvas.filled_rect({x, y - 125, x + 250, y - 5}, {20, 20, 20, 255});
    canvas.text(view.full_name, {x + 10, y - 30}, {16, true}, view.driver_color);
    char key[32];
    // Tyre pictures are keyed by the compound number plus ".0", e.g. compound 3 looks up "3.0". An
    // unknown key or a null picture draws no tyre.
    std::snprintf(key, sizeof key, "%d.0", lap.compound);
    if (const auto it = _tyre_textures.find(key); it != _tyre_textures.end() && it->second)
        canvas.texture(*it->second, {x + 220 - 12, y - 22 - 12, x + 220 + 12, y - 22 + 12});
    canvas.line({x, y - 40}, {x + 250, y - 40}, colors::ANTI_FLASH_WHITE, 3);
    canvas.text(format_time(current_t), {x + 10, y - 70}, {18, true}, colors::ANTI_FLASH_WHITE);

    const bool comparing = view.comparison_sector_times && !view.comparison_sector_times->empty();
    // The comparison's time at the end of the sector on show, labelled with
    // whose it is and which sector ("Verdi at S2").
    const auto draw_split = [&](int sector, const std::string& time) {
        const std::string whose =
            view.comparison_full_name ? surname(*view.comparison_full_name) : "Comparison";
        canvas.text(split_label(whose, sector), {x + 150, y - 85}, {11, false}, colors::LIGHT_GRAY);
        canvas.text(time, {x + 150, y - 65}, {13, false}, colors::LIGHT_GRAY);
    };

    double own = 0.0;        // this lap's sectors before sector k
    double reference = 0.0;  // the comparison's sectors up to and including k
    // Worked example: lap time 50, sectors 30, 25, 28 and comparison 29, 26, 27. S1 is complete
    // with delta +1.0. S2 is running at 20.0 with the split taken at 55. S3 shows "-".
    for (int k = 0; k < 3; ++k) {
        const std::optional<double>& t = sectors[static_cast<std::size_t>(k)];
        std::optional<double> r;
        std::optional<double> delta;
        if (comparing) {
            r = (*view.comparison_sector_times)[static_cast<std::size_t>(k)];
            if (t && r)
                delta = *t - *r;
            reference += r.value_or(0.0);
        }
        const std::string split = format_time(reference) + "s";
        const double elapsed = k == 0 ? current_t : current_t - own;
        const double cell_x = x + kCellX[k];
        std::string text;
        toolkit::Color color = colors::ANTI_FLASH_WHITE;
        if (k > 0 && current_t < own - kTolerance) {
            text = "-";
        } else if (t && *t != 0.0 && *t <= elapsed + kTolerance) {
            std::tie(text, color) = show_delta_sector_times(k, *t, delta, color);
            canvas.line({cell_x - 45, y - 125}, {cell_x + (k == 0 ? 40 : 45), y - 125},
                        colors::GREEN, 3);
            // Once the last sector is done, the split shows the comparison's whole-lap total.
            if (k == 2 && r)
                draw_split(k, split);
        } else {
            text = fixed(elapsed, 1, "s");
            if (r)
                draw_split(k, split);
        }
        canvas.text(text, {cell_x, y - 105}, {12, true}, color, AnchorX::Center);
        if (t)
            own += *t;
    }
    draw_sector_labels(canvas, sectors, current_t);
}

std::string QualifyingLapTimeComponent::split_label(const std::string& whose, int sector) {
    return whose + " at S" + std::to_string(sector + 1);
}

void QualifyingLapTimeComponent::draw_sector_labels(toolkit::Canvas& canvas,
                                                    const SectorTimes& sectors,
                                                    double current_t) const {
    double sum = 0.0;
    // sum > 0 keeps every label grey while no sector time is known. An absent sector adds nothing
    // to sum, so its label turns green together with the one before it.
    for (int k = 0; k < 3; ++k) {
        sum += sectors[static_cast<std::size_t>(k)].value_or(0.0);
        const bool done = sum > 0 && current_t >= sum;
        canvas.text("S" + std::to_string(k + 1), {x + kLabelX[k], y - 120}, {9, true},
                    done ? colors::GREEN : colors::LIGHT_GRAY);
    }
}

}  // namespace tarvella
