#include "f1_data/race_record_file.h"

#include <zlib.h>
#include <zstd.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <system_error>
#include <type_traits>
#include <vector>

namespace tarvella {
namespace {

constexpr int kZstdLevel = 3;
constexpr std::size_t kStagingBytes = 1 << 20;
constexpr std::uint8_t kWeatherChannels = 5;

// ---------------------------------------------------------------- helpers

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

std::uint32_t crc32_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32_z(
        crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::string_view in, std::size_t offset, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
    }
    return value;
}

struct MalformedPayload : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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
    double f64() { return std::bit_cast<double>(scalar(8)); }
    std::string str() {
        const std::uint32_t n = u32();
        if (n > remaining())
            throw MalformedPayload("text runs past the payload");
        std::string s(n, '\0');
        bytes(s.data(), n);
        return s;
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
        std::vector<unsigned char> planes(n * w);
        bytes(planes.data(), planes.size());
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

// ---------------------------------------------------------------- payload

void write_payload(PayloadWriter& w, const RaceRecord& record) {
    w.i32(record.total_laps);
    w.u32(PayloadWriter::checked_u32(record.max_tyre_life.size(), "tyre entries"));
    for (const auto& [compound, life] : record.max_tyre_life) {
        w.i32(compound);
        w.i32(life);
    }
    w.u32(PayloadWriter::checked_u32(record.driver_colors.size(), "colours"));
    for (const auto& [code, rgb] : record.driver_colors) {
        w.str(code);
        w.i32(rgb.r);
        w.i32(rgb.g);
        w.i32(rgb.b);
    }
    w.u32(PayloadWriter::checked_u32(record.track_statuses.size(), "track statuses"));
    for (const auto& status : record.track_statuses) {
        w.str(status.status);
        w.f64(status.start_time);
        w.u8(status.end_time ? 1 : 0);
        w.f64(status.end_time.value_or(0.0));
    }

    // Driver code table, in order of first appearance.
    std::vector<DriverCode> codes;
    std::map<DriverCode, std::uint16_t> code_index;
    std::size_t entries = 0;
    for (const auto& frame : record.frames) {
        if (frame.drivers.size() > std::numeric_limits<std::uint16_t>::max()) {
            throw std::runtime_error("too many cars in one frame to store");
        }
        entries += frame.drivers.size();
        for (const auto& entry : frame.drivers) {
            if (code_index.count(entry.code))
                continue;
            if (codes.size() > std::numeric_limits<std::uint16_t>::max()) {
                throw std::runtime_error("too many driver codes to store");
            }
            code_index.emplace(entry.code, static_cast<std::uint16_t>(codes.size()));
            codes.push_back(entry.code);
        }
    }
    w.u32(PayloadWriter::checked_u32(codes.size(), "driver codes"));
    for (const auto& code : codes)
        w.str(code.view());

    const auto& frames = record.frames;
    w.u32(PayloadWriter::checked_u32(frames.size(), "frames"));
    w.u32(PayloadWriter::checked_u32(entries, "driver entries"));
    w.column(bits_of<std::uint64_t>(frames, [](const Frame& f) { return f.t; }));
    w.column(bits_of<std::uint32_t>(frames, [](const Frame& f) { return std::int32_t{f.lap}; }));
    w.column(bits_of<std::uint16_t>(
        frames, [](const Frame& f) { return static_cast<std::uint16_t>(f.drivers.size()); }));

    // Entries are laid out grouped by driver code, so each column runs along
    // one car's smooth trace instead of jumping between cars.
    std::vector<std::uint16_t> entry_codes;
    entry_codes.reserve(entries);
    std::vector<std::size_t> group_size(codes.size(), 0);
    for (const auto& frame : frames) {
        for (const auto& entry : frame.drivers) {
            const std::uint16_t c = code_index.at(entry.code);
            entry_codes.push_back(c);
            ++group_size[c];
        }
    }
    w.column(entry_codes);

    // Weather.
    std::vector<std::uint8_t> has_weather;
    has_weather.reserve(frames.size());
    std::vector<const WeatherSnapshot*> snapshots;
    for (const auto& frame : frames) {
        has_weather.push_back(frame.weather ? 1 : 0);
        if (frame.weather)
            snapshots.push_back(&*frame.weather);
    }
    w.column(has_weather);
    using WeatherField = std::optional<float> WeatherSnapshot::*;
    const std::array<WeatherField, kWeatherChannels> weather_fields = {
        &WeatherSnapshot::track_temp, &WeatherSnapshot::air_temp, &WeatherSnapshot::humidity,
        &WeatherSnapshot::wind_speed, &WeatherSnapshot::wind_direction};
    std::vector<std::uint8_t> masks;
    masks.reserve(snapshots.size());
    for (const auto* s : snapshots) {
        std::uint8_t mask = 0;
        for (std::size_t c = 0; c < kWeatherChannels; ++c) {
            if (s->*weather_fields[c])
                mask = static_cast<std::uint8_t>(mask | (1U << c));
        }
        masks.push_back(mask);
    }
    w.column(masks);
    for (const auto field : weather_fields) {
        std::vector<std::uint32_t> values;
        for (const auto* s : snapshots) {
            if (s->*field)
                values.push_back(std::bit_cast<std::uint32_t>(*(s->*field)));
        }
        w.u32(PayloadWriter::checked_u32(values.size(), "weather values"));
        w.column(values);
    }
    std::vector<std::string> rain_states;
    std::vector<std::uint16_t> rain_index;
    rain_index.reserve(snapshots.size());
    for (const auto* s : snapshots) {
        auto it = std::find(rain_states.begin(), rain_states.end(), s->rain_state);
        if (it == rain_states.end()) {
            if (rain_states.size() > std::numeric_limits<std::uint16_t>::max()) {
                throw std::runtime_error("too many rain states to store");
            }
            rain_states.push_back(s->rain_state);
            it = rain_states.end() - 1;
        }
        rain_index.push_back(static_cast<std::uint16_t>(it - rain_states.begin()));
    }
    w.u32(PayloadWriter::checked_u32(rain_states.size(), "rain states"));
    for (const auto& s : rain_states)
        w.str(s);
    w.column(rain_index);

    // Driver entry columns.
    std::vector<std::size_t> group_start(codes.size(), 0);
    for (std::size_t c = 1; c < codes.size(); ++c)
        group_start[c] = group_start[c - 1] + group_size[c - 1];
    std::vector<const DriverEntry*> grouped(entries, nullptr);
    {
        std::vector<std::size_t> cursor = group_start;
        std::size_t k = 0;
        for (const auto& frame : frames) {
            for (const auto& entry : frame.drivers)
                grouped[cursor[entry_codes[k++]]++] = &entry;
        }
    }
    auto entry_column = [&](auto get) {
        using V = decltype(get(*grouped.front()));
        using U =
            std::conditional_t<sizeof(V) == 4, std::uint32_t,
                               std::conditional_t<sizeof(V) == 2, std::uint16_t, std::uint8_t>>;
        std::vector<U> bits;
        bits.reserve(entries);
        for (const auto* e : grouped)
            bits.push_back(std::bit_cast<U>(get(*e)));
        w.column(bits);
    };
    if (entries > 0) {
        entry_column([](const DriverEntry& e) { return e.x; });
        entry_column([](const DriverEntry& e) { return e.y; });
        entry_column([](const DriverEntry& e) { return e.dist; });
        entry_column([](const DriverEntry& e) { return e.rel_dist; });
        entry_column([](const DriverEntry& e) { return e.tyre; });
        entry_column([](const DriverEntry& e) { return e.tyre_life; });
        entry_column([](const DriverEntry& e) { return e.speed; });
        entry_column([](const DriverEntry& e) { return e.throttle; });
        entry_column([](const DriverEntry& e) { return e.brake; });
        entry_column([](const DriverEntry& e) { return e.lap; });
        entry_column([](const DriverEntry& e) { return e.position; });
        entry_column([](const DriverEntry& e) { return e.gear; });
        entry_column([](const DriverEntry& e) { return e.drs; });
    }
}

RaceRecord read_payload(PayloadReader& r) {
    RaceRecord record;
    record.total_laps = r.i32();
    const std::uint32_t n_life = r.count(8, "tyre entries");
    for (std::uint32_t i = 0; i < n_life; ++i) {
        const int compound = r.i32();
        const int life = r.i32();
        if (!record.max_tyre_life.emplace(compound, life).second) {
            throw MalformedPayload("repeated tyre compound");
        }
    }
    const std::uint32_t n_colors = r.count(16, "colours");
    for (std::uint32_t i = 0; i < n_colors; ++i) {
        std::string code = r.str();
        Rgb rgb;
        rgb.r = r.i32();
        rgb.g = r.i32();
        rgb.b = r.i32();
        if (!record.driver_colors.emplace(std::move(code), rgb).second) {
            throw MalformedPayload("repeated colour entry");
        }
    }
    const std::uint32_t n_status = r.count(21, "track statuses");
    record.track_statuses.reserve(n_status);
    for (std::uint32_t i = 0; i < n_status; ++i) {
        TrackStatusRecord status;
        status.status = r.str();
        status.start_time = r.f64();
        const std::uint8_t has_end = r.u8();
        const double end = r.f64();
        if (has_end > 1)
            throw MalformedPayload("bad end-time flag");
        if (has_end)
            status.end_time = end;
        record.track_statuses.push_back(std::move(status));
    }

    const std::uint32_t n_codes = r.count(4, "driver codes");
    if (n_codes > std::numeric_limits<std::uint16_t>::max() + 1U)
        throw MalformedPayload("too many codes");
    std::vector<DriverCode> codes;
    codes.reserve(n_codes);
    for (std::uint32_t i = 0; i < n_codes; ++i) {
        const std::string code = r.str();
        if (code.size() > 3)
            throw MalformedPayload("driver code longer than 3 characters");
        codes.emplace_back(code);
    }

    const std::uint32_t n_frames = r.count(15, "frames");
    const std::uint32_t n_entries = r.count(2, "driver entries");
    const auto t_bits = r.column<std::uint64_t>(n_frames);
    const auto lap_bits = r.column<std::uint32_t>(n_frames);
    const auto per_frame = r.column<std::uint16_t>(n_frames);
    std::uint64_t total = 0;
    for (const auto n : per_frame)
        total += n;
    if (total != n_entries)
        throw MalformedPayload("frame sizes do not add up to the entry count");
    const auto entry_codes = r.column<std::uint16_t>(n_entries);
    std::vector<std::size_t> group_size(n_codes, 0);
    for (const auto c : entry_codes) {
        if (c >= n_codes)
            throw MalformedPayload("driver code index out of range");
        ++group_size[c];
    }

    const auto has_weather = r.column<std::uint8_t>(n_frames);
    std::size_t n_weather = 0;
    for (const auto h : has_weather) {
        if (h > 1)
            throw MalformedPayload("bad weather flag");
        n_weather += h;
    }
    const auto masks = r.column<std::uint8_t>(n_weather);
    std::array<std::vector<std::uint32_t>, kWeatherChannels> weather_values;
    for (std::size_t c = 0; c < kWeatherChannels; ++c) {
        const std::uint32_t n = r.count(0, "weather values");
        std::size_t expected = 0;
        for (const auto m : masks)
            expected += (m >> c) & 1U;
        if (n != expected)
            throw MalformedPayload("weather value count does not match its flags");
        weather_values[c] = r.column<std::uint32_t>(n);
    }
    for (const auto m : masks) {
        if (m >= (1U << kWeatherChannels))
            throw MalformedPayload("bad weather flags");
    }
    const std::uint32_t n_rain = r.count(4, "rain states");
    std::vector<std::string> rain_states;
    rain_states.reserve(n_rain);
    for (std::uint32_t i = 0; i < n_rain; ++i)
        rain_states.push_back(r.str());
    const auto rain_index = r.column<std::uint16_t>(n_weather);
    for (const auto i : rain_index) {
        if (i >= n_rain)
            throw MalformedPayload("rain state index out of range");
    }

    std::vector<std::uint32_t> x, y, dist, rel_dist, tyre, tyre_life, speed, throttle, brake;
    std::vector<std::uint16_t> lap;
    std::vector<std::uint8_t> position, gear, drs;
    if (n_entries > 0) {
        x = r.column<std::uint32_t>(n_entries);
        y = r.column<std::uint32_t>(n_entries);
        dist = r.column<std::uint32_t>(n_entries);
        rel_dist = r.column<std::uint32_t>(n_entries);
        tyre = r.column<std::uint32_t>(n_entries);
        tyre_life = r.column<std::uint32_t>(n_entries);
        speed = r.column<std::uint32_t>(n_entries);
        throttle = r.column<std::uint32_t>(n_entries);
        brake = r.column<std::uint32_t>(n_entries);
        lap = r.column<std::uint16_t>(n_entries);
        position = r.column<std::uint8_t>(n_entries);
        gear = r.column<std::uint8_t>(n_entries);
        drs = r.column<std::uint8_t>(n_entries);
    }
    r.expect_end();

    // Everything is read and checked: assemble the frames.
    std::vector<std::size_t> cursor(n_codes, 0);
    for (std::size_t c = 1; c < n_codes; ++c)
        cursor[c] = cursor[c - 1] + group_size[c - 1];
    std::array<std::size_t, kWeatherChannels> weather_cursor{};
    record.frames.resize(n_frames);
    std::size_t k = 0;
    std::size_t wi = 0;
    for (std::size_t f = 0; f < n_frames; ++f) {
        Frame& frame = record.frames[f];
        frame.t = std::bit_cast<double>(t_bits[f]);
        frame.lap = static_cast<std::int32_t>(lap_bits[f]);
        frame.drivers.resize(per_frame[f]);
        for (auto& e : frame.drivers) {
            const std::uint16_t c = entry_codes[k++];
            const std::size_t g = cursor[c]++;
            e.code = codes[c];
            e.x = std::bit_cast<float>(x[g]);
            e.y = std::bit_cast<float>(y[g]);
            e.dist = std::bit_cast<float>(dist[g]);
            e.rel_dist = std::bit_cast<float>(rel_dist[g]);
            e.tyre = std::bit_cast<float>(tyre[g]);
            e.tyre_life = std::bit_cast<float>(tyre_life[g]);
            e.speed = std::bit_cast<float>(speed[g]);
            e.throttle = std::bit_cast<float>(throttle[g]);
            e.brake = std::bit_cast<float>(brake[g]);
            e.lap = std::bit_cast<std::int16_t>(lap[g]);
            e.position = position[g];
            e.gear = gear[g];
            e.drs = drs[g];
        }
        if (has_weather[f]) {
            WeatherSnapshot s;
            std::optional<float>* fields[kWeatherChannels] = {
                &s.track_temp, &s.air_temp, &s.humidity, &s.wind_speed, &s.wind_direction};
            for (std::size_t c = 0; c < kWeatherChannels; ++c) {
                if ((masks[wi] >> c) & 1U) {
                    *fields[c] = std::bit_cast<float>(weather_values[c][weather_cursor[c]++]);
                }
            }
            s.rain_state = rain_states[rain_index[wi]];
            frame.weather = std::move(s);
            ++wi;
        }
    }
    return record;
}

[[noreturn]] void damaged(const std::string& why) {
    throw RaceRecordFileError(RaceRecordFileError::Kind::damaged, why);
}

}  // namespace

std::string encode_race_record(const RaceRecord& record) {
    std::string out(RACE_RECORD_HEADER_SIZE, '\0');
    PayloadWriter writer(out);
    write_payload(writer, record);
    const std::uint64_t raw_size = writer.finish();
    const std::string_view compressed = std::string_view(out).substr(RACE_RECORD_HEADER_SIZE);

    std::string header(RACE_RECORD_MAGIC, sizeof(RACE_RECORD_MAGIC));
    put_le(header, RACE_RECORD_FORMAT_VERSION, 4);
    put_le(header, 0, 4);  // flags
    put_le(header, raw_size, 8);
    put_le(header, compressed.size(), 8);
    put_le(header, crc32_of(compressed), 4);
    put_le(header, crc32_of(header), 4);
    out.replace(0, RACE_RECORD_HEADER_SIZE, header);
    return out;
}

RaceRecord decode_race_record(std::string_view bytes) {
    if (bytes.size() < sizeof(RACE_RECORD_MAGIC)) {
        damaged("file is truncated: " + std::to_string(bytes.size()) + " bytes");
    }
    if (std::memcmp(bytes.data(), RACE_RECORD_MAGIC, sizeof(RACE_RECORD_MAGIC)) != 0) {
        damaged("not a race record file");
    }
    if (bytes.size() < RACE_RECORD_HEADER_SIZE) {
        damaged("file is truncated: " + std::to_string(bytes.size()) + " bytes, header needs " +
                std::to_string(RACE_RECORD_HEADER_SIZE));
    }
    const auto version = static_cast<std::uint32_t>(get_le(bytes, 8, 4));
    if (version != RACE_RECORD_FORMAT_VERSION) {
        throw RaceRecordFileError(RaceRecordFileError::Kind::old_version,
                                  "format version " + std::to_string(version) +
                                      ", this program reads version " +
                                      std::to_string(RACE_RECORD_FORMAT_VERSION));
    }
    if (get_le(bytes, 36, 4) != crc32_of(bytes.substr(0, 36)))
        damaged("header checksum mismatch");
    if (get_le(bytes, 12, 4) != 0)
        damaged("unknown header flags");
    const std::uint64_t raw_size = get_le(bytes, 16, 8);
    const std::uint64_t compressed_size = get_le(bytes, 24, 8);
    const std::uint64_t present = bytes.size() - RACE_RECORD_HEADER_SIZE;
    if (present < compressed_size) {
        damaged("file is truncated: payload has " + std::to_string(present) + " of " +
                std::to_string(compressed_size) + " bytes");
    }
    if (present > compressed_size)
        damaged("unexpected bytes after the payload");
    const std::string_view compressed = bytes.substr(RACE_RECORD_HEADER_SIZE);
    if (get_le(bytes, 32, 4) != crc32_of(compressed))
        damaged("payload checksum mismatch");

    try {
        PayloadReader reader(compressed, raw_size);
        return read_payload(reader);
    } catch (const MalformedPayload& e) {
        damaged(std::string("malformed payload: ") + e.what());
    }
}

void write_race_record_file(const std::filesystem::path& path, const RaceRecord& record) {
    namespace fs = std::filesystem;
    const std::string bytes = encode_race_record(record);
    fs::path temp = path;
    temp += ".tmp-" + std::to_string(::getpid());
    auto fail = [&](const std::string& why) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw std::runtime_error("cannot write " + path.string() + ": " + why);
    };
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            fail(std::strerror(errno));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out)
            fail(std::strerror(errno));
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec)
        fail(ec.message());
}

RaceRecord read_race_record_file(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        throw RaceRecordFileError(RaceRecordFileError::Kind::missing, "no file " + path.string());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw RaceRecordFileError(RaceRecordFileError::Kind::unreadable,
                                  "cannot open " + path.string() + ": " + std::strerror(errno));
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) {
        throw RaceRecordFileError(RaceRecordFileError::Kind::unreadable,
                                  "cannot read " + path.string());
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), size);
    if (in.gcount() != size) {
        throw RaceRecordFileError(RaceRecordFileError::Kind::unreadable,
                                  "cannot read " + path.string());
    }
    return decode_race_record(bytes);
}

}  // namespace tarvella
