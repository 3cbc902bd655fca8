/*
 * Builds race events and a spoiler-safe progress curve from the frame history, and draws a seek
 * bar with lap ticks, DNF crosses, flag strips, a cursor and a legend. set_race_data and
 * set_spoiler_safe feed the component. _update_geometry, run on resize, motion and press, sets the
 * bar's left edge and width. _frame_to_x and _x_to_frame convert between frames and pixels, either
 * linearly or through the leader's share curve when spoiler_safe(). Motion stores the nearest
 * visible event for the tooltip in draw_overlays, and a press inside the band asks for a Seek.
 */
#include "panels/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "panels/race_panel_view.h"
#include "replay/race_codes.h"

namespace tarvella {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
using toolkit::Font;
using toolkit::Point;
using toolkit::Rect;

namespace {

constexpr int kOpenPeriodFrames = 250;    // ten seconds for a period without an end
constexpr int kDefaultStripFrames = 100;  // a flag event without an end frame
constexpr double kMinStripWidth = 4;      // pixels, so short periods stay visible
// With 10000 frames, the hover reach is 200 frames.
constexpr double kHoverFraction = 0.02;   // of all frames

const Color& color_of(const std::string& key) {
    // Looked up with at, so every key draw uses, including each flag event type, has to be in
    // COLORS.
    return RaceProgressBarComponent::COLORS.at(key);
}

// Both VSC and VSC-ending map to EVENT_VSC; green gives no event.
std::optional<std::string> flag_kind(const std::string& status) {
    switch (decode_track_status(status)) {
        case TrackStatus::Yellow:
            return RaceProgressBarComponent::EVENT_YELLOW_FLAG;
        case TrackStatus::SafetyCar:
            return RaceProgressBarComponent::EVENT_SAFETY_CAR;
        case TrackStatus::RedFlag:
            return RaceProgressBarComponent::EVENT_RED_FLAG;
        case TrackStatus::Vsc:
        case TrackStatus::VscEnding:
            return RaceProgressBarComponent::EVENT_VSC;
        case TrackStatus::Green:
            break;
    }
    return std::nullopt;
}

bool is_flag_kind(const std::string& type) {
    return type == RaceProgressBarComponent::EVENT_YELLOW_FLAG ||
           type == RaceProgressBarComponent::EVENT_SAFETY_CAR ||
           type == RaceProgressBarComponent::EVENT_RED_FLAG ||
           type == RaceProgressBarComponent::EVENT_VSC;
}

}  // namespace

std::vector<RaceEvent> extract_race_events(const std::vector<Frame>& frames,
                                           const std::vector<TrackStatusRecord>& track_statuses,
                                           int total_laps) {
    // Wraps the vector in a MemoryFrameStore and uses the store overload.
    return extract_race_events(MemoryFrameStore(frames), track_statuses, total_laps);
}

std::vector<RaceEvent> extract_race_events(const FrameStore& frames,
                                           const std::vector<TrackStatusRecord>& track_statuses,
                                           int /*total_laps*/) {
    // Scans the history from frame 0 and passes the frame count on; total_laps is not passed
    // further.
    return race_events_of(
        scan_race_history(frames.size(), 0.0,
                          [&](std::size_t i) -> const Frame& { return frames.frame(i); }),
        static_cast<int>(frames.size()), track_statuses);
}

std::vector<RaceEvent> race_events_of(const RaceHistory& history, int n_frames,
                                      const std::vector<TrackStatusRecord>& track_statuses) {
    // DNF events come first and flag events after, unsorted; set_race_data sorts them by frame.
    std::vector<RaceEvent> events;
    if (n_frames <= 0)
        return events;

    // A retirement: the first frame at which the record marks the car out.
    for (const RetirementEvent& out : history.retirements) {
        if (!out.first)
            continue;
        RaceEvent event;
        event.type = RaceProgressBarComponent::EVENT_DNF;
        event.frame = out.frame;
        event.label = out.code;
        event.lap = std::to_string(out.car_lap);
        events.push_back(std::move(event));
    }
    for (const auto& record : track_statuses) {
        // Times in seconds are converted to frames and truncated. At 25 frames per second, 100.5 s
        // gives frame 2512.
        const int start_frame = static_cast<int>(std::trunc(record.start_time * FPS));
        // A missing end, or an end of 0, is treated as an open period of kOpenPeriodFrames after
        // the start.
        int end_frame = (record.end_time && *record.end_time != 0)
                            ? static_cast<int>(std::trunc(*record.end_time * FPS))
                            : start_frame + kOpenPeriodFrames;
        // Periods that end at or before frame 0 are dropped. The end is capped at n_frames; the
        // start is left for draw to clamp.
        if (end_frame <= 0)
            continue;
        end_frame = std::min(end_frame, n_frames);
        const auto kind = flag_kind(record.status);
        if (!kind)
            continue;
        RaceEvent event;
        event.type = *kind;
        event.frame = start_frame;
        event.end_frame = end_frame;
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<float> leader_race_share(const std::vector<Frame>& frames, int total_laps) {
    // Wraps the vector in a MemoryFrameStore and uses the store overload.
    return leader_race_share(MemoryFrameStore(frames), total_laps);
}

std::vector<float> leader_race_share(const FrameStore& frames, int total_laps) {
    return leader_race_share(
        scan_race_history(frames.size(), 0.0,
                          [&](std::size_t i) -> const Frame& { return frames.frame(i); }),
        frames, total_laps);
}

std::vector<float> leader_race_share(const RaceHistory& history, const FrameStore& frames,
                                     int total_laps) {
    std::vector<float> share(frames.size(), 0.0f);
    // The common lap length behind `progress`, from any entry past its first
    // lap: progress = (lap - 1) x length + dist. (The entries' rel_dist comes
    // from the raw telemetry and may lag the lap count at the line.)
    double lap_length = 0;
    // Walks back from the last frame and stops at the first frame found with any driver on lap 2
    // or later. For example, progress 15000, dist 1000 and lap 3 give (15000 - 1000) / 2 = 7000.
    for (std::size_t k = frames.size(); k > 0 && lap_length <= 0; --k) {
        for (const DriverEntry& e : frames.frame(k - 1).drivers) {
            if (e.lap >= 2) {
                lap_length = (e.progress - e.dist) / (e.lap - 1);
                break;
            }
        }
    }
    if (lap_length <= 0)
        return share;  // nobody finished a lap: the bar stays at the start
    // A total_laps below 1 counts as one lap.
    const double race_length = lap_length * std::max(1, total_laps);
    // The leader's most progress so far, over the race length: the share
    // never decreases.
    for (std::size_t i = 0; i < share.size() && i < history.leader_progress.size(); ++i)
        share[i] =
            static_cast<float>(std::clamp(history.leader_progress[i] / race_length, 0.0, 1.0));
    return share;
}

// For example, a DNF labelled "HAM" on lap "34" reads "DNF: HAM (Lap 34)". An empty lap or lap "0"
// adds nothing.
std::string race_event_tooltip_text(const RaceEvent& event) {
    std::string text;
    if (event.type == RaceProgressBarComponent::EVENT_DNF) {
        text = "DNF";
    } else if (event.type == RaceProgressBarComponent::EVENT_YELLOW_FLAG) {
        text = "Yellow Flag";
    } else if (event.type == RaceProgressBarComponent::EVENT_RED_FLAG) {
        text = "Red Flag";
    } else if (event.type == RaceProgressBarComponent::EVENT_SAFETY_CAR) {
        text = "Safety Car";
    } else if (event.type == RaceProgressBarComponent::EVENT_VSC) {
        text = "Virtual SC";
    } else {
        text = "Event";
    }
    if (!event.label.empty())
        text += ": " + event.label;
    if (event.lap && !event.lap->empty() && *event.lap != "0")
        text += " (Lap " + *event.lap + ")";
    return text;
}

RaceProgressBarComponent::RaceProgressBarComponent(double left, double right, double bottom_,
                                                   double height_, double marker)
    : left_margin(left),
      right_margin(right),
      bottom(bottom_),
      height(height_),
      marker_height(marker),
      _bar_left(left) {}

void RaceProgressBarComponent::set_race_data(int total_frames, std::optional<int> total_laps,
                                             std::vector<RaceEvent> events) {
    // There is always at least one frame. Missing or zero laps become 1, which turns off the lap
    // ticks.
    _total_frames = std::max(1, total_frames);
    _total_laps = (total_laps && *total_laps != 0) ? *total_laps : 1;
    // Stable, so events on the same frame keep their input order, with DNFs before flags.
    std::stable_sort(events.begin(), events.end(),
                     [](const RaceEvent& a, const RaceEvent& b) { return a.frame < b.frame; });
    _events = std::move(events);
    // The stored hover is a copy of an old event, so it is dropped.
    _hover_event.reset();
}

void RaceProgressBarComponent::set_spoiler_safe(std::vector<float> share) {
    _share = std::move(share);
    _hover_event.reset();
}

bool RaceProgressBarComponent::_shown(const RaceEvent& event, int current_frame) const {
    // In spoiler-safe mode, events after the current frame are hidden.
    return !spoiler_safe() || event.frame <= current_frame;
}

// --- Layout ---

void RaceProgressBarComponent::_update_geometry(double window_width) {
    _bar_left = left_margin;
    // The bar is at least 100 pixels wide even in a narrow window, so it can reach into the right
    // margin.
    _bar_width = std::max(100.0, window_width - left_margin - right_margin);
}

void RaceProgressBarComponent::on_resize(const RacePanelView& window) {
    _update_geometry(window.width());
}

double RaceProgressBarComponent::_frame_to_x(double frame) const {
    if (_total_frames <= 0)
        return _bar_left;
    const double f = std::clamp(frame, 0.0, static_cast<double>(_total_frames));
    if (spoiler_safe()) {
        // The frame indexes the share curve, capped at its last entry. For example, frame 5000
        // with 4000 entries reads entry 3999.
        const auto i = std::min(static_cast<std::size_t>(f), _share.size() - 1);
        return _bar_left + _share[i] * _bar_width;
    }
    // For example, left 50, width 1000 and frame 2500 of 10000 give 50 + 250 = 300.
    return _bar_left + f / _total_frames * _bar_width;
}

int RaceProgressBarComponent::_x_to_frame(double x) const {
    if (_bar_width <= 0)
        return 0;
    if (spoiler_safe()) {
        // The first frame at which the leader had covered that share.
        const float wanted = static_cast<float>((x - _bar_left) / _bar_width);
        // lower_bound relies on the share never decreasing. For example, 0.5 finds the first frame
        // with share ≥ 0.5, and a point past the end maps to the last frame.
        const auto it = std::lower_bound(_share.begin(), _share.end(), wanted);
        return static_cast<int>(
            std::min<std::ptrdiff_t>(it - _share.begin(), std::ssize(_share) - 1));
    }
    // The linear inverse, truncated. It can fall outside 0..frames, and on_mouse_press clamps it.
    return static_cast<int>(std::trunc((x - _bar_left) / _bar_width * _total_frames));
}

// --- Drawing ---

void RaceProgressBarComponent::draw(const RacePanelView& window, toolkit::Canvas& canvas) const {
    if (!_visible)
        return;
    const int current_frame = static_cast<int>(window.playback().frame_index);
    const double centre_y = bottom + height / 2;
    const double bar_right = _bar_left + _bar_width;
    const double frames = std::max(1, _total_frames);

    const Rect bar{_bar_left, bottom, bar_right, bottom + height};
    canvas.filled_rect(bar, color_of("background"));
    canvas.outlined_rect(bar, color_of("progress_border"), 2);

    // The fill is inset 2 pixels at top and bottom, and is skipped at zero width.
    const double ratio = (_frame_to_x(current_frame) - _bar_left) / _bar_width;
    if (ratio * _bar_width > 0) {
        canvas.filled_rect({_bar_left, centre_y - (height - 4) / 2, _bar_left + ratio * _bar_width,
                            centre_y + (height - 4) / 2},
                           color_of("progress_fill"));
    }

    if (_total_laps > 1) {
        for (int lap = 1; lap <= _total_laps; ++lap) {
            // With 50 laps and 10000 frames, lap 10 ticks at frame 2000. Only lap 1, the last lap
            // and every tenth lap get a number below the bar.
            const int tick_frame =
                static_cast<int>(static_cast<double>(lap) / _total_laps * frames);
            const double x = _frame_to_x(tick_frame);
            canvas.line({x, bottom + 2}, {x, bottom + height - 2}, color_of("lap_marker"), 1);
            if (lap == 1 || lap == _total_laps || lap % 10 == 0) {
                canvas.text(std::to_string(lap), {x, bottom - 4}, Font{9, false}, color_of("text"),
                            AnchorX::Center, AnchorY::Top);
            }
        }
    }

    // Flag strips sit 4 pixels above the bar's top, 6 pixels tall.
    const double strip_centre_y = bottom + height + 4;
    for (const auto& event : _events) {
        if (!_shown(event, current_frame))
            continue;
        const double x = _frame_to_x(event.frame);
        if (event.type == EVENT_DNF) {
            // A 12 × 12 cross, centred marker_height - 6 pixels above the bar's top.
            const double y = bottom + height + marker_height - 6;
            canvas.line({x - 6, y - 6}, {x + 6, y + 6}, color_of("dnf"), 2);
            canvas.line({x - 6, y + 6}, {x + 6, y - 6}, color_of("dnf"), 2);
            continue;
        }
        if (!is_flag_kind(event.type))
            continue;
        const double start = std::clamp<double>(event.frame, 0, frames);
        // An event with no end frame lasts kDefaultStripFrames.
        double end = std::clamp<double>(event.end_frame.value_or(event.frame + kDefaultStripFrames),
                                        0, frames);
        if (spoiler_safe())
            end = std::min<double>(end, current_frame);  // how long it lasts is the future
        if (start >= end)
            continue;
        const double x1 = std::clamp(_frame_to_x(start), _bar_left, bar_right);
        const double x2 = std::clamp(_frame_to_x(end), _bar_left, bar_right);
        if (x2 - x1 <= 0)
            continue;
        // A strip of positive width is widened to at least 4 pixels.
        const double width = std::max(kMinStripWidth, x2 - x1);
        canvas.filled_rect({x1, strip_centre_y - 3, x1 + width, strip_centre_y + 3},
                           color_of(event.type));
    }

    const double cursor_x = _frame_to_x(current_frame);
    // The cursor is 3 pixels wide and reaches 2 pixels past the bar's top and bottom.
    canvas.line({cursor_x, bottom - 2}, {cursor_x, bottom + height + 2},
                color_of("current_position"), 3);

    static const std::pair<const char*, const char*> kLegend[] = {
        {"yellow_flag", "Yellow"}, {"red_flag", "Red"}, {"safety_car", "SC"}, {"vsc", "VSC"}};
    for (int j = 0; j < 4; ++j) {
        // Four swatches start 50 pixels past the bar's right end, 45 pixels apart.
        const double x = bar_right + 50 + 45.0 * j;
        canvas.text("\u25A0", {x, centre_y + 2}, Font{10, true}, color_of(kLegend[j].first),
                    AnchorX::Center, AnchorY::Center);
        canvas.text(kLegend[j].second, {x, centre_y - 10}, Font{8, false}, color_of("text"),
                    AnchorX::Center, AnchorY::Top);
    }
}

void RaceProgressBarComponent::draw_overlays(const RacePanelView& window,
                                             toolkit::Canvas& canvas) const {
    if (!_visible || !_hover_event)
        return;
    const std::string text = race_event_tooltip_text(*_hover_event);
    const double window_width = window.width();
    // Keep the box on screen near the edges.
    const double cx =
        std::clamp(_frame_to_x(_hover_event->frame), 100.0, std::max(100.0, window_width - 100));
    const double cy = bottom + height + marker_height + 20;
    const Font font{12, false};
    const double half_width = canvas.text_width(text, font) / 2 + 8;
    const Rect box{cx - half_width, cy - 10, cx + half_width, cy + 10};
    canvas.filled_rect(box, Color(40, 40, 40, 230));
    canvas.outlined_rect(box, Color(100, 100, 100), 1);
    canvas.text(text, {cx, cy}, font, Color(255, 255, 255), AnchorX::Center, AnchorY::Center);
}

// --- Input ---

void RaceProgressBarComponent::on_mouse_motion(const RacePanelView& window, double x, double y,
                                               double /*dx*/, double /*dy*/) {
    if (!_visible)
        return;
    _update_geometry(window.width());
    // The hover area also covers the marker space above the bar, plus 10 pixels.
    const bool over_bar = x >= _bar_left && x <= _bar_left + _bar_width && y >= bottom &&
                          y <= bottom + height + marker_height + 10;
    if (!over_bar) {
        _hover_event.reset();
        return;
    }
    const int pointer_frame = _x_to_frame(x);
    const double reach = kHoverFraction * _total_frames;
    const RaceEvent* nearest = nullptr;
    double nearest_distance = 0;
    for (const auto& event : _events) {
        if (!_shown(event, static_cast<int>(window.playback().frame_index)))
            continue;
        // Only events closer than reach frames count. On a tie the earlier event in the sorted
        // list wins.
        const double distance = std::abs(static_cast<double>(event.frame) - pointer_frame);
        if (distance >= reach)
            continue;
        if (!nearest || distance < nearest_distance) {
            nearest = &event;
            nearest_distance = distance;
        }
    }
    if (nearest) {
        // A copy is kept, so the tooltip does not point into _events.
        _hover_event = *nearest;
    } else {
        _hover_event.reset();
    }
}

PressResult RaceProgressBarComponent::on_mouse_press(const RacePanelView& window, double x,
                                                     double y, toolkit::MouseButton /*button*/,
                                                     int /*modifiers*/) {
    if (!_visible)
        return PressResult::ignored();
    _update_geometry(window.width());
    // The band reaches 5 pixels past the bar so a slightly low click still
    // seeks; the flag strips above it do not.
    const bool in_band = x >= _bar_left && x <= _bar_left + _bar_width && y >= bottom - 5 &&
                         y <= bottom + height + 5;
    if (!in_band)
        return PressResult::ignored();
    // An x at the right edge maps to _total_frames; the clamp brings it back to the last frame,
    // _total_frames - 1.
    const int frame = std::max(0, std::min(_x_to_frame(x), _total_frames - 1));
    return PressResult::asks(command::Seek{static_cast<double>(frame)});
}

}  // namespace tarvella
