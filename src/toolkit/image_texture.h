#pragma once
// Internal to the toolkit and its tests (includes Qt): the QImage behind every
// Texture. The image is converted once, at load, to premultiplied ARGB, the
// format QPainter draws fastest; it is never changed afterwards, so a texture
// may be shared by any number of panels.

#include <QImage>
#include <QSize>
#include <vector>

#include "toolkit/texture.h"

namespace tarvella::toolkit {

// True when every pixel of `image` is fully opaque (any format; a picture
// without an alpha channel is, and premultiplied ARGB is read without a copy).
bool is_fully_opaque(const QImage& image);

class ImageTexture final : public Texture {
  public:
    explicit ImageTexture(const QImage& image);
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    bool is_opaque() const override { return image_.format() == QImage::Format_RGB32; }
    const QImage& image() const { return image_; }
    // The image smoothly resized to `size` device pixels, cached: icons are
    // drawn at the same few sizes every frame, and resampling them each time
    // costs more than the rest of a panel. Single-threaded use (the draw thread).
    const QImage& scaled_to(QSize size) const;

  private:
    QImage image_;
    mutable std::vector<QImage> scaled_;  // a few most recent sizes
};

// nullptr for a null image.
TexturePtr make_texture(const QImage& image);

}  // namespace tarvella::toolkit
