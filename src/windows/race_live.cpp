// The race window's live part: new frames appended as they come, the picture
// kept at the live edge while it is there, "LIVE" or how far behind, the
// connection's state, and the key back to live.

#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/text.h"
#include "windows/race_live.h"
#include "windows/tarvella_window.h"

namespace tarvella {

namespace {

constexpr toolkit::Font kBadgeFont{16, true};
constexpr toolkit::Font kNoteFont{14, false};
constexpr toolkit::Color kLiveRed{220, 30, 30};
constexpr toolkit::Color kBehindGrey{80, 80, 80};
constexpr toolkit::Color kConnectionColor{255, 170, 60};
constexpr toolkit::Color kNoteColor{200, 200, 200};

constexpr double kBadgeGap = 18;     // lap text to badge
constexpr double kBadgePadding = 8;  // each side of the badge's text
constexpr const char* kBackToLive = "   E: back to live";

}  // namespace

// Sized like the badge draw_live draws: the gap, padding on both sides and the widest text,
// "0:00:00 behind live" with the key hint, in the badge font; it is measured without a canvas so
// the layout can reserve it before anything is drawn.
double live_badge_room() {
    return kBadgeGap + 2 * kBadgePadding +
           toolkit::measure_text_width(std::string("0:00:00 behind live") + kBackToLive,
                                       kBadgeFont);
}

bool TarvellaWindow::is_live() const {
    return live_ != nullptr;
}

// A replay of a past session has no live part and always shows cars on the map.
bool TarvellaWindow::cars_on_map() const {
    // Frames made from timing alone have no places on the track.
    return !live_ || live_->car_positions;
}

// Returns a fractional frame index: the last frame's time moved back by the broadcast delay
// (replay::live_target_time), divided by DT and clamped to the first and last frame; with no
// frames yet it is 0.
double TarvellaWindow::live_target_frame() const {
    if (replay_->frame_count() == 0)
        return 0.0;
    const double edge = replay_->frame(replay_->frame_count() - 1).t;
    const double target = replay::live_target_time(edge, state().broadcast_delay());
    return std::clamp(target / DT, 0.0, static_cast<double>(replay_->frame_count() - 1));
}

replay::LiveEdgeStatus TarvellaWindow::live_edge() const {
    replay::LiveEdgeStatus status = replay::live_edge_status(
        state().shown_playback().frame_index * DT, live_target_frame() * DT);
    // Reporting live while paused would keep the badge red although the picture falls behind.
    if (playback().paused && status.live)
        status = {false, 0.0};  // held still, the edge moves away
    return status;
}

// Paused at the edge gives live false and behind 0, which is within the slack, so the badge reads
// "PAUSED" rather than a time behind.
std::optional<std::string> TarvellaWindow::live_edge_text() const {
    if (!live_)
        return std::nullopt;
    const replay::LiveEdgeStatus status = live_edge();
    if (!status.live && status.behind <= replay::kLiveEdgeSlack)
        return "PAUSED";
    return replay::live_edge_text(status);
}

void TarvellaWindow::go_live() {
    if (!live_)
        return;
    // Seek first, then unpause only when paused, since TogglePause flips the state and would
    // otherwise pause a running picture.
    apply(command::Seek{live_target_frame()});
    if (playback().paused)
        apply(command::TogglePause{});
    apply(command::SetSpeed{1.0});
    refresh_view(true);
}

// Called each update: copies what the link last reported, then takes any new frames and appends
// them to the replay and the progress bar.
void TarvellaWindow::follow_live(double /*delta_time*/) {
    if (!live_)
        return;
    RaceLive& live = *live_;
    live.connection = live.link->connection();
    live.car_positions = live.link->has_car_positions();
    live.joined_lap = live.link->joined_lap();
    std::optional<replay::LiveGrowth> growth = live.link->take_growth();
    if (!growth || growth->frames.empty()) {
        // The end of the session is reported once, only after the link has built everything and
        // when at least one frame exists to describe.
        if (!live.end_told && live.link->all_built() && replay_->frame_count() > 0) {
            live.end_told = true;
            report_line(report_, replay::live_end_text(replay_->frame(replay_->frame_count() - 1),
                                                       replay_->record().total_laps,
                                                       replay_->record().tower.by_best_lap));
        }
        return;
    }
    // Taken before the append, because the appended frames move the target forward and would make
    // the picture look behind.
    const bool at_edge = live_edge().live;
    replay_->append(std::move(growth->frames), growth->tables, growth->session);
    // The playback state learns the new frame count so it can step and seek into the appended
    // frames.
    apply(command::GrowFrames{replay_->frame_count()});
    const RaceRecord& record = replay_->record();
    progress_bar_->set_race_data(
        replay_->frame_count(), record.total_laps,
        race_events_of(record.history, replay_->frame_count(), record.track_statuses));
    // Following the edge: a stretch that came late (after a reconnect)
    // moves the picture on rather than leaving it behind.
    if (at_edge && !live_edge().live)
        apply(command::Seek{live_target_frame()});
    refresh_view(true);
}

void TarvellaWindow::draw_live(toolkit::Canvas& canvas) const {
    if (!live_)
        return;
    // The badge beside the lap text: red "LIVE", grey when behind.
    const std::string badge = live_edge_text().value_or("");
    // A badge other than "LIVE" ("PAUSED" or a time behind) gets the grey fill and the key back to
    // live.
    const bool live = badge == "LIVE";
    const std::string shown = live ? badge : badge + kBackToLive;
    // Measured with the lap text's own 24 pt font so that the badge starts just after the drawn
    // lap text.
    const double left =
        lap_text_.x + canvas.text_width(lap_text_.text, toolkit::Font{24, false}) + kBadgeGap;
    const double top = lap_text_.y;
    const double width = canvas.text_width(shown, kBadgeFont) + 2 * kBadgePadding;
    // The badge is 26 pixels high and hangs down from the lap text's y.
    canvas.filled_rect({left, top - 26, left + width, top}, live ? kLiveRed : kBehindGrey);
    canvas.text(shown, {left + kBadgePadding, top - 13}, kBadgeFont, toolkit::colors::WHITE,
                toolkit::AnchorX::Left, toolkit::AnchorY::Center);

    const double centre = (layout_.map.left + layout_.map.right) / 2;
    if (const auto connection = replay::connection_text(live_->connection))
        canvas.text(*connection, {centre, layout_.map.top - 34}, kNoteFont, kConnectionColor,
                    toolkit::AnchorX::Center, toolkit::AnchorY::Baseline);
    // Without car positions, two note lines sit 22 pixels apart around the map's vertical middle.
    if (!live_->car_positions) {
        const double middle = (layout_.map.bottom + layout_.map.top) / 2;
        canvas.text(replay::kNoPositionsText, {centre, middle + 11}, kNoteFont, kNoteColor,
                    toolkit::AnchorX::Center, toolkit::AnchorY::Center);
        canvas.text(replay::kNoPositionsSteps, {centre, middle - 11}, kNoteFont, kNoteColor,
                    toolkit::AnchorX::Center, toolkit::AnchorY::Center);
    }
    // Drawn at the left UI margin, a fixed height above the bottom.
    if (const auto joined = replay::joined_late_text(live_->joined_lap))
        canvas.text(*joined, {RACE_LEFT_UI_MARGIN, 30 + 24 + 20}, kNoteFont, kNoteColor,
                    toolkit::AnchorX::Left, toolkit::AnchorY::Baseline);
}

}  // namespace tarvella
