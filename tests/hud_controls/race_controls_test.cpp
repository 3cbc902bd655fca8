// Playback controls bar: layout by window width, pictures per state, hover
// and flash rings, and presses on the recorded rectangles.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "panels/race_controls.h"
#include "test_window.h"
#include "toolkit/recording_canvas.h"

namespace tarvella {
namespace {

using testing::FakeTexture;
using testing::PanelTestWindow;
using toolkit::DrawCall;
using toolkit::RecordingCanvas;
using toolkit::Rect;

// Drives a RaceControlsComponent against a PanelTestWindow and a RecordingCanvas, then checks the
// bar through what it keeps and what it draws: the rectangles it stores for hit testing, and the
// shapes, textures and texts on the canvas. Each fixture test resizes the window and the bar
// together, draws, and reads the canvas. The canvas is cleared before every draw, so each check
// sees only the latest frame. Presses go through the bar's on_mouse_press and are applied by the
// window, so speed, pause and hold changes are read back from the window's playback state. The
// bar's pictures are swapped for fake textures, so a drawn picture is matched by its texture's
// address.
class RaceControlsTest : public ::testing::Test {
  protected:
    RaceControlsTest() {
        for (const char* key : {"play", "pause", "rewind", "speed+", "speed-"}) {
            textures[key] = std::make_shared<FakeTexture>();
        }
        // Assigned after the member is built, so the bar draws these fakes; tex() hands back the
        // same pointers to match draw calls. A test that erases a key sees how the bar lays out
        // without that picture.
        controls._control_textures = textures;
    }

    // Resizes the window and the bar, then draws into a fresh recording.
    void layout_and_draw(int width) {
        // Both the window and the bar take the new width; every layout check below depends on the
        // bar's on_resize having run before the draw.
        window.on_resize(width, 1080);
        controls.on_resize(width);
        draw();
    }
    void draw() {
        // Clearing first keeps calls from earlier draws out of the of_kind, shapes_of_color and
        // textures_of results, so a count such as one speed box holds per frame.
        canvas.clear_calls();
        controls.draw(window.playback(), canvas);
    }
    bool press_centre_of(const std::optional<Rect>& rect) {
        // Fails the test when the button was not laid out, and returns false instead of
        // dereferencing an empty rectangle.
        EXPECT_TRUE(rect.has_value());
        if (!rect)
            return false;
        // Rect is left, bottom, right, top, so play_pause_rect {940, 80, 980, 120} is pressed at
        // (960, 100).
        return press((rect->left + rect->right) / 2, (rect->bottom + rect->top) / 2);
    }
    // Presses the bar and applies its answer as the window does.
    bool press(double x, double y) {
        return window.offer(
            controls.on_mouse_press(window.playback(), x, y, toolkit::MouseButton::Left, 0));
    }
    // Hover and flash rings are drawn as outlined circles; an empty result is how the tests see
    // that neither ring is showing.
    std::vector<DrawCall> rings() const { return canvas.of_kind(DrawCall::Kind::OutlinedCircle); }
    const toolkit::Texture* tex(const char* key) { return textures.at(key).get(); }

    PanelTestWindow window{1920, 1080};
    RecordingCanvas canvas{1920, 1080};
    // At width 1920 these arguments give 40 px buttons centred on y 100 at x 890, 960 and 1030.
    RaceControlsComponent controls{960, 100, 40, true};
    std::map<std::string, toolkit::TexturePtr> textures;
};

// Speeds print with at least one decimal, so 256 prints as "256.0", and 0.25 keeps its second
// digit. Stepping also works from a value that is not listed: 300 steps down to 256. Going up from
// 256 or down from 0.1 gives nullopt at the ends of the range.
TEST(PlaybackSpeeds, FormatAndStepsIncludingUnlistedSpeeds) {
    EXPECT_EQ(format_speed(1.0), "1.0");
    EXPECT_EQ(format_speed(0.5), "0.5");
    EXPECT_EQ(format_speed(0.25), "0.25");
    EXPECT_EQ(format_speed(256), "256.0");
    EXPECT_EQ(next_faster_speed(0.25), 0.5);
    EXPECT_EQ(next_slower_speed(0.25), 0.2);
    EXPECT_EQ(next_faster_speed(256), std::nullopt);
    EXPECT_EQ(next_slower_speed(0.1), std::nullopt);
    EXPECT_EQ(next_slower_speed(300), 256);
}

TEST_F(RaceControlsTest, LayoutAt1920KeepsTheConstructorSpacing) {
    layout_and_draw(1920);
    // Spacing 70 puts the outer buttons at 960 ± 70. The speed box sits 200 to the right of the
    // forward button's centre 1030, at 1230.
    EXPECT_DOUBLE_EQ(controls.center_x, 960);
    EXPECT_DOUBLE_EQ(controls.button_spacing, 70);
    EXPECT_DOUBLE_EQ(controls.speed_container_offset, 200);
    EXPECT_FALSE(controls._hide_speed_text);
    EXPECT_EQ(controls.rewind_rect, (Rect{870, 80, 910, 120}));
    EXPECT_EQ(controls.play_pause_rect, (Rect{940, 80, 980, 120}));
    EXPECT_EQ(controls.forward_rect, (Rect{1010, 80, 1050, 120}));
    // Speed box 144 x 48 around x 1230; its buttons 47 px either side.
    const auto boxes = canvas.shapes_of_color({40, 40, 40, 200});
    ASSERT_EQ(boxes.size(), 1u);
    // 1230 ± 72 and 100 ± 24 give this box; the speed buttons, 40 px wide, are centred at 1183 and
    // 1277.
    EXPECT_EQ(boxes[0].rect, (Rect{1158, 76, 1302, 124}));
    EXPECT_EQ(controls.speed_decrease_rect, (Rect{1163, 80, 1203, 120}));
    EXPECT_EQ(controls.speed_increase_rect, (Rect{1257, 80, 1297, 120}));
    const auto speed = canvas.find_text("1.0x");
    ASSERT_TRUE(speed);
    // The label is centred on the box at x 1230 and anchored at y 95.
    EXPECT_EQ(speed->anchor(), (toolkit::Point{1230, 95}));
    EXPECT_EQ(speed->font, (toolkit::Font{11, true}));
}

TEST_F(RaceControlsTest, NarrowWindowHidesTheSpeedTextAndNarrowsTheBox) {
    layout_and_draw(999);
    // Below width 1000 the label is hidden; 1000 itself shows it, as the end of this test checks.
    EXPECT_TRUE(controls._hide_speed_text);
    // 999 * 70 / 1920 would let the buttons touch: the spacing stops at 52.
    EXPECT_DOUBLE_EQ(controls.button_spacing, 52);
    // The box offset still scales with width, 999 * 200 / 1920 ≈ 104.06, with no lower bound here,
    // unlike the spacing.
    EXPECT_DOUBLE_EQ(controls.speed_container_offset, 999 * 200 / 1920.0);
    const auto boxes = canvas.shapes_of_color({40, 40, 40, 200});
    ASSERT_EQ(boxes.size(), 1u);
    // Without the label the box shrinks from 144 to 96 px wide, and the speed buttons move in from
    // 47 to 23 px off its centre.
    EXPECT_DOUBLE_EQ(boxes[0].rect.width(), 96);
    EXPECT_DOUBLE_EQ(boxes[0].rect.height(), 48);
    const double box_x = (boxes[0].rect.left + boxes[0].rect.right) / 2;
    EXPECT_DOUBLE_EQ((controls.speed_increase_rect->left + controls.speed_increase_rect->right) / 2,
                     box_x + 23);
    // No text of any kind is drawn at this width.
    EXPECT_TRUE(canvas.texts().empty());
    layout_and_draw(1000);
    EXPECT_FALSE(controls._hide_speed_text);
}

TEST_F(RaceControlsTest, ButtonsNeverOverlapAtAnyWidth) {
    // The widths straddle the 1000 px threshold and run from very narrow windows up to 3840.
    for (int width : {640, 800, 999, 1000, 1100, 1280, 1366, 1920, 2560, 3840}) {
        SCOPED_TRACE(width);
        layout_and_draw(width);
        std::vector<Rect> parts = {*controls.rewind_rect, *controls.play_pause_rect,
                                   *controls.forward_rect};
        const auto boxes = canvas.shapes_of_color({40, 40, 40, 200});
        ASSERT_EQ(boxes.size(), 1u);
        parts.push_back(boxes[0].rect);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                // The comparisons are strict, so shared edges count as overlap and the parts need
                // a real gap between them.
                const bool apart = parts[i].right < parts[j].left || parts[j].right < parts[i].left;
                EXPECT_TRUE(apart) << "parts " << i << " and " << j;
            }
        }
        // The bar must also start inside the window, even at 640 px.
        EXPECT_GE(controls.left_edge(), 0);
    }
}

TEST_F(RaceControlsTest, CentreButtonShowsPlayWhilePausedAndForwardIsTurnedRewind) {
    window.set_paused(true);
    layout_and_draw(1920);
    EXPECT_EQ(canvas.textures_of(tex("play")).size(), 1u);
    EXPECT_TRUE(canvas.textures_of(tex("pause")).empty());
    // Forward has no picture of its own: it reuses the rewind texture turned 180 degrees, so two
    // rewind draws are expected, the second at forward_rect.
    const auto rewinds = canvas.textures_of(tex("rewind"));
    ASSERT_EQ(rewinds.size(), 2u);
    EXPECT_EQ(rewinds[0].rotation_degrees, 0);
    EXPECT_EQ(rewinds[1].rotation_degrees, 180);
    EXPECT_EQ(rewinds[1].rect, (Rect{1010, 80, 1050, 120}));
    window.set_paused(false);
    draw();
    EXPECT_EQ(canvas.textures_of(tex("pause")).size(), 1u);
    EXPECT_TRUE(canvas.textures_of(tex("play")).empty());
}

TEST_F(RaceControlsTest, SpeedButtonsStepThroughTheListedSpeeds) {
    struct Row {
        const char* name;
        double speed;
        bool plus;
        double expected;
        bool flashes;
    };
    const Row rows[] = {
        {"plus at 256 changes nothing", 256, true, 256, false},
        {"plus at 0.25 gives 0.5", 0.25, true, 0.5, true},
        {"minus at 0.25 gives 0.2", 0.25, false, 0.2, true},
        {"minus at 0.1 changes nothing", 0.1, false, 0.1, false},
        {"plus at 1", 1.0, true, 2.0, true},
        {"minus at 3 (unlisted)", 3.0, false, 2.0, true},
    };
    layout_and_draw(1920);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with no flash, so a row that changes nothing shows that the press itself
        // started none.
        controls._flash_button.reset();
        controls._flash_timer = 0;
        // The speed is set through a window command, so the press steps from the speed held in the
        // playback state.
        window.apply(command::SetSpeed{row.speed});
        // The press reports handled even at the ends of the range, where the speed does not
        // change.
        EXPECT_TRUE(press_centre_of(row.plus ? controls.speed_increase_rect
                                             : controls.speed_decrease_rect));
        EXPECT_DOUBLE_EQ(window.playback().playback_speed, row.expected);
        if (row.flashes) {
            EXPECT_EQ(controls._flash_button, row.plus ? "speed_increase" : "speed_decrease");
            // 0.3 s is the full flash length that the fade test counts down.
            EXPECT_DOUBLE_EQ(controls._flash_timer, 0.3);
        } else {
            EXPECT_FALSE(controls._flash_button);
        }
    }
}

TEST_F(RaceControlsTest, SeekButtonsStartHoldsAndCentreTogglesPause) {
    layout_and_draw(1920);
    // A seek press starts a hold: playback pauses while rewinding, and was_paused_before_hold
    // records that it had been playing.
    EXPECT_TRUE(press_centre_of(controls.rewind_rect));
    EXPECT_TRUE(window.playback().is_rewinding);
    EXPECT_TRUE(window.playback().paused);
    EXPECT_FALSE(window.playback().was_paused_before_hold);
    // The mouse release ends the hold through the clock: playing again.
    window.on_mouse_release(0, 0, toolkit::MouseButton::Left, 0);
    EXPECT_FALSE(window.playback().holding());
    EXPECT_FALSE(window.playback().paused);

    // Paused before the hold this time, so was_paused_before_hold is true. The later centre press
    // then toggles playback back to playing.
    window.set_paused(true);
    EXPECT_TRUE(press_centre_of(controls.forward_rect));
    EXPECT_TRUE(window.playback().is_forwarding);
    EXPECT_TRUE(window.playback().was_paused_before_hold);
    window.on_mouse_release(0, 0, toolkit::MouseButton::Left, 0);

    EXPECT_TRUE(press_centre_of(controls.play_pause_rect));
    EXPECT_FALSE(window.playback().paused);
    // The centre button toggles pause without starting a flash.
    EXPECT_FALSE(controls._flash_button);
    // Edges count; the gap between buttons does not.
    EXPECT_TRUE(press(910, 120));
    EXPECT_FALSE(press(925, 100));
}

TEST_F(RaceControlsTest, PressesUseTheLastDrawnRectanglesEvenWhenHidden) {
    // Before any draw there are no rectangles, so a press hits nothing.
    EXPECT_FALSE(press(960, 100));
    layout_and_draw(1920);
    controls.toggle_visibility();
    draw();
    EXPECT_TRUE(canvas.calls().empty());
    // The hidden bar draws nothing but still answers at play/pause's last rectangle, toggling the
    // window from playing to paused.
    EXPECT_TRUE(press(960, 100));
    EXPECT_TRUE(window.playback().paused);
}

TEST_F(RaceControlsTest, FlashRingFadesOverThreeTenthsOfASecond) {
    layout_and_draw(1920);
    // Halfway through the 0.3 s flash, the ring's alpha is half of 255, truncated to 127.
    controls.flash_button("rewind");
    controls.on_update(0.15);
    draw();
    auto flash = canvas.shapes_of_color(toolkit::colors::DIM_GRAY.with_alpha(127));
    ASSERT_EQ(flash.size(), 1u);
    // The flash ring is centred on the rewind button at (890, 100), with radius 24, 4 px outside
    // the 40 px button.
    EXPECT_EQ(flash[0].anchor(), (toolkit::Point{890, 100}));
    EXPECT_DOUBLE_EQ(flash[0].radius, 24);
    EXPECT_DOUBLE_EQ(flash[0].line_width, 5);
    // Speed buttons ring closer and thinner.
    controls.flash_button("speed_increase");
    draw();
    // A new flash starts again at full alpha 255.
    flash = canvas.shapes_of_color(toolkit::colors::DIM_GRAY.with_alpha(255));
    ASSERT_EQ(flash.size(), 1u);
    EXPECT_DOUBLE_EQ(flash[0].radius, 23);
    EXPECT_DOUBLE_EQ(flash[0].line_width, 3);

    // 0.31 s passes the 0.3 s length, so the flash is cleared and no ring is drawn.
    controls.on_update(0.31);
    EXPECT_FALSE(controls._flash_button);
    draw();
    EXPECT_TRUE(rings().empty());
}

TEST_F(RaceControlsTest, HoverRingOnlyOverAButton) {
    layout_and_draw(1920);
    controls.on_mouse_motion(925, 100);  // between two buttons
    EXPECT_FALSE(controls.hover_button);
    draw();
    EXPECT_TRUE(rings().empty());

    controls.on_mouse_motion(960, 100);
    // Over play/pause the hover ring is white, with radius 22 and a 4 px line, smaller than the 24
    // px flash ring on the same row.
    EXPECT_EQ(controls.hover_button, "play_pause");
    draw();
    const auto hover = canvas.shapes_of_color(toolkit::colors::WHITE);
    ASSERT_EQ(hover.size(), 1u);
    EXPECT_DOUBLE_EQ(hover[0].radius, 22);
    EXPECT_DOUBLE_EQ(hover[0].line_width, 4);
}

TEST_F(RaceControlsTest, MissingPicturesLeaveButtonsOut) {
    // Forward reuses the rewind picture, so erasing rewind loses both seek buttons; erasing speed+
    // loses both speed buttons and the speed box.
    controls._control_textures.erase("rewind");
    controls._control_textures.erase("speed+");
    controls.flash_button("rewind");
    layout_and_draw(1920);
    EXPECT_FALSE(controls.rewind_rect);
    EXPECT_FALSE(controls.forward_rect);
    EXPECT_FALSE(controls.speed_increase_rect);
    EXPECT_FALSE(controls.speed_decrease_rect);
    EXPECT_TRUE(controls.play_pause_rect);
    EXPECT_TRUE(canvas.shapes_of_color({40, 40, 40, 200}).empty());
    EXPECT_EQ(rings().size(), 1u);  // the flash ring still shows
    // (890, 100) is where rewind would be; with no rectangle there, the press is not handled.
    EXPECT_FALSE(press(890, 100));
}

TEST(RaceControlsPictures, CommittedControlPicturesAreFound) {
    // Default-constructed, so the component's own pictures are used; each of the five keys must be
    // present and non-null.
    const RaceControlsComponent controls;
    for (const char* key : {"play", "pause", "rewind", "speed+", "speed-"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(controls._control_textures.count(key));
        EXPECT_TRUE(controls._control_textures.at(key));
    }
}

}  // namespace
}  // namespace tarvella
