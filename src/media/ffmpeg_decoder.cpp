/*
 * Opens a file with libavformat, picks its best video stream and decodes every packet of it,
 * counting frames and keeping the size of the last decoded one. When a visitor is given, each
 * frame is converted to BGRA and handed over, through one scaler and buffer built from the first
 * frame's size and format. After the last packet, a null packet flushes the decoder, so frames it
 * still holds are counted too.
 */
#include "media/ffmpeg_module.h"

#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "media/ffmpeg_common.h"

namespace tarvella::media::ffmpeg {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

}  // namespace

ClipInfo decode_clip(const std::filesystem::path& file, const FrameVisitor& visit) {
    // Only errors from the libraries reach stderr.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* raw = nullptr;
    check(avformat_open_input(&raw, file.c_str(), nullptr, nullptr),
          "cannot open '" + file.string() + "'");
    const std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    check(avformat_find_stream_info(input.get(), nullptr), "cannot read '" + file.string() + "'");
    const AVCodec* codec = nullptr;
    // The result is negative when there is no video stream, and check turns that into the error;
    // codec is set to the stream's decoder.
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    check(stream, "no video in '" + file.string() + "'");
    const std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    check(avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar),
          "video stream parameters");
    check(avcodec_open2(decoder.get(), codec, nullptr), "cannot open the decoder");

    ClipInfo info;
    info.codec = codec->name;
    const std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    const std::unique_ptr<AVFrame, FrameCloser> bgra(av_frame_alloc());
    std::unique_ptr<SwsContext, ScaleCloser> scale;

    const auto receive = [&] {
        while (true) {
            // EAGAIN means the decoder wants more packets, and EOF that it is drained after the
            // flush; either one ends this round.
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            check(got, "cannot decode a frame");
            info.width = frame->width;
            info.height = frame->height;
            if (visit) {
                if (!scale) {
                    scale.reset(sws_getContext(frame->width, frame->height,
                                               static_cast<AVPixelFormat>(frame->format),
                                               frame->width, frame->height, AV_PIX_FMT_BGRA,
                                               SWS_BILINEAR, nullptr, nullptr, nullptr));
                    bgra->format = AV_PIX_FMT_BGRA;
                    bgra->width = frame->width;
                    bgra->height = frame->height;
                    check(av_frame_get_buffer(bgra.get(), 0), "out of memory");
                }
                sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, bgra->data,
                          bgra->linesize);
                // The visitor's index is the count of frames so far, so the first frame gets 0.
                visit(info.frames, PictureView{bgra->data[0], bgra->linesize[0]}, frame->width,
                      frame->height);
            }
            ++info.frames;
            // Frees the frame's buffers so the next receive can reuse the frame.
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            check(avcodec_send_packet(decoder.get(), packet.get()), "cannot decode a frame");
            receive();
        }
        // Each packet is unreferenced after use, including packets of other streams.
        av_packet_unref(packet.get());
    }
    check(avcodec_send_packet(decoder.get(), nullptr), "cannot decode a frame");
    receive();
    return info;
}

}  // namespace tarvella::media::ffmpeg
