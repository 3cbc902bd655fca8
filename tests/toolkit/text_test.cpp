/*
 * Tests text measurement and placement: widths from measure_text_width, the point-to-pixel
 * conversion and font metrics, where Canvas::text puts the baseline and the ink for each anchor,
 * and the Text object's cached width. Surface renders to real pixels and reports the lit extent,
 * so the anchor checks compare actual glyph pixels with the baseline that the metrics and text_box
 * predict. RecordingCanvas records text calls without drawing them.
 */
#include "toolkit/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pixels.h"
#include "toolkit/recording_canvas.h"

namespace tarvella::toolkit {
namespace {

using testing::Surface;

TEST(TextMetrics, WidthIsPositiveAndGrowsWithLengthAndBold) {
    const Font regular{12, false};
    const Font bold{12, true};
    EXPECT_EQ(measure_text_width("", regular), 0.0);
    const double one = measure_text_width("Lap", regular);
    EXPECT_GT(one, 0.0);
    EXPECT_GT(measure_text_width("Lap: 12/57", regular), one);
    EXPECT_GT(measure_text_width("Lap: 12/57", bold), measure_text_width("Lap: 12/57", regular));
    // Doubling the point size must grow the width more than 1.8 times, which leaves slack below an
    // exact doubling.
    EXPECT_GT(measure_text_width("Lap", Font{24, false}), one * 1.8);
}

TEST(TextMetrics, PointSizesBecomePixelsAt96Dpi) {
    // 12 pt at 96 dpi is 12 * 96 / 72 = 16 px, and 24 pt is 32 px; a zero size is raised to 1 px.
    EXPECT_EQ(font_pixel_size(Font{12, false}), 16);
    EXPECT_EQ(font_pixel_size(Font{24, true}), 32);
    EXPECT_EQ(font_pixel_size(Font{0, false}), 1);
    const FontMetrics m = font_metrics(Font{12, false});
    EXPECT_GT(m.ascent, 10);
    EXPECT_GT(m.descent, 2);
    EXPECT_LT(m.ascent + m.descent, 25);
}

// "H" sits on the baseline, so the lowest lit row is the baseline's row.
TEST(TextAnchors, VerticalAnchorPlacesTheBaseline) {
    const Font font{24, false};
    const FontMetrics m = font_metrics(font);
    const double y = 60;
    struct Row {
        const char* name;
        AnchorY anchor;
        double expected_baseline;
    };
    // Expected baseline for each vertical anchor, offset from y by the font's ascent and descent.
    // Center is the midpoint of the Top and Bottom cases, y - (ascent - descent) / 2.
    const Row rows[] = {
        {"baseline", AnchorY::Baseline, y},
        {"top", AnchorY::Top, y - m.ascent},
        {"bottom", AnchorY::Bottom, y + m.descent},
        {"center", AnchorY::Center, y - (m.ascent - m.descent) / 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Surface surface(120, 120);
        surface.draw([&](Canvas& c) {
            c.text("H", Point{40, y}, font, colors::WHITE, AnchorX::Left, row.anchor);
        });
        const auto extent = surface.lit_extent();
        ASSERT_TRUE(extent.has_value());
        EXPECT_NEAR(extent->bottom, row.expected_baseline, 1.5);
        const Rect box = text_box("H", Point{40, y}, font, AnchorX::Left, row.anchor);
        // text_box follows the same rule exactly: its bottom plus the descent is the baseline, so
        // the box and the drawn glyph share one placement.
        EXPECT_NEAR(box.bottom + m.descent, row.expected_baseline, 1e-9);
        // The lit top is compared with the box top, with one pixel of slack.
        EXPECT_LE(extent->top, box.top + 1);
    }
}

TEST(TextAnchors, HorizontalAnchorPlacesTheText) {
    const Font font{20, true};
    const double x = 100;
    // The width is measured once and shifts the expected left edge: not at all for Left, by half
    // for Center, by all of it for Right.
    const double width = measure_text_width("HHH", font);
    struct Row {
        const char* name;
        AnchorX anchor;
        double expected_left;
    };
    const Row rows[] = {
        {"left", AnchorX::Left, x},
        {"center", AnchorX::Center, x - width / 2},
        {"right", AnchorX::Right, x - width},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Surface surface(200, 60);
        surface.draw([&](Canvas& c) {
            c.text("HHH", Point{x, 30}, font, colors::WHITE, row.anchor, AnchorY::Center);
        });
        const auto extent = surface.lit_extent();
        ASSERT_TRUE(extent.has_value());
        // Glyphs keep a small side bearing inside their advance.
        EXPECT_GE(extent->left, row.expected_left - 1);
        // The slack is lopsided. Ink may start up to 4 px inside the left edge and end up to 5 px
        // inside the right edge, but may reach only 1 px outside either.
        EXPECT_LE(extent->left, row.expected_left + 4);
        EXPECT_LE(extent->right, row.expected_left + width + 1);
        EXPECT_GE(extent->right, row.expected_left + width - 5);
        // Vertically centred on y = 30.
        EXPECT_NEAR((extent->bottom + extent->top) / 2.0, 30, 4);
    }
}

// Text caches content_width. It is 0 before any draw, is set by draw and by measure, and is left
// stale when the text field is changed directly.
TEST(TextObject, ContentWidthIsMeasuredAtDrawAndMeasure) {
    RecordingCanvas canvas(200, 100);
    Text text("Leaderboard", 20, 80, colors::WHITE, 20, true, AnchorX::Left, AnchorY::Top);
    EXPECT_EQ(text.content_width(), 0.0);
    text.draw(canvas);
    const double drawn = text.content_width();
    EXPECT_DOUBLE_EQ(drawn, measure_text_width("Leaderboard", Font{20, true}));

    text.text = "L";
    EXPECT_DOUBLE_EQ(text.content_width(), drawn);  // not re-measured until asked
    // measure re-measures the current string "L", returns that narrower width and updates the
    // cache.
    EXPECT_LT(text.measure(canvas), drawn);
    EXPECT_DOUBLE_EQ(text.content_width(), measure_text_width("L", Font{20, true}));

    // measure adds no text call, so only the draw of "Leaderboard" is recorded, with its anchor,
    // font and vertical anchor passed through.
    ASSERT_EQ(canvas.texts().size(), 1u);
    const DrawCall call = canvas.texts()[0];
    EXPECT_EQ(call.text, "Leaderboard");
    EXPECT_EQ(call.anchor(), (Point{20, 80}));
    EXPECT_EQ(call.font, (Font{20, true}));
    EXPECT_EQ(call.anchor_y, AnchorY::Top);
    // With a Top anchor, the recorded rect's top is the anchor y, 80.
    EXPECT_NEAR(call.rect.top, 80, 1e-9);
}

// After the text is cleared, draw records nothing and resets content_width from the earlier
// positive width to 0.
TEST(TextObject, EmptyTextDrawsNothingAndMeasuresZero) {
    RecordingCanvas canvas(100, 100);
    Text text("x", 0, 0, colors::WHITE, 12);
    text.draw(canvas);
    text.text.clear();
    text.draw(canvas);
    EXPECT_EQ(canvas.texts().size(), 1u);
    EXPECT_EQ(text.content_width(), 0.0);
}

TEST(TextObject, NonAsciiTextIsDrawnAndMeasured) {
    // "■" is a multi-byte UTF-8 character. It must measure wider than zero and, centred at (20,
    // 20), light that pixel.
    EXPECT_GT(measure_text_width("■", Font{10, true}), 0.0);
    Surface surface(40, 40);
    surface.draw([](Canvas& c) {
        c.text("■", Point{20, 20}, Font{10, true}, colors::YELLOW, AnchorX::Center,
               AnchorY::Center);
    });
    EXPECT_TRUE(surface.lit(20, 20));
}

}  // namespace
}  // namespace tarvella::toolkit
