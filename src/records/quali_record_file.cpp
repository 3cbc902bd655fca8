/*
 * Turns a QualifyingRecord into sealed container bytes and back, and reads or writes those bytes
 * as a file. encode and decode pass write_payload and read_payload to seal_container and
 * open_container. The payload holds the results rows, then for each driver its code, its name and
 * three segment records. A segment writes its frame count and per-lap fields first, then each
 * frame channel as one whole column, so the reader must take the fields in exactly the writer's
 * order. Channels kept at a fixed precision go through scaled and unscaled; the others are stored
 * as the raw bit patterns of their doubles.
 */
#include "records/quali_record_file.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "lib/atomic_file.h"

namespace tarvella {
namespace {

using container::MalformedPayload;

// The format that seal_container stamps and open_container checks: an eight-byte tag,
// QUALI_RECORD_FORMAT_VERSION and a name for the kind of record.
constexpr ContainerFormat kQualiFormat{
    {'T', 'R', 'V', 'L', 'Q', 'U', 'A', 'L'}, QUALI_RECORD_FORMAT_VERSION, "qualifying record"};

// Values stored as whole multiples of 1/scale; exact for the rounded values
// the record builder makes.
std::uint32_t scaled(double value, double scale, const char* what) {
    // Example: 12.345 at scale 1000 gives k = 12345, and 12345 / 1000 equals 12.345, so it is
    // stored. 12.3456 gives 12346, which reads back as 12.346, so it throws instead of losing
    // precision.
    const double k = std::round(value * scale);
    // The negated test also rejects NaN, since NaN fails the comparison. The 2e9 bound keeps k
    // inside int32 range before the casts below.
    if (!(std::abs(k) < 2.0e9) || k / scale != value)
        throw std::runtime_error(std::string(what) + " value not held at its stored precision");
    // Negative values keep their int32 two's-complement pattern in the uint32. unscaled casts back
    // through int32 to restore the sign.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(k));
}

// Reverses scaled. For example, bits holding 12345 at scale 1000 give back 12.345.
double unscaled(std::uint32_t bits, double scale) {
    return static_cast<double>(static_cast<std::int32_t>(bits)) / scale;
}

// A flag byte of 0 or 1, followed by the string only when the flag is 1.
void write_optional_text(PayloadWriter& w, const std::optional<std::string>& text) {
    w.u8(text ? 1 : 0);
    if (text)
        w.str(*text);
}

std::optional<std::string> read_optional_text(PayloadReader& r) {
    const std::uint8_t present = r.u8();
    // Only 0 and 1 are valid flags. Any other byte means the payload is damaged.
    if (present > 1)
        throw MalformedPayload("bad text flag");
    if (!present)
        return std::nullopt;
    return r.str();
}

// The 8-byte double is written even when absent, as 0.0. Each optional number therefore always
// takes 9 bytes.
void write_optional_f64(PayloadWriter& w, const std::optional<double>& value) {
    w.u8(value ? 1 : 0);
    w.f64(value.value_or(0.0));
}

std::optional<double> read_optional_f64(PayloadReader& r) {
    const std::uint8_t present = r.u8();
    // The double is read before the flag is checked. The reader moves past all 9 bytes whether the
    // value is present or not.
    const double value = r.f64();
    if (present > 1)
        throw MalformedPayload("bad value flag");
    return present ? std::optional<double>(value) : std::nullopt;
}

void write_segment(PayloadWriter& w, const SegmentRecord& segment) {
    const auto& frames = segment.frames;
    // The frame count comes first because read_segment sizes every column from it.
    w.u32(PayloadWriter::checked_u32(frames.size(), "lap frames"));
    w.i32(segment.compound);
    write_optional_f64(w, segment.sector_times.sector1);
    write_optional_f64(w, segment.sector_times.sector2);
    write_optional_f64(w, segment.sector_times.sector3);
    w.u32(PayloadWriter::checked_u32(segment.drs_zones.size(), "DRS spans"));
    for (const auto& span : segment.drs_zones) {
        w.f64(span.zone_start);
        write_optional_f64(w, span.zone_end);
    }
    // Stores each frame's double as its raw 64-bit pattern, so x, y, dist and rel_dist round-trip
    // bit for bit.
    auto real = [&](auto get) { w.column(container::bits_of<std::uint64_t>(frames, get)); };
    auto fixed = [&](double scale, const char* what, auto get) {
        std::vector<std::uint32_t> bits;
        bits.reserve(frames.size());
        for (const auto& frame : frames)
            bits.push_back(scaled(get(frame), scale, what));
        w.column(bits);
    };
    // The column order here (t, x, y, dist, rel_dist, speed, throttle, brake, gear, DRS) must
    // match the order in which read_segment reads its columns.
    fixed(1000.0, "t", [](const LapFrame& f) { return f.t; });
    real([](const LapFrame& f) { return f.telemetry.x; });
    real([](const LapFrame& f) { return f.telemetry.y; });
    real([](const LapFrame& f) { return f.telemetry.dist; });
    real([](const LapFrame& f) { return f.telemetry.rel_dist; });
    fixed(10.0, "speed", [](const LapFrame& f) { return f.telemetry.speed; });
    fixed(10.0, "throttle", [](const LapFrame& f) { return f.telemetry.throttle; });
    fixed(1.0, "brake", [](const LapFrame& f) { return f.telemetry.brake; });
    // Gear and DRS are whole numbers. A negative value survives through the int32 path in scaled.
    fixed(1.0, "gear", [](const LapFrame& f) { return double(f.telemetry.gear); });
    fixed(1.0, "DRS", [](const LapFrame& f) { return double(f.telemetry.drs); });
}

// Bytes a frame takes at least: four 8-byte and six 4-byte columns.
constexpr std::size_t kFrameBytes = 4 * 8 + 6 * 4;

SegmentRecord read_segment(PayloadReader& r) {
    SegmentRecord segment;
    const std::uint32_t n = r.count(kFrameBytes, "lap frames");
    segment.compound = r.i32();
    segment.sector_times.sector1 = read_optional_f64(r);
    segment.sector_times.sector2 = read_optional_f64(r);
    segment.sector_times.sector3 = read_optional_f64(r);
    // 17 is one span's size: an 8-byte start plus a 9-byte optional end.
    const std::uint32_t spans = r.count(17, "DRS spans");
    for (std::uint32_t i = 0; i < spans; ++i) {
        DrsSpan span;
        span.zone_start = r.f64();
        span.zone_end = read_optional_f64(r);
        segment.drs_zones.push_back(span);
    }
    const auto t = r.column<std::uint32_t>(n);
    const auto x = r.column<std::uint64_t>(n);
    const auto y = r.column<std::uint64_t>(n);
    const auto dist = r.column<std::uint64_t>(n);
    const auto rel_dist = r.column<std::uint64_t>(n);
    const auto speed = r.column<std::uint32_t>(n);
    const auto throttle = r.column<std::uint32_t>(n);
    const auto brake = r.column<std::uint32_t>(n);
    const auto gear = r.column<std::uint32_t>(n);
    const auto drs = r.column<std::uint32_t>(n);
    // The columns are read in full first and then transposed into frames. This reverses the
    // per-column layout written by write_segment.
    segment.frames.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        LapFrame& f = segment.frames[i];
        f.t = unscaled(t[i], 1000.0);
        f.telemetry.x = std::bit_cast<double>(x[i]);
        f.telemetry.y = std::bit_cast<double>(y[i]);
        f.telemetry.dist = std::bit_cast<double>(dist[i]);
        f.telemetry.rel_dist = std::bit_cast<double>(rel_dist[i]);
        f.telemetry.speed = unscaled(speed[i], 10.0);
        f.telemetry.throttle = unscaled(throttle[i], 10.0);
        f.telemetry.brake = unscaled(brake[i], 1.0);
        // The cast through int32 turns a stored negative gear back into a negative number.
        f.telemetry.gear = static_cast<std::int32_t>(gear[i]);
        f.telemetry.drs = static_cast<std::int32_t>(drs[i]);
    }
    return segment;
}

void write_payload(PayloadWriter& w, const QualifyingRecord& record) {
    w.u32(PayloadWriter::checked_u32(record.results.size(), "results rows"));
    for (const auto& row : record.results) {
        w.str(row.code);
        w.str(row.full_name);
        w.i32(row.position);
        w.i32(row.color.r);
        w.i32(row.color.g);
        w.i32(row.color.b);
        write_optional_text(w, row.Q1);
        write_optional_text(w, row.Q2);
        write_optional_text(w, row.Q3);
    }
    w.u32(PayloadWriter::checked_u32(record.telemetry.size(), "drivers"));
    // Drivers are written in the map's iteration order. Each is followed by its three segments in
    // index order 0, 1, 2.
    for (const auto& [code, block] : record.telemetry) {
        w.str(code);
        w.str(block.full_name);
        for (std::size_t k = 0; k < 3; ++k)
            write_segment(w, block.segment(k));
    }
}

QualifyingRecord read_payload(PayloadReader& r) {
    QualifyingRecord record;
    const std::uint32_t rows = r.count(35, "results rows");
    for (std::uint32_t i = 0; i < rows; ++i) {
        QualiResultRow row;
        row.code = r.str();
        row.full_name = r.str();
        row.position = r.i32();
        row.color.r = r.i32();
        row.color.g = r.i32();
        row.color.b = r.i32();
        row.Q1 = read_optional_text(r);
        row.Q2 = read_optional_text(r);
        row.Q3 = read_optional_text(r);
        record.results.push_back(std::move(row));
    }
    const std::uint32_t drivers = r.count(8, "drivers");
    for (std::uint32_t i = 0; i < drivers; ++i) {
        std::string code = r.str();
        QualiDriverBlock block;
        block.full_name = r.str();
        for (std::size_t k = 0; k < 3; ++k)
            block.segment(k) = read_segment(r);
        // A driver code that appears twice throws, so no block silently replaces another.
        if (!record.telemetry.emplace(std::move(code), std::move(block)).second)
            throw MalformedPayload("repeated driver code");
    }
    return record;
}

}  // namespace

std::string encode_quali_record(const QualifyingRecord& record) {
    return seal_container(kQualiFormat, [&](PayloadWriter& w) { write_payload(w, record); });
}

QualifyingRecord decode_quali_record(std::string_view bytes) {
    QualifyingRecord record;
    // record is filled only inside the callback. If open_container throws, nothing partly decoded
    // is returned.
    open_container(kQualiFormat, bytes, [&](PayloadReader& r) { record = read_payload(r); });
    return record;
}

void write_quali_record_file(const std::filesystem::path& path, const QualifyingRecord& record) {
    // The record is encoded before the write begins, so a precision error from scaled throws
    // before the file is touched.
    write_file_atomically(path, encode_quali_record(record));
}

QualifyingRecord read_quali_record_file(const std::filesystem::path& path) {
    QualifyingRecord record;
    with_file_bytes(path, [&](std::string_view bytes) { record = decode_quali_record(bytes); });
    return record;
}

}  // namespace tarvella
