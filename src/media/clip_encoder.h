#pragma once
// Encodes a sequence of pictures into a video file with the system's FFmpeg
// libraries: MP4 with H.264 where this build of libavcodec has an H.264
// encoder (else the best MP4 codec it has), or an animated GIF whose colour
// table comes from the clip itself (palettegen / paletteuse filters).
//
// No Qt: pictures arrive as 32-bit pixels through a callback, so the caller
// draws them one at a time and nothing but the encoder's own look-ahead is
// held in memory. A GIF needs its palette before its first frame, so the
// pictures are asked for twice, in order (first pass: palette statistics).
//
// Errors: std::runtime_error with the library's own message. The file is
// written at the given path as it is encoded; the caller writes to a
// temporary name and renames (lib/atomic_file.h PendingFile).
// Thread: one caller thread; the encoder may run threads of its own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tarvella::media {

enum class Container { Mp4, Gif };

struct ClipSettings {
    Container container = Container::Mp4;
    int width = 1280;  // pixels; even for MP4
    int height = 720;
    int frames_per_second = 25;
};

// One picture of width x height pixels, 4 bytes each in B, G, R, A order
// (QImage's ARGB32 on a little-endian machine), the top row first. Alpha is
// ignored. Must stay valid until the next call of the source.
struct PictureView {
    const std::uint8_t* pixels = nullptr;
    int bytes_per_line = 0;
};

// Called with index 0, 1, ... frame_count - 1 in order (twice for a GIF).
using PictureSource = std::function<PictureView(int index)>;
// Pictures drawn so far and in all (2 x frame_count for a GIF).
using ProgressCallback = std::function<void(int done, int total)>;

struct ClipResult {
    std::string codec;  // encoder that wrote the frames, e.g. "libx264" or "gif"
    int frames = 0;
};

// The video encoder an MP4 clip gets in this build: "libx264" where present,
// else another H.264 encoder, else the best remaining MP4 codec.
std::string mp4_encoder_name();

ClipResult encode_clip(const std::filesystem::path& file, const ClipSettings& settings,
                       int frame_count, const PictureSource& source,
                       const ProgressCallback& progress = {});

}  // namespace tarvella::media
