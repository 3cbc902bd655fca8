/*
 * Seals and opens the computed-data container and handles its segments. seal_container reserves
 * the 40-byte header, lets the record stream its payload through a PayloadWriter into the same
 * string, and then fills in the header with magic, version, flags, sizes and two CRC-32 checksums.
 * open_container checks the header fields and the payload checksum, and checks that the raw size
 * is plausible, before it decodes anything; MalformedPayload and allocation failures raised during
 * decoding become damaged-file errors. The segment helpers check the layout, read each segment
 * with checksum and size checks, and decompress it into memory the caller provides. FileBytes
 * supplies the positioned reads from disk.
 */
#include "records/computed_data_container.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

namespace tarvella {
namespace {

[[noreturn]] void damaged(const std::string& why) {
    throw ComputedDataFileError(ComputedDataFileError::Kind::damaged, why);
}

}  // namespace

std::string seal_container(const ContainerFormat& format,
                           const std::function<void(PayloadWriter&)>& write_payload) {
    using container::crc32_of;
    using container::put_le;
    // The 40 zero bytes hold the header's place, so the writer can append the compressed payload
    // right after them. They are overwritten once the sizes are known.
    std::string out(CONTAINER_HEADER_SIZE, '\0');
    PayloadWriter writer(out);
    write_payload(writer);
    // finish ends the zstd frame and returns the uncompressed byte count that the header records.
    const std::uint64_t raw_size = writer.finish();
    const std::string_view compressed = std::string_view(out).substr(CONTAINER_HEADER_SIZE);

    // The header is laid out in bytes as: magic 0-7, version 8-11, flags 12-15, raw size 16-23,
    // compressed size 24-31, payload CRC 32-35, and at 36-39 the CRC of bytes 0-35.
    std::string header(format.magic.data(), format.magic.size());
    put_le(header, format.version, 4);
    put_le(header, 0, 4);  // flags
    put_le(header, raw_size, 8);
    put_le(header, compressed.size(), 8);
    put_le(header, crc32_of(compressed), 4);
    // The CRC is taken over the 36 bytes written so far, which is the range open_container checks
    // it against.
    put_le(header, crc32_of(header), 4);
    out.replace(0, CONTAINER_HEADER_SIZE, header);
    return out;
}

// Only the three exception types below are translated; any other exception passes through
// unchanged.
void decode_as_container_part(const std::function<void()>& decode) {
    try {
        decode();
    } catch (const container::MalformedPayload& e) {
        damaged(std::string("malformed payload: ") + e.what());
    } catch (const std::bad_alloc&) {
        // A size read from damaged data can ask for an impossible allocation, and that is reported
        // as damage rather than as running out of memory.
        damaged("malformed payload: its sizes ask for more memory than there is");
    } catch (const std::length_error&) {
        damaged("malformed payload: its sizes ask for more memory than there is");
    }
}

std::uint64_t open_container(const ContainerFormat& format, const ContainerBytes& bytes,
                             AfterPayload after,
                             const std::function<void(PayloadReader&)>& read_payload) {
    using container::crc32_of;
    using container::get_le;
    // The scratch buffer must outlive `header`, because a file read returns a view into it.
    std::vector<char> header_scratch;
    const std::uint64_t file_size = bytes.size();
    const std::size_t magic_size = format.magic.size();
    // The magic is compared before the full header length. A short file of another kind is
    // therefore reported as "not a ... file", and a short file with the right magic as truncated.
    if (file_size < magic_size)
        damaged("file is truncated: " + std::to_string(file_size) + " bytes");
    const std::string_view header =
        bytes.read(0, std::min<std::uint64_t>(file_size, CONTAINER_HEADER_SIZE), header_scratch);
    if (std::memcmp(header.data(), format.magic.data(), magic_size) != 0)
        damaged(std::string("not a ") + format.record_name + " file");
    if (file_size < CONTAINER_HEADER_SIZE) {
        damaged("file is truncated: " + std::to_string(file_size) + " bytes, header needs " +
                std::to_string(CONTAINER_HEADER_SIZE));
    }
    const auto version = static_cast<std::uint32_t>(get_le(header, 8, 4));
    // The version is checked before the header checksum, so a file from another format version
    // gives old_version rather than damaged.
    if (version != format.version) {
        throw ComputedDataFileError(ComputedDataFileError::Kind::old_version,
                                    "format version " + std::to_string(version) +
                                        ", this program reads version " +
                                        std::to_string(format.version));
    }
    if (get_le(header, 36, 4) != crc32_of(header.substr(0, 36)))
        damaged("header checksum mismatch");
    if (get_le(header, 12, 4) != 0)
        damaged("unknown header flags");
    const std::uint64_t raw_size = get_le(header, 16, 8);
    const std::uint64_t compressed_size = get_le(header, 24, 8);
    const std::uint32_t payload_crc = static_cast<std::uint32_t>(get_le(header, 32, 4));
    // This cannot underflow, because file_size >= 40 was checked above.
    const std::uint64_t present = file_size - CONTAINER_HEADER_SIZE;
    if (present < compressed_size) {
        damaged("file is truncated: payload has " + std::to_string(present) + " of " +
                std::to_string(compressed_size) + " bytes");
    }
    // Bytes after the payload are allowed only when the caller expects segments; the record checks
    // their layout itself.
    if (after == AfterPayload::nothing && present > compressed_size)
        damaged("unexpected bytes after the payload");
    std::vector<char> payload_scratch;
    const std::string_view compressed = bytes.read(
        CONTAINER_HEADER_SIZE, static_cast<std::size_t>(compressed_size), payload_scratch);
    if (payload_crc != crc32_of(compressed))
        damaged("payload checksum mismatch");
    // The checksums only prove the header was written as it is; its payload
    // size must also fit what the compressed frame can expand to.
    const unsigned long long frame_bound =
        ZSTD_decompressBound(compressed.data(), compressed.size());
    if (frame_bound == ZSTD_CONTENTSIZE_ERROR)
        damaged("malformed payload: not a zstd frame");
    // Bounded by the head's own compressed bytes, not the whole file's: the
    // segments after it say nothing about how large the head may be.
    if (raw_size > frame_bound || raw_size > container::kMaxExpansion * compressed_size +
                                                 container::kExpansionSlack +
                                                 format.column_allowance) {
        // A worked limit: with 1000 compressed bytes and no allowance, the raw size may be at most
        // 256 x 1000 + 65536 = 321536, so a header that claims 1000000 bytes is rejected.
        damaged("malformed payload: a payload of " + std::to_string(raw_size) +
                " bytes cannot come from " + std::to_string(compressed_size) + " compressed bytes");
    }

    decode_as_container_part([&] {
        // The reader decompresses on demand and caps every read at raw_size, so a count that is
        // too large fails before memory is spent on it.
        PayloadReader reader(compressed, raw_size);
        read_payload(reader);
        // expect_end requires read_payload to have consumed exactly raw_size bytes, with nothing
        // left in the frame.
        reader.expect_end();
    });
    // The returned offset is where the segments begin, the area_start that read_segment needs.
    return CONTAINER_HEADER_SIZE + compressed_size;
}

void open_container(const ContainerFormat& format, std::string_view bytes,
                    const std::function<void(PayloadReader&)>& read_payload) {
    // This in-memory form forbids trailing bytes and discards the payload-end offset.
    open_container(format, MemoryBytes(bytes), AfterPayload::nothing, read_payload);
}

namespace container {

std::string_view compress_segment(ZSTD_CCtx* cctx, const void* raw, std::size_t size,
                                  std::vector<char>& scratch) {
    // Resetting the parameters drops whatever the caller's context held before. The content size
    // must be recorded, because read_segment compares the frame's declared size with the listed
    // raw size.
    ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, kZstdLevel);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
    // The scratch buffer only grows, so reusing it across segments avoids reallocation.
    // ZSTD_compressBound is the worst-case output, so compressing into it cannot run out of room.
    scratch.resize(std::max(scratch.size(), ZSTD_compressBound(size)));
    const std::size_t written = ZSTD_compress2(cctx, scratch.data(), scratch.size(), raw, size);
    if (ZSTD_isError(written))
        throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(written));
    return std::string_view(scratch.data(), written);
}

namespace {

std::string segment_name(std::size_t index) {
    return "segment " + std::to_string(index);
}

}  // namespace

void check_segment_layout(const std::vector<Segment>& segments, std::uint64_t area,
                          std::uint64_t raw_allowance) {
    // `end` is where the previous segment stopped; it starts at 0, the byte right after the
    // payload.
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        // The second test subtracts only after offset <= area is known, so offset +
        // compressed_size is never computed in a form that could overflow.
        if (s.offset > area || s.compressed_size > area - s.offset)
            throw MalformedPayload(segment_name(i) + " runs past the end of the file");
        if (s.offset < end)
            throw MalformedPayload(segment_name(i) + " overlaps the one before");
        if (s.offset > end)
            throw MalformedPayload("unused bytes before " + segment_name(i));
        // raw_allowance replaces the expansion limit only when it is larger: 100 compressed bytes
        // with no allowance allow up to 25600 + 65536 = 91136 raw bytes.
        if (s.raw_size >
            std::max(kMaxExpansion * s.compressed_size + kExpansionSlack, raw_allowance)) {
            throw MalformedPayload(segment_name(i) + ": " + std::to_string(s.raw_size) +
                                   " bytes cannot come from " + std::to_string(s.compressed_size) +
                                   " compressed bytes");
        }
        end = s.offset + s.compressed_size;
    }
    // With no segments, `end` stays 0, so only an empty area passes.
    if (end != area)
        throw MalformedPayload("unexpected bytes after the last segment");
}

std::string_view read_segment(const ContainerBytes& bytes, std::uint64_t area_start,
                              const Segment& segment, std::size_t index,
                              std::vector<char>& scratch) {
    const std::string_view compressed =
        bytes.read(area_start + segment.offset, segment.compressed_size, scratch);
    // The CRC is checked before zstd parses anything, so altered bytes never reach the decoder.
    if (crc32_of(compressed) != segment.crc32)
        throw MalformedPayload(segment_name(index) + " checksum mismatch");
    // Its size must be one the frame declares and can reach, before anything
    // is allocated for it.
    const unsigned long long declared =
        ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    // The size the frame records must match the listed raw size exactly.
    if (declared != segment.raw_size)
        throw MalformedPayload(segment_name(index) + " declares another size");
    const unsigned long long bound = ZSTD_decompressBound(compressed.data(), compressed.size());
    // A recorded size is only a header field, so the bound from the frame's own blocks must also
    // reach it.
    if (bound == ZSTD_CONTENTSIZE_ERROR || bound < segment.raw_size)
        throw MalformedPayload(segment_name(index) + " is not a whole zstd frame");
    return compressed;
}

void decompress_segment(ZSTD_DCtx* dctx, std::string_view compressed, const Segment& segment,
                        std::size_t index, unsigned char* out) {
    // The output capacity is exactly raw_size, so a frame that would expand further fails with a
    // zstd error instead of writing past `out`.
    const std::size_t written =
        ZSTD_decompressDCtx(dctx, out, segment.raw_size, compressed.data(), compressed.size());
    if (ZSTD_isError(written)) {
        throw MalformedPayload(segment_name(index) + ": zstd: " + ZSTD_getErrorName(written));
    }
    if (written != segment.raw_size)
        throw MalformedPayload(segment_name(index) + " is shorter than its entries");
}

}  // namespace container

namespace container {

FileBytes::FileBytes(const std::filesystem::path& path) : path_(path) {
    namespace fs = std::filesystem;
    using Kind = ComputedDataFileError::Kind;
    std::error_code ec;
    // The error-code overload makes an inaccessible path report false, so it is treated as missing
    // rather than throwing.
    if (!fs::exists(path, ec))
        throw ComputedDataFileError(Kind::missing, "no file " + path.string());
#ifdef _WIN32
    // On Windows the whole file is loaded at construction; reads return substrings of it and leave
    // scratch unused.
    std::ifstream in(path, std::ios::binary);
    content_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end sets eof along with failbit, so only a failure without eof counts as
    // unreadable.
    if (!in && !in.eof())
        throw ComputedDataFileError(Kind::unreadable, "cannot read " + path.string());
    size_ = content_.size();
#else
    // O_CLOEXEC keeps the descriptor from being inherited by child processes.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw ComputedDataFileError(Kind::unreadable,
                                    "cannot open " + path.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // errno is saved because close may overwrite it.
        const int err = errno;
        ::close(fd_);
        throw ComputedDataFileError(Kind::unreadable,
                                    "cannot read " + path.string() + ": " + std::strerror(err));
    }
    // The size is fixed at open. If the file shrinks later, read reports "the file became
    // shorter".
    size_ = static_cast<std::uint64_t>(st.st_size);
#endif
}

FileBytes::~FileBytes() {
#ifndef _WIN32
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

std::string_view FileBytes::read(std::uint64_t offset, std::size_t n,
                                 std::vector<char>& scratch) const {
#ifdef _WIN32
    (void)scratch;
    return std::string_view(content_).substr(offset, n);
#else
    // pread takes its own offset and moves no shared file position, which is what lets several
    // threads read at once, each with its own scratch.
    scratch.resize(n);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got =
            ::pread(fd_, scratch.data() + done, n - done, static_cast<off_t>(offset + done));
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        // A return of 0 means the file ended before n bytes arrived.
        if (got <= 0) {
            throw ComputedDataFileError(
                ComputedDataFileError::Kind::unreadable,
                "cannot read " + path_.string() + ": " +
                    (got < 0 ? std::strerror(errno) : "the file became shorter"));
        }
        // A partial read continues from where it stopped.
        done += static_cast<std::size_t>(got);
    }
    return std::string_view(scratch.data(), n);
#endif
}

}  // namespace container

void with_file_bytes(const std::filesystem::path& path,
                     const std::function<void(std::string_view)>& use) {
    // Read whole: the files read this way (qualifying records) are a few MB.
    const container::FileBytes file(path);
    // Where size_t is 32 bits, a file over 4 GiB cannot be held in one buffer.
    if (file.size() > std::numeric_limits<std::size_t>::max()) {
        throw ComputedDataFileError(ComputedDataFileError::Kind::unreadable,
                                    "cannot read " + path.string() + ": too large");
    }
    std::vector<char> content;
    // On POSIX `content` owns the bytes, and the view stays valid until `use` returns.
    use(file.read(0, static_cast<std::size_t>(file.size()), content));
}

std::optional<std::string> unusable_computed_data_file_line(const std::filesystem::path& path,
                                                            const ComputedDataFileError& error) {
    switch (error.kind()) {
        case ComputedDataFileError::Kind::missing:
            return std::nullopt;
        case ComputedDataFileError::Kind::damaged:
            return "Computed-data file " + path.string() + " is damaged (" + error.what() +
                   "), rebuilding.";
        case ComputedDataFileError::Kind::old_version:
            return "Computed-data file " + path.string() + " has another format (" + error.what() +
                   "), rebuilding.";
        // The unreadable messages thrown in this file already name the path, so it is not repeated
        // here.
        case ComputedDataFileError::Kind::unreadable:
            return "Computed-data file could not be read (" + std::string(error.what()) +
                   "), rebuilding.";
    }
    // Reached only for a value outside the enum's four kinds.
    return std::nullopt;
}

}  // namespace tarvella
