#pragma once
// A rendered frame written as PNG, quickly. QImage::save tries every row
// filter on every row at zlib's default level: 135 ms for a 1920x1080 frame,
// a third of a warm `--export-frame`. This uses libpng's fast mode (no row
// filters, a low zlib level) and 8-bit RGB when every pixel is opaque, which a
// drawn frame is: about 35 ms, for a file about a tenth larger. Pixels are
// kept exactly; a picture with transparency is written as RGBA.

#include <QImage>

#include <filesystem>
#include <string>

namespace tarvella::toolkit {

// Writes `image` to `path` (replacing it). Returns an empty string on
// success, else why it could not be written. Any thread; no Qt event loop.
std::string write_png(const QImage& image, const std::filesystem::path& path);

}  // namespace tarvella::toolkit
