#pragma once
// Record files built byte by byte with every checksum right: what a crafted
// or damaged file looks like to the reader. Shared by the record-file tests
// and the frame-store benchmark, whose crafted file of 3 MB must be refused
// without the allocations its head claims.

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "records/race_record_file.h"

namespace tarvella::crafted {

// The bytes of one row of the segment table.
inline constexpr std::size_t kSegmentRowBytes = 24;

inline void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Recomputes the header checksum, so that a test reaches the check behind it.
inline void fix_header_checksum(std::string& bytes) {
    const auto crc =
        crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), 36);
    put_u32(bytes, 36, static_cast<std::uint32_t>(crc));
}

inline std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32_z(
        crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

inline void put_u64(std::string& bytes, std::size_t offset, std::uint64_t value) {
    put_u32(bytes, offset, static_cast<std::uint32_t>(value));
    put_u32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::string empty_payload_head(std::uint32_t n_frames) {
    std::string raw(32, '\0');
    put_u32(raw, 28, n_frames);
    return raw;
}

// The head's tables as a record without cars has them: the per-lap table
// (origin 0, no crossings) and the tower's (50 m marks, no drivers).
inline std::string empty_tables() {
    const auto le = [](std::uint64_t value, int size) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (int i = 0; i < size; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    const auto text = [&](std::string_view t) { return le(t.size(), 4) + std::string(t); };
    // The history of no frames: counts, flags and values all zero.
    const std::string no_history = le(0, 4) + le(0, 1) + std::string(4 * 5, '\0') + le(0, 1) +
                                   le(0, 4) + le(0, 4) + le(0, 8) + le(0, 4);
    return le(3, 4) + text("lap_summary") + le(0, 8) + le(0, 4) + text("tower") +
           le(std::bit_cast<std::uint64_t>(50.0), 8) + le(0, 4) + text("history") + no_history;
}

// A file whose head is `prefix`, then `zeros` zero bytes, then `suffix`,
// compressed as a stream (never held whole), followed by `after` as its
// segments: a head claiming far more than a session can have in a file of a
// few megabytes.
inline std::string file_with_streamed_head(const std::string& prefix, std::size_t zeros,
                                           const std::string& suffix, const std::string& after) {
    std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setPledgedSrcSize(cctx.get(), prefix.size() + zeros + suffix.size());
    std::string compressed;
    std::string chunk(1 << 16, '\0');
    const auto feed = [&](const char* data, std::size_t size, ZSTD_EndDirective mode) {
        ZSTD_inBuffer in{data, size, 0};
        for (;;) {
            ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
            const std::size_t left = ZSTD_compressStream2(cctx.get(), &out, &in, mode);
            compressed.append(chunk.data(), out.pos);
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size)
                return;
        }
    };
    feed(prefix.data(), prefix.size(), ZSTD_e_continue);
    const std::string block(1 << 20, '\0');
    for (std::size_t left = zeros; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        feed(block.data(), n, ZSTD_e_continue);
        left -= n;
    }
    feed(suffix.data(), suffix.size(), ZSTD_e_end);
    std::string bytes = encode_race_record(RaceRecord{}).substr(0, RACE_RECORD_HEADER_SIZE);
    put_u64(bytes, 16, prefix.size() + zeros + suffix.size());
    put_u64(bytes, 24, compressed.size());
    put_u32(bytes, 32, crc_of(compressed));
    fix_header_checksum(bytes);
    return bytes + compressed + after;
}

// Bytes zstd cannot shrink, the same on every run.
inline std::string incompressible(std::size_t n) {
    std::string bytes(n, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 56);
    }
    return bytes;
}

// One segment row of `frames` frames and `entries` entries over `segment`.
inline std::string segment_table_of(const std::string& segment, std::uint32_t frames,
                                    std::uint32_t entries) {
    std::string table("\x01\x00\x00\x00", 4);
    std::string row(kSegmentRowBytes, '\0');
    put_u32(row, 8, static_cast<std::uint32_t>(segment.size()));
    put_u32(row, 12, crc_of(segment));
    put_u32(row, 16, frames);
    put_u32(row, 20, entries);
    return table + row;
}

// What follows the frame columns of a record without weather: five empty
// weather channels, no rain states, an empty weather track (no samples, no
// channels), no race-control messages, empty tables.
inline const std::string kNoWeatherNorMessages =
    std::string(5 * 4 + 4 + 4 + 1 + 4, '\0') + empty_tables();

}  // namespace tarvella::crafted
