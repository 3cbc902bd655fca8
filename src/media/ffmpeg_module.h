#pragma once
// The FFmpeg side of tarvella_media, built as a module of its own that the
// program loads only when a clip is written or read (media_loader.cpp).
// FFmpeg's libraries pull in some 120 more shared libraries; linked into the
// executable they would be mapped and relocated at every start, even by runs
// that never touch a video (about 0.2 s of CPU per start).

#include "media/clip_decoder.h"
#include "media/clip_encoder.h"

namespace tarvella::media::ffmpeg {

std::string mp4_encoder_name();
ClipResult encode_clip(const std::filesystem::path& file, const ClipSettings& settings,
                       int frame_count, const PictureSource& source,
                       const ProgressCallback& progress);
ClipInfo decode_clip(const std::filesystem::path& file, const FrameVisitor& visit);

}  // namespace tarvella::media::ffmpeg

namespace tarvella::media {

// What the module hands the loader. Both sides are built together, with the
// same compiler and standard library, so C++ types may cross.
struct ModuleFunctions {
    int version;  // kModuleVersion of the module's build
    std::string (*mp4_encoder_name)();
    ClipResult (*encode_clip)(const std::filesystem::path&, const ClipSettings&, int,
                              const PictureSource&, const ProgressCallback&);
    ClipInfo (*decode_clip)(const std::filesystem::path&, const FrameVisitor&);
};

inline constexpr int kModuleVersion = 1;

}  // namespace tarvella::media

// The module's one exported symbol.
extern "C" const tarvella::media::ModuleFunctions* tarvella_media_module();
