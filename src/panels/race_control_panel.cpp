/*
 * Draws the race-control list for a replay time. It shows a title band, then the newest messages
 * at or before that time, one per row from the top, each with a flag-coloured swatch, its lap and
 * its text fitted to the row width. shown_at picks the messages by binary search, so they must be
 * in time order. Fitted texts are cached by message index and discarded whenever the text width
 * changes, so each message is measured once per width.
 */
#include "panels/race_control_panel.h"

#include <algorithm>

#include "panels/text_fit.h"

namespace tarvella {

namespace {

constexpr double kInset = 10;       // pixels from the panel's left edge to the texts
constexpr double kLapColumn = 56;   // pixels from the lap text to the message
constexpr double kSwatchWidth = 4;  // pixels: the flag's colour before each row
constexpr toolkit::Color kBackground{0, 0, 0, 190};
constexpr toolkit::Color kTitleBand{45, 45, 45, 230};

// What a message's colour swatch shows: its flag, or the safety car.
toolkit::Color swatch_color(const RaceControlRecord& m) {
    // An absent flag reads as "", which leaves the choice to the category; any flag listed here
    // takes precedence over the category.
    const std::string flag = m.flag.value_or("");
    if (flag == "RED")
        return {220, 30, 30};
    if (flag == "YELLOW" || flag == "DOUBLE YELLOW")
        return {255, 220, 0};
    if (flag == "GREEN" || flag == "CLEAR")
        return {0, 190, 60};
    if (flag == "BLUE")
        return {40, 120, 255};
    if (flag == "CHEQUERED")
        return {240, 240, 240};
    if (flag == "BLACK AND WHITE")
        return {150, 150, 150};
    if (m.category == "SafetyCar")
        return {255, 140, 0};
    return {90, 90, 90};
}

}  // namespace

// Holds one fitted-text slot and one filled marker per message, indexed like messages_.
RaceControlPanel::RaceControlPanel(const std::vector<RaceControlRecord>& messages)
    : messages_(messages), fitted_(messages.size()), has_fitted_(messages.size(), false) {}

std::vector<const RaceControlRecord*> RaceControlPanel::shown_at(double t) const {
    // upper_bound needs messages_ sorted by time. end is the first message strictly later than t,
    // so a message at exactly t is shown.
    const auto end =
        std::upper_bound(messages_.begin(), messages_.end(), t,
                         [](double time, const RaceControlRecord& m) { return time < m.time; });
    std::vector<const RaceControlRecord*> shown;
    // Walks back from end, newest first, and stops at ROWS; with times 10, 20, 30 and t = 25, it
    // yields 20 and then 10.
    for (auto it = end; it != messages_.begin() && shown.size() < ROWS;)
        shown.push_back(&*--it);
    return shown;
}

std::string RaceControlPanel::lap_text(const RaceControlRecord& message) {
    return message.lap ? "Lap " + std::to_string(*message.lap) : std::string();
}

void RaceControlPanel::draw(toolkit::Canvas& canvas, double t) const {
    // A hidden panel, or one not yet given a width, draws nothing.
    if (!visible_ || area_.width() <= 0)
        return;
    canvas.filled_rect(area_, kBackground);
    canvas.filled_rect({area_.left, area_.top - TITLE_HEIGHT, area_.right, area_.top}, kTitleBand);
    canvas.outlined_rect(area_, toolkit::colors::GRAY, 1);
    canvas.text(TITLE, {area_.left + kInset, area_.top - TITLE_HEIGHT / 2}, TITLE_FONT,
                toolkit::colors::WHITE, toolkit::AnchorX::Left, toolkit::AnchorY::Center);

    const auto shown = shown_at(t);
    double row_centre = area_.top - TITLE_HEIGHT - ROW_HEIGHT / 2;
    if (shown.empty()) {
        canvas.text(NONE_YET, {area_.left + kInset, row_centre}, TEXT_FONT, toolkit::colors::GRAY,
                    toolkit::AnchorX::Left, toolkit::AnchorY::Center);
        return;
    }
    const double text_left = area_.left + kInset + kLapColumn;
    const double text_width = area_.right - kInset - text_left;
    // Fitted text depends on the available width, so any change in width empties the whole cache.
    if (text_width != fitted_width_) {
        std::fill(has_fitted_.begin(), has_fitted_.end(), false);
        fitted_width_ = text_width;
    }
    for (const RaceControlRecord* m : shown) {
        // Recovers the message's index from its pointer; this works because shown_at returns
        // pointers into messages_ itself.
        const auto i = static_cast<std::size_t>(m - messages_.data());
        if (!has_fitted_[i]) {
            fitted_[i] = fitted_text(canvas, m->message, TEXT_FONT, text_width);
            has_fitted_[i] = true;
        }
        canvas.filled_rect({area_.left + 3, row_centre - ROW_HEIGHT / 2 + 3,
                            area_.left + 3 + kSwatchWidth, row_centre + ROW_HEIGHT / 2 - 3},
                           swatch_color(*m));
        canvas.text(lap_text(*m), {area_.left + kInset, row_centre}, LAP_FONT,
                    toolkit::colors::LIGHT_GRAY, toolkit::AnchorX::Left, toolkit::AnchorY::Center);
        canvas.text(fitted_[i], {text_left, row_centre}, TEXT_FONT, toolkit::colors::WHITE,
                    toolkit::AnchorX::Left, toolkit::AnchorY::Center);
        row_centre -= ROW_HEIGHT;
    }
}

}  // namespace tarvella
