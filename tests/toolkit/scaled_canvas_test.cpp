/*
 * Checks that ScaledCanvas forwards each drawing call to a target canvas with positions, sizes,
 * radii, line widths and font point sizes multiplied by its scale, while reporting its own width
 * and height divided by it. RecordingCanvas keeps the forwarded calls in order, so each can be
 * compared field by field. Drawing one scene directly and through scale 1 must give identical
 * records.
 */
#include "toolkit/scaled_canvas.h"

#include <gtest/gtest.h>

#include "toolkit/recording_canvas.h"

namespace tarvella::toolkit {
namespace {

TEST(ScaledCanvas, MultipliesPlacesSizesAndFonts) {
    RecordingCanvas target(400, 300);
    // At scale 2 the 400 by 300 target looks like a 200 by 150 canvas to code drawing on hud.
    ScaledCanvas hud(target, 2.0);
    EXPECT_EQ(hud.width(), 200);
    EXPECT_EQ(hud.height(), 150);
    hud.filled_rect({10, 20, 30, 40}, colors::RED);
    hud.outlined_circle({5, 6}, 7, colors::RED, 1.5);
    hud.polyline({{1, 2}, {3, 4}}, colors::RED, 3);
    hud.text("Lap: 3/57", {20, 100}, {24, true}, colors::WHITE);
    hud.cached_picture(1, {0, 0, 50, 10}, [](Canvas& picture) {
        picture.filled_rect({1, 1, 2, 2}, colors::RED);
    });
    const auto& calls = target.calls();
    // The picture's contents reach the target as the fifth record, with its fill doubled from {1,
    // 1, 2, 2} to {2, 2, 4, 4}.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].rect, (Rect{20, 40, 60, 80}));
    EXPECT_EQ(calls[1].points[0], (Point{10, 12}));
    EXPECT_EQ(calls[1].radius, 14);
    EXPECT_EQ(calls[1].line_width, 3);
    EXPECT_EQ(calls[2].points[1], (Point{6, 8}));
    EXPECT_EQ(calls[2].line_width, 6);
    // Point size 24 doubles to 48 with bold kept, and the anchor {20, 100} becomes {40, 200}.
    EXPECT_EQ(calls[3].font, (Font{48, true}));
    EXPECT_EQ(calls[3].points[0], (Point{40, 200}));
    EXPECT_EQ(calls[4].rect, (Rect{2, 2, 4, 4}));  // inside the picture too
    // Widths in the canvas's own pixels, so what is measured fits as drawn.
    EXPECT_DOUBLE_EQ(hud.text_width("Lap: 3/57", {24, true}),
                     target.text_width("Lap: 3/57", {48, true}) / 2);
}

TEST(ScaledCanvas, ScaleOnePassesCallsThroughUnchanged) {
    RecordingCanvas plain(300, 200), through(300, 200);
    const auto scene = [](Canvas& c) {
        // Fractional coordinates and a half-point font show that scale 1 neither rounds nor alters
        // any value.
        c.filled_rect({10.25, 20.5, 30, 40}, colors::RED);
        c.text("+1 LAP", {17.3, 9.1}, {10.5, false}, colors::WHITE, AnchorX::Right);
        c.line({1, 2}, {3, 4}, colors::GREEN, 1.5);
    };
    scene(plain);
    ScaledCanvas one(through, 1.0);
    scene(one);
    ASSERT_EQ(plain.calls().size(), through.calls().size());
    for (std::size_t i = 0; i < plain.calls().size(); ++i) {
        EXPECT_EQ(plain.calls()[i].rect, through.calls()[i].rect);
        EXPECT_EQ(plain.calls()[i].points, through.calls()[i].points);
        EXPECT_EQ(plain.calls()[i].font, through.calls()[i].font);
        EXPECT_EQ(plain.calls()[i].line_width, through.calls()[i].line_width);
    }
}

}  // namespace
}  // namespace tarvella::toolkit
