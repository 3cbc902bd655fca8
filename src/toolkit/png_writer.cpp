#include "toolkit/png_writer.h"

#include <png.h>

#include <cstring>

namespace tarvella::toolkit {
namespace {

bool is_opaque(const QImage& image) {
    if (!image.hasAlphaChannel())
        return true;
    // A drawn frame is premultiplied ARGB, whose alpha reads as it is: no copy.
    const bool argb = image.format() == QImage::Format_ARGB32 ||
                      image.format() == QImage::Format_ARGB32_Premultiplied;
    const QImage pixels = argb ? image : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

}  // namespace

std::string write_png(const QImage& image, const std::filesystem::path& path) {
    if (image.isNull())
        return "no picture to write";
    const bool opaque = is_opaque(image);
    const QImage pixels =
        image.convertToFormat(opaque ? QImage::Format_RGB888 : QImage::Format_RGBA8888);

    // libpng's simplified interface: no setjmp/longjmp reaches this code.
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(pixels.width());
    png.height = static_cast<png_uint_32>(pixels.height());
    png.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png.flags = PNG_IMAGE_FLAG_FAST;
    const int written =
        png_image_write_to_file(&png, path.c_str(), 0, pixels.constBits(),
                                static_cast<png_int_32>(pixels.bytesPerLine()), nullptr);
    std::string error = written ? "" : png.message;
    png_image_free(&png);
    if (!written && error.empty())
        error = "the PNG encoder failed";
    return error;
}

}  // namespace tarvella::toolkit
