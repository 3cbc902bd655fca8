/*
 * Encodes a race record into the shared container and decodes it back. write_payload writes, in
 * one fixed order, the lap count and length, tyre lives, colours and track statuses, a driver code
 * table, per-frame columns, weather columns, the driver entries as blocks of byte planes holding
 * each car's zigzagged deltas, and last the race-control messages. read_payload reads the same
 * order and rejects any count, flag or index the writer could not have produced. The payload
 * carries no field names, so the two must change in step, with RACE_RECORD_FORMAT_VERSION marking
 * the format.
 */
#include "f1_data/race_record_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "f1_data/computed_data_container.h"
#include "lib/atomic_file.h"

namespace tarvella {
namespace {

// One bit each in a weather snapshot's presence mask, so a valid mask is below 32.
constexpr std::uint8_t kWeatherChannels = 5;
using container::bits_of;
using container::MalformedPayload;
using container::unzigzag;
using container::zigzag;

// ---------------------------------------------------------------- payload

// Driver entries travel in blocks of up to kBlockEntries entries, frame by
// frame in position order. Each value is predicted by the same car's previous
// value, so a smooth trace leaves small deltas whatever the running order.
// Not a power of two: byte planes a power of two apart would fall into the
// same cache sets and thrash while a block is (un)shuffled.
constexpr std::size_t kBlockEntries = 50021;
// Field order here is the order of kFieldWidth, field_bits and set_fields; all three must agree.
constexpr std::size_t kEntryFields = 15;
// x, y, dist, rel_dist, tyre, tyre_life, speed, throttle, brake, lap, position, gear, drs,
// progress, state
constexpr std::array<std::size_t, kEntryFields> kFieldWidth = {4, 4, 4, 4, 4, 4, 4, 4,
                                                               4, 2, 1, 1, 1, 4, 1};
// A code table index is 16 bits, stored as two byte planes.
constexpr std::size_t kCodeWidth = 2;
// 2 for the code plus 9 × 4, 2, three × 1, 4 and 1 gives 48 bytes per entry, so a full block of
// 50021 entries takes 2,401,008 bytes.
constexpr std::size_t kEntryBytes = [] {
    std::size_t sum = kCodeWidth;
    for (const auto w : kFieldWidth)
        sum += w;
    return sum;
}();

using FieldBits = std::array<std::uint32_t, kEntryFields>;

// Raw bit patterns, so floats come back bit for bit, NaN and negative zero included; narrower
// fields sit zero-extended in 32 bits, and a lap of -1 becomes 0xFFFF.
FieldBits field_bits(const DriverEntry& e) {
    return {std::bit_cast<std::uint32_t>(e.x),
            std::bit_cast<std::uint32_t>(e.y),
            std::bit_cast<std::uint32_t>(e.dist),
            std::bit_cast<std::uint32_t>(e.rel_dist),
            std::bit_cast<std::uint32_t>(e.tyre),
            std::bit_cast<std::uint32_t>(e.tyre_life),
            std::bit_cast<std::uint32_t>(e.speed),
            std::bit_cast<std::uint32_t>(e.throttle),
            std::bit_cast<std::uint32_t>(e.brake),
            std::bit_cast<std::uint16_t>(e.lap),
            e.position,
            e.gear,
            e.drs,
            std::bit_cast<std::uint32_t>(e.progress),
            static_cast<std::uint8_t>(e.state)};
}

// Inverse of field_bits; the values are already masked to their widths by add_deltas, so the
// narrowing casts lose nothing.
void set_fields(DriverEntry& e, const FieldBits& bits) {
    e.x = std::bit_cast<float>(bits[0]);
    e.y = std::bit_cast<float>(bits[1]);
    e.dist = std::bit_cast<float>(bits[2]);
    e.rel_dist = std::bit_cast<float>(bits[3]);
    e.tyre = std::bit_cast<float>(bits[4]);
    e.tyre_life = std::bit_cast<float>(bits[5]);
    e.speed = std::bit_cast<float>(bits[6]);
    e.throttle = std::bit_cast<float>(bits[7]);
    e.brake = std::bit_cast<float>(bits[8]);
    // The low 16 bits back to a signed lap: 0xFFFF gives -1.
    e.lap = std::bit_cast<std::int16_t>(static_cast<std::uint16_t>(bits[9]));
    e.position = static_cast<std::uint8_t>(bits[10]);
    e.gear = static_cast<std::uint8_t>(bits[11]);
    e.drs = static_cast<std::uint8_t>(bits[12]);
    e.progress = std::bit_cast<float>(bits[13]);
    // Rejected before the cast, so the enum never holds a value above CarState::Out.
    if (bits[14] > static_cast<std::uint32_t>(CarState::Out))
        throw MalformedPayload("car state out of range");
    e.state = static_cast<CarState>(bits[14]);
}

constexpr std::uint32_t width_mask(std::size_t w) {
    // Width 1 gives 0xFF, 2 gives 0xFFFF, 4 gives all ones; the separate branch avoids shifting 1U
    // by 32 bits.
    return w >= 4 ? 0xFFFFFFFFU : ((1U << (8 * w)) - 1U);
}

// Zigzag within a width of w bytes (mask = width_mask(w)).
std::uint32_t zigzag_masked(std::uint32_t d, std::uint32_t mask) {
    // The top bit of the width marks a negative delta. For width 1, d = 0xFF (-1) becomes (0x1FE &
    // 0xFF) ^ 0xFF = 0x01, and d = 1 becomes 0x02, so small steps either way give small codes.
    const bool negative = (d & (mask ^ (mask >> 1))) != 0;
    return ((d << 1) & mask) ^ (negative ? mask : 0U);
}

std::uint32_t unzigzag_masked(std::uint32_t z, std::uint32_t mask) {
    // Undoes zigzag_masked within the same width: z = 1 gives 0x00 ^ 0xFF = 0xFF (-1 in one byte),
    // z = 2 gives 1.
    return (z >> 1) ^ ((z & 1U) ? mask : 0U);
}

// Byte offset of each column inside a block of n entries: the code column,
// then the field columns, each n x width bytes of byte planes.
std::array<std::size_t, kEntryFields> field_offsets(std::size_t n) {
    std::array<std::size_t, kEntryFields> offsets{};
    // Each block starts with n × 2 code bytes; for n = 10, x starts at 20, y at 60 and dist at
    // 100.
    std::size_t at = n * kCodeWidth;
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        offsets[k] = at;
        at += n * kFieldWidth[k];
    }
    return offsets;
}

// Field k of entry j in a block of n entries: its byte planes gathered, the
// zigzagged delta undone and added to the car's previous value. Unrolled over
// the fields at compile time, since this runs for every entry of a race.
template <std::size_t W>
std::uint32_t gather_planes(const unsigned char* planes, std::size_t n, std::size_t j) {
    // Byte b of entry j sits in plane b, n bytes after plane b-1; the planes are joined low byte
    // first.
    std::uint32_t z = planes[j];
    if constexpr (W > 1)
        z |= static_cast<std::uint32_t>(planes[n + j]) << 8;
    if constexpr (W > 2)
        z |= static_cast<std::uint32_t>(planes[2 * n + j]) << 16;
    if constexpr (W > 3)
        z |= static_cast<std::uint32_t>(planes[3 * n + j]) << 24;
    return z;
}

// A fold over every field: prev[K] gains the decoded delta modulo 2 to the power of 8 × width,
// which undoes the writer's masked subtraction and leaves prev holding the car's new value.
template <std::size_t... K>
void add_deltas(const unsigned char* block, const std::array<std::size_t, kEntryFields>& offsets,
                std::size_t n, std::size_t j, FieldBits& prev, std::index_sequence<K...>) {
    ((prev[K] = (prev[K] + unzigzag_masked(gather_planes<kFieldWidth[K]>(block + offsets[K], n, j),
                                           width_mask(kFieldWidth[K]))) &
                width_mask(kFieldWidth[K])),
     ...);
}

// Race-control messages, after the driver entries.
void write_race_control(PayloadWriter& w, const std::vector<RaceControlRecord>& messages) {
    // Absent lap and flag still take their slots (0 and an empty text) behind a presence byte, so
    // every message has the same shape.
    w.u32(PayloadWriter::checked_u32(messages.size(), "race-control messages"));
    for (const auto& m : messages) {
        w.f64(m.time);
        w.u8(m.lap ? 1 : 0);
        w.i32(m.lap.value_or(0));
        w.str(m.category);
        w.str(m.message);
        w.u8(m.flag ? 1 : 0);
        w.str(m.flag.value_or(""));
    }
}

// The count's first argument is the smallest message's size, 8 + 1 + 4 + three empty texts of 4 +
// 1 = 26 bytes.
std::vector<RaceControlRecord> read_race_control(PayloadReader& r) {
    // Smallest message: f64, u8, i32, three empty texts, u8.
    const std::uint32_t n = r.count(8 + 1 + 4 + 4 + 4 + 1 + 4, "race-control messages");
    std::vector<RaceControlRecord> messages;
    for (std::uint32_t i = 0; i < n; ++i) {
        RaceControlRecord& m = messages.emplace_back();
        m.time = r.f64();
        const std::uint8_t has_lap = r.u8();
        const std::int32_t lap = r.i32();
        m.category = r.str();
        m.message = r.str();
        const std::uint8_t has_flag = r.u8();
        std::string flag = r.str();
        // Checked after the whole message is read; only 0 and 1 are accepted, so a stray byte is
        // rejected rather than read as present.
        if (has_lap > 1 || has_flag > 1)
            throw MalformedPayload("bad race-control flag");
        if (has_lap)
            m.lap = lap;
        if (has_flag)
            m.flag = std::move(flag);
    }
    return messages;
}

// Everything here is read back by read_payload in exactly this order.
void write_payload(PayloadWriter& w, const RaceRecord& record) {
    w.i32(record.total_laps);
    w.f64(record.lap_length);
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

    // Driver code table, in order of first appearance, and every entry's index
    // into it. A slot usually holds the same car as in the frame before, so
    // that guess is tried first.
    const auto& frames = record.frames;
    // codes lists each distinct driver code once; entry_codes holds one index into it per entry,
    // in frame and slot order.
    std::vector<DriverCode> codes;
    std::vector<std::uint16_t> entry_codes;
    std::vector<std::uint16_t> slot_guess;
    for (const auto& frame : frames) {
        // A frame's car count travels as a 16-bit column, so a frame may hold at most 65535 cars.
        if (frame.drivers.size() > std::numeric_limits<std::uint16_t>::max()) {
            throw std::runtime_error("too many cars in one frame to store");
        }
        // Grows to the largest frame seen; new slots start by guessing index 0.
        if (slot_guess.size() < frame.drivers.size())
            slot_guess.resize(frame.drivers.size(), 0);
        for (std::size_t p = 0; p < frame.drivers.size(); ++p) {
            const DriverCode& code = frame.drivers[p].code;
            std::size_t c = slot_guess[p];
            // On a miss the table is searched; a code not yet seen is appended. With frames [AAA,
            // BBB] then [BBB, AAA], slot 0 guesses AAA, misses, and finds BBB at index 1.
            if (c >= codes.size() || !(codes[c] == code)) {
                c = static_cast<std::size_t>(std::find(codes.begin(), codes.end(), code) -
                                             codes.begin());
                if (c == codes.size()) {
                    // Checked before appending, so the table holds at most 65536 codes, every
                    // index fitting 16 bits; read_payload accepts the same limit.
                    if (codes.size() > std::numeric_limits<std::uint16_t>::max()) {
                        throw std::runtime_error("too many driver codes to store");
                    }
                    codes.push_back(code);
                }
            }
            slot_guess[p] = static_cast<std::uint16_t>(c);
            entry_codes.push_back(static_cast<std::uint16_t>(c));
        }
    }
    const std::size_t entries = entry_codes.size();
    w.u32(PayloadWriter::checked_u32(codes.size(), "driver codes"));
    for (const auto& code : codes)
        w.str(code.view());

    w.u32(PayloadWriter::checked_u32(frames.size(), "frames"));
    w.u32(PayloadWriter::checked_u32(entries, "driver entries"));
    // Per-frame columns of time, lap and car count; read_payload reads them back with the same
    // element types.
    w.column(bits_of<std::uint64_t>(frames, [](const Frame& f) { return f.t; }));
    w.column(bits_of<std::uint32_t>(frames, [](const Frame& f) { return std::int32_t{f.lap}; }));
    w.column(bits_of<std::uint16_t>(
        frames, [](const Frame& f) { return static_cast<std::uint16_t>(f.drivers.size()); }));

    // Weather.
    std::vector<std::uint8_t> has_weather;
    // One presence byte per frame; snapshots points only at the frames that have weather, in frame
    // order.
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
    // Bit c is set when channel c is present: track and air temperature only give 0b00011 = 3.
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
    // Each channel writes its count and then only its present values, so absent values take no
    // space.
    for (const auto field : weather_fields) {
        std::vector<std::uint32_t> values;
        for (const auto* s : snapshots) {
            if (s->*field)
                values.push_back(std::bit_cast<std::uint32_t>(*(s->*field)));
        }
        w.u32(PayloadWriter::checked_u32(values.size(), "weather values"));
        w.column(values);
    }
    // Distinct rain-state texts in order of first appearance, then one 16-bit index per snapshot.
    std::vector<std::string> rain_states;
    std::vector<std::uint16_t> rain_index;
    rain_index.reserve(snapshots.size());
    for (const auto* s : snapshots) {
        auto it = std::find(rain_states.begin(), rain_states.end(), s->rain_state);
        if (it == rain_states.end()) {
            // Checked before appending, the same limit as the driver codes.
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

    // Driver entries, block by block.
    std::vector<FieldBits> previous(codes.size(), FieldBits{});
    // Sized for the largest block and reused for each; with no entries it stays empty and the loop
    // below never runs. Each code's previous values start at zero, so a car's first entry is
    // stored as its value minus zero.
    std::vector<unsigned char> block(std::min(entries, kBlockEntries) * kEntryBytes);
    // frame and slot walk the frames in step with entry_codes, one entry per j.
    std::size_t frame = 0, slot = 0;
    std::uint16_t previous_code = 0;
    for (std::size_t first = 0; first < entries; first += kBlockEntries) {
        const std::size_t n = std::min(kBlockEntries, entries - first);
        const auto offsets = field_offsets(n);
        for (std::size_t j = 0; j < n; ++j) {
            // A while rather than an if, so frames without cars are stepped over.
            while (slot == frames[frame].drivers.size()) {
                ++frame;
                slot = 0;
            }
            const DriverEntry& e = frames[frame].drivers[slot++];
            const std::uint16_t c = entry_codes[first + j];
            // The code index is stored as its step from the previous entry's code, whichever car
            // that was, wrapped to 16 bits and zigzagged so small steps back give small numbers.
            const std::uint16_t zc = zigzag(static_cast<std::uint16_t>(c - previous_code));
            previous_code = c;
            // The code's low byte goes into the first plane, its high byte into the second.
            block[j] = static_cast<unsigned char>(zc & 0xFF);
            block[n + j] = static_cast<unsigned char>(zc >> 8);
            const FieldBits bits = field_bits(e);
            FieldBits& prev = previous[c];
            for (std::size_t k = 0; k < kEntryFields; ++k) {
                const std::uint32_t mask = width_mask(kFieldWidth[k]);
                // The delta is taken against the same car's previous value within the field's
                // width, so cars reordering between frames still leave small deltas; its bytes are
                // then spread one per plane at offsets[k] + b × n + j.
                const std::uint32_t z = zigzag_masked((bits[k] - prev[k]) & mask, mask);
                prev[k] = bits[k];
                for (std::size_t b = 0; b < kFieldWidth[k]; ++b) {
                    block[offsets[k] + b * n + j] =
                        static_cast<unsigned char>((z >> (8 * b)) & 0xFF);
                }
            }
        }
        // The whole block, n × 48 bytes, goes out at once and is read back the same way.
        w.bytes(block.data(), n * kEntryBytes);
    }

    // Written after all driver entries, so read_payload must read them last.
    write_race_control(w, record.race_control_messages);
}

// Reads write_payload's order back, checking each count, flag and index before it is used to size
// or index anything.
RaceRecord read_payload(PayloadReader& r) {
    RaceRecord record;
    record.total_laps = r.i32();
    record.lap_length = r.f64();
    // Each tyre entry is two i32s, 8 bytes.
    const std::uint32_t n_life = r.count(8, "tyre entries");
    for (std::uint32_t i = 0; i < n_life; ++i) {
        const int compound = r.i32();
        const int life = r.i32();
        // A repeated compound is rejected, as the map would keep only the first.
        if (!record.max_tyre_life.emplace(compound, life).second) {
            throw MalformedPayload("repeated tyre compound");
        }
    }
    // 16 bytes: an empty code's text of 4 and three i32s.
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
    // 21 bytes: an empty text of 4, a start time of 8, the flag byte and an end time of 8.
    const std::uint32_t n_status = r.count(21, "track statuses");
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
    // The writer's limit: indices are 16 bits, so at most 65536 codes.
    if (n_codes > std::numeric_limits<std::uint16_t>::max() + 1U) {
        throw MalformedPayload("too many driver codes");
    }
    std::vector<DriverCode> codes;
    codes.reserve(n_codes);
    for (std::uint32_t i = 0; i < n_codes; ++i) {
        const std::string code = r.str();
        // A longer code would not survive DriverCode's cut and come back as written.
        if (code.size() > 3)
            throw MalformedPayload("driver code longer than 3 characters");
        codes.emplace_back(code);
    }

    // 15 bytes per frame: time 8, lap 4, car count 2 and the weather flag 1.
    const std::uint32_t n_frames = r.count(15, "frames");
    const std::uint32_t n_entries = r.count(kEntryBytes, "driver entries");
    const auto t_bits = r.column<std::uint64_t>(n_frames);
    const auto lap_bits = r.column<std::uint32_t>(n_frames);
    const auto per_frame = r.column<std::uint16_t>(n_frames);
    // Summed in 64 bits, so even 2^32 frames of 65535 cars cannot wrap; the equality then keeps
    // the frame walk below inside the frame list.
    std::uint64_t total = 0;
    for (const auto n : per_frame)
        total += n;
    if (total != n_entries)
        throw MalformedPayload("frame sizes do not add up to the entry count");

    // Each flag must be 0 or 1; their sum is the number of snapshots, which sizes the mask and
    // rain-index columns.
    const auto has_weather = r.column<std::uint8_t>(n_frames);
    std::size_t n_weather = 0;
    for (const auto h : has_weather) {
        if (h > 1)
            throw MalformedPayload("bad weather flag");
        n_weather += h;
    }
    const auto masks = r.column<std::uint8_t>(n_weather);
    for (const auto m : masks) {
        if (m >= (1U << kWeatherChannels))
            throw MalformedPayload("bad weather flags");
    }
    std::array<std::vector<std::uint32_t>, kWeatherChannels> weather_values;
    // Each channel's count must equal the masks with bit c set, so the per-channel cursor below
    // never runs past its values.
    for (std::size_t c = 0; c < kWeatherChannels; ++c) {
        const std::uint32_t n = r.count(0, "weather values");
        std::size_t expected = 0;
        for (const auto m : masks)
            expected += (m >> c) & 1U;
        if (n != expected)
            throw MalformedPayload("weather value count does not match its flags");
        weather_values[c] = r.column<std::uint32_t>(n);
    }
    // 4 bytes: an empty text.
    const std::uint32_t n_rain = r.count(4, "rain states");
    std::vector<std::string> rain_states;
    for (std::uint32_t i = 0; i < n_rain; ++i)
        rain_states.push_back(r.str());
    const auto rain_index = r.column<std::uint16_t>(n_weather);
    // Checked here so rain_states[rain_index[wi]] below stays in range.
    for (const auto i : rain_index) {
        if (i >= n_rain)
            throw MalformedPayload("rain state index out of range");
    }

    // Frames without their cars yet.
    record.frames.resize(n_frames);
    std::array<std::size_t, kWeatherChannels> weather_cursor{};
    // wi counts only frames with weather, indexing masks and rain_index in the writer's snapshot
    // order.
    for (std::size_t f = 0, wi = 0; f < n_frames; ++f) {
        Frame& frame = record.frames[f];
        frame.t = std::bit_cast<double>(t_bits[f]);
        // The low 32 bits back to a signed lap.
        frame.lap = static_cast<std::int32_t>(lap_bits[f]);
        if (!has_weather[f])
            continue;
        WeatherSnapshot s;
        std::optional<float>* fields[kWeatherChannels] = {&s.track_temp, &s.air_temp, &s.humidity,
                                                          &s.wind_speed, &s.wind_direction};
        for (std::size_t c = 0; c < kWeatherChannels; ++c) {
            if ((masks[wi] >> c) & 1U) {
                *fields[c] = std::bit_cast<float>(weather_values[c][weather_cursor[c]++]);
            }
        }
        s.rain_state = rain_states[rain_index[wi]];
        frame.weather = std::move(s);
        ++wi;
    }

    // Driver entries, block by block, straight into their frames.
    std::vector<FieldBits> previous(n_codes, FieldBits{});
    // Sized for the largest block and reused, as in write_payload.
    std::vector<unsigned char> block(std::min<std::size_t>(n_entries, kBlockEntries) * kEntryBytes);
    std::size_t frame = 0;
    std::uint16_t previous_code = 0;
    for (std::size_t first = 0; first < n_entries; first += kBlockEntries) {
        const std::size_t n = std::min<std::size_t>(kBlockEntries, n_entries - first);
        const auto offsets = field_offsets(n);
        // The whole block's bytes are read before any entry is decoded.
        r.bytes(block.data(), n * kEntryBytes);
        for (std::size_t j = 0; j < n; ++j) {
            // Moves on once the current frame holds all its cars, stepping over empty frames; the
            // checked total keeps this inside the frame list.
            while (record.frames[frame].drivers.size() == per_frame[frame]) {
                ++frame;
                // Room for the cars whose bytes this block holds, no more.
                record.frames[frame].drivers.reserve(
                    std::min<std::size_t>(per_frame[frame], n - j));
            }
            // Code bytes from the two planes, low then high.
            const auto zc = static_cast<std::uint16_t>(block[j] | (block[n + j] << 8));
            // Adds the step to the previous entry's code, wrapping in 16 bits as the writer did.
            const auto c = static_cast<std::uint16_t>(previous_code + unzigzag(zc));
            // Checked before the index selects previous values and the code.
            if (c >= n_codes)
                throw MalformedPayload("driver code index out of range");
            previous_code = c;
            FieldBits& prev = previous[c];
            // Updates the car's previous values in place to this entry's values; set_fields then
            // copies them into the new entry.
            add_deltas(block.data(), offsets, n, j, prev, std::make_index_sequence<kEntryFields>{});
            DriverEntry& e = record.frames[frame].drivers.emplace_back();
            e.code = codes[c];
            set_fields(e, prev);
        }
    }

    // Last in the payload; open_container then checks nothing follows.
    record.race_control_messages = read_race_control(r);
    return record;
}

// Magic, version and the name used in "not a race record file".
constexpr ContainerFormat kRaceFormat{
    {'T', 'R', 'V', 'L', 'R', 'A', 'C', 'E'}, RACE_RECORD_FORMAT_VERSION, "race record"};

}  // namespace

std::string encode_race_record(const RaceRecord& record) {
    return seal_container(kRaceFormat, [&](PayloadWriter& w) { write_payload(w, record); });
}

// Any failure arrives as a ComputedDataFileError from open_container; record is assigned only
// after the payload reads cleanly.
RaceRecord decode_race_record(std::string_view bytes) {
    RaceRecord record;
    open_container(kRaceFormat, bytes, [&](PayloadReader& r) { record = read_payload(r); });
    return record;
}

// The whole file is built in memory first, then handed to write_file_atomically.
void write_race_record_file(const std::filesystem::path& path, const RaceRecord& record) {
    write_file_atomically(path, encode_race_record(record));
}

// Decoded inside the callback, since the bytes are valid only during it.
RaceRecord read_race_record_file(const std::filesystem::path& path) {
    RaceRecord record;
    with_file_bytes(path, [&](std::string_view bytes) { record = decode_race_record(bytes); });
    return record;
}

}  // namespace tarvella
