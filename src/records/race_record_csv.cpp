/*
 * Writes a race record as CSV text, one row per car per frame, optionally into a zstd-compressing
 * stream buffer. Both write_race_record_csv overloads, for a whole RaceRecord or a FrameStore,
 * feed write_csv_rows. It formats through RowWriter's fixed buffer and reports progress as it
 * goes. ZstdOutputBuffer is a std::streambuf that compresses what is put into it and writes the
 * result to its sink. finish ends the compressed stream and must be called after the last text;
 * the destructor only frees the context.
 */
#include "records/race_record_csv.h"

#include <zstd.h>
#include <charconv>
#include <stdexcept>
#include <string>

namespace tarvella {

namespace {

// Appends text and numbers to a fixed buffer, handing it to the stream when
// nearly full.
class RowWriter {
  public:
    // The buffer is allocated once at 1 MiB; used_ counts the bytes it holds that are not yet
    // written.
    explicit RowWriter(std::ostream& out) : out_(out), buffer_(kCapacity) {}

    void text(std::string_view s) {
        make_room(s.size());
        std::copy(s.begin(), s.end(), buffer_.data() + used_);
        used_ += s.size();
    }
    void character(char c) {
        make_room(1);
        buffer_[used_++] = c;
    }
    template <typename Number>
    void number(Number value) {
        // Room for the longest number form is made before formatting, so to_chars writes into the
        // free tail; result.ptr marks where its text ends.
        make_room(kLongestNumber);
        char* begin = buffer_.data() + used_;
        const auto result = std::to_chars(begin, buffer_.data() + buffer_.size(), value);
        used_ += static_cast<std::size_t>(result.ptr - begin);
    }
    // One CSV row: the fields separated by commas, then a newline. Texts are
    // written as they are (the record's texts hold no comma or quote).
    template <typename... Fields>
    void row(const Fields&... fields) {
        // The flag puts a comma before every field but the first, so row(1, "VER") gives
        // "1,VER\n".
        bool first = true;
        const auto put = [&](const auto& value) {
            if (!first)
                character(',');
            first = false;
            field(value);
        };
        (put(fields), ...);
        character('\n');
    }
    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
        used_ = 0;
        // The stream is checked after each write, so a failed write becomes an exception rather
        // than a silently short file.
        if (!out_)
            throw std::runtime_error("the CSV text could not be written");
    }

  private:
    static constexpr std::size_t kCapacity = 1 << 20;
    static constexpr std::size_t kLongestNumber = 32;  // shortest double form fits in 24

    // string_view fields are copied as they are; every other field goes through to_chars, which
    // gives floats and doubles their shortest round-trip form.
    void field(std::string_view s) { text(s); }
    template <typename Number>
    void field(Number value) {
        number(value);
    }

    // flush empties the whole buffer, so after it any piece up to the capacity fits.
    void make_room(std::size_t n) {
        if (used_ + n > buffer_.size())
            flush();
    }

    std::ostream& out_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace

std::string_view car_state_name(CarState state) {
    switch (state) {
        case CarState::Running:
            return "running";
        case CarState::Finished:
            return "finished";
        case CarState::Out:
            return "out";
    }
    // Reached only for a value outside the three enumerators, such as a CarState cast from a
    // damaged byte.
    return "running";
}

namespace {

// Rows of `total` frames, frame(i) giving each in turn.
template <class FrameAt>
void write_csv_rows(std::size_t total, FrameAt frame_at, std::ostream& out,
                    const CsvProgress& progress) {
    RowWriter w(out);
    // The header line comes once, before any row.
    w.text(kRaceCsvHeader);
    w.character('\n');
    for (std::size_t i = 0; i < total; ++i) {
        const Frame& frame = frame_at(i);
        for (const DriverEntry& car : frame.drivers) {
            w.row(i, frame.t, frame.lap, static_cast<int>(car.position), car.code.view(), car.x,
                  car.y, static_cast<int>(car.lap), car.dist, car.rel_dist, car.progress,
                  car_state_name(car.state), car.speed, car.throttle, car.brake,
                  static_cast<int>(car.gear), static_cast<int>(car.drs), car.tyre, car.tyre_life);
        }
        // Progress is reported every 4096 frames: after frame 4095 it reads 4096 of total, after
        // frame 8191 it reads 8192.
        if (progress && (i % 4096 == 4095))
            progress(i + 1, total);
    }
    // The flush comes first, so the final report of total follows the last bytes handed to the
    // stream.
    w.flush();
    if (progress)
        progress(total, total);
}

}  // namespace

void write_race_record_csv(const RaceRecord& record, std::ostream& out,
                           const CsvProgress& progress) {
    write_csv_rows(
        record.frames.size(), [&](std::size_t i) -> const Frame& { return record.frames[i]; }, out,
        progress);
}

std::size_t write_race_record_csv(const FrameStore& frames, std::ostream& out,
                                  const CsvProgress& progress) {
    std::size_t rows = 0;
    write_csv_rows(
        frames.size(),
        [&](std::size_t i) -> const Frame& {
            // The hint is given once per 1024 frames, at FPS × 4096 = 102,400 frames per second.
            if (i % 1024 == 0)
                frames.play_hint(i, FPS * 4096.0);  // far faster than play
            const Frame& frame = frames.frame(i);
            // rows counts driver entries, i.e. CSV rows without the header line.
            rows += frame.drivers.size();
            return frame;
        },
        out, progress);
    return rows;
}

ZstdOutputBuffer::ZstdOutputBuffer(std::ostream& sink, int level)
    : sink_(sink),
      context_(ZSTD_createCCtx()),
      input_(ZSTD_CStreamInSize()),
      output_(ZSTD_CStreamOutSize()) {
    if (context_ == nullptr)
        throw std::runtime_error("zstd: out of memory");
    ZSTD_CCtx_setParameter(static_cast<ZSTD_CCtx*>(context_), ZSTD_c_compressionLevel, level);
    // Compresses beside the formatting thread where the library was built
    // with threads; ignored (still correct) where it was not.
    ZSTD_CCtx_setParameter(static_cast<ZSTD_CCtx*>(context_), ZSTD_c_nbWorkers, 2);
    // The put area is the whole input buffer; characters gather there until overflow, xsputn, sync
    // or finish compresses them.
    setp(input_.data(), input_.data() + input_.size());
}

ZstdOutputBuffer::~ZstdOutputBuffer() {
    ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(context_));
}

void ZstdOutputBuffer::compress(const char* data, std::size_t size, int mode) {
    ZSTD_inBuffer in{data, size, 0};
    while (true) {
        // The output buffer is reused on each pass, and what each pass produced is written to the
        // sink before the next.
        ZSTD_outBuffer out{output_.data(), output_.size(), 0};
        const std::size_t left = ZSTD_compressStream2(static_cast<ZSTD_CCtx*>(context_), &out, &in,
                                                      static_cast<ZSTD_EndDirective>(mode));
        if (ZSTD_isError(left))
            throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(left));
        sink_.write(output_.data(), static_cast<std::streamsize>(out.pos));
        if (!sink_)
            throw std::runtime_error("the compressed text could not be written");
        // In continue mode the loop ends once all input is taken in; in flush or end mode, only
        // when the call returns 0, meaning nothing is left inside the context.
        const bool done = mode == ZSTD_e_continue ? in.pos == in.size : left == 0;
        if (done)
            return;
    }
}

ZstdOutputBuffer::int_type ZstdOutputBuffer::overflow(int_type c) {
    // The full put area is compressed and reset first; then c, unless it is eof, becomes the first
    // byte of the fresh area.
    compress(pbase(), static_cast<std::size_t>(pptr() - pbase()), ZSTD_e_continue);
    setp(input_.data(), input_.data() + input_.size());
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize ZstdOutputBuffer::xsputn(const char* s, std::streamsize n) {
    // Large pieces go straight to the compressor instead of through the buffer.
    compress(pbase(), static_cast<std::size_t>(pptr() - pbase()), ZSTD_e_continue);
    setp(input_.data(), input_.data() + input_.size());
    compress(s, static_cast<std::size_t>(n), ZSTD_e_continue);
    return n;
}

int ZstdOutputBuffer::sync() {
    // Pushes everything so far out to the sink without ending the compressed stream.
    compress(pbase(), static_cast<std::size_t>(pptr() - pbase()), ZSTD_e_flush);
    setp(input_.data(), input_.data() + input_.size());
    return 0;
}

void ZstdOutputBuffer::finish() {
    // A second call does nothing, so the stream's end is written only once.
    if (finished_)
        return;
    compress(pbase(), static_cast<std::size_t>(pptr() - pbase()), ZSTD_e_end);
    setp(input_.data(), input_.data() + input_.size());
    finished_ = true;
}

}  // namespace tarvella
