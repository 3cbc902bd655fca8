#include "records/race_record_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/atomic_file.h"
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

// Race-control messages, after the driver entries.
void write_race_control(PayloadWriter& w, const std::vector<RaceControlRecord>& messages) {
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
        if (has_lap > 1 || has_flag > 1)
            throw MalformedPayload("bad race-control flag");
        if (has_lap)
            m.lap = lap;
        if (has_flag)
            m.flag = std::move(flag);
    }
    return messages;
}

// The driver code table, in order of first appearance, and every entry's
// index into it. A slot usually holds the same car as in the frame before,
// so that guess is tried first.
struct CodeTable {
    std::vector<DriverCode> codes;
    std::vector<std::uint16_t> entry_codes;
};

CodeTable code_table(const std::vector<Frame>& frames) {
    CodeTable table;
    auto& codes = table.codes;
    std::vector<std::uint16_t> slot_guess;
    for (const auto& frame : frames) {
        if (frame.drivers.size() > std::numeric_limits<std::uint16_t>::max()) {
            throw std::runtime_error("too many cars in one frame to store");
        }
        if (slot_guess.size() < frame.drivers.size())
            slot_guess.resize(frame.drivers.size(), 0);
        for (std::size_t p = 0; p < frame.drivers.size(); ++p) {
            const DriverCode& code = frame.drivers[p].code;
            std::size_t c = slot_guess[p];
            if (c >= codes.size() || !(codes[c] == code)) {
                c = static_cast<std::size_t>(std::find(codes.begin(), codes.end(), code) -
                                             codes.begin());
                if (c == codes.size()) {
                    if (codes.size() > std::numeric_limits<std::uint16_t>::max()) {
                        throw std::runtime_error("too many driver codes to store");
                    }
                    codes.push_back(code);
                }
            }
            slot_guess[p] = static_cast<std::uint16_t>(c);
            table.entry_codes.push_back(static_cast<std::uint16_t>(c));
        }
    }
    return table;
}

// Whole frames whose entries are stored, compressed and decoded on their own.
struct SegmentRange {
    std::size_t first_frame = 0;
    std::size_t frame_count = 0;
    std::size_t first_entry = 0;
    std::size_t entry_count = 0;
};

// Frames in order, a segment closed after the frame that brings it to at
// least `target_entries` entries.
std::vector<SegmentRange> plan_segments(const std::vector<Frame>& frames,
                                        std::size_t target_entries) {
    std::vector<SegmentRange> ranges;
    SegmentRange open;
    std::size_t entries = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (open.frame_count == 0) {
            open.first_frame = f;
            open.first_entry = entries;
        }
        ++open.frame_count;
        open.entry_count += frames[f].drivers.size();
        entries += frames[f].drivers.size();
        if (open.entry_count >= target_entries) {
            ranges.push_back(open);
            open = {};
        }
    }
    if (open.frame_count > 0)
        ranges.push_back(open);
    return ranges;
}

// A segment's entries as byte planes: the code column, then each field's
// column, deltas starting afresh at the segment's first entry.
void segment_planes(const std::vector<Frame>& frames, const SegmentRange& range,
                    const CodeTable& table, std::vector<unsigned char>& block) {
    const std::size_t n = range.entry_count;
    block.resize(n * kEntryBytes);
    const auto offsets = field_offsets(n);
    std::vector<FieldBits> previous(table.codes.size(), FieldBits{});
    std::uint16_t previous_code = 0;
    std::size_t j = 0;
    for (std::size_t f = range.first_frame; f < range.first_frame + range.frame_count; ++f) {
        for (const DriverEntry& e : frames[f].drivers) {
            const std::uint16_t c = table.entry_codes[range.first_entry + j];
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

struct StoredSegment {
    std::string bytes;
    std::uint32_t crc32 = 0;
};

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

// Each segment's entries as byte planes, compressed by a worker into its own
// buffer and copied out by the calling thread, so that the 25 MB of a race
// land in memory from its heap.
std::vector<StoredSegment> compress_segments(const std::vector<Frame>& frames,
                                             const std::vector<SegmentRange>& ranges,
                                             const CodeTable& table, std::size_t workers) {
    struct Worker {
        std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> cctx{ZSTD_createCCtx(),
                                                                     ZSTD_freeCCtx};
        std::vector<unsigned char> block;
        std::vector<char> scratch;
        std::string_view compressed;
    };
    std::vector<StoredSegment> stored(ranges.size());
    std::vector<Worker*> owner(ranges.size());
    run_segments(
        ranges.size(), workers, [] { return Worker{}; },
        [&](std::size_t i, Worker& w) {
            if (!w.cctx)
                throw std::runtime_error("cannot create a zstd compressor");
            segment_planes(frames, ranges[i], table, w.block);
            w.compressed = container::compress_segment(w.cctx.get(), w.block.data(), w.block.size(),
                                                       w.scratch);
            owner[i] = &w;
        },
        [](std::size_t, Worker&) {},
        [&](std::size_t i) {
            stored[i].bytes.assign(owner[i]->compressed);
            stored[i].crc32 = container::crc32_of(stored[i].bytes);
        },
        [](std::size_t, Worker&) {});
    return stored;
}

// Everything but the entries' values, then the segment table.
void write_head(PayloadWriter& w, const RaceRecord& record, const CodeTable& table,
                const std::vector<SegmentRange>& ranges, const std::vector<StoredSegment>& stored) {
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

    w.u32(PayloadWriter::checked_u32(table.codes.size(), "driver codes"));
    for (const auto& code : table.codes)
        w.str(code.view());

    const auto& frames = record.frames;
    w.u32(PayloadWriter::checked_u32(frames.size(), "frames"));
    w.column(bits_of<std::uint64_t>(frames, [](const Frame& f) { return f.t; }));
    w.column(bits_of<std::uint32_t>(frames, [](const Frame& f) { return std::int32_t{f.lap}; }));
    w.column(bits_of<std::uint16_t>(
        frames, [](const Frame& f) { return static_cast<std::uint16_t>(f.drivers.size()); }));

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

    write_race_control(w, record.race_control_messages);
    write_tower_table(w, record.tower);

    // The segments follow the head in this order, back to back.
    w.u32(PayloadWriter::checked_u32(ranges.size(), "segments"));
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        w.u64(offset);
        w.u32(PayloadWriter::checked_u32(stored[i].bytes.size(), "compressed segment bytes"));
        w.u32(stored[i].crc32);
        w.u32(PayloadWriter::checked_u32(ranges[i].frame_count, "frames"));
        w.u32(PayloadWriter::checked_u32(ranges[i].entry_count, "driver entries"));
        offset += stored[i].bytes.size();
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

// The record without its entries, and what decoding them needs.
struct RecordHead {
    RaceRecord record;
    std::vector<DriverCode> codes;
    std::vector<std::uint16_t> cars;  // entries of each frame
    std::vector<SegmentRow> segments;
};

RecordHead read_head(PayloadReader& r) {
    RecordHead head;
    RaceRecord& record = head.record;
    record.total_laps = r.i32();
    record.lap_length = r.f64();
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
    if (n_codes > std::numeric_limits<std::uint16_t>::max() + 1U) {
        throw MalformedPayload("too many driver codes");
    }
    head.codes.reserve(n_codes);
    for (std::uint32_t i = 0; i < n_codes; ++i) {
        const std::string code = r.str();
        if (code.size() > 3)
            throw MalformedPayload("driver code longer than 3 characters");
        head.codes.emplace_back(code);
    }

    const std::uint32_t n_frames = r.count(15, "frames");
    const auto t_bits = r.column<std::uint64_t>(n_frames);
    const auto lap_bits = r.column<std::uint32_t>(n_frames);
    head.cars = r.column<std::uint16_t>(n_frames);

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
    for (std::size_t c = 0; c < kWeatherChannels; ++c) {
        const std::uint32_t n = r.count(0, "weather values");
        std::size_t expected = 0;
        for (const auto m : masks)
            expected += (m >> c) & 1U;
        if (n != expected)
            throw MalformedPayload("weather value count does not match its flags");
        weather_values[c] = r.column<std::uint32_t>(n);
    }
    const std::uint32_t n_rain = r.count(4, "rain states");
    std::vector<std::string> rain_states;
    for (std::uint32_t i = 0; i < n_rain; ++i)
        rain_states.push_back(r.str());
    const auto rain_index = r.column<std::uint16_t>(n_weather);
    for (const auto i : rain_index) {
        if (i >= n_rain)
            throw MalformedPayload("rain state index out of range");
    }

    // Frames without their cars yet.
    record.frames.resize(n_frames);
    std::array<std::size_t, kWeatherChannels> weather_cursor{};
    for (std::size_t f = 0, wi = 0; f < n_frames; ++f) {
        Frame& frame = record.frames[f];
        frame.t = std::bit_cast<double>(t_bits[f]);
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

    record.race_control_messages = read_race_control(r);
    record.tower = read_tower_table(r);

    // The segment table: the segments tile the frames in order, and each
    // holds exactly the entries of its frames.
    const std::uint32_t n_segments = r.count(24, "segments");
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
        row.stored.raw_size = std::uint64_t{row.entry_count} * kEntryBytes;
        frame += row.frame_count;
    }
    if (frame != n_frames) {
        throw MalformedPayload("segments hold " + std::to_string(frame) + " of " +
                               std::to_string(n_frames) + " frames");
    }
    return head;
}

// Room for a segment's entries, made by the calling thread (its heap gets
// huge pages, a worker's own arena may not) once the segment's bytes have
// arrived.
void reserve_segment(RecordHead& head, const SegmentRow& row) {
    for (std::size_t f = row.first_frame; f < row.first_frame + row.frame_count; ++f)
        head.record.frames[f].drivers.reserve(head.cars[f]);
}

// A decompressed segment's entries, straight into their frames. `block` is
// readable kChunk bytes past the segment's end.
void fill_segment(const unsigned char* block, const SegmentRow& row, RecordHead& head) {
    const std::size_t n = row.entry_count;
    const auto offsets = field_offsets(n);
    const std::size_t n_codes = head.codes.size();
    std::vector<FieldBits> previous(n_codes, FieldBits{});
    ChunkDeltas deltas;
    std::uint16_t previous_code = 0;
    std::size_t f = row.first_frame;
    std::vector<DriverEntry>* drivers = &head.record.frames[f].drivers;
    for (std::size_t first = 0; first < n; first += kChunk) {
        gather_chunk(block, offsets, n, first, deltas, std::make_index_sequence<kEntryFields>{});
        const std::size_t count = std::min(kChunk, n - first);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t j = first + i;
            while (drivers->size() == head.cars[f])
                drivers = &head.record.frames[++f].drivers;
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
        [&](std::size_t i) { reserve_segment(head, segments[i]); },
        [&](std::size_t i, Worker& w) { fill_segment(w.block.data(), segments[i], head); });
}

constexpr ContainerFormat kRaceFormat{
    {'T', 'R', 'V', 'L', 'R', 'A', 'C', 'E'}, RACE_RECORD_FORMAT_VERSION, "race record"};

RaceRecord read_race_record(const ContainerBytes& bytes, std::size_t workers) {
    RecordHead head;
    const std::uint64_t head_end = open_container(kRaceFormat, bytes, AfterPayload::segments,
                                                  [&](PayloadReader& r) { head = read_head(r); });
    decode_as_container_part([&] {
        std::vector<container::Segment> layout;
        layout.reserve(head.segments.size());
        for (const auto& row : head.segments)
            layout.push_back(row.stored);
        container::check_segment_layout(layout, bytes.size() - head_end);
        decode_segments(head, bytes, head_end, workers);
    });
    return std::move(head.record);
}

// The sealed head and the segments that follow it in the file.
struct EncodedRecord {
    std::string head;
    std::vector<StoredSegment> segments;
};

EncodedRecord encode_parts(const RaceRecord& record, const RaceRecordFileOptions& options) {
    const CodeTable table = code_table(record.frames);
    const auto ranges = plan_segments(record.frames, options.segment_entries);
    EncodedRecord encoded;
    encoded.segments = compress_segments(record.frames, ranges, table, options.workers);
    encoded.head = seal_container(kRaceFormat, [&](PayloadWriter& w) {
        write_head(w, record, table, ranges, encoded.segments);
    });
    return encoded;
}

}  // namespace

std::string encode_race_record(const RaceRecord& record, const RaceRecordFileOptions& options) {
    const EncodedRecord encoded = encode_parts(record, options);
    std::size_t total = encoded.head.size();
    for (const auto& segment : encoded.segments)
        total += segment.bytes.size();
    std::string bytes;
    bytes.reserve(total);
    bytes += encoded.head;
    for (const auto& segment : encoded.segments)
        bytes += segment.bytes;
    return bytes;
}

RaceRecord decode_race_record(std::string_view bytes, std::size_t workers) {
    return read_race_record(MemoryBytes(bytes), workers);
}

void write_race_record_file(const std::filesystem::path& path, const RaceRecord& record,
                            const RaceRecordFileOptions& options) {
    const EncodedRecord encoded = encode_parts(record, options);
    // Written part by part: the whole file is never assembled in memory.
    PendingFile file(path);
    {
        errno = 0;
        std::ofstream out(file.temporary(), std::ios::binary | std::ios::trunc);
        const auto put = [&](std::string_view bytes) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        };
        put(encoded.head);
        for (const auto& segment : encoded.segments)
            put(segment.bytes);
        out.flush();
        if (!out) {
            throw std::runtime_error("cannot write '" + file.target().string() +
                                     "': " + (errno != 0 ? std::strerror(errno) : "write error"));
        }
    }
    file.commit();
}

RaceRecord read_race_record_file(const std::filesystem::path& path, std::size_t workers) {
    return read_race_record(FileBytes(path), workers);
}

}  // namespace tarvella
