/*
 * Implements the media module's encoder. encode_clip picks the GIF or the MP4 path, and both feed
 * numbered pictures into an Output that owns the muxer, the one video stream and its encoder. MP4
 * converts each BGRA picture to YUV 4:2:0 with swscale before encoding. GIF first runs the
 * pictures through a palettegen filter graph, then through a second paletteuse graph fed that
 * palette, and encodes the indexed frames it yields. The exported tarvella_media_module hands out
 * a static table of these entry points with the module version.
 */
#include "media/ffmpeg_module.h"

#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "media/ffmpeg_common.h"

namespace tarvella::media::ffmpeg {

namespace {

// --- ownership of the libraries' objects ---
struct FormatCloser {
    void operator()(AVFormatContext* c) const {
        // The file handle is closed here only if the format uses one and it is still open; on
        // success finish() has already closed it, leaving pb null.
        if (c->pb != nullptr && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct GraphCloser {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;

// Throws instead of returning null, so callers can use the frame directly.
FramePtr make_frame() {
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw std::runtime_error("out of memory for a video frame");
    return frame;
}

// A BGRA picture wrapped in an AVFrame without copying.
void wrap_picture(AVFrame& frame, const PictureView& picture, int width, int height) {
    frame.format = AV_PIX_FMT_BGRA;
    frame.width = width;
    frame.height = height;
    // wrap_picture runs for every picture because av_frame_unref after each push resets the
    // format, the size and these borrowed pointers as well.
    frame.data[0] = const_cast<std::uint8_t*>(picture.pixels);
    frame.linesize[0] = picture.bytes_per_line;
}

const AVCodec* find_mp4_encoder() {
    // Preferred first; then any H.264 encoder; then what else an MP4 can hold.
    for (const char* name : {"libx264", "libopenh264"}) {
        if (const AVCodec* codec = avcodec_find_encoder_by_name(name))
            return codec;
    }
    // Lookup by codec id returns whatever encoder the build registered for it, so H.264 is tried
    // before HEVC and MPEG-4.
    for (AVCodecID id : {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG4}) {
        if (const AVCodec* codec = avcodec_find_encoder(id))
            return codec;
    }
    // Null means there is no MP4 encoder at all: encode_mp4 throws on it and mp4_encoder_name
    // returns an empty string.
    return nullptr;
}

// The open output file and its one video stream.
class Output {
  public:
    Output(const std::filesystem::path& file, const char* format_name, const AVCodec& codec,
           const ClipSettings& settings, AVPixelFormat pixel_format) {
        AVFormatContext* format = nullptr;
        check(avformat_alloc_output_context2(&format, nullptr, format_name, file.c_str()),
              "cannot start a " + std::string(format_name) + " file");
        format_.reset(format);
        // The stream belongs to the format context and is freed with it, hence the raw pointer.
        stream_ = avformat_new_stream(format, nullptr);
        codec_.reset(avcodec_alloc_context3(&codec));
        if (stream_ == nullptr || !codec_)
            throw std::runtime_error("out of memory for the video stream");
        AVCodecContext& c = *codec_;
        c.width = settings.width;
        c.height = settings.height;
        c.pix_fmt = pixel_format;
        // One tick per frame, so pts counts frames: frame 50 at 25 fps starts at 2 s.
        c.time_base = AVRational{1, settings.frames_per_second};
        c.framerate = AVRational{settings.frames_per_second, 1};
        // A key frame at least every two seconds, for example every 50 frames at 25 fps.
        c.gop_size = settings.frames_per_second * 2;
        c.thread_count = 0;  // as many as the machine has
        // Containers such as MP4 want the codec headers in extradata rather than in the stream.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (std::string(codec.name) == "libx264") {
            // Fast enough to stay ahead of real time on two cores; the HUD's flat
            // colours and text stay sharp at this quality.
            av_dict_set(&options, "preset", "veryfast", 0);
            av_dict_set(&options, "crf", "20", 0);
        } else if (settings.container == Container::Mp4) {
            // Encoders other than libx264 get a bit rate of four bits per pixel per second: 1280 x
            // 720 gives 3,686,400 bit/s.
            c.bit_rate = static_cast<std::int64_t>(settings.width) * settings.height * 4;
        }
        const int opened = avcodec_open2(&c, &codec, &options);
        // The dictionary is freed whether or not opening succeeded, and the check comes after, so
        // nothing leaks on failure.
        av_dict_free(&options);
        check(opened, std::string("cannot open the ") + codec.name + " encoder");
        // Stream parameters are copied after opening, so they include the headers the encoder
        // produced.
        check(avcodec_parameters_from_context(stream_->codecpar, &c), "video stream parameters");
        stream_->time_base = c.time_base;
        check(avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE),
              "cannot create '" + file.string() + "'");
        AVDictionary* muxer_options = nullptr;
        if (settings.container == Container::Mp4)
            av_dict_set(&muxer_options, "movflags", "+faststart", 0);  // playable while loading
        const int header = avformat_write_header(format, &muxer_options);
        av_dict_free(&muxer_options);
        check(header, "cannot write the file header");
        // The one packet is reused for every encode call.
        packet_.reset(av_packet_alloc());
    }

    AVCodecContext& codec() { return *codec_; }

    // Sends a frame (nullptr: the end) and writes every packet that is ready.
    void encode(AVFrame* frame) {
        // A null frame puts the encoder into draining; receive then yields the packets it held,
        // then EOF.
        check(avcodec_send_frame(codec_.get(), frame), "cannot encode a frame");
        while (true) {
            const int got = avcodec_receive_packet(codec_.get(), packet_.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            check(got, "cannot encode a frame");
            // Every frame lasts one tick; without it the container gives the
            // last frame no time and players (and decoders) drop it.
            if (packet_->duration == 0)
                packet_->duration = 1;
            // avformat_write_header may have changed the stream's time base, so each packet is
            // rescaled from the codec's time base to the stream's.
            av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // The interleaving writer takes over the packet's data and leaves the packet blank for
            // the next receive.
            check(av_interleaved_write_frame(format_.get(), packet_.get()), "cannot write a frame");
        }
    }

    // Drain, trailer and close must run in this order: the trailer needs every packet, and with
    // faststart the MP4 muxer rewrites the file before it is closed.
    void finish() {
        encode(nullptr);
        check(av_write_trailer(format_.get()), "cannot finish the file");
        check(avio_closep(&format_->pb), "cannot close the file");
    }

  private:
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    AVStream* stream_ = nullptr;
};

ClipResult encode_mp4(const std::filesystem::path& file, const ClipSettings& settings,
                      int frame_count, const PictureSource& source,
                      const ProgressCallback& progress) {
    const AVCodec* codec = find_mp4_encoder();
    if (codec == nullptr)
        throw std::runtime_error("this build of libavcodec has no encoder for MP4 video");
    // The encoder gets YUV 4:2:0, which halves the colour planes in both directions; this is why
    // an MP4's size must be even.
    Output output(file, "mp4", *codec, settings, AV_PIX_FMT_YUV420P);
    // Same size in and out: the scaler only converts the pixel format.
    std::unique_ptr<SwsContext, ScaleCloser> scale(sws_getContext(
        settings.width, settings.height, AV_PIX_FMT_BGRA, settings.width, settings.height,
        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scale)
        throw std::runtime_error("cannot convert pictures to YUV 4:2:0");
    const FramePtr yuv = make_frame();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = settings.width;
    yuv->height = settings.height;
    check(av_frame_get_buffer(yuv.get(), 0), "out of memory for a video frame");
    for (int i = 0; i < frame_count; ++i) {
        const PictureView picture = source(i);
        // The encoder may still hold the previous frame's buffer.
        check(av_frame_make_writable(yuv.get()), "out of memory for a video frame");
        const std::uint8_t* const planes[] = {picture.pixels};
        const int strides[] = {picture.bytes_per_line};
        sws_scale(scale.get(), planes, strides, 0, settings.height, yuv->data, yuv->linesize);
        // pts is the frame index in the codec's 1/fps time base.
        yuv->pts = i;
        output.encode(yuv.get());
        if (progress)
            progress(i + 1, frame_count);
    }
    output.finish();
    // Reports frame_count as the frames, not a count of packets.
    return ClipResult{codec->name, frame_count};
}

// A filter graph with buffer sources named in `inputs` and one sink "out".
class Filters {
  public:
    Filters(const ClipSettings& settings, const std::string& description, int inputs) {
        graph_.reset(avfilter_graph_alloc());
        if (!graph_)
            throw std::runtime_error("out of memory for the GIF filters");
        // The graph runs on the calling thread only.
        graph_->nb_threads = 1;
        // The main source describes the caller's BGRA pictures at the clip size, with one tick per
        // frame.
        const std::string args = "video_size=" + std::to_string(settings.width) + "x" +
                                 std::to_string(settings.height) +
                                 ":pix_fmt=" + std::to_string(AV_PIX_FMT_BGRA) + ":time_base=1/" +
                                 std::to_string(settings.frames_per_second) + ":pixel_aspect=1/1";
        AVFilterInOut* outputs = nullptr;
        // Built from the last input back, with each link put in front, so the list runs "in" (0)
        // then "palette" (1); with one input only "in" exists.
        for (int i = inputs - 1; i >= 0; --i) {
            const std::string name = i == 0 ? "in" : "palette";
            AVFilterContext* source = nullptr;
            // The palette source takes a 16x16 BGRA picture, the form of palettegen's output.
            const std::string source_args =
                i == 0 ? args
                       : "video_size=16x16:pix_fmt=" + std::to_string(AV_PIX_FMT_BGRA) +
                             ":time_base=1/" + std::to_string(settings.frames_per_second) +
                             ":pixel_aspect=1/1";
            check(
                avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), name.c_str(),
                                             source_args.c_str(), nullptr, graph_.get()),
                "cannot make the GIF filters");
            sources_[i] = source;
            AVFilterInOut* link = avfilter_inout_alloc();
            link->name = av_strdup(name.c_str());
            link->filter_ctx = source;
            link->pad_idx = 0;
            link->next = outputs;
            outputs = link;
        }
        check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, graph_.get()),
              "cannot make the GIF filters");
        AVFilterInOut* sink_link = avfilter_inout_alloc();
        sink_link->name = av_strdup("out");
        sink_link->filter_ctx = sink_;
        sink_link->pad_idx = 0;
        sink_link->next = nullptr;
        // The parser ties the description's [in] and [palette] labels to the sources' open
        // outputs, and [out] to the sink's input.
        const int parsed = avfilter_graph_parse_ptr(graph_.get(), description.c_str(), &sink_link,
                                                    &outputs, nullptr);
        // Both lists are freed whether parsing succeeded or not, before the check.
        avfilter_inout_free(&sink_link);
        avfilter_inout_free(&outputs);
        check(parsed, "cannot make the GIF filters");
        check(avfilter_graph_config(graph_.get(), nullptr), "cannot make the GIF filters");
    }

    // The filters take the frame in at once (PUSH): without it the source
    // only queues a copy until the sink is asked, and the palette pass, which
    // asks only at the end, held a copy of every picture of the clip.
    void push(int input, AVFrame* frame) {
        // KEEP_REF leaves the caller's frame referenced, so the caller unrefs it itself after the
        // push.
        check(av_buffersrc_add_frame_flags(sources_[input], frame,
                                           AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH),
              "GIF filters");
    }
    void close(int input) {
        // A null frame ends that input, so the filters see the end of the stream.
        check(av_buffersrc_add_frame(sources_[input], nullptr), "GIF filters");
    }

    // The next filtered frame into `frame`; false when none is ready yet or the end came.
    bool pull(AVFrame* frame) {
        const int got = av_buffersink_get_frame(sink_, frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return false;
        check(got, "GIF filters");
        return true;
    }

  private:
    std::unique_ptr<AVFilterGraph, GraphCloser> graph_;
    AVFilterContext* sources_[2] = {nullptr, nullptr};
    AVFilterContext* sink_ = nullptr;
};

ClipResult encode_gif(const std::filesystem::path& file, const ClipSettings& settings,
                      int frame_count, const PictureSource& source,
                      const ProgressCallback& progress) {
    const int total = 2 * frame_count;
    const FramePtr input = make_frame();

    // Pass 1: one colour table for the whole clip.
    const FramePtr palette = make_frame();
    {
        // Pass 1 writes no file; this graph is destroyed when the block ends, and the pulled
        // palette frame keeps its own reference.
        Filters filters(settings, "[in]palettegen=stats_mode=full[out]", 1);
        for (int i = 0; i < frame_count; ++i) {
            wrap_picture(*input, source(i), settings.width, settings.height);
            input->pts = i;
            filters.push(0, input.get());
            av_frame_unref(input.get());
            if (progress)
                progress(i + 1, total);
        }
        // palettegen gives its palette only once its input has ended, so the source is closed
        // before pulling.
        filters.close(0);
        if (!filters.pull(palette.get()))
            throw std::runtime_error("the GIF palette filter gave no palette");
    }

    // Pass 2: every picture mapped onto that table.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (codec == nullptr)
        throw std::runtime_error("this build of libavcodec has no GIF encoder");
    // The GIF encoder takes 8-bit palette-indexed frames, which is what paletteuse yields.
    Output output(file, "gif", *codec, settings, AV_PIX_FMT_PAL8);
    Filters filters(settings, "[in][palette]paletteuse=dither=bayer:bayer_scale=5[out]", 2);
    // The palette goes in once, and its input is closed before any picture is sent.
    palette->pts = 0;
    filters.push(1, palette.get());
    filters.close(1);
    const FramePtr mapped = make_frame();
    int written = 0;
    // Encodes every frame the graph has ready, renumbered from 0 by `written` instead of using the
    // filter's timestamps.
    const auto drain = [&] {
        while (filters.pull(mapped.get())) {
            mapped->pts = written++;
            output.encode(mapped.get());
            av_frame_unref(mapped.get());
        }
    };
    for (int i = 0; i < frame_count; ++i) {
        wrap_picture(*input, source(i), settings.width, settings.height);
        input->pts = i;
        filters.push(0, input.get());
        av_frame_unref(input.get());
        // Drained after each push so mapped frames do not pile up in the sink.
        drain();
        if (progress)
            progress(frame_count + i + 1, total);
    }
    // Closing the picture input flushes what paletteuse still holds before the encoder is drained.
    filters.close(0);
    drain();
    output.finish();
    // Returns the frames the filters actually handed over, not frame_count.
    return ClipResult{codec->name, written};
}

}  // namespace

std::string mp4_encoder_name() {
    const AVCodec* codec = find_mp4_encoder();
    // Empty when the build has no MP4 encoder.
    return codec != nullptr ? codec->name : "";
}

ClipResult encode_clip(const std::filesystem::path& file, const ClipSettings& settings,
                       int frame_count, const PictureSource& source,
                       const ProgressCallback& progress) {
    // A zero or negative count is refused before any file is opened.
    if (frame_count < 1)
        throw std::runtime_error("a clip needs at least one frame");
    av_log_set_level(AV_LOG_ERROR);  // the libraries' own chatter stays out of the terminal
    return settings.container == Container::Gif
               ? encode_gif(file, settings, frame_count, source, progress)
               : encode_mp4(file, settings, frame_count, source, progress);
}

}  // namespace tarvella::media::ffmpeg

// C linkage and default visibility keep the symbol's plain name exported from the shared object.
extern "C" __attribute__((visibility("default"))) const tarvella::media::ModuleFunctions*
tarvella_media_module() {
    // A function-local static: initialised once even when called from several threads, and valid
    // for the life of the process, so callers can keep the pointer.
    static const tarvella::media::ModuleFunctions functions{
        tarvella::media::kModuleVersion,
        &tarvella::media::ffmpeg::mp4_encoder_name,
        &tarvella::media::ffmpeg::encode_clip,
        &tarvella::media::ffmpeg::decode_clip,
    };
    return &functions;
}
