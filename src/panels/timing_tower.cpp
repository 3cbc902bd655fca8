/*
 * Draws the timing tower table and turns clicks on it into commands. draw() paints the backing
 * unless a layer already holds it, then a cached picture of the title, mode button and header
 * line. For each row it then draws an optional selection fill, a cached picture of everything but
 * the gaps (draw_row, keyed by row_key), and the interval and gap texts fresh each frame. All
 * geometry comes from the kColumns table in scale-1 pixels, multiplied by scale_ and offset by
 * left_, with rows stacked downward from rows_top(). element_boxes() lays out the same boxes
 * draw_row fills, and on_mouse_press tests the mode button before the rows.
 */
#include "panels/timing_tower.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "panels/compound_mark.h"
#include "panels/race_panel_view.h"
#include "panels/rgb_color.h"

namespace tarvella {

namespace {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
using toolkit::Point;
using toolkit::Rect;
namespace colors = toolkit::colors;

// Columns at scale 1: pixels from the panel's left edge, and how the text sits.
struct Column {
    // Also used as the element name that element_boxes() reports.
    const char* name;
    // left and right are the column's edges at scale 1; text sits at right for Right, at the
    // midpoint for Center and at left otherwise (see text_at).
    double left;
    double right;
    AnchorX anchor;
    double points;  // font size; 0 for a drawn block
    bool bold;
};
// Ordered to match ColumnIndex, which indexes both this table and kHeaders; the last column ends
// at 546, inside BASE_WIDTH of 548.
constexpr Column kColumns[] = {
    {"position", 0, 20, AnchorX::Right, 10, true},
    {"team", 23, 26, AnchorX::Left, 0, false},
    {"code", 29, 67, AnchorX::Left, 10, true},
    {"interval", 69, 124, AnchorX::Right, 10, false},
    {"gap", 128, 186, AnchorX::Right, 10, false},
    {"last", 190, 248, AnchorX::Right, 10, false},
    {"best", 252, 310, AnchorX::Right, 10, false},
    {"s1", 314, 360, AnchorX::Right, 10, false},
    {"s2", 364, 410, AnchorX::Right, 10, false},
    {"s3", 414, 460, AnchorX::Right, 10, false},
    {"tyre", 465, 479, AnchorX::Center, 9, true},
    {"tyre_age", 482, 500, AnchorX::Left, 9, false},
    {"pits", 503, 517, AnchorX::Center, 10, false},
    {"gained", 520, 546, AnchorX::Right, 10, false},
};
// kS1, kS2 and kS3 must stay consecutive, because the sector loops reach them as kS1 + sector.
enum ColumnIndex {
    kPosition,
    kTeam,
    kCode,
    kInterval,
    kGap,
    kLast,
    kBest,
    kS1,
    kS2,
    kS3,
    kTyre,
    kTyreAge,
    kPits,
    kGained
};
// The tyre's header is centred over the compound and the age together.
constexpr const char* kHeaders[] = {"",   "",   "",   "INT",  "GAP", "LAST", "BEST",
                                    "S1", "S2", "S3", "TYRE", "",    "PIT",  "+/-"};

constexpr double kTextCentreDepth = 9;  // row top to the texts' centre, at scale 1
constexpr double kTextBandDepth = 17;   // row top to the bottom of the texts' band
// Mini-sector blocks sit in the row's bottom strip, from 1.5 to 5 px above its bottom at scale 1,
// which is 18 to 21.5 px below the top and so below the text band.
constexpr double kMiniBottom = 1.5;     // row bottom to the mini-sector blocks
constexpr double kMiniHeight = 3.5;
// Horizontal space between neighbouring mini blocks at scale 1.
constexpr double kMiniGap = 1;
constexpr double kTitlePoints = 16;
constexpr double kHeaderPoints = 9;
// Radius of the round mode button at scale 1, so its box is 20 px square.
constexpr double kButtonRadius = 10;

// The tyre column has room for one letter: a whole code's own, "-" between
// two sets (a code changing around a stop).
CompoundMark compound_look(float tyre) {
    // A NaN, an infinity or a fractional value gets the grey dash; only whole numbers reach
    // compound_mark.
    if (!std::isfinite(tyre) || tyre != std::trunc(tyre))
        return {"-", {150, 150, 150}};
    const CompoundMark mark = compound_mark(static_cast<int>(tyre));
    return {compound_initial(mark), mark.band};
}

// A key for everything a row's picture shows (all but its gaps).
class KeyMix {
  public:
    // Mixes the object's raw bytes, so any type passed here, the palette included, must be
    // trivially copyable or the build fails.
    template <typename T>
    KeyMix& add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return bytes(&value, sizeof value);
    }
    // The length goes in after the characters, so consecutive strings split differently, such as
    // "ab","c" and "a","bc", give different keys.
    KeyMix& add(const std::string& text) {
        return bytes(text.data(), text.size()).add(text.size());
    }
    // The leading bool tells an absent value apart from a present one.
    KeyMix& add(const std::optional<double>& value) {
        return value ? add(true).add(*value) : add(false);
    }
    std::uint64_t value() const { return hash_; }

  private:
    // One FNV-1a step per byte: xor, then multiply, wrapping modulo 2^64.
    KeyMix& bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            hash_ = (hash_ ^ p[i]) * 0x100000001b3ULL;  // FNV-1a
        return *this;
    }
    // The 64-bit FNV-1a offset basis; every fresh KeyMix starts from it.
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// 3 gives "+3", -2 gives "-2" (to_string supplies the minus), and 0 gives "0" with no sign.
std::string signed_places(int places) {
    if (places == 0)
        return "0";
    return (places > 0 ? "+" : "") + std::to_string(places);
}

}  // namespace

// y grows upward: at scale 1 in a 720 px window the rows start at 720 - 40 - 44 = 636, leaving
// room above them for the title and header.
double TimingTowerComponent::rows_top(double window_height) const {
    return window_height - 40 - 44 * scale_;
}

// Row i's top lies i row heights below rows_top; at scale 1 in a 720 px window, row 2 spans 567 to
// 590.
Rect TimingTowerComponent::row_box(std::size_t i, double window_height) const {
    const double top = rows_top(window_height) - static_cast<double>(i) * row_height();
    return {left_, top - row_height(), left_ + width(), top};
}

// One box per car in window.frame->cars order, each tagged with the car's code for hit-testing.
std::vector<LeaderboardRowRect> TimingTowerComponent::row_boxes(const RacePanelView& window) const {
    std::vector<LeaderboardRowRect> rows;
    for (std::size_t i = 0; i < window.frame->cars.size(); ++i)
        rows.push_back({window.frame->cars[i].code, row_box(i, window.height())});
    return rows;
}

// The button's right edge meets the panel's right edge, and its top is 40 px below the window top,
// the same height as the title's top.
Rect TimingTowerComponent::mode_button_box(const RacePanelView& window) const {
    const Point c{left_ + width() - kButtonRadius * scale_,
                  window.height() - 40 - kButtonRadius * scale_};
    const double r = kButtonRadius * scale_;
    return {c.x - r, c.y - r, c.x + r, c.y + r};
}

// Returns the 14 column boxes first, in kColumns order, then the mini blocks sector by sector;
// draw_row relies on this order when it indexes blocks from std::size(kColumns).
std::vector<TimingTowerComponent::Element> TimingTowerComponent::element_boxes(
    double window_height, std::size_t i, std::array<std::size_t, 3> minis) const {
    const Rect row = row_box(i, window_height);
    const double s = scale_;
    std::vector<Element> out;
    for (const Column& c : kColumns) {
        // Every column shares the text band, from 17 px to 1 px below the row top at scale 1.
        const Rect box{left_ + c.left * s, row.top - kTextBandDepth * s, left_ + c.right * s,
                       row.top - 1 * s};
        // Drawn blocks, whose points are 0, report a font size of 0.
        const double px = c.points > 0 ? toolkit::font_pixel_size({c.points * s, c.bold}) : 0;
        out.push_back({c.name, box, px});
    }
    for (std::size_t sector = 0; sector < 3; ++sector) {
        const Column& c = kColumns[kS1 + sector];
        // The max with 1 keeps the division finite when a sector has no minis; the loop below then
        // adds nothing.
        const std::size_t n = std::max<std::size_t>(1, minis[sector]);
        const double span = (c.right - c.left) * s;
        // Worked numbers: S1 spans 46 px at scale 1, so with 8 minis each block is (46 - 7) / 8 =
        // 4.875 px, and block k starts k x 5.875 px in from the column's left.
        const double block =
            (span - kMiniGap * s * static_cast<double>(n - 1)) / static_cast<double>(n);
        for (std::size_t k = 0; k < minis[sector]; ++k) {
            const double x0 = left_ + c.left * s + static_cast<double>(k) * (block + kMiniGap * s);
            out.push_back({"mini",
                           {x0, row.bottom + kMiniBottom * s, x0 + block,
                            row.bottom + (kMiniBottom + kMiniHeight) * s},
                           0});
        }
    }
    return out;
}

Color TimingTowerComponent::mark_color(TimingMark mark) const {
    return tarvella::mark_color(palette_, mark);
}

void TimingTowerComponent::draw(const RacePanelView& window, toolkit::Canvas& canvas) const {
    // A hidden tower draws nothing, not even its backing.
    if (!visible_)
        return;
    const double h = window.height();
    const std::size_t n = window.tower_rows ? window.tower_rows->size() : 0;

    if (!backing_below_)
        draw_backing(h, n, canvas);
    // The title, its button and the header line change only with the size.
    const std::uint64_t head_key = KeyMix().add(scale_).add(palette_).value();
    // The head picture is cached under a key of scale and palette only, and covers from rows_top
    // up to 2 px above the title's top.
    canvas.cached_picture(head_key, {left_, rows_top(h), left_ + width(), h - 38},
                          [&](toolkit::Canvas& picture) { draw_head(window, picture); });
    // With no rows, the head is still shown.
    if (n == 0)
        return;

    const Selection& selection = window.state->selection();

    for (std::size_t i = 0; i < n; ++i) {
        const TowerRow& r = (*window.tower_rows)[i];
        const Rect row = row_box(i, h);
        // The fill goes down before the cached picture, so the row's content lands on top of it.
        const bool selected = selection.contains(r.code);
        if (selected)
            canvas.filled_rect(row, Color(70, 70, 85));
        // Cars marked out use the palette's not_set colour for their plain texts, both here and in
        // draw_row.
        const Color plain = r.out ? palette_.not_set : palette_.text;
        // All but the gaps changes a few times a lap: drawn once as a picture.
        canvas.cached_picture(row_key(r), row,
                              [&](toolkit::Canvas& picture) { draw_row(picture, r, i, h); });
        // Gaps are left out of row_key and drawn directly, so their frequent changes do not
        // invalidate the cached picture.
        text_at(canvas, row, kInterval, r.gaps.interval, plain);
        text_at(canvas, row, kGap, r.gaps.gap, plain);
    }
}

// Runs from the last row's bottom to 16 px above rows_top at scale 1, so it also covers the header
// line drawn at rows_top + 8.
Rect TimingTowerComponent::backing_box(double window_height, std::size_t cars) const {
    return {left_, bottom(window_height, cars), left_ + width(),
            rows_top(window_height) + 16 * scale_};
}

void TimingTowerComponent::draw_backing(double window_height, std::size_t cars,
                                        toolkit::Canvas& canvas) const {
    // Checks visibility itself, because the window can call it directly for its layer.
    if (visible_)
        canvas.filled_rect(backing_box(window_height, cars), backing_color());
}

// The title hangs from 40 px below the window top and is left-aligned to the panel.
void TimingTowerComponent::draw_head(const RacePanelView& window, toolkit::Canvas& canvas) const {
    const double s = scale_;
    const double h = window.height();
    canvas.text("Timing Tower", {left_, h - 40}, font(kTitlePoints, true), palette_.text,
                AnchorX::Left, AnchorY::Top);
    const Rect button = mode_button_box(window);
    const Point centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    canvas.filled_circle(centre, kButtonRadius * s, Color(50, 150, 50));
    canvas.outlined_circle(centre, kButtonRadius * s, Color(80, 200, 80), 2);
    canvas.text("T", centre, font(12, true), colors::WHITE, AnchorX::Center, AnchorY::Center);

    // Header texts are centred 8 px above the first row's top at scale 1.
    const double header_y = rows_top(h) + 8 * s;
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        // Columns with an empty header draw nothing.
        if (*kHeaders[c] == '\0')
            continue;
        const Column& col = kColumns[c];
        // TYRE centres over the compound and age columns together, at (465 + 500) / 2 = 482.5 at
        // scale 1; every other header follows its column's anchor, as text_at does.
        const double x = c == kTyre ? left_ + (col.left + kColumns[kTyreAge].right) / 2 * s
                         : col.anchor == AnchorX::Right  ? left_ + col.right * s
                         : col.anchor == AnchorX::Center ? left_ + (col.left + col.right) / 2 * s
                                                         : left_ + col.left * s;
        canvas.text(kHeaders[c], {x, header_y}, font(kHeaderPoints), palette_.not_set, col.anchor,
                    AnchorY::Center);
    }
}

// Covers every input draw_row reads, plus scale_, left_ and the palette, so a change in any of
// them yields a new picture; the gaps are excluded.
std::uint64_t TimingTowerComponent::row_key(const TowerRow& r) const {
    KeyMix key;
    key.add(scale_).add(left_).add(palette_).add(r.code).add(r.color.r);
    key.add(r.color.g).add(r.color.b).add(r.position).add(r.out);
    for (const TowerTime* t :
         {&r.last_lap, &r.best_lap, &r.sectors[0], &r.sectors[1], &r.sectors[2]})
        key.add(t->seconds).add(t->mark);
    // Each sector's count goes in before its marks, so moving a mini from one sector to the next
    // changes the key even when the sequence of marks stays the same.
    for (const auto& minis : r.minis) {
        key.add(minis.size());
        for (const TimingMark m : minis)
            key.add(m);
    }
    // The presence flag together with value_or(0) keeps a missing value apart from a gain of 0.
    key.add(r.tyre).add(r.tyre_age).add(r.pit_stops).add(r.places_gained.has_value());
    key.add(r.places_gained.value_or(0));
    return key.value();
}

void TimingTowerComponent::text_at(toolkit::Canvas& canvas, const Rect& row, int column,
                                   const std::string& text, Color color) const {
    // Empty text draws nothing, which leaves blank fields blank.
    if (text.empty())
        return;
    const double s = scale_;
    const Column& col = kColumns[column];
    // Every text centres vertically 9 px below the row top at scale 1, inside the 17 px band.
    const double y = row.top - kTextCentreDepth * s;
    const double x = col.anchor == AnchorX::Right    ? left_ + col.right * s
                     : col.anchor == AnchorX::Center ? left_ + (col.left + col.right) / 2 * s
                                                     : left_ + col.left * s;
    canvas.text(text, {x, y}, font(col.points, col.bold), color, col.anchor, AnchorY::Center);
}

void TimingTowerComponent::draw_row(toolkit::Canvas& canvas, const TowerRow& r, std::size_t i,
                                    double h) const {
    const double s = scale_;
    const Rect row = row_box(i, h);
    const Color plain = r.out ? palette_.not_set : palette_.text;
    text_at(canvas, row, kPosition, std::to_string(r.position), plain);
    const Column& team = kColumns[kTeam];
    // The team colour bar is a 3 px wide stripe at scale 1, spanning the text band.
    canvas.filled_rect({left_ + team.left * s, row.top - kTextBandDepth * s, left_ + team.right * s,
                        row.top - 1 * s},
                       to_color(r.color));
    // The code is drawn in the team colour, passed to with_min_contrast with a minimum of 4.5
    // against the palette background.
    text_at(canvas, row, kCode, r.code,
            with_min_contrast(to_color(r.color), palette_.background, 4.5));
    text_at(canvas, row, kLast, tower_time_text(r.last_lap.seconds), mark_color(r.last_lap.mark));
    text_at(canvas, row, kBest, tower_time_text(r.best_lap.seconds), mark_color(r.best_lap.mark));
    for (std::size_t sector = 0; sector < 3; ++sector) {
        text_at(canvas, row, static_cast<int>(kS1 + sector),
                tower_time_text(r.sectors[sector].seconds), mark_color(r.sectors[sector].mark));
    }
    // Asks for exactly this row's mini counts, so the boxes line up with the blocks drawn below.
    const auto blocks =
        element_boxes(h, i, {r.minis[0].size(), r.minis[1].size(), r.minis[2].size()});
    // Mini blocks come after the 14 column entries.
    std::size_t b = std::size(kColumns);
    for (std::size_t sector = 0; sector < 3; ++sector)
        for (const TimingMark m : r.minis[sector])
            canvas.filled_rect(blocks[b++].box, mark_color(m));

    const CompoundMark look = compound_look(r.tyre);
    const Column& tyre = kColumns[kTyre];
    // The tyre mark centres in its own column, not under the header, which centres over tyre and
    // age together.
    const Point tyre_centre{left_ + (tyre.left + tyre.right) / 2 * s,
                            row.top - kTextCentreDepth * s};
    canvas.outlined_circle(tyre_centre, 7 * s, look.band, 2 * s);
    canvas.text(look.letter, tyre_centre, font(tyre.points, true), look.band, AnchorX::Center,
                AnchorY::Center);
    text_at(canvas, row, kTyreAge, std::to_string(r.tyre_age), plain);
    text_at(canvas, row, kPits, std::to_string(r.pit_stops), plain);
    // With no value the column stays empty; a gain uses personal_best, a loss uses the red-flag
    // colour raised to a contrast of 4.5, and zero uses not_set.
    if (r.places_gained) {
        const int g = *r.places_gained;
        const Color lost = with_min_contrast(palette_.red_flag, palette_.background, 4.5);
        text_at(canvas, row, kGained, signed_places(g),
                g > 0   ? palette_.personal_best
                : g < 0 ? lost
                        : palette_.not_set);
    }
}

PressResult TimingTowerComponent::on_mouse_press(const RacePanelView& window, double px, double py,
                                                 toolkit::MouseButton, int modifiers) {
    // An invisible tower lets the press pass to other components.
    if (!visible_)
        return PressResult::ignored();
    // The button is tested first, so its box wins wherever it overlaps a row.
    if (mode_button_box(window).contains(px, py))
        return PressResult::asks(command::SetLeaderboardMode{LeaderboardMode::Standard});
    // The first row containing the point wins, and holding shift sets the extend flag of
    // ClickDriver.
    for (const auto& row : row_boxes(window)) {
        if (row.rect.contains(px, py))
            return PressResult::asks(
                command::ClickDriver{row.code, (modifiers & toolkit::MOD_SHIFT) != 0});
    }
    return PressResult::ignored();
}

}  // namespace tarvella
