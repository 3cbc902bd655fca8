/*
 * Seals a payload into a checked container and opens it again: a header of magic, format version,
 * flags, raw and compressed sizes and two CRC-32 sums, followed by the compressed payload.
 * open_container checks the header field by field in a fixed order, then lets the caller's reader
 * consume the payload, and turns every failure, including the reader's own exceptions, into a
 * ComputedDataFileError with a kind. with_file_bytes supplies a file's bytes for exactly the
 * length of one callback, and unusable_computed_data_file_line turns such an error into the
 * console line for a rebuild.
 */
#include "f1_data/computed_data_container.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>

namespace tarvella {
namespace {

// Every structural fault shares the damaged kind; only the message differs.
[[noreturn]] void damaged(const std::string& why) {
    throw ComputedDataFileError(ComputedDataFileError::Kind::damaged, why);
}

}  // namespace

std::string seal_container(const ContainerFormat& format,
                           const std::function<void(PayloadWriter&)>& write_payload) {
    using container::crc32_of;
    using container::put_le;
    // Reserves the header's bytes first so the payload can be written straight after them, then
    // the header is filled in once sizes and checksum are known.
    std::string out(CONTAINER_HEADER_SIZE, '\0');
    PayloadWriter writer(out);
    write_payload(writer);
    // The payload's size before compression, stored so the reader can check it against what the
    // compressed frame can expand to.
    const std::uint64_t raw_size = writer.finish();
    const std::string_view compressed = std::string_view(out).substr(CONTAINER_HEADER_SIZE);

    // Layout: magic, version (4), flags (4), raw size (8), compressed size (8), payload CRC (4),
    // header CRC (4); open_container reads these at fixed offsets 8, 12, 16, 24, 32 and 36.
    std::string header(format.magic.data(), format.magic.size());
    put_le(header, format.version, 4);
    put_le(header, 0, 4);  // flags
    put_le(header, raw_size, 8);
    put_le(header, compressed.size(), 8);
    put_le(header, crc32_of(compressed), 4);
    // Covers every header byte before it, which open_container reads back as the first 36 bytes.
    put_le(header, crc32_of(header), 4);
    out.replace(0, CONTAINER_HEADER_SIZE, header);
    return out;
}

void open_container(const ContainerFormat& format, std::string_view bytes,
                    const std::function<void(PayloadReader&)>& read_payload) {
    using container::crc32_of;
    using container::get_le;
    const std::size_t magic_size = format.magic.size();
    // Too short for the magic is reported as truncated; a wrong magic then as another kind of
    // file, before the full header length is needed.
    if (bytes.size() < magic_size)
        damaged("file is truncated: " + std::to_string(bytes.size()) + " bytes");
    if (std::memcmp(bytes.data(), format.magic.data(), magic_size) != 0)
        damaged(std::string("not a ") + format.record_name + " file");
    if (bytes.size() < CONTAINER_HEADER_SIZE) {
        damaged("file is truncated: " + std::to_string(bytes.size()) + " bytes, header needs " +
                std::to_string(CONTAINER_HEADER_SIZE));
    }
    // Checked before any checksum, so a file of another version is reported as old_version rather
    // than damaged, even if its header differs past this field.
    const auto version = static_cast<std::uint32_t>(get_le(bytes, 8, 4));
    if (version != format.version) {
        throw ComputedDataFileError(ComputedDataFileError::Kind::old_version,
                                    "format version " + std::to_string(version) +
                                        ", this program reads version " +
                                        std::to_string(format.version));
    }
    if (get_le(bytes, 36, 4) != crc32_of(bytes.substr(0, 36)))
        damaged("header checksum mismatch");
    // seal_container always writes zero flags, so any other value is treated as damage.
    if (get_le(bytes, 12, 4) != 0)
        damaged("unknown header flags");
    const std::uint64_t raw_size = get_le(bytes, 16, 8);
    const std::uint64_t compressed_size = get_le(bytes, 24, 8);
    // The payload must fill the rest exactly: a 100-byte file with a 40-byte header leaves 60
    // bytes, and the header must then state a compressed size of 60.
    const std::uint64_t present = bytes.size() - CONTAINER_HEADER_SIZE;
    if (present < compressed_size) {
        damaged("file is truncated: payload has " + std::to_string(present) + " of " +
                std::to_string(compressed_size) + " bytes");
    }
    if (present > compressed_size)
        damaged("unexpected bytes after the payload");
    const std::string_view compressed = bytes.substr(CONTAINER_HEADER_SIZE);
    if (get_le(bytes, 32, 4) != crc32_of(compressed))
        damaged("payload checksum mismatch");
    // The checksums only prove the header was written as it is; its payload
    // size must also fit what the compressed frame can expand to.
    const unsigned long long frame_bound =
        ZSTD_decompressBound(compressed.data(), compressed.size());
    // ZSTD_decompressBound returns this value when the bytes are not a valid zstd frame.
    if (frame_bound == ZSTD_CONTENTSIZE_ERROR)
        damaged("malformed payload: not a zstd frame");
    // Two caps: zstd's bound for this frame, and kMaxExpansion times the file's size plus
    // kExpansionSlack, so a header inside zstd's bound still cannot ask for an oversized buffer.
    if (raw_size > frame_bound ||
        raw_size > container::kMaxExpansion * bytes.size() + container::kExpansionSlack) {
        damaged("malformed payload: a payload of " + std::to_string(raw_size) +
                " bytes cannot come from " + std::to_string(compressed_size) + " compressed bytes");
    }

    // The reader's exceptions all become damaged; expect_end after the callback means the payload
    // reader must consume the whole payload.
    try {
        PayloadReader reader(compressed, raw_size);
        read_payload(reader);
        reader.expect_end();
    } catch (const container::MalformedPayload& e) {
        damaged(std::string("malformed payload: ") + e.what());
    } catch (const std::bad_alloc&) {
        damaged("malformed payload: its sizes ask for more memory than there is");
    } catch (const std::length_error&) {
        damaged("malformed payload: its sizes ask for more memory than there is");
    }
}

// The view passed to `use` is valid only during that call; callers must decode or copy inside it.
void with_file_bytes(const std::filesystem::path& path,
                     const std::function<void(std::string_view)>& use) {
    namespace fs = std::filesystem;
    using Kind = ComputedDataFileError::Kind;
    std::error_code ec;
    // An error while checking existence leaves exists() false, so it is reported as missing too.
    if (!fs::exists(path, ec))
        throw ComputedDataFileError(Kind::missing, "no file " + path.string());
#ifdef _WIN32
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failure other than reaching the end is reported as unreadable.
    if (!in && !in.eof())
        throw ComputedDataFileError(Kind::unreadable, "cannot read " + path.string());
    use(content);
#else
    // Mapped rather than copied: a file can be tens of MB and is read once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw ComputedDataFileError(Kind::unreadable,
                                    "cannot open " + path.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw ComputedDataFileError(Kind::unreadable,
                                    "cannot read " + path.string() + ": " + std::strerror(err));
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // A zero-length mapping is not allowed, so an empty file is passed as an empty view, which
    // open_container then rejects as truncated.
    if (size == 0) {
        ::close(fd);
        use({});
        return;
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // errno is saved before close(), which may overwrite it.
    const int map_errno = errno;
    ::close(fd);
    if (mapped == MAP_FAILED) {
        throw ComputedDataFileError(
            Kind::unreadable, "cannot read " + path.string() + ": " + std::strerror(map_errno));
    }
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    // Unmaps when the scope ends, including when `use` throws.
    struct Unmap {
        void* at;
        std::size_t size;
        ~Unmap() { ::munmap(at, size); }
    } unmap{mapped, size};
    use(std::string_view(static_cast<const char*>(mapped), size));
#endif
}

// Missing yields no line, since a missing file is simply built; each other kind gives a line
// ending in "rebuilding.".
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
        case ComputedDataFileError::Kind::unreadable:
            // No path here: the unreadable messages from with_file_bytes already name it.
            return "Computed-data file could not be read (" + std::string(error.what()) +
                   "), rebuilding.";
    }
    // Reached only for a kind value outside the listed ones.
    return std::nullopt;
}

}  // namespace tarvella
