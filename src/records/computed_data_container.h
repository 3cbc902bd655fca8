#pragma once
// The container shared by the computed-data files (race records, qualifying
// records): a 40-byte header with magic, format version, sizes and CRC-32
// checksums, then one zstd frame holding the record's payload, optionally
// followed by segments: further zstd frames, each compressed on its own with
// its own checksum, which the payload lists (so a reader can decode them on
// several threads, one piece of the file at a time). Each record file writes
// and reads its own payload through PayloadWriter/PayloadReader; sealing,
// checking and file access are here once. The layout is documented in
// docs/computed-data-format.md.
//
// Reading never returns a partly decoded record: every count is checked
// against the bytes that remain, and any damage throws.

#include <zlib.h>
// For ZSTD_decompressBound: the frame's own limit on what it can expand to.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarvella {

class ComputedDataFileError : public std::runtime_error {
  public:
    enum class Kind {
        missing,      // no file at the path
        unreadable,   // the file exists but could not be read
        damaged,      // wrong magic, bad checksum, truncated, malformed
        old_version,  // written by another format version
    };
    ComputedDataFileError(Kind kind, const std::string& what)
        : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// What tells one kind of computed-data file from another.
struct ContainerFormat {
    std::array<char, 8> magic;
    std::uint32_t version;
    const char* record_name;  // "race record", for messages
    // Payload bytes allowed beyond kMaxExpansion x the compressed payload:
    // columns whose size the record bounds itself and that may compress
    // without limit (a race's frame columns through a long red flag).
    std::uint64_t column_allowance = 0;
};

inline constexpr std::size_t CONTAINER_HEADER_SIZE = 40;  // bytes

namespace container {

constexpr int kZstdLevel = 1;
constexpr std::size_t kStagingBytes = 1 << 20;
// Our payloads compress 4-8 times; a header that claims far more than this
// times the compressed size is lying, whatever its checksums say.
constexpr std::uint64_t kMaxExpansion = 256;
constexpr std::uint64_t kExpansionSlack = 1 << 16;  // bytes, for tiny records
// Containers whose size comes from the file grow by at most this much before
// their bytes have arrived, so a false count cannot reserve memory up front.
constexpr std::size_t kGrowthStep = 1 << 20;

// A payload that does not parse; the container turns it into a damaged-file error.
struct MalformedPayload : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Signed deltas fold into small unsigned numbers: 0, -1, 1, -2 -> 0, 1, 2, 3.
template <class U>
U zigzag(U u) {
    constexpr int kTopBit = static_cast<int>(sizeof(U) * 8 - 1);
    return static_cast<U>(static_cast<U>(u << 1) ^
                          static_cast<U>(0 - static_cast<U>(u >> kTopBit)));
}

template <class U>
U unzigzag(U z) {
    return static_cast<U>(static_cast<U>(z >> 1) ^ static_cast<U>(0 - static_cast<U>(z & 1U)));
}

inline std::uint32_t crc32_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32_z(
        crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::uint64_t get_le(std::string_view in, std::size_t offset, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
    }
    return value;
}

// ---------------------------------------------------------------- writing

// Streams payload bytes through zstd into `out`, never holding the whole
// uncompressed payload.
class PayloadWriter {
  public:
    explicit PayloadWriter(std::string& out) : out_(out), cctx_(ZSTD_createCCtx(), ZSTD_freeCCtx) {
        if (!cctx_)
            throw std::runtime_error("cannot create a zstd compressor");
        ZSTD_CCtx_setParameter(cctx_.get(), ZSTD_c_compressionLevel, kZstdLevel);
        ZSTD_CCtx_setParameter(cctx_.get(), ZSTD_c_checksumFlag, 1);
        staging_.reserve(kStagingBytes);
    }

    void bytes(const void* data, std::size_t size) {
        raw_size_ += size;
        if (staging_.size() + size <= kStagingBytes) {
            staging_.append(static_cast<const char*>(data), size);
            return;
        }
        flush_staging();
        compress(data, size, ZSTD_e_continue);
    }

    void u8(std::uint8_t v) { bytes(&v, 1); }
    void u32(std::uint32_t v) { scalar(v, 4); }
    void i32(std::int32_t v) { scalar(static_cast<std::uint32_t>(v), 4); }
    void u64(std::uint64_t v) { scalar(v, 8); }
    void f64(double v) { scalar(std::bit_cast<std::uint64_t>(v), 8); }
    void str(std::string_view s) {
        u32(checked_u32(s.size(), "text"));
        bytes(s.data(), s.size());
    }

    // A column of n values: deltas of the bit patterns, zigzagged, written as
    // byte planes (all low bytes, then the next bytes...). Smooth channels give
    // near-zero planes that zstd packs tightly; the transform is lossless.
    template <class U>
    void column(const std::vector<U>& bits) {
        static_assert(std::is_unsigned_v<U>);
        constexpr std::size_t w = sizeof(U);
        const std::size_t n = bits.size();
        std::vector<unsigned char> planes(n * w);
        U previous = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const U z = zigzag(static_cast<U>(bits[i] - previous));
            previous = bits[i];
            for (std::size_t b = 0; b < w; ++b) {
                planes[b * n + i] = static_cast<unsigned char>((z >> (8 * b)) & 0xFF);
            }
        }
        bytes(planes.data(), planes.size());
    }

    std::uint64_t finish() {
        flush_staging();
        compress(nullptr, 0, ZSTD_e_end);
        return raw_size_;
    }

    static std::uint32_t checked_u32(std::size_t n, const char* what) {
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            throw std::runtime_error(std::string("too many ") + what + " to store");
        }
        return static_cast<std::uint32_t>(n);
    }

  private:
    void scalar(std::uint64_t v, int size) {
        char buf[8];
        for (int i = 0; i < size; ++i)
            buf[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        bytes(buf, static_cast<std::size_t>(size));
    }

    void flush_staging() {
        if (staging_.empty())
            return;
        compress(staging_.data(), staging_.size(), ZSTD_e_continue);
        staging_.clear();
    }

    void compress(const void* data, std::size_t size, ZSTD_EndDirective mode) {
        ZSTD_inBuffer in{data, size, 0};
        std::array<char, 1 << 17> chunk;
        for (;;) {
            ZSTD_outBuffer outbuf{chunk.data(), chunk.size(), 0};
            const std::size_t left = ZSTD_compressStream2(cctx_.get(), &outbuf, &in, mode);
            if (ZSTD_isError(left)) {
                throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(left));
            }
            out_.append(chunk.data(), outbuf.pos);
            const bool done = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
            if (done)
                return;
        }
    }

    std::string& out_;
    std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> cctx_;
    std::string staging_;
    std::uint64_t raw_size_ = 0;
};

template <class U, class T, class Get>
std::vector<U> bits_of(const std::vector<T>& items, Get get) {
    std::vector<U> out;
    out.reserve(items.size());
    for (const auto& item : items)
        out.push_back(std::bit_cast<U>(get(item)));
    return out;
}

// ---------------------------------------------------------------- reading

// Pulls payload bytes out of the zstd stream on demand; every read is checked
// against the payload size the header promises.
class PayloadReader {
  public:
    PayloadReader(std::string_view compressed, std::uint64_t raw_size)
        : in_{compressed.data(), compressed.size(), 0},
          raw_size_(raw_size),
          dctx_(ZSTD_createDCtx(), ZSTD_freeDCtx) {
        if (!dctx_)
            throw std::runtime_error("cannot create a zstd decompressor");
    }

    std::uint64_t remaining() const { return raw_size_ - consumed_; }

    void bytes(void* dst, std::size_t size) {
        if (size > remaining())
            throw MalformedPayload("payload ends early");
        ZSTD_outBuffer out{dst, size, 0};
        while (out.pos < out.size) {
            const std::size_t before_in = in_.pos;
            const std::size_t before_out = out.pos;
            const std::size_t r = ZSTD_decompressStream(dctx_.get(), &out, &in_);
            if (ZSTD_isError(r))
                throw MalformedPayload(std::string("zstd: ") + ZSTD_getErrorName(r));
            if (in_.pos == before_in && out.pos == before_out) {
                throw MalformedPayload("compressed payload ends early");
            }
        }
        consumed_ += size;
    }

    std::uint8_t u8() {
        std::uint8_t v;
        bytes(&v, 1);
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(scalar(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(scalar(4))); }
    std::uint64_t u64() { return scalar(8); }
    double f64() { return std::bit_cast<double>(scalar(8)); }
    std::string str() {
        const std::uint32_t n = u32();
        if (n > remaining())
            throw MalformedPayload("text runs past the payload");
        std::string s;
        fill(s, n);
        return s;
    }

    // Reads n bytes into `out`, growing it only as the bytes arrive.
    template <class Container>
    void fill(Container& out, std::size_t n) {
        out.clear();
        while (out.size() < n) {
            const std::size_t at = out.size();
            out.resize(at + std::min(kGrowthStep, n - at));
            bytes(out.data() + at, out.size() - at);
        }
    }

    // A count of items that each take at least `min_bytes` further bytes.
    std::uint32_t count(std::size_t min_bytes, const char* what) {
        const std::uint32_t n = u32();
        if (min_bytes > 0 && n > remaining() / min_bytes) {
            throw MalformedPayload(std::string("count of ") + what + " runs past the payload");
        }
        return n;
    }

    template <class U>
    std::vector<U> column(std::size_t n) {
        constexpr std::size_t w = sizeof(U);
        if (n > remaining() / w)
            throw MalformedPayload("column runs past the payload");
        std::vector<unsigned char> planes;
        fill(planes, n * w);
        std::vector<U> out(n);
        U previous = 0;
        for (std::size_t i = 0; i < n; ++i) {
            U z = 0;
            for (std::size_t b = 0; b < w; ++b)
                z |= static_cast<U>(static_cast<U>(planes[b * n + i]) << (8 * b));
            previous = static_cast<U>(previous + unzigzag(z));
            out[i] = previous;
        }
        return out;
    }

    // The stream must end exactly where the header says: one more call reads
    // the frame's epilogue, if any, and must yield no further byte.
    void expect_end() {
        if (remaining() != 0)
            throw MalformedPayload("payload is shorter than its header says");
        char extra;
        ZSTD_outBuffer out{&extra, 1, 0};
        const std::size_t r = ZSTD_decompressStream(dctx_.get(), &out, &in_);
        if (ZSTD_isError(r))
            throw MalformedPayload(std::string("zstd: ") + ZSTD_getErrorName(r));
        if (out.pos != 0 || in_.pos != in_.size) {
            throw MalformedPayload("payload is longer than its header says");
        }
    }

  private:
    std::uint64_t scalar(int size) {
        unsigned char buf[8];
        bytes(buf, static_cast<std::size_t>(size));
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i)
            v |= static_cast<std::uint64_t>(buf[i]) << (8 * i);
        return v;
    }

    ZSTD_inBuffer in_;
    std::uint64_t raw_size_;
    std::uint64_t consumed_ = 0;
    std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> dctx_;
};

// ---------------------------------------------------------------- sources

// Where a container's bytes are read from: a whole content in memory, or a
// file read piece by piece, so that a reader never needs the whole file
// resident at once.
class ContainerBytes {
  public:
    virtual ~ContainerBytes() = default;
    virtual std::uint64_t size() const = 0;
    // Bytes [offset, offset + n) of the content, which must lie within
    // size(); the view may point into `scratch` and is valid until the next
    // read with it. Safe from several threads at once, each with its own
    // scratch. Throws ComputedDataFileError (unreadable) on a read error.
    virtual std::string_view read(std::uint64_t offset, std::size_t n,
                                  std::vector<char>& scratch) const = 0;
};

class MemoryBytes final : public ContainerBytes {
  public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::string_view read(std::uint64_t offset, std::size_t n, std::vector<char>&) const override {
        return bytes_.substr(offset, n);
    }

  private:
    std::string_view bytes_;
};

// A file read with positioned reads (not mapped), so only the pieces being
// decoded are in memory. Not copyable.
class FileBytes final : public ContainerBytes {
  public:
    // Throws ComputedDataFileError (missing or unreadable).
    explicit FileBytes(const std::filesystem::path& path);
    ~FileBytes() override;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    std::uint64_t size() const override { return size_; }
    std::string_view read(std::uint64_t offset, std::size_t n,
                          std::vector<char>& scratch) const override;

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
#ifdef _WIN32
    std::string content_;
#endif
};

// ---------------------------------------------------------------- segments

// One independently compressed segment after a container's payload, as the
// payload lists it.
struct Segment {
    std::uint64_t offset = 0;  // bytes after the end of the payload
    std::uint32_t compressed_size = 0;
    std::uint32_t crc32 = 0;     // CRC-32 of the compressed bytes
    std::uint64_t raw_size = 0;  // bytes once decompressed (the record knows them from its counts)
};

// `raw` compressed as one zstd frame (level kZstdLevel) that records its
// content size; no content checksum, as the segment's CRC-32 covers it.
// The bytes are in `scratch`, valid until its next use. Throws
// std::runtime_error.
std::string_view compress_segment(ZSTD_CCtx* cctx, const void* raw, std::size_t size,
                                  std::vector<char>& scratch);

// Checks where the segments lie: in order, each beginning where the one
// before ends, the first right after the payload and the last at the end of
// the file (`area` = file size - end of the payload), each raw size one its
// compressed bytes can expand to (at most kMaxExpansion x them + 64 KiB, or
// `raw_allowance` bytes when more: for a reader that holds only a few
// segments at once and bounds their size itself). Throws MalformedPayload
// naming the segment.
void check_segment_layout(const std::vector<Segment>& segments, std::uint64_t area,
                          std::uint64_t raw_allowance = 0);

// Segment `index`'s compressed bytes, read from `bytes` (`area_start` = end
// of the payload) and checked against its CRC-32 and against what the frame
// can expand to. Throws MalformedPayload.
std::string_view read_segment(const ContainerBytes& bytes, std::uint64_t area_start,
                              const Segment& segment, std::size_t index,
                              std::vector<char>& scratch);

// Decompresses a segment read by read_segment into `out` (exactly
// segment.raw_size bytes). Throws MalformedPayload.
void decompress_segment(ZSTD_DCtx* dctx, std::string_view compressed, const Segment& segment,
                        std::size_t index, unsigned char* out);

}  // namespace container

using container::ContainerBytes;
using container::FileBytes;
using container::MemoryBytes;
using container::PayloadReader;
using container::PayloadWriter;

// The header and the payload that write_payload produces, compressed.
// Segments, if any, follow this directly. Throws std::runtime_error when the
// payload cannot be represented.
std::string seal_container(const ContainerFormat& format,
                           const std::function<void(PayloadWriter&)>& write_payload);

// What may follow the payload in the file.
enum class AfterPayload {
    nothing,   // the file ends with the payload
    segments,  // segments the payload lists; the record checks them
};

// Checks the header and checksums, then lets read_payload decode the
// payload; read_payload must consume all of it. Returns where the payload
// ends (where segments begin). Throws ComputedDataFileError (damaged or
// old_version) with the reason.
std::uint64_t open_container(const ContainerFormat& format, const ContainerBytes& bytes,
                             AfterPayload after,
                             const std::function<void(PayloadReader&)>& read_payload);

// The same for a whole file content in memory that ends with the payload.
void open_container(const ContainerFormat& format, std::string_view bytes,
                    const std::function<void(PayloadReader&)>& read_payload);

// Runs `decode` (work on a payload or its segments after open_container),
// turning MalformedPayload and allocation failures into a damaged-file error.
void decode_as_container_part(const std::function<void()>& decode);

// Hands the file's whole content to `use` (read into memory; valid during the
// call only). Throws ComputedDataFileError (missing or unreadable), and
// whatever `use` throws.
void with_file_bytes(const std::filesystem::path& path,
                     const std::function<void(std::string_view)>& use);

// The line saying why a stored file is not used and is being rebuilt;
// absent for a missing file, which needs no word.
std::optional<std::string> unusable_computed_data_file_line(const std::filesystem::path& path,
                                                            const ComputedDataFileError& error);

}  // namespace tarvella
