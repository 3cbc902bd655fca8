// Legend help line and controls popup: positions, lines, click rules, and
// the opening and closing by H and by click through a window that routes
// presses as the replay windows do (popup first, legend last).

#include <gtest/gtest.h>

#include <memory>

#include "panels/controls_popup.h"
#include "panels/legend.h"
#include "panels/race_controls.h"
#include "test_window.h"
#include "toolkit/offscreen_host.h"
#include "toolkit/recording_canvas.h"

namespace tarvella {
namespace {

using testing::PanelTestWindow;
using toolkit::DrawCall;
using toolkit::Key;
using toolkit::MouseButton;
using toolkit::RecordingCanvas;
using toolkit::Rect;

// A 340 by 250 popup with a 16 px header font and a 13 px body font, as the box and font checks
// below show.
std::unique_ptr<ControlsPopupComponent> race_popup() {
    return std::make_unique<ControlsPopupComponent>(340, 250, 16, 13);
}

// --- Popup ---

TEST(ControlsPopup, StandardPositionPutsTheBottomLeftCornerAt20x20) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{800, 600}}) {
        PanelTestWindow window(w, h);
        auto popup = race_popup();
        // show_over takes the left and top edges, and y grows upward. A top of 20 + height
        // therefore puts the bottom at 20, whatever the window size.
        popup->show_over(20, 20 + popup->height);
        EXPECT_TRUE(popup->visible);
        EXPECT_EQ(popup->box(window), (Rect{20, 20, 360, 270}));
    }
}

TEST(ControlsPopup, ShowCenterFollowsTheWindowAndHideForgetsTheCentre) {
    PanelTestWindow window(1000, 800);
    auto popup = race_popup();
    popup->show_over(20, 270);
    popup->hide();
    EXPECT_FALSE(popup->visible);
    EXPECT_FALSE(popup->cx);
    EXPECT_FALSE(popup->cy);
    // Centred in 1000 by 800, the left edge is (1000 - 340) / 2 = 330 and the bottom is (800 -
    // 250) / 2 = 275. The box is worked out from the window on each call, so resizing to 1200 by
    // 600 moves it to 430, 175.
    popup->show_center();
    EXPECT_EQ(popup->box(window), (Rect{330, 275, 670, 525}));
    window.on_resize(1200, 600);
    EXPECT_EQ(popup->box(window), (Rect{430, 175, 770, 425}));
}

TEST(ControlsPopup, DrawsBoxHeaderAndDefaultLines) {
    PanelTestWindow window(1920, 1080);
    RecordingCanvas canvas(1920, 1080);
    auto popup = race_popup();
    popup->draw(window, canvas);
    EXPECT_TRUE(canvas.calls().empty());  // hidden

    popup->show_over(20, 270);
    popup->draw(window, canvas);
    // Rect reads left, bottom, right, top. The single black box is the whole popup, and the header
    // band is its top 32 px, from 238 to 270.
    const auto box = canvas.shapes_of_color({0, 0, 0, 255});
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].rect, (Rect{20, 20, 360, 270}));
    // Header band 32 px high along the top edge.
    const auto band = canvas.of_kind(DrawCall::Kind::FilledRect).back();
    EXPECT_EQ(band.rect, (Rect{20, 238, 360, 270}));
    const auto header = canvas.find_text("Controls");
    ASSERT_TRUE(header);
    // The header text sits 12 px in from the left edge and at the middle of the band, 270 - 16 =
    // 254.
    EXPECT_EQ(header->anchor(), (toolkit::Point{32, 254}));
    EXPECT_EQ(header->font, (toolkit::Font{16, true}));
    EXPECT_EQ(header->color, toolkit::colors::BLACK);

    const auto lines = ControlsPopupComponent::_default_lines();
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[1],
              (ControlsPopupComponent::Line{"\u2190 / \u2192", "Rewind/forward while held"}));
    EXPECT_EQ(lines[2], (ControlsPopupComponent::Line{"[ / ]", "Previous/next moment"}));
    EXPECT_EQ(lines[3].first, "\u2191 / \u2193");
    EXPECT_EQ(lines[7], (ControlsPopupComponent::Line{"B", "Toggle Progress Bar"}));
    EXPECT_EQ(lines[9], (ControlsPopupComponent::Line{"M", "Toggle Race Control"}));
    EXPECT_EQ(lines[10], (ControlsPopupComponent::Line{"G", "Toggle Pit-Rejoin Ghost"}));
    EXPECT_EQ(lines[11], (ControlsPopupComponent::Line{"I", "Toggle Session Banner"}));
    EXPECT_EQ(lines[12],
              (ControlsPopupComponent::Line{". / ,", "Broadcast delay +/- 1 s (Ctrl: 0.1 s)"}));
    EXPECT_EQ(lines[14], (ControlsPopupComponent::Line{"T", "Toggle Timing Tower"}));
    EXPECT_EQ(lines[16], (ControlsPopupComponent::Line{"ESC", "Close Window"}));
    // The sixteenth line (H) sits 366 px below the top edge (past this 250 px
    // box; the windows size theirs with height_for); keys bold white at left +
    // 16, descriptions light grey at left + 100.
    EXPECT_EQ(ControlsPopupComponent::height_for(lines.size(), 16, 13), 387 + 31);
    const auto key = canvas.find_text("H");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->anchor(), (toolkit::Point{36, 270 - 366}));
    EXPECT_EQ(key->font, (toolkit::Font{13, true}));
    EXPECT_EQ(key->color, toolkit::colors::WHITE);
    const auto description = canvas.find_text("Toggle Help Popup");
    ASSERT_TRUE(description);
    EXPECT_EQ(description->anchor(), (toolkit::Point{120, 270 - 366}));
    EXPECT_EQ(description->font, (toolkit::Font{13, false}));
    EXPECT_EQ(description->color, toolkit::colors::LIGHT_GRAY);
}

TEST(ControlsPopup, EmptyLinesDrawOnlyBoxAndHeader) {
    PanelTestWindow window(1920, 1080);
    RecordingCanvas canvas(1920, 1080);
    auto popup = race_popup();
    popup->set_lines(std::vector<ControlsPopupComponent::Line>{});
    popup->show_center();
    popup->draw(window, canvas);
    EXPECT_EQ(canvas.text_strings(), (std::vector<std::string>{"Controls"}));
    // nullopt brings back the default lines, so the text count returns to 1 + 2 * 17 = 35.
    popup->set_lines(std::nullopt);
    canvas.clear_calls();
    popup->draw(window, canvas);
    // The header, then each line's key and description.
    EXPECT_EQ(canvas.texts().size(), 1 + 2 * ControlsPopupComponent::_default_lines().size());
}

TEST(ControlsPopup, SetFontSizesKeepsTheSizeNotGiven) {
    auto popup = race_popup();
    popup->set_font_sizes(std::nullopt, 20);
    EXPECT_EQ(popup->header_font_size, 16);
    EXPECT_EQ(popup->body_font_size, 20);
    // The stored text objects follow the new size as well as the size fields.
    EXPECT_EQ(popup->_body_text.font.size, 20);
    EXPECT_EQ(popup->_header_text.font.size, 16);
}

TEST(ControlsPopup, ClickRules) {
    PanelTestWindow window(1920, 1080);
    auto popup = race_popup();
    // A hidden popup lets the press through.
    EXPECT_FALSE(popup->on_mouse_press(window, 100, 100, MouseButton::Left, 0).consumed);  // hidden
    popup->show_over(20, 270);
    // corner: inside
    EXPECT_TRUE(popup->on_mouse_press(window, 360, 270, MouseButton::Left, 0).consumed);
    EXPECT_TRUE(popup->visible);
    // outside
    EXPECT_TRUE(popup->on_mouse_press(window, 361, 100, MouseButton::Right, 0).consumed);
    EXPECT_FALSE(popup->visible);
}

// --- Legend ---

TEST(Legend, HitBoxUses120UntilFirstDrawnThenTheMeasuredWidth) {
    PanelTestWindow window(1920, 1080);
    RecordingCanvas canvas(1920, 1080);
    LegendComponent legend(20);
    // Before any draw the text width is taken as 120, so right = 20 + 120 + 8 = 148. The box
    // reaches 18 px below and 8 px above the baseline at 40.
    EXPECT_EQ(legend.hit_box(), (Rect{20, 22, 148, 48}));  // baseline 40

    legend.draw(canvas);
    const auto line = canvas.find_text("Help (Click or 'H')");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->anchor(), (toolkit::Point{20, 40}));
    EXPECT_EQ(line->color, toolkit::colors::CYAN);
    EXPECT_EQ(line->font, (toolkit::Font{14, false}));
    const double measured = canvas.text_width("Help (Click or 'H')", {14, false});
    ASSERT_GT(measured, 0);
    // After a draw the measured width replaces 120, keeping the 8 px of padding.
    EXPECT_DOUBLE_EQ(legend.hit_box().right, 20 + measured + 8);
}

TEST(Legend, ClickOpensAndClosesThePopupAtTheStandardPlaceEvenWhenHidden) {
    PanelTestWindow window(1920, 1080);
    // Built hidden, the legend still answers presses.
    LegendComponent legend(20, 220, /*visible=*/false);
    const auto press = [&](double x, double y) {
        // offer hands the legend's response to the window and returns whether the press was taken.
        return window.offer(legend.on_mouse_press(x, y, MouseButton::Left, 0));
    };
    // 149 is one pixel right of the hit box edge at 148.
    EXPECT_FALSE(press(149, 40));
    EXPECT_TRUE(press(148, 48));  // edges count
    auto& popup = window.popup();
    EXPECT_TRUE(popup.visible);
    // The window sizes its popup with height_for rather than the 250 of race_popup: 20 + 418 =
    // 438.
    EXPECT_EQ(popup.box(window), (Rect{20, 20, 360, 438}));  // seventeen lines
    // A legend press closes the popup when it is open at the standard place.
    EXPECT_TRUE(press(30, 30));
    EXPECT_FALSE(popup.visible);
    // Open elsewhere: a click moves it to the standard place.
    popup.show_center();
    // When the popup is open elsewhere, the legend press moves it instead of closing it.
    EXPECT_TRUE(press(30, 30));
    EXPECT_TRUE(popup.visible);
    EXPECT_EQ(popup.box(window), (Rect{20, 20, 360, 438}));
}

}  // namespace
}  // namespace tarvella
