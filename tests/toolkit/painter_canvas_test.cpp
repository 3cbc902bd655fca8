/*
 * These tests check PainterCanvas, which draws Canvas calls through a QPainter onto a QImage with
 * y growing upward; the results are read back as pixels, mostly through the Surface helper. They
 * cover where shapes land, blending, clipping, and texture placement, rotation and opacity.
 * Several tests compare a cached or split drawing path with plain drawing: large translucent
 * fills, the stroke cache, opaque layers and cached pictures. Each of these renders the same scene
 * both ways and compares whole images, either exactly or by the largest per-channel difference.
 */
#include "toolkit/painter_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "pixels.h"
#include "toolkit/image_texture.h"

namespace tarvella::toolkit {
namespace {

using testing::Surface;

// Smooth scaling may blend a little across texel edges.
::testing::AssertionResult near(const QColor& actual, const QColor& expected) {
    // Allows 40 per channel on red, green and blue; alpha is not compared.
    const int tolerance = 40;
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "rgb(" << actual.red() << ", " << actual.green() << ", " << actual.blue()
           << ") is not near rgb(" << expected.red() << ", " << expected.green() << ", "
           << expected.blue() << ")";
}

TEST(PainterCanvas, FilledRectAtOriginLandsInBottomLeftPixels) {
    Surface surface(100, 50);
    // The y axis flips: on a 50-high surface, canvas y 0 is image row 49, so a rect from 0 to 10
    // covers rows 40 to 49.
    surface.draw([](Canvas& c) { c.filled_rect(Rect{0, 0, 10, 10}, colors::GREEN); });
    // Canvas (0, 0) is image row 49: the bottom row.
    EXPECT_EQ(surface.image().pixelColor(0, 49), QColor(0, 255, 0));
    EXPECT_EQ(surface.image().pixelColor(9, 40), QColor(0, 255, 0));
    // Row 39 is canvas y 10, the first row above the rect; column 10 is the first column to its
    // right.
    EXPECT_EQ(surface.image().pixelColor(0, 39), QColor(0, 0, 0));
    EXPECT_EQ(surface.image().pixelColor(10, 49), QColor(0, 0, 0));
    EXPECT_EQ(surface.image().pixelColor(0, 0), QColor(0, 0, 0));
}

TEST(PainterCanvas, ShapesAppearWhereDrawn) {
    Surface surface(100, 100);
    surface.draw([](Canvas& c) {
        // The centre is at (20, 80) with radius 6, so (20, 90), which is 10 away, stays black.
        c.filled_circle(Point{20, 80}, 6, colors::RED);
        // A 4-wide horizontal line at y 10 covers about y 8 to 12, so y 15 stays black.
        c.line(Point{50, 10}, Point{90, 10}, colors::CYAN, 4);
        // (25, 30) lies on the first segment and (40, 45) on the vertical second segment.
        c.polyline({{10, 30}, {40, 30}, {40, 60}}, colors::YELLOW, 4);
        // A 2-wide outline on the x=60 edge colours (60, 75), while the inside at (75, 75) is not
        // filled.
        c.outlined_rect(Rect{60, 60, 90, 90}, colors::WHITE, 2);
    });
    EXPECT_EQ(surface.at(20, 80), QColor(255, 0, 0));
    EXPECT_EQ(surface.at(20, 90), QColor(0, 0, 0));  // outside the radius
    EXPECT_EQ(surface.at(70, 10), QColor(0, 255, 255));
    EXPECT_EQ(surface.at(70, 15), QColor(0, 0, 0));
    EXPECT_EQ(surface.at(25, 30), QColor(255, 255, 0));
    EXPECT_EQ(surface.at(40, 45), QColor(255, 255, 0));
    EXPECT_EQ(surface.at(60, 75), QColor(255, 255, 255));
    EXPECT_EQ(surface.at(75, 75), QColor(0, 0, 0));  // outline only
}

TEST(PainterCanvas, TranslucentColourBlends) {
    Surface surface(10, 10);
    surface.draw([](Canvas& c) { c.filled_rect(Rect{0, 0, 10, 10}, Color(255, 255, 255, 128)); });
    // White at alpha 128 over black gives about 255 × 128 / 255 = 128 in each channel.
    EXPECT_NEAR(surface.at(5, 5).red(), 128, 2);
}

// Large translucent fills are issued in strips (kept off Qt's thread pool);
// every pixel must come out as from one QPainter fill, at fractional edges,
// under a clip and on a high-density surface too.
TEST(PainterCanvas, LargeTranslucentFillMatchesOneQPainterFill) {
    // rect is in canvas coordinates, ratio is the device pixel ratio of the image, and clipped
    // adds a set_clip before the fill.
    struct Row {
        const char* name;
        Rect rect;  // canvas coordinates
        double ratio;
        bool clipped;
    };
    const Row rows[] = {
        {"whole rows", {10, 20, 190, 260}, 1.0, false},
        {"fractional edges", {10.3, 19.6, 190.7, 257.25}, 1.0, false},
        {"just over one strip", {5, 5, 60, 30.5}, 1.0, false},
        {"clipped", {10.3, 19.6, 190.7, 257.25}, 1.0, true},
        {"ratio 2, fractional", {10.3, 19.6, 190.7, 257.25}, 2.0, false},
        {"ratio 1.5", {10.3, 19.6, 190.7, 257.25}, 1.5, false},
    };
    // Translucent green, so every covered pixel blends with the gradient underneath.
    const Color shade{0, 100, 0, 100};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Builds the same gradient image each time, so that both renders start from identical
        // pixels.
        auto surface = [&] {
            // The image's pixel size scales with the ratio, e.g. 300 × 420 at 1.5, while
            // setDevicePixelRatio keeps its logical size at 200 × 280.
            QImage image(static_cast<int>(200 * row.ratio), static_cast<int>(280 * row.ratio),
                         QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(row.ratio);
            // A gradient underneath, so that every blend shows.
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
            }
            return image;
        };
        QImage canvas_image = surface();
        {
            QPainter painter(&canvas_image);
            PainterCanvas canvas(painter, 200, 280);
            if (row.clipped)
                canvas.set_clip({30.5, 40, 150, 200});
            canvas.filled_rect(row.rect, shade);
        }
        QImage reference = surface();
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing, true);
            if (row.clipped)
                painter.setClipRect(QRectF(30.5, 280 - 200, 150 - 30.5, 200 - 40));
            // The reference rect is flipped the same way, e.g. a top of 260 becomes Qt y 20, with
            // the same width and height.
            painter.fillRect(
                QRectF(row.rect.left, 280 - row.rect.top, row.rect.width(), row.rect.height()),
                QColor(shade.r, shade.g, shade.b, shade.a));
        }
        // This is exact equality, so even a one-level difference from strip edges would fail.
        EXPECT_EQ(canvas_image, reference);
    }
}

TEST(PainterCanvas, ClipRectLimitsDrawingUntilReset) {
    Surface surface(40, 40);
    surface.draw([](Canvas& c) {
        c.set_clip(Rect{10, 10, 20, 20});
        c.filled_rect(Rect{0, 0, 40, 40}, colors::RED);
    });
    // The points below and to the left of, to the right of, and above the 10 to 20 clip must all
    // stay black.
    EXPECT_EQ(surface.at(15, 15), QColor(255, 0, 0));
    EXPECT_EQ(surface.at(5, 5), QColor(0, 0, 0));
    EXPECT_EQ(surface.at(25, 15), QColor(0, 0, 0));
    EXPECT_EQ(surface.at(15, 25), QColor(0, 0, 0));

    surface.draw([](Canvas& c) {
        c.set_clip(Rect{10, 10, 20, 20});
        // reset_clip removes the clip, so this fill covers the whole surface.
        c.reset_clip();
        c.filled_rect(Rect{0, 0, 40, 40}, colors::GREEN);
    });
    EXPECT_EQ(surface.at(5, 5), QColor(0, 255, 0));
}

TEST(PainterCanvas, ClearFillsEverythingDespiteClip) {
    Surface surface(20, 20);
    surface.draw([](Canvas& c) {
        c.set_clip(Rect{0, 0, 5, 5});
        // clear fills the whole surface even though a 5 by 5 clip is set; the expectation shows
        // BROWN as (165, 42, 42).
        c.clear(colors::BROWN);
    });
    EXPECT_EQ(surface.at(15, 15), QColor(165, 42, 42));
}

// 20 × 10 picture: left half red, right half blue, except the top row of the
// left half, which is green (so a flip upside down would show).
TexturePtr two_colour_texture() {
    // QImage rows run top-down, so rows y < 3 are the top of the picture.
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x)
            image.setPixelColor(x, y, y < 3 ? Qt::green : Qt::red);
    }
    return make_texture(image);
}

TEST(PainterCanvas, TextureDrawsUprightIntoRect) {
    const auto texture = two_colour_texture();
    Surface surface(40, 40);
    // The 20 by 10 rect matches the texture size, one texel per pixel; canvas y 24 is just under
    // the rect's top at 25, so it must be green.
    surface.draw([&](Canvas& c) { c.texture(*texture, Rect{10, 15, 30, 25}); });
    EXPECT_TRUE(near(surface.at(12, 17), QColor(255, 0, 0)));
    EXPECT_TRUE(near(surface.at(12, 24), QColor(0, 255, 0)));  // top row stays on top
    EXPECT_TRUE(near(surface.at(27, 20), QColor(0, 0, 255)));
    EXPECT_TRUE(near(surface.at(5, 20), QColor(0, 0, 0)));
}

TEST(PainterCanvas, TextureScalesToRect) {
    const auto texture = two_colour_texture();
    Surface surface(100, 100);
    // The texture scales 4× in each direction to 80 × 40: red spans x 0 to 40 and blue x 40 to 80,
    // and x 90 is outside.
    surface.draw([&](Canvas& c) { c.texture(*texture, Rect{0, 0, 80, 40}); });
    EXPECT_TRUE(near(surface.at(10, 10), QColor(255, 0, 0)));
    EXPECT_TRUE(near(surface.at(70, 30), QColor(0, 0, 255)));
    EXPECT_TRUE(near(surface.at(90, 30), QColor(0, 0, 0)));
}

TEST(PainterCanvas, TextureTurnedHalfWayIsMirroredBothWays) {
    const auto texture = two_colour_texture();
    Surface surface(40, 40);
    // Turning by 180 degrees swaps left and right, so blue appears at x 12, and it swaps top and
    // bottom, so green appears at y 16.
    surface.draw([&](Canvas& c) { c.texture(*texture, Rect{10, 15, 30, 25}, 1.0, 180.0); });
    EXPECT_TRUE(near(surface.at(12, 20), QColor(0, 0, 255)));
    EXPECT_TRUE(near(surface.at(27, 18), QColor(255, 0, 0)));
    EXPECT_TRUE(near(surface.at(27, 16), QColor(0, 255, 0)));  // top row now at the bottom
}

TEST(PainterCanvas, PositiveRotationTurnsCounterClockwise) {
    const auto texture = two_colour_texture();
    Surface surface(40, 40);
    // The rect's centre is (20, 20); after a 90-degree counterclockwise turn the left half lies
    // below the centre and the right half above it.
    surface.draw([&](Canvas& c) { c.texture(*texture, Rect{10, 15, 30, 25}, 1.0, 90.0); });
    // The left (red) half turns down, the right (blue) half up.
    EXPECT_TRUE(near(surface.at(20, 12), QColor(255, 0, 0)));
    EXPECT_TRUE(near(surface.at(20, 28), QColor(0, 0, 255)));
}

TEST(PainterCanvas, TextureOpacityBlendsOverBackground) {
    const auto texture = two_colour_texture();
    Surface surface(40, 40);
    // Red at 80/255 opacity over black gives a red channel of about 80 with no green.
    surface.draw([&](Canvas& c) { c.texture(*texture, Rect{10, 15, 30, 25}, 80.0 / 255.0); });
    const QColor red = surface.at(12, 17);
    EXPECT_NEAR(red.red(), 80, 3);
    EXPECT_EQ(red.green(), 0);
}

TEST(PainterCanvas, LongWidePolylineLooksTheSameFromTheCache) {
    std::vector<Point> points;
    // Over 300 steps, a runs from 0 to about 6.28, one full turn, which gives a long, looping
    // curve.
    for (int i = 0; i < 300; ++i) {
        const double a = i * 0.021;
        points.push_back({80 + 60 * std::cos(a), 60 + 40 * std::sin(3 * a)});
    }
    Surface direct(160, 120);
    // The flag is static, so it applies to every canvas; it is turned back on right after the
    // reference drawing.
    PainterCanvas::set_stroke_cache_enabled(false);
    direct.draw([&](Canvas& c) { c.polyline(points, colors::ORANGE, 4); });
    PainterCanvas::set_stroke_cache_enabled(true);
    // Pass 0 fills the cache and pass 1 draws from it; both must equal the direct drawing exactly.
    for (int pass = 0; pass < 2; ++pass) {  // drawn into the cache, then from it
        SCOPED_TRACE(pass);
        Surface cached(160, 120);
        cached.draw([&](Canvas& c) { c.polyline(points, colors::ORANGE, 4); });
        EXPECT_EQ(cached.image(), direct.image());
    }
    // Mostly off the surface: only the visible part is kept and drawn.
    std::vector<Point> far = points;
    for (auto& p : far)
        p.x += 1e7 * (p.x > 100 ? 1 : 0);
    Surface partly(160, 120);
    partly.draw([&](Canvas& c) { c.polyline(far, colors::ORANGE, 4); });
    EXPECT_EQ(partly.at(20, 60), direct.at(20, 60));

    Surface recoloured(160, 120);
    // The same points in a new colour must not reuse the orange stroke; (140, 60) is the first
    // point, where cos 0 = 1.
    recoloured.draw([&](Canvas& c) { c.polyline(points, colors::CYAN, 4); });
    EXPECT_EQ(recoloured.at(140, 60), QColor(0, 255, 255));
}

TEST(PainterCanvas, OpaqueLayerLooksLikeItsDrawingOnTheSurface) {
    // A layer holds its long wide strokes in its own pixels; they must come
    // out as the stroke cache draws them straight onto the surface.
    std::vector<Point> points;
    for (int i = 0; i < 300; ++i) {
        const double a = i * 0.021;
        points.push_back({80 + 60 * std::cos(a), 60 + 40 * std::sin(3 * a)});
    }
    // edge is captured by value, so each returned scene keeps its own colour.
    const auto scene = [&](Color edge) {
        return [&points, edge](Canvas& c) {
            c.clear(Color{30, 60, 90});
            c.polyline(points, edge, 4);
        };
    };
    Surface direct(160, 120);
    direct.draw(scene(colors::ORANGE));

    int drawn = 0;
    // Each call builds a fresh surface; drawn counts how often the layer callback actually runs.
    const auto through_layer = [&](std::uint64_t key, Color edge) {
        Surface layered(160, 120);
        layered.draw([&](Canvas& c) {
            c.opaque_layer(key, [&](Canvas& layer) {
                ++drawn;
                scene(edge)(layer);
            });
        });
        return layered.image();
    };
    EXPECT_EQ(through_layer(1, colors::ORANGE), direct.image());  // drawn into the layer
    EXPECT_EQ(through_layer(1, colors::ORANGE), direct.image());  // copied from it
    through_layer(2, colors::CYAN);
    EXPECT_EQ(through_layer(1, colors::ORANGE), direct.image());  // both layers kept
    // Two runs, one for key 1 and one for key 2; the later key-1 calls copy the stored layer
    // without drawing again.
    EXPECT_EQ(drawn, 2);
}

TEST(PainterCanvas, CachedPictureLooksLikeItsDrawing) {
    // A row of a table over a translucent backing: texts, small blocks at
    // fractional places and a ring, as a picture and straight.
    const Rect row{10.5, 20.25, 150.5, 43.25};
    const auto backing = [&](Canvas& c) {
        c.clear(Color{30, 60, 90});
        // The translucent backing shows whether the picture blends over what lies beneath it the
        // same way a direct drawing does.
        c.filled_rect({0, 10, 160, 60}, Color{20, 20, 28, 215});
    };
    const auto content = [&](Color accent) {
        return [row, accent](Canvas& c) {
            // Since the row spans y 20.25 to 43.25, row.top - 9 places the text and the ring
            // inside the row.
            c.text("1:23.456", {row.left + 60, row.top - 9}, {10, false}, accent, AnchorX::Right,
                   AnchorY::Center);
            for (int k = 0; k < 8; ++k) {
                // Blocks step 5.75 apart, so their edges fall at fractional x positions.
                const double x = row.left + 64 + k * 5.75;
                c.filled_rect({x, row.bottom + 1.5, x + 4.75, row.bottom + 5}, accent);
            }
            c.outlined_circle({row.left + 120, row.top - 9}, 7, accent, 2);
        };
    };
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const auto surface = [&](const std::function<void(Canvas&)>& draw) {
            QImage image(QSize(160, 60) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            QPainter painter(&image);
            PainterCanvas canvas(painter, 160, 60);
            backing(canvas);
            draw(canvas);
            // Ending the painter finishes drawing before the image is returned.
            painter.end();
            return image;
        };
        const QImage direct = surface(content(colors::GREEN));
        int drawn = 0;
        const auto pictured = [&](std::uint64_t key, Color accent) {
            return surface([&](Canvas& c) {
                c.cached_picture(key, row, [&](Canvas& picture) {
                    ++drawn;
                    content(accent)(picture);
                });
            });
        };
        for (int pass = 0; pass < 2; ++pass) {  // drawn into the picture, then from it
            const QImage image = pictured(7, colors::GREEN);
            // The largest per-channel difference between the two images; at most 1 is allowed.
            int worst = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb a = image.pixel(x, y), b = direct.pixel(x, y);
                    worst =
                        std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                }
            EXPECT_LE(worst, 1) << "pass " << pass;
        }
        // Key 7 was drawn once over both passes; the second pass reused the picture.
        EXPECT_EQ(drawn, 1);
        // Key 8 draws anew with a red accent, so the result differs from the green direct image.
        const QImage other = pictured(8, colors::RED);  // a new key draws anew
        EXPECT_EQ(drawn, 2);
        EXPECT_NE(other, direct);
    }
}

}  // namespace
}  // namespace tarvella::toolkit
