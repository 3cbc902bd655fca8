/*
 * These tests check RecordingCanvas, which stores each Canvas call as a DrawCall with its
 * parameters and the clip active at the time. It offers query helpers that find recorded texts,
 * shapes, textures and calls of a given kind. Built around an inner canvas, it also forwards every
 * call there, so the drawing still reaches the pixels while it is recorded.
 */
#include "toolkit/recording_canvas.h"

#include <gtest/gtest.h>

#include <QImage>

#include "pixels.h"
#include "toolkit/image_texture.h"
#include "toolkit/text.h"

namespace tarvella::toolkit {
namespace {

using Kind = DrawCall::Kind;

TEST(RecordingCanvas, RecordsEveryCallWithItsParameters) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const auto texture = make_texture(image);

    RecordingCanvas canvas(300, 200);
    canvas.clear(colors::BLACK);
    canvas.line({1, 2}, {3, 4}, colors::RED, 2);
    canvas.polyline({{0, 0}, {10, 0}, {10, 10}}, Color(150, 150, 150), 4);
    canvas.set_clip(Rect{0, 0, 16, 8});
    canvas.texture(*texture, Rect{0, 0, 16, 16}, 0.5, 180);
    canvas.reset_clip();
    canvas.filled_circle({50, 60}, 6, colors::GREEN);
    canvas.outlined_circle({50, 60}, 10, colors::WHITE, 2);
    canvas.filled_rect(Rect{1, 1, 5, 5}, Color(40, 40, 40, 230));
    canvas.outlined_rect(Rect{1, 1, 5, 5}, colors::GRAY);
    canvas.text("P1 VER", {10, 190}, Font{16, false}, colors::WHITE, AnchorX::Left, AnchorY::Top);

    const auto& calls = canvas.calls();
    // Eleven calls, because set_clip and reset_clip are recorded as calls of their own.
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[0].kind, Kind::Clear);
    // A line keeps its two endpoints as its points.
    EXPECT_EQ(calls[1].points, (std::vector<Point>{{1, 2}, {3, 4}}));
    EXPECT_EQ(calls[1].line_width, 2);
    EXPECT_EQ(calls[2].points.size(), 3u);
    EXPECT_EQ(calls[3].kind, Kind::SetClip);
    EXPECT_EQ(calls[4].texture, texture.get());
    EXPECT_EQ(calls[4].opacity, 0.5);
    EXPECT_EQ(calls[4].rotation_degrees, 180);
    // The texture call carries the clip that was set before it; after reset_clip, the circle at
    // index 6 has none.
    EXPECT_EQ(calls[4].clip, (Rect{0, 0, 16, 8}));
    EXPECT_EQ(calls[5].kind, Kind::ResetClip);
    EXPECT_FALSE(calls[6].clip.has_value());
    EXPECT_EQ(calls[6].radius, 6);
    // A circle's anchor is its centre.
    EXPECT_EQ(calls[6].anchor(), (Point{50, 60}));
    EXPECT_EQ(calls[8].color, Color(40, 40, 40, 230));

    const DrawCall& text = calls[10];
    EXPECT_EQ(text.text, "P1 VER");
    // A text anchored Left/Top at y 190 gets a rect whose top is 190 and whose width is the
    // measured width of the text.
    EXPECT_NEAR(text.rect.top, 190, 1e-9);
    EXPECT_NEAR(text.rect.width(), measure_text_width("P1 VER", Font{16, false}), 1e-9);
}

TEST(RecordingCanvas, QueryHelpersFindTextsShapesAndTextures) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const auto texture = make_texture(image);
    RecordingCanvas canvas(300, 200);
    canvas.text("Lap: 3/57", {20, 160}, Font{24, false}, colors::WHITE);
    canvas.text("Race Time: 01:02:05 (x1.0)", {20, 120}, Font{20, false}, colors::WHITE);
    canvas.text("SAFETY CAR", {20, 80}, Font{24, true}, colors::ORANGE);
    canvas.filled_circle({5, 5}, 4, colors::ORANGE);
    canvas.line({0, 0}, {1, 1}, colors::WHITE);
    canvas.texture(*texture, Rect{0, 0, 4, 4});

    EXPECT_EQ(canvas.text_strings(),
              (std::vector<std::string>{"Lap: 3/57", "Race Time: 01:02:05 (x1.0)", "SAFETY CAR"}));
    EXPECT_TRUE(canvas.has_text("SAFETY CAR"));
    // has_text needs the whole string to match; texts_containing, below, matches a substring.
    EXPECT_FALSE(canvas.has_text("SAFETY"));
    ASSERT_EQ(canvas.texts_containing("01:02:05").size(), 1u);
    EXPECT_EQ(canvas.find_text("SAFETY CAR")->color, colors::ORANGE);
    // The orange "SAFETY CAR" text is not counted, so shapes_of_color counts only the filled
    // circle here.
    EXPECT_EQ(canvas.shapes_of_color(colors::ORANGE).size(), 1u);
    // Two of the three texts are white; the white line does not count, because it is not a text.
    EXPECT_EQ(canvas.texts_of_color(colors::WHITE).size(), 2u);
    EXPECT_EQ(canvas.textures_of(texture.get()).size(), 1u);
    EXPECT_EQ(canvas.of_kind(Kind::Line).size(), 1u);

    canvas.clear_calls();
    EXPECT_TRUE(canvas.calls().empty());
}

TEST(RecordingCanvas, ForwardsToInnerCanvas) {
    testing::Surface surface(50, 40);
    surface.draw([](Canvas& inner) {
        // Wraps the surface's canvas and takes its width and height from it.
        RecordingCanvas canvas(inner);
        EXPECT_EQ(canvas.width(), 50);
        EXPECT_EQ(canvas.height(), 40);
        canvas.set_clip(Rect{0, 0, 10, 10});
        canvas.filled_rect(Rect{0, 0, 50, 40}, colors::GREEN);
        canvas.reset_clip();
        // The set_clip, filled_rect and reset_clip calls were all recorded while being forwarded
        // to the inner canvas.
        EXPECT_EQ(canvas.calls().size(), 3u);
        EXPECT_DOUBLE_EQ(canvas.text_width("abc", Font{}), measure_text_width("abc", Font{}));
    });
    // The forwarded clip limits the green fill to the 10 by 10 corner.
    EXPECT_EQ(surface.at(5, 5), QColor(0, 255, 0));
    EXPECT_EQ(surface.at(20, 20), QColor(0, 0, 0));
}

}  // namespace
}  // namespace tarvella::toolkit
