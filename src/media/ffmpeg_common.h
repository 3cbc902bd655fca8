#pragma once
// What the encoder and the decoder share over FFmpeg's libraries: owners of
// the libraries' objects, and turning their error codes into exceptions.
// Part of the FFmpeg module only.

#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace tarvella::media::ffmpeg {

struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

inline std::string error_text(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof(buffer));
    return buffer;
}

// Throws std::runtime_error("{what}: {the library's message}") for a negative code.
inline void check(int code, const std::string& what) {
    if (code < 0)
        throw std::runtime_error(what + ": " + error_text(code));
}

}  // namespace tarvella::media::ffmpeg
