#include "records/race_record_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/atomic_file.h"
#include "lib/numeric.h"
#include "lib/thread_pool.h"
#include "records/computed_data_container.h"
#include "records/tower_table_build.h"

namespace tarvella {
namespace {

constexpr std::uint8_t kWeatherChannels = 5;
using container::bits_of;
using container::MalformedPayload;
using container::unzigzag;
using container::zigzag;

// ---------------------------------------------------------------- payload

// Driver entries travel in segments of whole frames, each compressed and
// decoded on its own (so several threads can share the work), frame by frame
// in position order. Each value is predicted by the same car's previous value
// within the segment, so a smooth trace leaves small deltas whatever the
// running order.
constexpr std::size_t kEntryFields = 15;
// x, y, dist, rel_dist, tyre, tyre_life, speed, throttle, brake, lap, position, gear, drs,
// progress, state
constexpr std::array<std::size_t, kEntryFields> kFieldWidth = {4, 4, 4, 4, 4, 4, 4, 4,
                                                               4, 2, 1, 1, 1, 4, 1};
constexpr std::size_t kCodeWidth = 2;
constexpr std::size_t kEntryBytes = [] {
    std::size_t sum = kCodeWidth;
    for (const auto w : kFieldWidth)
        sum += w;
    return sum;
}();

using FieldBits = std::array<std::uint32_t, kEntryFields>;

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
    e.lap = std::bit_cast<std::int16_t>(static_cast<std::uint16_t>(bits[9]));
    e.position = static_cast<std::uint8_t>(bits[10]);
    e.gear = static_cast<std::uint8_t>(bits[11]);
    e.drs = static_cast<std::uint8_t>(bits[12]);
    e.progress = std::bit_cast<float>(bits[13]);
    if (bits[14] > static_cast<std::uint32_t>(CarState::Out))
        throw MalformedPayload("car state out of range");
    e.state = static_cast<CarState>(bits[14]);
}

constexpr std::uint32_t width_mask(std::size_t w) {
    return w >= 4 ? 0xFFFFFFFFU : ((1U << (8 * w)) - 1U);
}

// Zigzag within a width of w bytes (mask = width_mask(w)).
std::uint32_t zigzag_masked(std::uint32_t d, std::uint32_t mask) {
    const bool negative = (d & (mask ^ (mask >> 1))) != 0;
    return ((d << 1) & mask) ^ (negative ? mask : 0U);
}

// Byte offset of each column inside a block of n entries: the code column,
// then the field columns, each n x width bytes of byte planes.
std::array<std::size_t, kEntryFields> field_offsets(std::size_t n) {
    std::array<std::size_t, kEntryFields> offsets{};
    std::size_t at = n * kCodeWidth;
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        offsets[k] = at;
        at += n * kFieldWidth[k];
    }
    return offsets;
}

// Entries are decoded kChunk at a time: first each field's zigzagged deltas
// are gathered from their byte planes into a small array (a fixed-length loop
// the compiler turns into vector instructions), then each entry adds them to
// its car's previous values. A block is read up to kChunk bytes past its end.
constexpr std::size_t kChunk = 256;
using ChunkDeltas = std::array<std::array<std::uint32_t, kChunk>, kEntryFields>;

template <std::size_t W>
void gather_deltas(const unsigned char* __restrict planes, std::size_t n,
                   std::uint32_t* __restrict out) {
    constexpr std::uint32_t mask = width_mask(W);
    for (std::size_t i = 0; i < kChunk; ++i) {
        std::uint32_t z = planes[i];
        if constexpr (W > 1)
            z |= static_cast<std::uint32_t>(planes[n + i]) << 8;
        if constexpr (W > 2)
            z |= static_cast<std::uint32_t>(planes[2 * n + i]) << 16;
        if constexpr (W > 3)
            z |= static_cast<std::uint32_t>(planes[3 * n + i]) << 24;
        out[i] = (z >> 1) ^ (mask & (0U - (z & 1U)));
    }
}

template <std::size_t... K>
void gather_chunk(const unsigned char* block, const std::array<std::size_t, kEntryFields>& offsets,
                  std::size_t n, std::size_t first, ChunkDeltas& deltas,
                  std::index_sequence<K...>) {
    (gather_deltas<kFieldWidth[K]>(block + offsets[K] + first, n, deltas[K].data()), ...);
}

template <std::size_t... K>
void add_deltas(const ChunkDeltas& deltas, std::size_t i, FieldBits& prev,
                std::index_sequence<K...>) {
    ((prev[K] = (prev[K] + deltas[K][i]) & width_mask(kFieldWidth[K])), ...);
}

// What the head's lists and texts may hold, as a session has them: each
// list's items are small, but a file that compresses well could claim
// millions of them.
constexpr std::size_t kMaxText = 1024;  // bytes of a text: a message, a status, a code
constexpr std::size_t kMaxMessages = 10'000;
constexpr std::size_t kMaxStatuses = 10'000;
constexpr std::size_t kMaxColours = 1'024;
constexpr std::size_t kMaxTyres = 256;
constexpr std::size_t kMaxRainStates = 256;
constexpr std::size_t kMaxLeaderCrossings = 1'000;  // the start and every lap
// Weather samples of a session: about one a minute, so eight hours at one a
// second is far beyond any.
constexpr std::size_t kMaxWeatherSamples = 8 * 3600;
constexpr std::size_t kWeatherTrackChannels = kWeatherChannels + 1;  // and rainfall
// Head bytes a frame may take at most: t, lap, cars, weather byte, and its
// own snapshot's mask, five channels, rain index.
constexpr std::uint64_t kFrameColumnBytes = 8 + 4 + 2 + 1 + 1 + 5 * 4 + 2;
// Head bytes of the weather track at most: its times and six channels.
constexpr std::uint64_t kWeatherTrackBytes = kMaxWeatherSamples * 8 * (1 + kWeatherTrackChannels);

std::uint32_t capped_count(PayloadReader& r, std::size_t min_bytes, std::size_t cap,
                           const char* what) {
    const std::uint32_t n = r.count(min_bytes, what);
    if (n > cap) {
        throw MalformedPayload(std::to_string(n) + " " + what + ", more than a session has (" +
                               std::to_string(cap) + ")");
    }
    return n;
}

std::string short_text(PayloadReader& r) {
    const std::uint32_t n = r.u32();
    if (n > kMaxText) {
        throw MalformedPayload("a text of " + std::to_string(n) + " bytes, longer than " +
                               std::to_string(kMaxText));
    }
    if (n > r.remaining())
        throw MalformedPayload("text runs past the payload");
    std::string s;
    r.fill(s, n);
    return s;
}

// The writer's side of the same bounds.
void check_count(std::size_t n, std::size_t cap, const char* what) {
    if (n > cap) {
        throw std::runtime_error("too many " + std::string(what) + " to store: " +
                                 std::to_string(n) + ", at most " + std::to_string(cap));
    }
}

void short_text(PayloadWriter& w, std::string_view text) {
    if (text.size() > kMaxText) {
        throw std::runtime_error("a text of " + std::to_string(text.size()) +
                                 " bytes is too long to store");
    }
    w.str(text);
}

// ---------------------------------------------------------------- weather track

// The channels of a weather track, in the order of their bits in the head.
std::array<std::optional<std::vector<double>>*, kWeatherTrackChannels> track_channels(
    WeatherTrack& track) {
    return {&track.track_temp, &track.air_temp,       &track.humidity,
            &track.wind_speed, &track.wind_direction, &track.rainfall};
}

std::vector<std::uint64_t> bits_of_doubles(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits(values.size());
    std::transform(values.begin(), values.end(), bits.begin(),
                   [](double v) { return std::bit_cast<std::uint64_t>(v); });
    return bits;
}

std::vector<double> doubles_of_bits(const std::vector<std::uint64_t>& bits) {
    std::vector<double> values(bits.size());
    std::transform(bits.begin(), bits.end(), values.begin(),
                   [](std::uint64_t b) { return std::bit_cast<double>(b); });
    return values;
}

// The sample count, a mask of the channels present, the times, then each
// present channel's values (f64 bits).
void write_weather_track(PayloadWriter& w, WeatherTrack track) {
    check_count(track.size(), kMaxWeatherSamples, "weather samples");
    if (!track.consistent())
        throw std::runtime_error(
            "the weather track is not in time order, or a channel lacks values");
    const auto channels = track_channels(track);
    std::uint8_t mask = 0;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (*channels[c])
            mask = static_cast<std::uint8_t>(mask | (1U << c));
    }
    w.u32(PayloadWriter::checked_u32(track.size(), "weather samples"));
    w.u8(mask);
    w.column(bits_of_doubles(track.t));
    for (auto* channel : channels) {
        if (*channel)
            w.column(bits_of_doubles(**channel));
    }
}

WeatherTrack read_weather_track(PayloadReader& r) {
    WeatherTrack track;
    const std::uint32_t n = capped_count(r, 0, kMaxWeatherSamples, "weather samples");
    const std::uint8_t mask = r.u8();
    if (mask >= (1U << kWeatherTrackChannels))
        throw MalformedPayload("bad weather channel flags");
    track.t = doubles_of_bits(r.column<std::uint64_t>(n));
    const auto channels = track_channels(track);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if ((mask >> c) & 1U)
            *channels[c] = doubles_of_bits(r.column<std::uint64_t>(n));
    }
    if (!track.consistent())
        throw MalformedPayload("the weather samples are not in time order");
    return track;
}

// ---------------------------------------------------------------- tables

// Tables stored with the record in its head, after the race-control
// messages, each under its name, in this order: whole-race data that is
// computed once while the record is built, so that no reader walks the
// frames for it. To add one: its own struct in its own file
// (records/<table>.h), held by RaceRecord; a write and a read function over
// PayloadWriter / PayloadReader (counts through capped_count, texts through
// short_text); and one row below. A file that lacks a table listed here, or
// holds one that is not, was written by another version and is rebuilt.
struct RecordTable {
    const char* name;
    void (*write)(PayloadWriter& w, const RaceRecord& record);
    void (*read)(PayloadReader& r, RaceRecord& record);
};

// The per-lap table (records/lap_summary.h): the session-time origin, then
// each leader crossing with its running order.
void write_lap_summary(PayloadWriter& w, const RaceRecord& record) {
    const LapSummary& summary = record.lap_summary;
    w.f64(summary.session_time_origin);
    w.u32(PayloadWriter::checked_u32(summary.crossings.size(), "leader crossings"));
    for (const auto& c : summary.crossings) {
        w.i32(c.completed_lap);
        w.i32(c.frame);
        w.f64(c.time);
        w.u32(PayloadWriter::checked_u32(c.order.size(), "crossing cars"));
        for (const auto& code : c.order)
            short_text(w, code);
    }
}

void read_lap_summary(PayloadReader& r, RaceRecord& record) {
    LapSummary& summary = record.lap_summary;
    summary = {};
    summary.session_time_origin = r.f64();
    // Smallest crossing: i32, i32, f64, an empty order.
    const std::uint32_t n = capped_count(r, 4 + 4 + 8 + 4, kMaxLeaderCrossings, "leader crossings");
    for (std::uint32_t i = 0; i < n; ++i) {
        LeaderCrossing& c = summary.crossings.emplace_back();
        c.completed_lap = r.i32();
        c.frame = r.i32();
        c.time = r.f64();
        // Checked against the frame count once the head is read.
        if (c.frame < 0)
            throw MalformedPayload("a leader crossing lies outside the frames");
        const std::uint32_t cars = capped_count(r, 4, RACE_RECORD_MAX_CARS, "crossing cars");
        for (std::uint32_t k = 0; k < cars; ++k)
            c.order.push_back(short_text(r));
    }
}

const std::vector<RecordTable>& record_tables() {
    static const std::vector<RecordTable> tables = {
        {"lap_summary", write_lap_summary, read_lap_summary},
        {"tower",
         [](PayloadWriter& w, const RaceRecord& record) { write_tower_table(w, record.tower); },
         [](PayloadReader& r, RaceRecord& record) { record.tower = read_tower_table(r); }},
        {"history",
         [](PayloadWriter& w, const RaceRecord& record) { write_race_history(w, record.history); },
         [](PayloadReader& r, RaceRecord& record) { record.history = read_race_history(r); }},
    };
    return tables;
}

// Race-control messages, after the driver entries.
void write_race_control(PayloadWriter& w, const std::vector<RaceControlRecord>& messages) {
    check_count(messages.size(), kMaxMessages, "race-control messages");
    w.u32(PayloadWriter::checked_u32(messages.size(), "race-control messages"));
    for (const auto& m : messages) {
        w.f64(m.time);
        w.u8(m.lap ? 1 : 0);
        w.i32(m.lap.value_or(0));
        short_text(w, m.category);
        short_text(w, m.message);
        w.u8(m.flag ? 1 : 0);
        short_text(w, m.flag.value_or(""));
    }
}

std::vector<RaceControlRecord> read_race_control(PayloadReader& r) {
    // Smallest message: f64, u8, i32, three empty texts, u8.
    const std::uint32_t n =
        capped_count(r, 8 + 1 + 4 + 4 + 4 + 1 + 4, kMaxMessages, "race-control messages");
    std::vector<RaceControlRecord> messages;
    for (std::uint32_t i = 0; i < n; ++i) {
        RaceControlRecord& m = messages.emplace_back();
        m.time = r.f64();
        const std::uint8_t has_lap = r.u8();
        const std::int32_t lap = r.i32();
        m.category = short_text(r);
        m.message = short_text(r);
        const std::uint8_t has_flag = r.u8();
        std::string flag = short_text(r);
        if (has_lap > 1 || has_flag > 1)
            throw MalformedPayload("bad race-control flag");
        if (has_lap)
            m.lap = lap;
        if (has_flag)
            m.flag = std::move(flag);
    }
    return messages;
}

void write_tables(PayloadWriter& w, const RaceRecord& record) {
    const auto& tables = record_tables();
    w.u32(PayloadWriter::checked_u32(tables.size(), "tables"));
    for (const RecordTable& table : tables) {
        short_text(w, table.name);
        table.write(w, record);
    }
}

// A file from another version is rebuilt, not read in part.
void read_tables(PayloadReader& r, RaceRecord& record) {
    const auto& tables = record_tables();
    const std::uint32_t n = r.count(4, "tables");
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::string name = short_text(r);
        if (i >= tables.size() || name != tables[i].name) {
            throw ComputedDataFileError(
                ComputedDataFileError::Kind::old_version,
                "it holds a table '" + name + "' this program does not read there");
        }
        tables[i].read(r, record);
    }
    if (n < tables.size()) {
        throw ComputedDataFileError(ComputedDataFileError::Kind::old_version,
                                    std::string("it lacks the table '") + tables[n].name + "'");
    }
}

// The driver code table, in order of first appearance, grown as frames come.
// A slot usually holds the same car as in the frame before, so that guess is
// tried first.
class CodeTable {
  public:
    const std::vector<DriverCode>& codes() const { return codes_; }

    std::uint16_t index_of(std::size_t slot, const DriverCode& code) {
        if (slot_guess_.size() <= slot)
            slot_guess_.resize(slot + 1, 0);
        std::size_t c = slot_guess_[slot];
        if (c >= codes_.size() || !(codes_[c] == code)) {
            c = static_cast<std::size_t>(std::find(codes_.begin(), codes_.end(), code) -
                                         codes_.begin());
            if (c == codes_.size()) {
                if (codes_.size() > std::numeric_limits<std::uint16_t>::max())
                    throw std::runtime_error("too many driver codes to store");
                codes_.push_back(code);
            }
        }
        slot_guess_[slot] = static_cast<std::uint16_t>(c);
        return static_cast<std::uint16_t>(c);
    }

  private:
    std::vector<DriverCode> codes_;
    std::vector<std::uint16_t> slot_guess_;
};

// Frame f's time as a built frame has it: f x DT, to the millisecond. A
// record's times are kept only when some frame lies off this clock.
double on_clock(std::size_t f) {
    return numeric::round_to(static_cast<double>(f) * DT, 1e3);
}

bool lies_on_clock(std::size_t f, double t) {
    return std::bit_cast<std::uint64_t>(t) == std::bit_cast<std::uint64_t>(on_clock(f));
}

// Where a frame's weather comes from, one byte per frame in the head.
enum class FrameWeather : std::uint8_t {
    none = 0,   // the frame has no weather
    track = 1,  // the record's weather track at the frame's time, bit for bit
    own = 2,    // its own snapshot, stored with it (a record made by hand or live)
};

using WeatherField = std::optional<float> WeatherSnapshot::*;
constexpr std::array<WeatherField, kWeatherChannels> kWeatherFields = {
    &WeatherSnapshot::track_temp, &WeatherSnapshot::air_temp, &WeatherSnapshot::humidity,
    &WeatherSnapshot::wind_speed, &WeatherSnapshot::wind_direction};

// The head's values of every frame written, in the columns the head stores
// them in, gathered as the frames go by: 7 bytes a frame (15 once a frame's
// time lies off the clock). A frame's weather is one byte when it is the
// weather track's at the frame's time; only other snapshots are kept whole.
struct FrameColumns {
    std::size_t frame_count = 0;
    // Each frame's time bits; empty while every frame so far lies on the
    // clock (on_clock), as built frames do.
    std::vector<std::uint64_t> t;
    std::vector<std::uint32_t> lap;
    std::vector<std::uint16_t> cars;
    std::vector<std::uint8_t> weather;  // FrameWeather
    // The frames with weather of their own, in frame order.
    std::vector<std::uint8_t> weather_masks;  // one per snapshot: the channels it has
    std::array<std::vector<std::uint32_t>, kWeatherChannels> weather_values;
    std::vector<std::string> rain_states;
    std::vector<std::uint16_t> rain_index;  // one per snapshot
    WeatherTrack track;                     // what `weather` refers to

    std::size_t size() const { return frame_count; }
    double time(std::size_t f) const {
        return t.empty() ? on_clock(f) : std::bit_cast<double>(t[f]);
    }
    std::vector<std::uint64_t> t_column() const {
        if (!t.empty())
            return t;
        std::vector<std::uint64_t> bits(frame_count);
        for (std::size_t f = 0; f < frame_count; ++f)
            bits[f] = std::bit_cast<std::uint64_t>(on_clock(f));
        return bits;
    }

    // Room for `frames` more, and the track their weather is compared with.
    void plan(std::size_t frames, const WeatherTrack& planned) {
        const std::size_t total = size() + std::min(frames, RACE_RECORD_MAX_FRAMES);
        if (!t.empty())
            t.reserve(total);
        lap.reserve(total);
        cars.reserve(total);
        weather.reserve(total);
        settle(planned);
    }

    // Throws std::runtime_error for what the reader would refuse.
    void add(const Frame& frame) {
        if (frame_count == RACE_RECORD_MAX_FRAMES) {
            throw std::runtime_error("too many frames to store: more than " +
                                     std::to_string(RACE_RECORD_MAX_FRAMES) +
                                     ", a session has at most that many");
        }
        if (frame.drivers.size() > RACE_RECORD_MAX_CARS) {
            throw std::runtime_error(
                "too many cars in one frame to store: " + std::to_string(frame.drivers.size()) +
                ", at most " + std::to_string(RACE_RECORD_MAX_CARS));
        }
        if (t.empty() && !lies_on_clock(frame_count, frame.t)) {
            t = t_column();
            t.reserve(lap.capacity());
        }
        if (!t.empty())
            t.push_back(std::bit_cast<std::uint64_t>(frame.t));
        ++frame_count;
        lap.push_back(std::bit_cast<std::uint32_t>(std::int32_t{frame.lap}));
        cars.push_back(static_cast<std::uint16_t>(frame.drivers.size()));
        add_weather(frame.weather, frame.t);
    }

    // Each frame's weather told as from `final` where it is that track's:
    // the head then holds the same whichever track the frames were compared
    // with while they came.
    void settle(const WeatherTrack& final) {
        if (final == track)
            return;
        FrameColumns before;
        before.track = std::exchange(track, final);
        before.weather = std::exchange(weather, {});
        before.weather_masks = std::exchange(weather_masks, {});
        before.weather_values = std::exchange(weather_values, {});
        before.rain_states = std::exchange(rain_states, {});
        before.rain_index = std::exchange(rain_index, {});
        weather.reserve(before.weather.capacity());
        std::array<std::size_t, kWeatherChannels> cursor{};
        std::size_t own = 0;
        for (std::size_t f = 0; f < before.weather.size(); ++f) {
            const double frame_t = time(f);
            switch (static_cast<FrameWeather>(before.weather[f])) {
                case FrameWeather::none:
                    add_weather(std::nullopt, frame_t);
                    break;
                case FrameWeather::track:
                    add_weather(before.track.at(frame_t), frame_t);
                    break;
                case FrameWeather::own:
                    add_weather(before.own_snapshot(own++, cursor), frame_t);
                    break;
            }
        }
    }

    // The `k`th own snapshot; `cursor` is where each channel's values stand
    // (snapshots are read in order).
    WeatherSnapshot own_snapshot(std::size_t k,
                                 std::array<std::size_t, kWeatherChannels>& cursor) const {
        WeatherSnapshot s;
        for (std::size_t c = 0; c < kWeatherChannels; ++c) {
            if ((weather_masks[k] >> c) & 1U)
                s.*kWeatherFields[c] = std::bit_cast<float>(weather_values[c][cursor[c]++]);
        }
        s.rain_state = rain_states[rain_index[k]];
        return s;
    }

  private:
    void add_weather(const std::optional<WeatherSnapshot>& snapshot, double frame_t) {
        if (!snapshot) {
            weather.push_back(static_cast<std::uint8_t>(FrameWeather::none));
            return;
        }
        const WeatherSnapshot& s = *snapshot;
        if (!track.empty() && same_weather_bits(s, track.at(frame_t))) {
            weather.push_back(static_cast<std::uint8_t>(FrameWeather::track));
            return;
        }
        weather.push_back(static_cast<std::uint8_t>(FrameWeather::own));
        std::uint8_t mask = 0;
        for (std::size_t c = 0; c < kWeatherChannels; ++c) {
            if (const auto& value = s.*kWeatherFields[c]) {
                mask = static_cast<std::uint8_t>(mask | (1U << c));
                weather_values[c].push_back(std::bit_cast<std::uint32_t>(*value));
            }
        }
        weather_masks.push_back(mask);
        auto it = std::find(rain_states.begin(), rain_states.end(), s.rain_state);
        if (it == rain_states.end()) {
            check_count(rain_states.size() + 1, kMaxRainStates, "rain states");
            rain_states.push_back(s.rain_state);
            it = rain_states.end() - 1;
        }
        rain_index.push_back(static_cast<std::uint16_t>(it - rain_states.begin()));
    }
};

// A segment as the head lists it.
struct SegmentListing {
    std::uint64_t offset = 0;  // after the head
    std::uint32_t compressed_size = 0;
    std::uint32_t crc32 = 0;
    std::size_t frame_count = 0;
    std::size_t entry_count = 0;
};

// A segment's entries as byte planes: the code column, then each field's
// column, deltas starting afresh at the segment's first entry. `entry_codes`
// holds each entry's index into a code table of `code_count` codes.
void segment_planes(const std::vector<Frame>& frames, const std::vector<std::uint16_t>& entry_codes,
                    std::size_t code_count, std::vector<unsigned char>& block) {
    const std::size_t n = entry_codes.size();
    block.resize(n * kEntryBytes);
    const auto offsets = field_offsets(n);
    std::vector<FieldBits> previous(code_count, FieldBits{});
    std::uint16_t previous_code = 0;
    std::size_t j = 0;
    for (const Frame& frame : frames) {
        for (const DriverEntry& e : frame.drivers) {
            const std::uint16_t c = entry_codes[j];
            const std::uint16_t zc = zigzag(static_cast<std::uint16_t>(c - previous_code));
            previous_code = c;
            block[j] = static_cast<unsigned char>(zc & 0xFF);
            block[n + j] = static_cast<unsigned char>(zc >> 8);
            const FieldBits bits = field_bits(e);
            FieldBits& prev = previous[c];
            for (std::size_t k = 0; k < kEntryFields; ++k) {
                const std::uint32_t mask = width_mask(kFieldWidth[k]);
                const std::uint32_t z = zigzag_masked((bits[k] - prev[k]) & mask, mask);
                prev[k] = bits[k];
                for (std::size_t b = 0; b < kFieldWidth[k]; ++b) {
                    block[offsets[k] + b * n + j] =
                        static_cast<unsigned char>((z >> (8 * b)) & 0xFF);
                }
            }
            ++j;
        }
    }
}
// Hands segments between the workers and the calling thread, in segment
// order on the calling thread's side.
class HandOff {
  public:
    explicit HandOff(std::size_t segments) : worker_done_(segments, 0) {}

    // Worker: its first step on segment i is done.
    void worker_done(std::size_t i) {
        {
            std::lock_guard lock(mutex_);
            worker_done_[i] = 1;
        }
        changed_.notify_all();
    }
    // Calling thread: false when the work has failed elsewhere.
    bool wait_for_worker(std::size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || worker_done_[i] != 0; });
        return !failed_;
    }
    // Calling thread: its step is done for segments [0, count).
    void caller_done(std::size_t count) {
        {
            std::lock_guard lock(mutex_);
            caller_done_ = count;
        }
        changed_.notify_all();
    }
    // Worker: false when the work has failed elsewhere.
    bool wait_for_caller(std::size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || caller_done_ > i; });
        return !failed_;
    }
    void fail() {
        {
            std::lock_guard lock(mutex_);
            failed_ = true;
        }
        changed_.notify_all();
    }
    bool failed() {
        std::lock_guard lock(mutex_);
        return failed_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> worker_done_;
    std::size_t caller_done_ = 0;
    bool failed_ = false;
};

// Runs every segment i through its steps: first(i, worker) on a worker; then
// beside(i) on the calling thread (for memory that must come from its heap:
// unless the process keeps every thread on one arena, as the viewer does, a
// worker's own arena gets no huge pages) while the worker goes on
// with meanwhile(i, worker); then last(i, worker) on the same worker. Each
// worker keeps a Worker of its own (scratch buffers), made on the calling
// thread. With one worker, or
// when no thread can be started, everything runs on the calling thread. The
// first failure stops the rest and is rethrown.
template <class MakeWorker, class First, class Meanwhile, class Beside, class Last>
void run_segments(std::size_t count, std::size_t max_workers, MakeWorker make_worker, First first,
                  Meanwhile meanwhile, Beside beside, Last last) {
    using Worker = decltype(make_worker());
    const std::size_t workers = thread_pool::worker_count(count, max_workers);
    if (workers > 1) {
        HandOff hand_off(count);
        std::atomic<std::size_t> next{0};
        // Made here, so that what they hold comes from the calling thread's
        // heap and is handed back with it, not left in the workers' arenas.
        std::vector<Worker> states;
        states.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w)
            states.push_back(make_worker());
        auto worker = [&](std::size_t w) {
            try {
                Worker& state = states[w];
                for (std::size_t i = next++; i < count && !hand_off.failed(); i = next++) {
                    first(i, state);
                    hand_off.worker_done(i);
                    meanwhile(i, state);
                    if (!hand_off.wait_for_caller(i))
                        return;
                    last(i, state);
                }
            } catch (...) {
                hand_off.fail();
                throw;
            }
        };
        auto caller = [&] {
            try {
                for (std::size_t i = 0; i < count; ++i) {
                    if (!hand_off.wait_for_worker(i))
                        return;
                    beside(i);
                    hand_off.caller_done(i + 1);
                }
            } catch (...) {
                hand_off.fail();
                throw;
            }
        };
        if (thread_pool::run_workers_beside(workers, worker, caller) > 0)
            return;
    }
    Worker state = make_worker();
    for (std::size_t i = 0; i < count; ++i) {
        first(i, state);
        meanwhile(i, state);
        beside(i);
        last(i, state);
    }
}

// Everything but the entries' values, then the segment table.
void write_head(PayloadWriter& w, const RaceRecord& record, const FrameColumns& frames,
                const std::vector<DriverCode>& codes, const std::vector<SegmentListing>& segments) {
    // What the reader would refuse is not written.
    if (record.history.frames != 0 &&
        static_cast<std::size_t>(record.history.frames) != frames.size())
        throw std::runtime_error("the race history does not cover the frames");
    w.i32(record.total_laps);
    w.f64(record.lap_length);
    check_count(record.max_tyre_life.size(), kMaxTyres, "tyre entries");
    check_count(record.driver_colors.size(), kMaxColours, "colours");
    check_count(record.track_statuses.size(), kMaxStatuses, "track statuses");
    w.u32(PayloadWriter::checked_u32(record.max_tyre_life.size(), "tyre entries"));
    for (const auto& [compound, life] : record.max_tyre_life) {
        w.i32(compound);
        w.i32(life);
    }
    w.u32(PayloadWriter::checked_u32(record.driver_colors.size(), "colours"));
    for (const auto& [code, rgb] : record.driver_colors) {
        short_text(w, code);
        w.i32(rgb.r);
        w.i32(rgb.g);
        w.i32(rgb.b);
    }
    w.u32(PayloadWriter::checked_u32(record.track_statuses.size(), "track statuses"));
    for (const auto& status : record.track_statuses) {
        short_text(w, status.status);
        w.f64(status.start_time);
        w.u8(status.end_time ? 1 : 0);
        w.f64(status.end_time.value_or(0.0));
    }

    w.u32(PayloadWriter::checked_u32(codes.size(), "driver codes"));
    for (const auto& code : codes)
        w.str(code.view());

    w.u32(PayloadWriter::checked_u32(frames.size(), "frames"));
    w.column(frames.t_column());
    w.column(frames.lap);
    w.column(frames.cars);
    w.column(frames.weather);
    w.column(frames.weather_masks);
    for (const auto& values : frames.weather_values) {
        w.u32(PayloadWriter::checked_u32(values.size(), "weather values"));
        w.column(values);
    }
    w.u32(PayloadWriter::checked_u32(frames.rain_states.size(), "rain states"));
    for (const auto& s : frames.rain_states)
        short_text(w, s);
    w.column(frames.rain_index);
    write_weather_track(w, frames.track);

    write_race_control(w, record.race_control_messages);
    write_tables(w, record);

    // The segments follow the head in this order, back to back.
    w.u32(PayloadWriter::checked_u32(segments.size(), "segments"));
    for (const SegmentListing& s : segments) {
        w.u64(s.offset);
        w.u32(s.compressed_size);
        w.u32(s.crc32);
        w.u32(PayloadWriter::checked_u32(s.frame_count, "frames"));
        w.u32(PayloadWriter::checked_u32(s.entry_count, "driver entries"));
    }
}

// ---------------------------------------------------------------- reading

// A segment as the head lists it, with the frames it fills.
struct SegmentRow {
    container::Segment stored;
    std::size_t first_frame = 0;
    std::size_t frame_count = 0;
    std::size_t entry_count = 0;
};

// The record without its entries, and what decoding them needs. The frames'
// own values stay in compact columns (7 bytes a frame, 15 when the times lie
// off the clock) until frames are made from them: all at once for a whole
// record, a segment's at a time for a store around the playhead. A frame's
// weather is worked out from the weather track then; no snapshot is kept
// per frame.
struct RecordHead {
    RaceRecord record;  // everything but the frames
    std::vector<DriverCode> codes;
    std::size_t frame_count = 0;
    // Each frame's time; empty when every frame lies on the clock, as a
    // built record's do: then it is worked out (on_clock).
    std::vector<double> t;
    std::vector<std::int32_t> lap;
    std::vector<std::uint16_t> cars;    // entries of each frame
    std::vector<std::uint8_t> weather;  // FrameWeather of each frame
    WeatherTrack weather_track;         // the record's, kept when the record is handed on
    // The frames with a snapshot of their own, by frame number.
    std::vector<std::pair<std::uint32_t, WeatherSnapshot>> own_weather;
    std::vector<SegmentRow> segments;

    double time(std::size_t f) const { return t.empty() ? on_clock(f) : t[f]; }

    // Frame f without its cars.
    void make_frame(std::size_t f, Frame& frame) const {
        frame.t = time(f);
        frame.lap = lap[f];
        switch (static_cast<FrameWeather>(weather[f])) {
            case FrameWeather::none:
                frame.weather.reset();
                break;
            case FrameWeather::track:
                frame.weather = weather_track.at(frame.t);
                break;
            case FrameWeather::own:
                frame.weather = std::lower_bound(own_weather.begin(), own_weather.end(), f,
                                                 [](const auto& own, std::size_t frame_number) {
                                                     return own.first < frame_number;
                                                 })
                                    ->second;
                break;
        }
    }
};

RecordHead read_head(PayloadReader& r) {
    RecordHead head;
    RaceRecord& record = head.record;
    record.total_laps = r.i32();
    record.lap_length = r.f64();
    const std::uint32_t n_life = capped_count(r, 8, kMaxTyres, "tyre entries");
    for (std::uint32_t i = 0; i < n_life; ++i) {
        const int compound = r.i32();
        const int life = r.i32();
        if (!record.max_tyre_life.emplace(compound, life).second) {
            throw MalformedPayload("repeated tyre compound");
        }
    }
    const std::uint32_t n_colors = capped_count(r, 16, kMaxColours, "colours");
    for (std::uint32_t i = 0; i < n_colors; ++i) {
        std::string code = short_text(r);
        Rgb rgb;
        rgb.r = r.i32();
        rgb.g = r.i32();
        rgb.b = r.i32();
        if (!record.driver_colors.emplace(std::move(code), rgb).second) {
            throw MalformedPayload("repeated colour entry");
        }
    }
    const std::uint32_t n_status = capped_count(r, 21, kMaxStatuses, "track statuses");
    for (std::uint32_t i = 0; i < n_status; ++i) {
        TrackStatusRecord status;
        status.status = short_text(r);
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
    if (n_codes > std::numeric_limits<std::uint16_t>::max() + 1U) {
        throw MalformedPayload("too many driver codes");
    }
    head.codes.reserve(n_codes);
    for (std::uint32_t i = 0; i < n_codes; ++i) {
        const std::string code = short_text(r);
        if (code.size() > 3)
            throw MalformedPayload("driver code longer than 3 characters");
        head.codes.emplace_back(code);
    }

    // Bounded by what a session can have before anything is allocated for
    // the frames: the head's own size alone would let a file that compresses
    // well claim tens of millions.
    const std::uint32_t n_frames = r.count(15, "frames");
    if (n_frames > RACE_RECORD_MAX_FRAMES) {
        throw MalformedPayload(std::to_string(n_frames) + " frames, more than a session has (" +
                               std::to_string(RACE_RECORD_MAX_FRAMES) + ")");
    }
    head.frame_count = n_frames;
    const auto t_bits = r.column<std::uint64_t>(n_frames);
    bool on_clock = true;
    for (std::size_t f = 0; f < n_frames && on_clock; ++f)
        on_clock = lies_on_clock(f, std::bit_cast<double>(t_bits[f]));
    if (!on_clock) {
        head.t.resize(n_frames);
        std::transform(t_bits.begin(), t_bits.end(), head.t.begin(),
                       [](std::uint64_t bits) { return std::bit_cast<double>(bits); });
    }
    const auto lap_bits = r.column<std::uint32_t>(n_frames);
    head.lap.resize(n_frames);
    std::transform(lap_bits.begin(), lap_bits.end(), head.lap.begin(),
                   [](std::uint32_t bits) { return static_cast<std::int32_t>(bits); });
    head.cars = r.column<std::uint16_t>(n_frames);
    for (const auto cars : head.cars) {
        if (cars > RACE_RECORD_MAX_CARS) {
            throw MalformedPayload("a frame of " + std::to_string(cars) +
                                   " cars, more than a session has (" +
                                   std::to_string(RACE_RECORD_MAX_CARS) + ")");
        }
    }

    head.weather = r.column<std::uint8_t>(n_frames);
    std::size_t n_weather = 0;
    bool follows_track = false;
    for (const auto h : head.weather) {
        if (h > static_cast<std::uint8_t>(FrameWeather::own))
            throw MalformedPayload("bad weather flag");
        follows_track = follows_track || static_cast<FrameWeather>(h) == FrameWeather::track;
        n_weather += static_cast<FrameWeather>(h) == FrameWeather::own ? 1 : 0;
    }
    const auto masks = r.column<std::uint8_t>(n_weather);
    for (const auto m : masks) {
        if (m >= (1U << kWeatherChannels))
            throw MalformedPayload("bad weather flags");
    }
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
    const std::uint32_t n_rain = capped_count(r, 4, kMaxRainStates, "rain states");
    std::vector<std::string> rain_states;
    for (std::uint32_t i = 0; i < n_rain; ++i)
        rain_states.push_back(short_text(r));
    const auto rain_index = r.column<std::uint16_t>(n_weather);
    for (const auto i : rain_index) {
        if (i >= n_rain)
            throw MalformedPayload("rain state index out of range");
    }

    record.weather = read_weather_track(r);
    if (follows_track && record.weather.empty())
        throw MalformedPayload("a frame's weather refers to a weather track the record lacks");
    head.weather_track = record.weather;

    // The snapshots of the frames that have their own.
    std::array<std::size_t, kWeatherChannels> weather_cursor{};
    head.own_weather.reserve(n_weather);
    for (std::size_t f = 0, wi = 0; f < n_frames; ++f) {
        if (static_cast<FrameWeather>(head.weather[f]) != FrameWeather::own)
            continue;
        WeatherSnapshot s;
        for (std::size_t c = 0; c < kWeatherChannels; ++c) {
            if ((masks[wi] >> c) & 1U)
                s.*kWeatherFields[c] = std::bit_cast<float>(weather_values[c][weather_cursor[c]++]);
        }
        s.rain_state = rain_states[rain_index[wi]];
        head.own_weather.emplace_back(static_cast<std::uint32_t>(f), std::move(s));
        ++wi;
    }

    record.race_control_messages = read_race_control(r);
    read_tables(r, record);
    for (const LeaderCrossing& c : record.lap_summary.crossings) {
        if (static_cast<std::size_t>(c.frame) >= std::max<std::size_t>(n_frames, 1))
            throw MalformedPayload("a leader crossing lies outside the frames");
    }
    // A record made by hand may come without one (0 frames scanned).
    if (record.history.frames != 0 && static_cast<std::size_t>(record.history.frames) != n_frames)
        throw MalformedPayload("the race history does not cover the frames");

    // The segment table: the segments tile the frames in order, and each
    // holds exactly the entries of its frames.
    const std::uint32_t n_segments = r.count(24, "segments");
    if (n_segments > n_frames)
        throw MalformedPayload("more segments than frames");
    std::size_t frame = 0;
    for (std::uint32_t i = 0; i < n_segments; ++i) {
        SegmentRow& row = head.segments.emplace_back();
        row.stored.offset = r.u64();
        row.stored.compressed_size = r.u32();
        row.stored.crc32 = r.u32();
        row.frame_count = r.u32();
        row.entry_count = r.u32();
        row.first_frame = frame;
        const std::string name = "segment " + std::to_string(i);
        if (row.frame_count == 0 || row.frame_count > n_frames - frame)
            throw MalformedPayload(name + " lists frames the record does not have");
        std::size_t entries = 0;
        for (std::size_t f = frame; f < frame + row.frame_count; ++f)
            entries += head.cars[f];
        if (entries != row.entry_count) {
            throw MalformedPayload(name + " holds " + std::to_string(row.entry_count) +
                                   " entries, its frames " + std::to_string(entries));
        }
        if (row.entry_count > RACE_RECORD_MAX_SEGMENT_ENTRIES) {
            throw MalformedPayload(name + " holds " + std::to_string(row.entry_count) +
                                   " entries, more than a segment may (" +
                                   std::to_string(RACE_RECORD_MAX_SEGMENT_ENTRIES) + ")");
        }
        row.stored.raw_size = std::uint64_t{row.entry_count} * kEntryBytes;
        frame += row.frame_count;
    }
    if (frame != n_frames) {
        throw MalformedPayload("segments hold " + std::to_string(frame) + " of " +
                               std::to_string(n_frames) + " frames");
    }
    return head;
}

// Room for a segment's entries in `frames` (the segment's frames, in
// order), made by the calling thread (its heap gets huge pages, a worker's
// own arena may not) once the segment's bytes have arrived.
void reserve_segment(const RecordHead& head, const SegmentRow& row, Frame* frames) {
    for (std::size_t k = 0; k < row.frame_count; ++k)
        frames[k].drivers.reserve(head.cars[row.first_frame + k]);
}

// A decompressed segment's entries, straight into its frames (`frames`, in
// order). `block` is readable kChunk bytes past the segment's end.
void fill_segment(const unsigned char* block, const SegmentRow& row, const RecordHead& head,
                  Frame* frames) {
    const std::size_t n = row.entry_count;
    const auto offsets = field_offsets(n);
    const std::size_t n_codes = head.codes.size();
    std::vector<FieldBits> previous(n_codes, FieldBits{});
    ChunkDeltas deltas;
    std::uint16_t previous_code = 0;
    const std::uint16_t* cars = head.cars.data() + row.first_frame;
    std::size_t k = 0;
    std::vector<DriverEntry>* drivers = &frames[k].drivers;
    for (std::size_t first = 0; first < n; first += kChunk) {
        gather_chunk(block, offsets, n, first, deltas, std::make_index_sequence<kEntryFields>{});
        const std::size_t count = std::min(kChunk, n - first);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t j = first + i;
            while (drivers->size() == cars[k])
                drivers = &frames[++k].drivers;
            const auto zc = static_cast<std::uint16_t>(block[j] | (block[n + j] << 8));
            const auto c = static_cast<std::uint16_t>(previous_code + unzigzag(zc));
            if (c >= n_codes)
                throw MalformedPayload("driver code index out of range");
            previous_code = c;
            FieldBits& prev = previous[c];
            add_deltas(deltas, i, prev, std::make_index_sequence<kEntryFields>{});
            DriverEntry& e = drivers->emplace_back();
            e.code = head.codes[c];
            set_fields(e, prev);
        }
    }
}

// Decodes every segment into the head's frames: a worker reads a segment (a
// positioned read of its bytes only), checks it and decompresses it into its
// own buffer while the calling thread makes room in the segment's frames,
// then the worker fills them.
void decode_segments(RecordHead& head, const ContainerBytes& bytes, std::uint64_t area_start,
                     std::size_t workers) {
    const auto& segments = head.segments;
    // Room for the usual segment, made by the calling thread (see
    // run_segments); a larger one grows its buffer on the worker as its bytes
    // arrive. At most 8 MiB each, whatever the table says.
    static constexpr std::size_t kPresized = 8 << 20;
    std::size_t largest_raw = 0, largest_compressed = 0;
    for (const auto& row : segments) {
        largest_raw = std::max<std::size_t>(largest_raw, row.stored.raw_size + kChunk);
        largest_compressed = std::max<std::size_t>(largest_compressed, row.stored.compressed_size);
    }
    struct Worker {
        std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> dctx{ZSTD_createDCtx(),
                                                                     ZSTD_freeDCtx};
        std::vector<char> compressed_scratch;
        std::string_view compressed;
        std::vector<unsigned char> block;
        Worker(std::size_t raw, std::size_t compressed_bytes) {
            block.reserve(std::min(raw, kPresized));
            compressed_scratch.reserve(std::min(compressed_bytes, kPresized));
        }
    };
    run_segments(
        segments.size(), workers, [&] { return Worker(largest_raw, largest_compressed); },
        [&](std::size_t i, Worker& w) {
            if (!w.dctx)
                throw std::runtime_error("cannot create a zstd decompressor");
            w.compressed = container::read_segment(bytes, area_start, segments[i].stored, i,
                                                   w.compressed_scratch);
        },
        [&](std::size_t i, Worker& w) {
            const SegmentRow& row = segments[i];
            w.block.resize(row.stored.raw_size + kChunk);
            container::decompress_segment(w.dctx.get(), w.compressed, row.stored, i,
                                          w.block.data());
        },
        [&](std::size_t i) {
            reserve_segment(head, segments[i], &head.record.frames[segments[i].first_frame]);
        },
        [&](std::size_t i, Worker& w) {
            fill_segment(w.block.data(), segments[i], head,
                         &head.record.frames[segments[i].first_frame]);
        });
}

constexpr ContainerFormat kRaceFormat{
    {'T', 'R', 'V', 'L', 'R', 'A', 'C', 'E'},
    RACE_RECORD_FORMAT_VERSION,
    "race record",
    RACE_RECORD_MAX_FRAMES* kFrameColumnBytes + kWeatherTrackBytes};

RaceRecord read_race_record(const ContainerBytes& bytes, std::size_t workers) {
    RecordHead head;
    const std::uint64_t head_end = open_container(kRaceFormat, bytes, AfterPayload::segments,
                                                  [&](PayloadReader& r) { head = read_head(r); });
    decode_as_container_part([&] {
        std::vector<container::Segment> layout;
        layout.reserve(head.segments.size());
        for (const auto& row : head.segments)
            layout.push_back(row.stored);
        // Whole, every segment is resident at once: each is held to what
        // its compressed bytes can honestly hold, so that a small file
        // cannot claim gigabytes of entries.
        container::check_segment_layout(layout, bytes.size() - head_end);
        head.record.frames.resize(head.frame_count);
        for (std::size_t f = 0; f < head.frame_count; ++f)
            head.make_frame(f, head.record.frames[f]);
        decode_segments(head, bytes, head_end, workers);
    });
    return std::move(head.record);
}

// ---------------------------------------------------------------- frames around the playhead

// What decoding one segment needs; each thread that decodes keeps its own.
struct SegmentDecoder {
    std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> dctx{ZSTD_createDCtx(), ZSTD_freeDCtx};
    std::vector<char> scratch;
    std::vector<unsigned char> block;
};

struct DecodedSegment {
    std::vector<Frame> frames;
};

// Segment `s` of a file, its frames whole. Throws RaceRecordFileError.
std::shared_ptr<const DecodedSegment> decode_one_segment(const RecordHead& head,
                                                         const ContainerBytes& bytes,
                                                         std::uint64_t area_start, std::size_t s,
                                                         SegmentDecoder& decoder) {
    auto decoded = std::make_shared<DecodedSegment>();
    decode_as_container_part([&] {
        if (!decoder.dctx)
            throw std::runtime_error("cannot create a zstd decompressor");
        const SegmentRow& row = head.segments[s];
        const std::string_view compressed =
            container::read_segment(bytes, area_start, row.stored, s, decoder.scratch);
        decoder.block.resize(row.stored.raw_size + kChunk);
        container::decompress_segment(decoder.dctx.get(), compressed, row.stored, s,
                                      decoder.block.data());
        decoded->frames.resize(row.frame_count);
        for (std::size_t k = 0; k < row.frame_count; ++k)
            head.make_frame(row.first_frame + k, decoded->frames[k]);
        reserve_segment(head, row, decoded->frames.data());
        fill_segment(decoder.block.data(), row, head, decoded->frames.data());
    });
    return decoded;
}

// The frames of a record file, decoded a segment at a time. The segments
// read last are kept (the one on screen and the one before it, whatever the
// budget), then those nearest the playhead within the entry budget; a
// thread of its own decodes the segments ahead in the direction of play:
// where play_hint says the replay plays, else where the reads go.
// frame() and play_hint() are called from one thread at a time.
class SegmentFrameStore final : public FrameStore {
  public:
    SegmentFrameStore(std::unique_ptr<FileBytes> bytes, RecordHead head, std::uint64_t area_start,
                      const FrameCacheOptions& options)
        : bytes_(std::move(bytes)),
          head_(std::move(head)),
          area_start_(area_start),
          options_(options) {
        for (const auto& row : head_.segments)
            segment_starts_.push_back(row.first_frame);
        if (options_.prefetch && head_.segments.size() > 1)
            worker_ = std::thread([this] { prefetch_loop(); });
    }

    ~SegmentFrameStore() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    std::size_t size() const override { return head_.frame_count; }
    double time(std::size_t i) const override { return head_.time(i); }

    const Frame& frame(std::size_t i) const override {
        const std::size_t s = segment_of(i);
        std::unique_lock lock(mutex_);
        note_read(s);
        // The worker may be decoding it right now: wait rather than decode twice.
        const bool in_flight = in_flight_ == s;
        changed_.wait(lock, [&] { return in_flight_ != s || stopping_; });
        if (const auto it = cache_.find(s); it != cache_.end()) {
            decode_waits_ += in_flight ? 1 : 0;
            it->second.last_read = reads_;
            return it->second.segment->frames[i - head_.segments[s].first_frame];
        }
        ++decode_waits_;
        lock.unlock();
        auto decoded = decode_one_segment(head_, *bytes_, area_start_, s, caller_decoder_);
        lock.lock();
        insert(s, std::move(decoded));  // keeps one the worker put there meanwhile
        Slot& slot = cache_.at(s);
        slot.last_read = reads_;
        evict();
        return slot.segment->frames[i - head_.segments[s].first_frame];
    }

    std::size_t decode_waits() const override {
        std::lock_guard lock(mutex_);
        return decode_waits_;
    }

    void play_hint(std::size_t frame, double frames_per_second) const override {
        if (head_.segments.empty())
            return;
        std::lock_guard lock(mutex_);
        if (frames_per_second != 0)
            direction_ = frames_per_second > 0 ? 1 : -1;
        // A second of play ahead, at least the next segment.
        const double per_segment =
            static_cast<double>(size()) / static_cast<double>(head_.segments.size());
        ahead_ = std::clamp<std::size_t>(
            static_cast<std::size_t>(std::abs(frames_per_second) / per_segment) + 1, 1, 8);
        hinted_ = true;
        playhead_segment_ = segment_of(std::min(frame, size() - 1));
        plan_prefetch(playhead_segment_);
    }

  private:
    struct Slot {
        std::shared_ptr<const DecodedSegment> segment;
        std::uint64_t last_read = 0;  // reads_ when last read; 0: only prefetched
    };

    std::size_t segment_of(std::size_t i) const {
        const auto it = std::upper_bound(segment_starts_.begin(), segment_starts_.end(), i);
        return static_cast<std::size_t>(it - segment_starts_.begin()) - 1;
    }

    // With the lock held: a read of frame i in segment s.
    void note_read(std::size_t s) const {
        const bool moved = s != last_read_segment_;
        if (moved)
            ++reads_;
        last_read_segment_ = s;
        // Once the replay says where it plays, reads around the playhead (a
        // look back for a gap) do not turn the prefetching round.
        if (hinted_)
            return;
        if (moved && have_read_)
            direction_ = s > playhead_segment_ ? 1 : -1;
        have_read_ = true;
        if (moved || wanted_.empty()) {
            playhead_segment_ = s;
            plan_prefetch(s);
        }
    }

    // With the lock held: the segments ahead of `s` the worker is to decode.
    void plan_prefetch(std::size_t s) const {
        wanted_.clear();
        if (!worker_.joinable())
            return;
        for (std::size_t k = 1; k <= ahead_; ++k) {
            const auto next =
                static_cast<std::ptrdiff_t>(s) + direction_ * static_cast<std::ptrdiff_t>(k);
            if (next < 0 || next >= static_cast<std::ptrdiff_t>(head_.segments.size()))
                break;
            if (!cache_.contains(static_cast<std::size_t>(next)))
                wanted_.push_back(static_cast<std::size_t>(next));
        }
        if (!wanted_.empty())
            changed_.notify_all();
    }

    // With the lock held.
    void insert(std::size_t s, std::shared_ptr<const DecodedSegment> segment) const {
        if (cache_.contains(s))
            return;
        entries_ += head_.segments[s].entry_count;
        cache_.emplace(s, Slot{std::move(segment), 0});
    }

    std::size_t distance_to_playhead(std::size_t s) const {
        return s > playhead_segment_ ? s - playhead_segment_ : playhead_segment_ - s;
    }

    // With the lock held: drops segments, farthest from the playhead first,
    // until the budget holds with `room` entries to spare; never the two
    // read last, nor one nearer the playhead than `nearest`.
    void evict(std::size_t room = 0, std::size_t nearest = 0) const {
        while (entries_ + room > options_.max_entries) {
            auto victim = cache_.end();
            std::size_t victim_distance = 0;
            for (auto it = cache_.begin(); it != cache_.end(); ++it) {
                const std::uint64_t read = it->second.last_read;
                if (read != 0 && read + FRAME_STORE_KEPT_SEGMENTS >= reads_)
                    continue;
                const std::size_t distance = distance_to_playhead(it->first);
                if (distance < nearest)
                    continue;
                if (victim == cache_.end() || distance > victim_distance) {
                    victim = it;
                    victim_distance = distance;
                }
            }
            if (victim == cache_.end())
                return;
            entries_ -= head_.segments[victim->first].entry_count;
            cache_.erase(victim);
        }
    }

    void prefetch_loop() {
        SegmentDecoder decoder;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !wanted_.empty(); });
            if (stopping_)
                return;
            const std::size_t s = wanted_.front();
            wanted_.erase(wanted_.begin());
            if (cache_.contains(s))
                continue;
            // Only while it fits beside what is kept near the playhead.
            if (entries_ + head_.segments[s].entry_count > options_.max_entries) {
                // Room is made from segments farther from the playhead.
                evict(head_.segments[s].entry_count, distance_to_playhead(s) + 1);
                if (entries_ + head_.segments[s].entry_count > options_.max_entries)
                    continue;
            }
            in_flight_ = s;
            lock.unlock();
            std::shared_ptr<const DecodedSegment> decoded;
            try {
                decoded = decode_one_segment(head_, *bytes_, area_start_, s, decoder);
            } catch (const std::exception&) {
                // The reader meets the same damage when it reads the frame.
            }
            lock.lock();
            in_flight_ = kNone;
            if (decoded)
                insert(s, std::move(decoded));
            changed_.notify_all();
        }
    }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::unique_ptr<FileBytes> bytes_;
    RecordHead head_;
    std::uint64_t area_start_ = 0;
    FrameCacheOptions options_;
    std::vector<std::size_t> segment_starts_;
    mutable SegmentDecoder caller_decoder_;  // the reading thread's

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::map<std::size_t, Slot> cache_;
    mutable std::size_t entries_ = 0;           // in cache_
    mutable std::uint64_t reads_ = 1;           // reads that moved to another segment
    mutable std::size_t playhead_segment_ = 0;  // the hint's, else the last read
    mutable std::size_t last_read_segment_ = 0;
    mutable bool have_read_ = false;
    mutable bool hinted_ = false;  // play_hint has been called
    mutable std::ptrdiff_t direction_ = 1;
    mutable std::size_t ahead_ = 2;
    mutable std::vector<std::size_t> wanted_;
    mutable std::size_t in_flight_ = kNone;
    mutable std::size_t decode_waits_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

// A segment's planes compressed, with what the head lists of it.
struct CompressedSegment {
    std::string bytes;
    SegmentListing listing;  // all but the offset
};

// What compressing a segment needs; each thread that compresses keeps its own.
struct SegmentCompressor {
    std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> cctx{ZSTD_createCCtx(), ZSTD_freeCCtx};
    std::vector<unsigned char> block;
    std::vector<char> scratch;

    CompressedSegment compress(const std::vector<Frame>& frames,
                               const std::vector<std::uint16_t>& entry_codes,
                               std::size_t code_count) {
        if (!cctx)
            throw std::runtime_error("cannot create a zstd compressor");
        segment_planes(frames, entry_codes, code_count, block);
        CompressedSegment out;
        out.bytes.assign(
            container::compress_segment(cctx.get(), block.data(), block.size(), scratch));
        out.listing.compressed_size =
            PayloadWriter::checked_u32(out.bytes.size(), "compressed segment bytes");
        out.listing.crc32 = container::crc32_of(out.bytes);
        out.listing.frame_count = frames.size();
        out.listing.entry_count = entry_codes.size();
        return out;
    }
};

// Frames in order, turned into a file's segments as they come: a segment is
// closed after the frame that brings it to at least the options' entries,
// then its planes are compressed (with more than one worker, on a thread of
// its own while the next segment fills) and handed to `put` in file order.
// Only the open segment's frames, and those of the one being compressed, are
// held. The bytes do not depend on the workers or on how the frames came.
class RecordEncoder {
  public:
    using Put = std::function<void(std::string_view compressed)>;

    RecordEncoder(const RaceRecordFileOptions& options, Put put)
        // The last frame may take a segment past its target by a frame's cars.
        : target_entries_(std::clamp<std::size_t>(
              options.segment_entries, 1, RACE_RECORD_MAX_SEGMENT_ENTRIES - RACE_RECORD_MAX_CARS)),
          beside_(options.workers > 1),
          put_(std::move(put)) {}

    ~RecordEncoder() {
        if (in_flight_.valid())
            in_flight_.wait();
    }
    RecordEncoder(const RecordEncoder&) = delete;
    RecordEncoder& operator=(const RecordEncoder&) = delete;

    // How many frames are to come and the weather track they follow.
    void plan(std::size_t frames, const WeatherTrack& weather) { columns_.plan(frames, weather); }

    // Throws std::runtime_error when the frame cannot be stored (beyond the
    // bounds in race_record_file.h), or what `put` throws.
    void add(Frame frame) {
        columns_.add(frame);
        for (std::size_t p = 0; p < frame.drivers.size(); ++p)
            open_codes_.push_back(codes_.index_of(p, frame.drivers[p].code));
        open_.push_back(std::move(frame));
        if (open_codes_.size() >= target_entries_)
            close_segment();
    }

    // The sealed head for the frames added, with everything else from
    // `record` (its frames unused). Every segment has been put by then.
    std::string finish(const RaceRecord& record) {
        close_segment();
        collect();
        columns_.settle(record.weather);
        return seal_container(kRaceFormat, [&](PayloadWriter& w) {
            write_head(w, record, columns_, codes_.codes(), segments_);
        });
    }

  private:
    void close_segment() {
        if (open_.empty())
            return;
        const std::size_t code_count = codes_.codes().size();
        std::vector<Frame> frames = std::exchange(open_, {});
        std::vector<std::uint16_t> entry_codes = std::exchange(open_codes_, {});
        collect();
        if (beside_) {
            try {
                in_flight_ = std::async(
                    std::launch::async, [this, frames = std::move(frames),
                                         entry_codes = std::move(entry_codes), code_count] {
                        return beside_compressor_.compress(frames, entry_codes, code_count);
                    });
                return;
            } catch (const std::system_error&) {
                beside_ = false;  // no thread to be had: compress here from now on
            }
        }
        deliver(compressor_.compress(frames, entry_codes, code_count));
    }

    // The segment compressed beside, when one is.
    void collect() {
        if (in_flight_.valid())
            deliver(in_flight_.get());
    }

    void deliver(CompressedSegment segment) {
        segment.listing.offset = offset_;
        put_(segment.bytes);
        offset_ += segment.bytes.size();
        segments_.push_back(segment.listing);
    }

    std::size_t target_entries_;
    bool beside_;  // compress on a thread of its own
    Put put_;
    FrameColumns columns_;
    CodeTable codes_;
    std::vector<Frame> open_;                // the open segment's frames
    std::vector<std::uint16_t> open_codes_;  // their entries' codes
    std::vector<SegmentListing> segments_;   // put so far
    std::uint64_t offset_ = 0;
    SegmentCompressor compressor_;
    SegmentCompressor beside_compressor_;  // only the thread in flight uses it
    std::future<CompressedSegment> in_flight_;
};

// The frames of `record` through an encoder, copied a frame at a time.
std::string encode_frames(const RaceRecord& record, RecordEncoder& encoder) {
    encoder.plan(record.frames.size(), record.weather);
    for (const Frame& frame : record.frames)
        encoder.add(frame);
    return encoder.finish(record);
}

}  // namespace

std::string encode_race_record(const RaceRecord& record, const RaceRecordFileOptions& options) {
    std::string segments;
    RecordEncoder encoder(options, [&](std::string_view bytes) { segments += bytes; });
    std::string bytes = encode_frames(record, encoder);
    bytes += segments;
    return bytes;
}

RaceRecord decode_race_record(std::string_view bytes, std::size_t workers) {
    return read_race_record(MemoryBytes(bytes), workers);
}

namespace {

std::runtime_error write_error(const std::filesystem::path& path) {
    return std::runtime_error("cannot write '" + path.string() +
                              "': " + (errno != 0 ? std::strerror(errno) : "write error"));
}

}  // namespace

// The segments wait in a file beside the target until the head is known:
// the head comes first in the file and lists them.
struct RaceRecordFileWriter::Parts {
    Parts(const std::filesystem::path& path, const RaceRecordFileOptions& options)
        : target(path),
          spill(path),
          spill_out(spill.temporary(), std::ios::binary | std::ios::trunc),
          encoder(options, [this](std::string_view bytes) {
              errno = 0;
              spill_out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
              if (!spill_out)
                  throw write_error(target);
          }) {
        if (!spill_out)
            throw write_error(target);
    }

    std::filesystem::path target;
    PendingFile spill;  // never put in place: removed with the writer
    std::ofstream spill_out;
    RecordEncoder encoder;
};

RaceRecordFileWriter::RaceRecordFileWriter(const std::filesystem::path& path,
                                           const RaceRecordFileOptions& options)
    : parts_(std::make_unique<Parts>(path, options)) {}

RaceRecordFileWriter::~RaceRecordFileWriter() = default;

void RaceRecordFileWriter::plan(std::size_t frames, const WeatherTrack& weather) {
    parts_->encoder.plan(frames, weather);
}

void RaceRecordFileWriter::add(Frame frame) {
    parts_->encoder.add(std::move(frame));
}

void RaceRecordFileWriter::finish(const RaceRecord& record) {
    Parts& parts = *parts_;
    const std::string head = parts.encoder.finish(record);
    errno = 0;
    parts.spill_out.close();
    if (!parts.spill_out)
        throw write_error(parts.target);
    PendingFile file(parts.target);
    {
        errno = 0;
        std::ofstream out(file.temporary(), std::ios::binary | std::ios::trunc);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
        std::ifstream in(parts.spill.temporary(), std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (in && out) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            out.write(buffer.data(), in.gcount());
        }
        out.flush();
        if (!out || in.bad())
            throw write_error(parts.target);
    }
    file.commit();
}

void write_race_record_file(const std::filesystem::path& path, const RaceRecord& record,
                            const RaceRecordFileOptions& options) {
    RaceRecordFileWriter writer(path, options);
    writer.plan(record.frames.size(), record.weather);
    for (const Frame& frame : record.frames)
        writer.add(frame);
    writer.finish(record);
}

RaceRecord read_race_record_file(const std::filesystem::path& path, std::size_t workers) {
    return read_race_record(FileBytes(path), workers);
}

RaceRecordFrames open_race_record_frames(const std::filesystem::path& path,
                                         const FrameCacheOptions& options) {
    auto bytes = std::make_unique<FileBytes>(path);
    RecordHead head;
    const std::uint64_t head_end = open_container(kRaceFormat, *bytes, AfterPayload::segments,
                                                  [&](PayloadReader& r) { head = read_head(r); });
    decode_as_container_part([&] {
        std::vector<container::Segment> layout;
        layout.reserve(head.segments.size());
        for (const auto& row : head.segments)
            layout.push_back(row.stored);
        // Still cars (a red flag) compress without limit; the store holds
        // few segments, each bounded by its entries.
        container::check_segment_layout(layout, bytes->size() - head_end,
                                        RACE_RECORD_MAX_SEGMENT_ENTRIES * kEntryBytes);
        std::vector<char> scratch;
        for (std::size_t i = 0; i < head.segments.size(); ++i)
            container::read_segment(*bytes, head_end, head.segments[i].stored, i, scratch);
    });
    RaceRecordFrames opened;
    opened.record = std::move(head.record);
    opened.frames =
        std::make_unique<SegmentFrameStore>(std::move(bytes), std::move(head), head_end, options);
    return opened;
}

}  // namespace tarvella
