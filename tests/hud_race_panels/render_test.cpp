// The panels drawn into real pixels: the tyre icon's bright part must sit at
// the bottom of the icon on screen (the clip is given y-up).

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "hud_fixtures.h"
#include "panels/driver_info.h"
#include "panels/session_info.h"
#include "panels/weather.h"
#include "toolkit/image_texture.h"
#include "toolkit/painter_canvas.h"

namespace tarvella {
namespace {

using hudtest::at;
using hudtest::car;

TEST(HudRender, TyreIconDrainsFromTheTop) {
    hudtest::TestWindow window(1920, 1080);
    LeaderboardComponent lb(1672);
    QImage white(16, 16, QImage::Format_ARGB32);
    white.fill(Qt::white);
    lb.set_tyre_textures({{"1.0", toolkit::make_texture(white)}});
    DriverEntry d = car("AAA", 5);
    d.tyre_life = 15;  // half of the 30-lap default
    window.show({at(d, 100)});

    QImage image(1920, 1080, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        toolkit::PainterCanvas canvas(painter, 1920, 1080);
        lb.draw(window, canvas);
    }
    // Icon spans x 1872..1892, y 987..1007 (y up); the clip keeps 987..997
    // bright. Read left of the hub, which the compound letter covers.
    const auto grey_at = [&](int x, int y) { return qGray(image.pixel(x, 1080 - 1 - y)); };
    EXPECT_GT(grey_at(1874, 990), 240);  // lower half: full opacity
    const int upper = grey_at(1874, 1004);
    // Upper half: the dim copy only, still clearly there.
    EXPECT_NEAR(upper, 255 * LeaderboardComponent::WORN_ICON_OPACITY, 8);
}

}  // namespace
}  // namespace tarvella
