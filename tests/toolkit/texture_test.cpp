/*
 * Tests loading picture files into textures, the conversions ImageTexture makes, its per-size
 * cache, and find_data_folder. The TextureFolder fixture gives each test its own empty temporary
 * folder, named after the process id and the test name and removed before and after the test. In
 * it, write_image saves real pictures through QImage and write_text writes arbitrary bytes.
 * load_texture_folder and load_texture are expected to leave out entries or return null for what
 * cannot be decoded.
 */
#include "toolkit/texture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "toolkit/image_texture.h"

namespace tarvella::toolkit {
namespace {

namespace fs = std::filesystem;

class TextureFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("tarvella-toolkit-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // remove_all first clears anything left by an earlier run with the same process id and
        // test name.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write_image(const std::string& name, const char* format, int width = 4, int height = 3) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        // A failed ASSERT here returns only from this helper; the calling test carries on.
        ASSERT_TRUE(image.save(QString::fromStdString((folder_ / name).string()), format));
    }
    void write_text(const std::string& name, const std::string& content) {
        std::ofstream(folder_ / name) << content;
    }

    fs::path folder_;
};

// Four of the eight entries load: PNG and JPEG files of any extension case, keyed by file stem.
// The .bmp, the text file, the undecodable broken.png and the directory named folder.png are all
// left out.
TEST_F(TextureFolder, LoadsPicturesOfAnyExtensionCaseKeyedByStem) {
    write_image("soft.PNG", "PNG", 8, 6);
    write_image("medium.png", "PNG");
    write_image("rain.JpEg", "JPEG");
    write_image("sun.jpg", "JPEG");
    write_text("notes.txt", "not a picture");
    write_text("broken.png", "this is not a png");
    write_image("picture.bmp", "BMP");
    fs::create_directories(folder_ / "folder.png");

    const auto textures = load_texture_folder(folder_);
    ASSERT_EQ(textures.size(), 4u);
    for (const char* key : {"soft", "medium", "rain", "sun"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(textures.count(key));
        ASSERT_NE(textures.at(key), nullptr);
    }
    // soft.PNG was written at 8 by 6, so its size survives loading.
    EXPECT_EQ(textures.at("soft")->width(), 8);
    EXPECT_EQ(textures.at("soft")->height(), 6);
}

TEST_F(TextureFolder, MissingFolderGivesEmptyMap) {
    EXPECT_TRUE(load_texture_folder(folder_ / "absent").empty());
}

TEST_F(TextureFolder, LoadTextureRefusesMissingAndUndecodableFiles) {
    write_text("broken.png", "");
    EXPECT_EQ(load_texture(folder_ / "absent.png"), nullptr);
    EXPECT_EQ(load_texture(folder_ / "broken.png"), nullptr);
    // A directory path also gives null, like a missing file or an empty one.
    EXPECT_EQ(load_texture(folder_), nullptr);
    write_image("ok.png", "PNG");
    EXPECT_NE(load_texture(folder_ / "ok.png"), nullptr);
}

TEST(ImageTexture, OpaqueImagesBlitWithoutBlendingTranslucentOnesStayPremultiplied) {
    QImage opaque(2, 2, QImage::Format_RGB888);
    opaque.fill(Qt::blue);
    const ImageTexture opaque_texture(opaque);
    // Opaque input is converted to RGB32 and flagged opaque. By contrast, a single pixel at alpha
    // 10 makes the image premultiplied ARGB32 and not opaque.
    EXPECT_EQ(opaque_texture.image().format(), QImage::Format_RGB32);
    EXPECT_TRUE(opaque_texture.is_opaque());

    // An alpha channel whose pixels are all opaque still counts as opaque.
    QImage opaque_with_alpha(2, 2, QImage::Format_ARGB32);
    opaque_with_alpha.fill(QColor(0, 0, 255, 255));
    EXPECT_TRUE(ImageTexture(opaque_with_alpha).is_opaque());

    QImage translucent(2, 2, QImage::Format_ARGB32);
    translucent.fill(QColor(0, 0, 255, 255));
    translucent.setPixelColor(1, 1, QColor(0, 0, 255, 10));
    const ImageTexture translucent_texture(translucent);
    EXPECT_EQ(translucent_texture.image().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(translucent_texture.is_opaque());

    // A null QImage yields no texture.
    EXPECT_EQ(make_texture(QImage()), nullptr);
}

TEST(ImageTexture, ScaledCopiesAreCachedPerSize) {
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(QColor(200, 10, 10, 128));
    const ImageTexture texture(image);
    // Asking for the native size returns the original image itself, at the same address.
    EXPECT_EQ(&texture.scaled_to(QSize(64, 32)), &texture.image());
    const QImage& small = texture.scaled_to(QSize(16, 8));
    EXPECT_EQ(small.size(), QSize(16, 8));
    EXPECT_EQ(&texture.scaled_to(QSize(16, 8)), &small);  // reused, not resampled again
}

TEST(FindDataFolder, PrefersWorkingDirectoryThenFallsBackToSourceTree) {
    // The tests run in the build tree; the source tree's folders are found too.
    const fs::path found = find_data_folder("src/toolkit");
    // Run from the build tree, the relative path resolves to the source tree's folder, which is
    // confirmed by a file known to be there.
    EXPECT_TRUE(fs::exists(found / "painter_canvas.h")) << found;

    const fs::path here = fs::current_path();
    const fs::path local =
        fs::temp_directory_path() / ("tarvella-cwd-" + std::to_string(::getpid()));
    fs::create_directories(local / "src" / "toolkit");
    // This changes the process working directory. EXPECT failures don't stop the test, so the
    // restore below still runs.
    fs::current_path(local);
    EXPECT_EQ(find_data_folder("src/toolkit"), fs::path("src/toolkit"));
    fs::current_path(here);
    fs::remove_all(local);

    // A folder found nowhere comes back exactly as given.
    EXPECT_EQ(find_data_folder("no/such/folder"), fs::path("no/such/folder"));
}

}  // namespace
}  // namespace tarvella::toolkit
