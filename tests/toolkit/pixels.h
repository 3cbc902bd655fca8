#pragma once
// Pixel helpers for toolkit tests: a black QImage surface with a PainterCanvas
// and lookups in canvas coordinates (y up).

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <optional>

#include "toolkit/painter_canvas.h"

namespace tarvella::toolkit::testing {

class Surface {
  public:
    Surface(int width, int height) : image_(width, height, QImage::Format_ARGB32_Premultiplied) {
        image_.fill(Qt::black);
    }
    // Draws with a fresh painter; the painter ends before returning.
    template <typename Draw>
    void draw(Draw&& draw_fn) {
        QPainter painter(&image_);
        PainterCanvas canvas(painter, image_.width(), image_.height());
        draw_fn(canvas);
    }
    QColor at(int x, int y) const { return image_.pixelColor(x, image_.height() - 1 - y); }
    bool lit(int x, int y) const { return at(x, y).lightness() > 64; }
    const QImage& image() const { return image_; }

    // Extent of lit pixels (canvas coordinates); absent when nothing is lit.
    struct Extent {
        int left, bottom, right, top;
    };
    std::optional<Extent> lit_extent() const {
        std::optional<Extent> e;
        for (int y = 0; y < image_.height(); ++y) {
            for (int x = 0; x < image_.width(); ++x) {
                if (!lit(x, y))
                    continue;
                if (!e)
                    e = Extent{x, y, x, y};
                e->left = std::min(e->left, x);
                e->right = std::max(e->right, x);
                e->bottom = std::min(e->bottom, y);
                e->top = std::max(e->top, y);
            }
        }
        return e;
    }

  private:
    QImage image_;
};

}  // namespace tarvella::toolkit::testing
