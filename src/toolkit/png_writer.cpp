/*
 * Encodes a QImage as a PNG file through libpng's simplified API. It writes 8-bit RGB when
 * is_fully_opaque holds and RGBA otherwise, and returns any failure as a message.
 */
#include "toolkit/png_writer.h"

#include <png.h>

#include <cstring>

#include "toolkit/image_texture.h"

namespace tarvella::toolkit {

std::string write_png(const QImage& image, const std::filesystem::path& path) {
    if (image.isNull())
        return "no picture to write";
    const bool opaque = is_fully_opaque(image);
    const QImage pixels =
        image.convertToFormat(opaque ? QImage::Format_RGB888 : QImage::Format_RGBA8888);

    // libpng's simplified interface: no setjmp/longjmp reaches this code.
    png_image png;
    // The simplified API needs a zeroed png_image with only these fields set.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(pixels.width());
    png.height = static_cast<png_uint_32>(pixels.height());
    png.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png.flags = PNG_IMAGE_FLAG_FAST;
    const int written =
        png_image_write_to_file(&png, path.c_str(), 0, pixels.constBits(),
                                static_cast<png_int_32>(pixels.bytesPerLine()), nullptr);
    // png.message is copied before png_image_free releases the structure; a failure that leaves no
    // message gets a fixed text instead.
    std::string error = written ? "" : png.message;
    png_image_free(&png);
    if (!written && error.empty())
        error = "the PNG encoder failed";
    return error;
}

}  // namespace tarvella::toolkit
