#pragma once
// Internal to the toolkit and its tests (includes Qt): the QImage behind every
// Texture. The image is converted once, at load, to premultiplied ARGB, the
// format QPainter draws fastest; it is never changed afterwards, so a texture
// may be shared by any number of panels.

#include <QImage>

#include "toolkit/texture.h"

namespace tarvella::toolkit {

class ImageTexture final : public Texture {
  public:
    explicit ImageTexture(const QImage& image);
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    const QImage& image() const { return image_; }

  private:
    QImage image_;
};

// nullptr for a null image.
TexturePtr make_texture(const QImage& image);

}  // namespace tarvella::toolkit
