#include <QCoreApplication>
#include <QImageReader>
#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "lib/install_paths.h"
#include "toolkit/image_texture.h"

#ifndef TARVELLA_SOURCE_DIR
#define TARVELLA_SOURCE_DIR ""
#endif

namespace tarvella::toolkit {

namespace fs = std::filesystem;

namespace {

// Premultiplied ARGB is what QPainter blends fastest; an image without any
// transparency (a background) becomes RGB32, which is copied without blending.
QImage drawing_format(const QImage& image) {
    // Decoders give an opaque picture as RGB32 already: no copy at all.
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!is_fully_opaque(argb))
        return argb;
    return argb.convertToFormat(QImage::Format_RGB32);
}

constexpr std::size_t SCALED_CACHE_SIZE = 4;

}  // namespace

bool is_fully_opaque(const QImage& image) {
    if (!image.hasAlphaChannel())
        return true;
    const bool argb = image.format() == QImage::Format_ARGB32 ||
                      image.format() == QImage::Format_ARGB32_Premultiplied;
    const QImage pixels = argb ? image : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

ImageTexture::ImageTexture(const QImage& image) : image_(drawing_format(image)) {}

const QImage& ImageTexture::scaled_to(QSize size) const {
    if (size == image_.size())
        return image_;
    for (const QImage& cached : scaled_) {
        if (cached.size() == size)
            return cached;
    }
    if (scaled_.size() >= SCALED_CACHE_SIZE)
        scaled_.erase(scaled_.begin());
    scaled_.push_back(image_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return scaled_.back();
}

TexturePtr make_texture(const QImage& image) {
    if (image.isNull())
        return nullptr;
    return std::make_shared<const ImageTexture>(image);
}

TexturePtr load_texture(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return nullptr;
    // Decode by content, so a JPEG named .png still loads and a text file
    // named .png is refused.
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    return make_texture(image);
}

namespace {

bool is_picture_file(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

fs::path executable_dir() {
    if (QCoreApplication::instance() != nullptr) {
        return fs::path(QCoreApplication::applicationDirPath().toStdString());
    }
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe.parent_path();
}

}  // namespace

std::map<std::string, TexturePtr> load_texture_folder(const fs::path& folder) {
    std::map<std::string, TexturePtr> textures;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return textures;

    // Sorted so that two files with one stem ("a.jpg", "a.png") resolve the
    // same way everywhere: the later name wins.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        if (it->is_regular_file(type_error) && is_picture_file(it->path())) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (auto texture = load_texture(file))
            textures[file.stem().string()] = std::move(texture);
    }
    return textures;
}

std::filesystem::path find_data_folder(const fs::path& relative) {
    if (relative.is_absolute())
        return relative;
    // An installed copy reads its own data only, wherever it was started
    // (a missing picture stays missing rather than coming from elsewhere).
    if (const fs::path installed = installed_data_folder(this_process_run_place());
        !installed.empty()) {
        return (installed / relative).lexically_normal();
    }
    std::vector<fs::path> candidates{relative};
    const fs::path exe_dir = executable_dir();
    if (!exe_dir.empty()) {
        candidates.push_back(exe_dir / ".." / "share" / "tarvella" / relative);
        candidates.push_back(exe_dir / ".." / relative);
        candidates.push_back(exe_dir / relative);
    }
    const fs::path source_dir = TARVELLA_SOURCE_DIR;
    if (!source_dir.empty())
        candidates.push_back(source_dir / relative);

    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error))
            return candidate.lexically_normal();
    }
    // Nowhere: the working-directory path, which callers find missing and
    // treat as "no pictures".
    return relative;
}

}  // namespace tarvella::toolkit
