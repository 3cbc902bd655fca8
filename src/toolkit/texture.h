#pragma once
// An image loaded once (PNG or JPEG) and drawn many times.
//
// Textures are immutable once loaded and shared through TexturePtr; a panel
// that draws one keeps its pointer. Loading needs a QGuiApplication (image
// plugins) and may run on any thread (the image reader is reentrant).

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tarvella::toolkit {

class Texture {
  public:
    virtual ~Texture() = default;
    virtual int width() const = 0;   // pixels
    virtual int height() const = 0;  // pixels
    // True when every pixel is fully opaque: drawn over the whole window, it
    // hides whatever was there, so the window need not be cleared first.
    virtual bool is_opaque() const { return false; }
};

using TexturePtr = std::shared_ptr<const Texture>;

// nullptr when the file is missing or cannot be decoded.
TexturePtr load_texture(const std::filesystem::path& file);

// Every .png/.jpg/.jpeg (any letter case) in `folder`, keyed by file name
// without extension. A missing folder gives an empty map; unreadable files are
// left out without an error.
std::map<std::string, TexturePtr> load_texture_folder(const std::filesystem::path& folder);

// The folder `images/<name>` (or `resources/<name>` etc.). An installed copy
// (lib/install_paths.h) looks in <prefix>/share/tarvella only. Otherwise it is
// looked up in the working directory first, then beside the executable, so
// pictures show wherever the program is started from. Order:
// <cwd>/relative, <exe dir>/../share/tarvella/relative, <exe dir>/../relative,
// <exe dir>/relative, <source tree>/relative. The first that exists (folder or
// file) is returned; when none does, `relative` itself (which callers then find
// missing). An absolute path is returned unchanged.
std::filesystem::path find_data_folder(const std::filesystem::path& relative);

}  // namespace tarvella::toolkit
