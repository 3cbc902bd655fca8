/*
 * These tests check write_png, which saves a QImage to a path and returns an empty string on
 * success or a message on failure. Each case writes a gradient to a temp file and reads it back
 * with the colour space dropped. The pixels are then compared after converting both images to
 * ARGB32, and the test checks that fully opaque images come back without an alpha channel.
 */
#include "toolkit/png_writer.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace tarvella::toolkit {
namespace {

fs::path scratch(const char* name) {
    return fs::temp_directory_path() / (std::string("tarvella_png_writer_") + name + ".png");
}

// A picture with a gradient, so that every pixel differs from its neighbours.
QImage gradient(QImage::Format format, int alpha) {
    QImage image(97, 41, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 2, y * 5, (x * y) % 256, alpha));
    }
    return image;
}

QImage read_back(const fs::path& path) {
    QImage image(QString::fromStdString(path.string()));
    // Without this, the sRGB tag stored in the file would make the image comparison fail even when
    // the pixels match.
    image.setColorSpace(QColorSpace());  // the file says sRGB; compare pixels only
    return image;
}

TEST(WritePng, KeepsEveryPixelOpaqueAsRgbAndTransparentAsRgba) {
    struct Row {
        const char* name;
        QImage image;
        bool written_with_alpha;
    };
    const Row rows[] = {
        {"rendered frame (premultiplied, opaque)",
         gradient(QImage::Format_ARGB32_Premultiplied, 255), false},
        {"opaque picture without alpha", gradient(QImage::Format_RGB32, 255), false},
        {"half transparent", gradient(QImage::Format_ARGB32, 128), true},
    };
    for (const Row& row : rows) {
        const fs::path path = scratch("rows");
        ASSERT_EQ(write_png(row.image, path), "") << row.name;
        const QImage back = read_back(path);
        EXPECT_EQ(back.hasAlphaChannel(), row.written_with_alpha) << row.name;
        // Converting both sides to ARGB32 compares pixel values regardless of the storage format.
        EXPECT_TRUE(back.convertToFormat(QImage::Format_ARGB32) ==
                    row.image.convertToFormat(QImage::Format_ARGB32))
            << row.name;
        fs::remove(path);
    }
}

TEST(WritePng, FailuresSayWhyAndLeaveNoPicture) {
    EXPECT_NE(write_png(QImage(), scratch("null")), "");
    // A null image fails and leaves no file behind.
    EXPECT_FALSE(fs::exists(scratch("null")));
    const fs::path missing_folder = fs::temp_directory_path() / "tarvella_no_such_folder" / "x.png";
    // A parent folder that does not exist must also produce a message.
    EXPECT_NE(write_png(gradient(QImage::Format_RGB32, 255), missing_folder), "");
}

}  // namespace
}  // namespace tarvella::toolkit
