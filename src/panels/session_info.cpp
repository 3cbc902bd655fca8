/*
 * Builds and draws the session banner. set_info stores the session, and banner_lines turns it into
 * two texts. draw picks the banner's rectangle (the placed area, else a centred default) and
 * shrinks each line's font to fit inside the outline. It then hands the painting to a cached
 * picture keyed by the two texts, whose callback runs draw_banner.
 */
#include "panels/session_info.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "panels/race_panel_view.h"

namespace tarvella {

namespace {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
namespace colors = toolkit::colors;

// Parts are joined with " | "; callers push only non-empty parts, and no parts at all give an
// empty line.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += " | ";
        out += part;
    }
    return out;
}

// Zero counts as unknown, the same as absent.
bool set_and_nonzero(const std::optional<int>& v) {
    return v && *v != 0;
}

}  // namespace

SessionInfoComponent::SessionInfoComponent(bool shown)
    : visible_(shown),
      _text("", 0, 0, colors::WHITE, 14, false, AnchorX::Center, AnchorY::Center) {}

void SessionInfoComponent::set_info(const std::string& event_name, const std::string& circuit_name,
                                    const std::string& country, std::optional<int> year,
                                    std::optional<int> round_num, const std::string& date,
                                    std::optional<int> total_laps) {
    session_info =
        SessionBannerInfo{event_name, circuit_name, country, year, round_num, date, total_laps};
}

std::pair<std::string, std::string> SessionInfoComponent::banner_lines(
    const SessionBannerInfo& info) {
    std::vector<std::string> first;
    // Example: event "Grand Prix", no circuit and country "Italy" give "🏁 Grand Prix | 🌍 Italy".
    if (!info.event_name.empty())
        first.push_back("🏁 " + info.event_name);
    if (!info.circuit_name.empty())
        first.push_back(info.circuit_name);
    if (!info.country.empty())
        first.push_back("🌍 " + info.country);

    std::vector<std::string> second;
    // A round is shown only beside a year: 2025 with round 12 gives "📅 2025 Round 12", while a
    // round without a year shows nothing.
    if (set_and_nonzero(info.year) && set_and_nonzero(info.round))
        second.push_back("📅 " + std::to_string(*info.year) + " Round " +
                         std::to_string(*info.round));
    else if (set_and_nonzero(info.year))
        second.push_back("📅 " + std::to_string(*info.year));
    if (!info.date.empty())
        second.push_back(info.date);
    if (set_and_nonzero(info.total_laps))
        second.push_back(std::to_string(*info.total_laps) + " Laps");
    return {join(first), join(second)};
}

double SessionInfoComponent::banner_width(double window_width) {
    // Example: a 600-pixel window gives 560, and a 1200-pixel one hits the 900 cap.
    return std::min(900.0, window_width - 40);
}

void SessionInfoComponent::draw(const RacePanelView& window, toolkit::Canvas& canvas) const {
    if (!visible_ || !session_info)
        return;
    const double width = area ? area->width() : banner_width(window.width());
    const double centre_x = area ? (area->left + area->right) / 2 : window.width() / 2.0;
    // Y grows upward here: the default top sits 10 pixels below the window's top edge, and the
    // banner hangs BANNER_HEIGHT below it.
    const double top = area ? area->top : window.height() - 10;
    const toolkit::Rect banner{centre_x - width / 2, top - BANNER_HEIGHT, centre_x + width / 2,
                               top};
    // The banner never changes while the window keeps its size: kept as a
    // picture wide enough for the banner's outline and its longer line.
    const auto lines = banner_lines(*session_info);
    const std::string& first = lines.first;
    const std::string& second = lines.second;
    // A narrow banner (a small window, a live window's badge beside the lap
    // text) takes its lines a little smaller rather than spilling over its
    // outline.
    const double room = width - 2 * TEXT_INSET;
    const toolkit::Font first_font = toolkit::font_to_fit(first, {16, true}, room, 10);
    const toolkit::Font second_font = toolkit::font_to_fit(second, {13, false}, room, 10);
    // The picture is at least as wide as the banner, and wider if a line still overflows after its
    // font has shrunk.
    const double half = std::max({width / 2, canvas.text_width(first, first_font) / 2,
                                  canvas.text_width(second, second_font) / 2});
    // A 64-bit multiply-xor hash of both lines' bytes; the 0xff after each line, a byte UTF-8
    // never uses, keeps "ab" + "c" apart from "a" + "bc".
    std::uint64_t key = 0xcbf29ce484222325ULL;
    for (const std::string_view text : {std::string_view(first), std::string_view(second)}) {
        for (const char c : text)
            key = (key ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        key = (key ^ 0xff) * 0x100000001b3ULL;
    }
    // The picture's bounds reach 2 pixels past the banner on each side, leaving room for its
    // 2-pixel outline.
    canvas.cached_picture(
        key, {centre_x - half - 2, banner.bottom - 2, centre_x + half + 2, top + 2},
        [&](toolkit::Canvas& picture) {
            draw_banner(banner, centre_x, {first, first_font}, {second, second_font}, picture);
        });
}

void SessionInfoComponent::draw_banner(const toolkit::Rect& banner, double centre_x,
                                       const Line& first, const Line& second,
                                       toolkit::Canvas& canvas) const {
    const double top = banner.top;
    canvas.filled_rect(banner, Color(20, 20, 20, 220));
    canvas.outlined_rect(banner, colors::GRAY, 2);

    // _text is shared scratch, so every field that differs between the two lines is set again
    // before each draw; x is set once for both.
    _text.x = centre_x;
    _text.text = first.text;
    // The first line is centred 18 pixels below the banner's top and the second 40 below, both
    // inside its 60 pixels.
    _text.y = top - 18;
    _text.color = colors::WHITE;
    _text.font = first.font;
    _text.draw(canvas);

    _text.text = second.text;
    _text.y = top - 40;
    _text.color = colors::LIGHT_GRAY;
    _text.font = second.font;
    _text.draw(canvas);
}

}  // namespace tarvella
