// The public clip functions: each loads the FFmpeg module on first use
// (an installed copy from <prefix>/lib/tarvella; otherwise beside the
// executable, else where this build put it) and calls into it.

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "lib/install_paths.h"
#include "media/ffmpeg_module.h"

namespace tarvella::media {

namespace {

const ModuleFunctions& module() {
    static const ModuleFunctions* functions = nullptr;
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        std::error_code error;
        // An installed copy loads its own module only.
        std::vector<std::filesystem::path> places;
        if (const auto installed = installed_module_folder(this_process_run_place());
            !installed.empty()) {
            places = {installed / TARVELLA_MEDIA_MODULE_NAME};
        } else {
            places = {std::filesystem::read_symlink("/proc/self/exe", error).parent_path() /
                          TARVELLA_MEDIA_MODULE_NAME,
                      std::filesystem::path(TARVELLA_MEDIA_MODULE_BUILT)};
        }
        std::string tried;
        for (const std::filesystem::path& path : places) {
            if (!std::filesystem::exists(path, error)) {
                tried += (tried.empty() ? "" : ", ") + path.string();
                continue;
            }
            // Kept loaded until the process ends.
            void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                failure = std::string("cannot load the video module: ") + ::dlerror();
                return;
            }
            using Entry = const ModuleFunctions* (*)();
            const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tarvella_media_module"));
            if (entry == nullptr || entry()->version != kModuleVersion) {
                failure = "the video module at " + path.string() + " belongs to another build";
                return;
            }
            functions = entry();
            return;
        }
        failure = "the video module was not found (looked at " + tried + ")";
    });
    if (functions == nullptr)
        throw std::runtime_error(failure);
    return *functions;
}

}  // namespace

std::string mp4_encoder_name() {
    return module().mp4_encoder_name();
}

ClipResult encode_clip(const std::filesystem::path& file, const ClipSettings& settings,
                       int frame_count, const PictureSource& source,
                       const ProgressCallback& progress) {
    return module().encode_clip(file, settings, frame_count, source, progress);
}

ClipInfo decode_clip(const std::filesystem::path& file, const FrameVisitor& visit) {
    return module().decode_clip(file, visit);
}

}  // namespace tarvella::media
