#pragma once
// Reads a video file back with the system's FFmpeg libraries: its size, its
// frame count and, on request, every frame as 32-bit B, G, R, A pixels (the
// layout clip_encoder.h takes). For tests and tools that check or show what
// an export wrote. Errors: std::runtime_error with the library's message.
// Thread: one caller thread.

#include <filesystem>
#include <functional>
#include <string>

#include "media/clip_encoder.h"

namespace tarvella::media {

struct ClipInfo {
    int frames = 0;
    int width = 0;  // pixels
    int height = 0;
    std::string codec;  // decoder name, e.g. "h264" or "gif"
};

// Called for every frame in order with its size in pixels; the picture is
// valid during the call only.
using FrameVisitor =
    std::function<void(int index, const PictureView& picture, int width, int height)>;

ClipInfo decode_clip(const std::filesystem::path& file, const FrameVisitor& visit = {});

}  // namespace tarvella::media
