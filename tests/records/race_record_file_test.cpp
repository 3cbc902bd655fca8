#include "records/race_record_file.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>

#include "fixtures.h"
#include "support/crafted_record_file.h"

namespace tarvella {
namespace {
namespace fs = std::filesystem;
using namespace crafted;

// A record with every kind of content: varying cars per frame, weather with
// absent channels and frames without weather, open and closed statuses.
RaceRecord sample_record() {
    RaceRecord r;
    r.total_laps = 57;
    r.lap_length = 5412.5;
    r.max_tyre_life = {{-1, 3}, {0, 18}, {2, 35}};
    r.driver_colors = {{"VER", {30, 65, 255}}, {"HAM", {0, 210, 190}}, {"LEC", {220, 0, 0}}};
    r.track_statuses = {{"1", -12.5, 40.0}, {"4", 40.0, 190.25}, {"1", 190.25, std::nullopt}};
    r.race_control_messages = {
        {-600.0, std::nullopt, "Flag", "GREEN LIGHT - PIT EXIT OPEN", "GREEN"},
        {40.0, 3, "SafetyCar", "SAFETY CAR DEPLOYED", std::nullopt},
        {41.0, 3, "Drs", "", std::nullopt},
        {190.25, 5, "Other", "CAR 1 (VER) TIME 1:32.456 DELETED - TRACK LIMITS AT TURN 4 LAP 5",
         ""}};
    // The tower table: a lap with every value, one with none, the feed's gaps
    // of each kind, progress marks.
    FeedGap seconds, laps, leader;
    seconds.Value = 1.234;
    laps.Laps = 2;
    leader.Leader = true;
    TowerLap full;
    full.lap = 3;
    full.start = -0.5;
    full.lap_time = 92.125;
    full.sectors = {30.0, std::nullopt, 31.5};
    full.sector_marks = {TimingMark::OverallBest, TimingMark::NotSet, TimingMark::Slower};
    full.lap_mark = TimingMark::PersonalBest;
    full.minis = {std::vector<TimingMark>{TimingMark::PitLane, TimingMark::Slower},
                  {},
                  std::vector<TimingMark>{TimingMark::OverallBest}};
    full.pit_in = 88.0;
    full.pit_out = 2.0;
    full.deleted = true;
    TowerLap empty;
    empty.lap = 4;
    r.tower.mark_spacing = 25;
    r.tower.drivers = {TowerDriver{"HAM",
                                   2,
                                   11.5,
                                   {full, empty},
                                   {{-3.0, seconds, laps}, {4.0, leader, std::nullopt}},
                                   {0.0f, 0.5f, 1.25f},
                                   61.5,
                                   1.75},
                       TowerDriver{"VER", 1, std::nullopt, {}, {}, {}, 0, 0}};
    const char* codes[] = {"VER", "HAM", "LEC"};
    for (int i = 0; i < 300; ++i) {
        Frame f;
        f.t = std::nearbyint(i * DT * 1000) / 1000;
        const int cars = i < 200 ? 3 : 2;  // LEC retires from the record
        for (int c = 0; c < cars; ++c) {
            DriverEntry e;
            e.code = DriverCode(codes[(c + i / 100) % cars]);
            e.x = 1000.0f * std::sin(i * 0.01f + c);
            e.y = -500.0f + 3.25f * i;
            e.dist = 12.5f * i + c;
            e.rel_dist = std::nearbyint((i % 100) / 100.0 * 1e4) / 1e4;
            e.tyre = c == 2 ? -1.0f : static_cast<float>(c);
            e.tyre_life = 1.0f + i / 50;
            e.speed = 300.0f - c * 2.5f;
            e.throttle = static_cast<float>(i % 101);
            e.brake = (i % 7) / 6.0f;
            e.lap = static_cast<std::int16_t>(1 + i / 100);
            e.position = static_cast<std::uint8_t>(c + 1);
            e.gear = static_cast<std::uint8_t>(i % 9);
            e.drs = static_cast<std::uint8_t>(i % 3 == 0 ? 12 : 8);
            f.drivers.push_back(e);
        }
        f.lap = f.drivers.front().lap;
        if (i % 3 != 0) {
            WeatherSnapshot w;
            w.track_temp = 40.0f + i * 0.01f;
            if (i % 2 == 0)
                w.air_temp = 25.5f;
            w.humidity = 55.0f;
            if (i > 100)
                w.wind_speed = 2.5f;
            w.wind_direction = static_cast<float>(i % 360);
            w.rain_state = i > 250 ? "RAINING" : "DRY";
            f.weather = w;
        }
        r.frames.push_back(std::move(f));
    }
    r.lap_summary.session_time_origin = 3712.25;
    r.lap_summary.crossings = leader_crossings(r.frames);
    r.history = scan_race_history(r.frames.size(), r.lap_length,
                                  [&](std::size_t i) -> const Frame& { return r.frames[i]; });
    return r;
}

// A file whose payload is `raw`, with a header that claims `claimed_raw_size`
// and checksums that match: what a crafted file looks like to the reader.
std::string file_with_payload(const std::string& raw, std::uint64_t claimed_raw_size) {
    std::string compressed(ZSTD_compressBound(raw.size()), '\0');
    compressed.resize(
        ZSTD_compress(compressed.data(), compressed.size(), raw.data(), raw.size(), 1));
    std::string bytes = encode_race_record(RaceRecord{}).substr(0, RACE_RECORD_HEADER_SIZE);
    put_u64(bytes, 16, claimed_raw_size);
    put_u64(bytes, 24, compressed.size());
    put_u32(bytes, 32, crc_of(compressed));
    fix_header_checksum(bytes);
    return bytes + compressed;
}

// The head of a record with no tyres, colours, statuses or codes, up to and
// including its frame count: total laps (4 bytes), the lap length (8), then
// 4-byte tyre count (at 12), colour count (16), status count (20), code
// count (24) and frame count (28).

// A record file taken apart at its segment table, changed and put together
// again with matching checksums: what a crafted table looks like.
struct SegmentRow {
    std::uint64_t offset;
    std::uint32_t compressed_size, crc32, frames, entries;
};

std::uint64_t get_le(std::string_view bytes, std::size_t offset, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
    return value;
}
std::uint64_t get_u64(std::string_view bytes, std::size_t offset) {
    return get_le(bytes, offset, 8);
}
std::uint32_t get_u32(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(get_le(bytes, offset, 4));
}

std::string with_segment_table(
    const std::string& good,
    const std::function<void(std::vector<SegmentRow>&, std::string& segments)>& change) {
    const std::uint64_t raw_size = get_u64(good, 16);
    const std::uint64_t compressed_size = get_u64(good, 24);
    std::string raw(raw_size, '\0');
    raw.resize(ZSTD_decompress(raw.data(), raw.size(), good.data() + RACE_RECORD_HEADER_SIZE,
                               compressed_size));
    // The table closes the head: a count, then that many rows.
    std::size_t n = 1;
    while (get_u32(raw, raw.size() - n * kSegmentRowBytes - 4) != n)
        ++n;
    const std::size_t table = raw.size() - n * kSegmentRowBytes;
    std::vector<SegmentRow> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = table + i * kSegmentRowBytes;
        rows[i] = {get_u64(raw, at), get_u32(raw, at + 8), get_u32(raw, at + 12),
                   get_u32(raw, at + 16), get_u32(raw, at + 20)};
    }
    std::string segments = good.substr(RACE_RECORD_HEADER_SIZE + compressed_size);
    change(rows, segments);
    raw.resize(table - 4);
    raw.append(4, '\0');
    put_u32(raw, raw.size() - 4, static_cast<std::uint32_t>(rows.size()));
    for (const auto& row : rows) {
        raw.append(kSegmentRowBytes, '\0');
        const std::size_t at = raw.size() - kSegmentRowBytes;
        put_u64(raw, at, row.offset);
        put_u32(raw, at + 8, row.compressed_size);
        put_u32(raw, at + 12, row.crc32);
        put_u32(raw, at + 16, row.frames);
        put_u32(raw, at + 20, row.entries);
    }
    return file_with_payload(raw, raw.size()) + segments;
}

// A file with a table this program does not read: written by another
// version, so rebuilt (not damaged, not read in part).
TEST(RaceRecordFile, AnUnknownTableIsAnotherVersion) {
    const std::string good = encode_race_record(sample_record());
    const std::uint64_t compressed_size = get_u64(good, 24);
    std::string raw(get_u64(good, 16), '\0');
    raw.resize(ZSTD_decompress(raw.data(), raw.size(), good.data() + RACE_RECORD_HEADER_SIZE,
                               compressed_size));
    // The first table under a name this program does not list.
    const std::size_t name = raw.find("lap_summary");
    ASSERT_NE(name, std::string::npos);
    raw.replace(name, 11, "lap_summarx");
    const std::string bytes =
        file_with_payload(raw, raw.size()) + good.substr(RACE_RECORD_HEADER_SIZE + compressed_size);
    try {
        decode_race_record(bytes);
        ADD_FAILURE() << "decoded";
    } catch (const RaceRecordFileError& e) {
        EXPECT_EQ(e.kind(), RaceRecordFileError::Kind::old_version) << e.what();
        EXPECT_NE(std::string(e.what()).find("lap_summarx"), std::string::npos) << e.what();
    }
}

// The sample with frames of no cars (a gap, and at the end), written in
// segments of about 100 entries.
RaceRecord sample_with_empty_frames() {
    RaceRecord r = sample_record();
    for (std::size_t f = 120; f < 125; ++f)
        r.frames[f].drivers.clear();
    r.frames.back().drivers.clear();
    return r;
}
constexpr RaceRecordFileOptions kSmallSegments{2, 100};

// The sample's frames with weather as a build gives it: the record's weather
// track at each frame's unrounded clock time (the frame's own `t` is
// rounded). Among them frames the track does not give: one a last bit off,
// one with -0 where the track gives 0, one with a rain state of its own, one
// without weather.
RaceRecord sample_with_weather_track() {
    RaceRecord r = sample_record();
    r.weather.t = {-10.0, 3.0, 7.5, 20.0};
    r.weather.track_temp = std::vector<double>{31.25, 33.7, 32.1, 28.0};
    r.weather.air_temp = std::vector<double>{21.0, 21.3, 21.9, 22.4};
    r.weather.wind_direction = std::vector<double>{0.0, 0.0, 90.0, 181.5};
    r.weather.rainfall = std::vector<double>{0.0, 0.0, 1.0, 1.0};
    for (std::size_t i = 0; i < r.frames.size(); ++i)
        r.frames[i].weather = r.weather.at(static_cast<double>(i) * DT);
    float& nudged = *r.frames[10].weather->track_temp;
    nudged = std::nextafter(nudged, 100.0f);
    r.frames[11].weather->wind_direction = -0.0f;
    r.frames[200].weather->rain_state = "DRIZZLE";
    r.frames[201].weather.reset();
    return r;
}

// Every frame's weather, bit for bit (== takes -0 for 0).
void expect_same_weather(const std::vector<Frame>& got, const std::vector<Frame>& want,
                         const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].weather.has_value(), want[i].weather.has_value()) << what << " " << i;
        if (want[i].weather) {
            EXPECT_TRUE(same_weather_bits(*got[i].weather, *want[i].weather))
                << what << ", frame " << i;
        }
    }
}

// Frames whose weather is the track's are stored as one byte each and read
// back from the track; any other weather comes back exactly as written.
TEST(RaceRecordFile, WeatherFromTheTrackAndOfTheFramesOwnRoundTrips) {
    const RaceRecord record = sample_with_weather_track();
    ASSERT_EQ(record.frames[11].weather->wind_direction, 0.0f);  // == cannot tell
    const RaceRecord back = decode_race_record(encode_race_record(record, kSmallSegments));
    EXPECT_EQ(back, record);
    expect_same_weather(back.frames, record.frames, "whole");

    // The same frames, each with its own snapshot, take more room: the
    // track's frames are not stored whole.
    RaceRecord own = record;
    own.weather = {};
    EXPECT_EQ(decode_race_record(encode_race_record(own)), own);
    EXPECT_LT(encode_race_record(record).size(), encode_race_record(own).size());
}

// A frame that says its weather is the track's in a record without one is
// damage, not a frame without weather.
TEST(RaceRecordFile, AFramesWeatherFromAMissingTrackIsDamage) {
    // One frame without cars: its time, lap and cars, then weather byte 1
    // (zigzagged: 2), no snapshots of its own, no weather samples.
    std::string head = empty_payload_head(1) + std::string(8 + 4 + 2, '\0') + "\x02";
    head += kNoWeatherNorMessages + segment_table_of(std::string(9, '\0'), 1, 0);
    try {
        decode_race_record(file_with_payload(head, head.size()) + std::string(9, '\0'));
        ADD_FAILURE() << "decoded";
    } catch (const RaceRecordFileError& e) {
        EXPECT_EQ(e.kind(), RaceRecordFileError::Kind::damaged) << e.what();
        EXPECT_NE(std::string(e.what()).find("weather track the record lacks"), std::string::npos)
            << e.what();
    }
}

TEST(RaceRecordFile, RoundTripKeepsEveryValue) {
    const RaceRecord record = sample_record();
    const std::string bytes = encode_race_record(record);
    EXPECT_EQ(bytes.substr(0, 8), "TRVLRACE");
    EXPECT_EQ(decode_race_record(bytes), record);
}

TEST(RaceRecordFile, SegmentsGiveTheSameBytesAndRecordOnOneOrTwoWorkers) {
    const RaceRecord record = sample_with_empty_frames();
    const std::string one = encode_race_record(record, {1, 100});
    const std::string two = encode_race_record(record, {2, 100});
    EXPECT_EQ(one, two);
    int segments = 0;
    with_segment_table(two, [&](auto& rows, auto&) { segments = static_cast<int>(rows.size()); });
    EXPECT_GT(segments, 5);
    EXPECT_EQ(decode_race_record(two, 1), record);
    EXPECT_EQ(decode_race_record(two, 2), record);
    // A segment of one frame, and one segment for the whole record.
    EXPECT_EQ(decode_race_record(encode_race_record(record, {2, 1})), record);
    EXPECT_EQ(decode_race_record(encode_race_record(record, {2, 1'000'000})), record);
}

TEST(RaceRecordFile, RoundTripOfAnEmptyRecord) {
    const RaceRecord empty;
    EXPECT_EQ(decode_race_record(encode_race_record(empty)), empty);
}

TEST(RaceRecordFile, RoundTripKeepsNegativeZeroAndExtremes) {
    RaceRecord r;
    Frame f;
    f.t = 0.0;
    DriverEntry e;
    e.code = DriverCode("AB");
    e.x = -0.0f;
    e.y = std::numeric_limits<float>::max();
    e.dist = std::numeric_limits<float>::lowest();
    e.lap = -3;
    e.position = 255;
    e.progress = 123456.78f;
    e.state = CarState::Out;
    f.drivers = {e, e};
    r.frames = {f, f};
    const RaceRecord back = decode_race_record(encode_race_record(r));
    EXPECT_EQ(back, r);
    EXPECT_TRUE(std::signbit(back.frames[1].drivers[0].x));
}

TEST(RaceRecordFile, DamageIsDetectedNeverHalfRead) {
    const std::string good = encode_race_record(sample_record());
    using Kind = RaceRecordFileError::Kind;
    struct Row {
        const char* name;
        std::string bytes;
        Kind kind;
        const char* reason;
    };
    auto with = [&](auto change) {
        std::string b = good;
        change(b);
        return b;
    };
    const std::string newer = "format version " + std::to_string(RACE_RECORD_FORMAT_VERSION + 1);
    const std::vector<Row> rows = {
        {"empty", "", Kind::damaged, "truncated"},
        {"shorter than the header", good.substr(0, 20), Kind::damaged, "truncated"},
        {"header only", good.substr(0, RACE_RECORD_HEADER_SIZE), Kind::damaged, "truncated"},
        {"last byte missing", good.substr(0, good.size() - 1), Kind::damaged,
         "past the end of the file"},
        {"extra byte", good + "x", Kind::damaged, "unexpected bytes after the last segment"},
        {"wrong magic", with([](std::string& b) { b[0] = 'X'; }), Kind::damaged,
         "not a race record"},
        {"flipped header byte", with([](std::string& b) { b[20] ^= 0x01; }), Kind::damaged,
         "header checksum"},
        {"flipped head byte", with([](std::string& b) { b[RACE_RECORD_HEADER_SIZE + 10] ^= 0x10; }),
         Kind::damaged, "payload checksum"},
        {"flipped segment byte", with([](std::string& b) { b[b.size() - 10] ^= 0x10; }),
         Kind::damaged, "checksum mismatch"},
        {"older version", with([](std::string& b) { put_u32(b, 8, 0); }), Kind::old_version,
         "format version 0"},
        {"version 3, one stream without segments", with([](std::string& b) { put_u32(b, 8, 3); }),
         Kind::old_version, "format version 3"},
        {"newer version",
         with([](std::string& b) { put_u32(b, 8, RACE_RECORD_FORMAT_VERSION + 1); }),
         Kind::old_version, newer.c_str()},
        {"raw size too large", with([](std::string& b) {
             b[16] = static_cast<char>(b[16] + 1);
             fix_header_checksum(b);
         }),
         Kind::damaged, "malformed payload"},
        {"raw size too small", with([](std::string& b) {
             b[16] = static_cast<char>(b[16] - 1);
             fix_header_checksum(b);
         }),
         Kind::damaged, "malformed payload"},
    };
    for (const auto& row : rows) {
        try {
            decode_race_record(row.bytes);
            ADD_FAILURE() << row.name << ": decoded";
        } catch (const RaceRecordFileError& e) {
            EXPECT_EQ(e.kind(), row.kind) << row.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos)
                << row.name << ": " << e.what();
        }
    }
}

TEST(RaceRecordFile, DamagedSegmentTableIsDetected) {
    const std::string good = encode_race_record(sample_with_empty_frames(), kSmallSegments);
    using Rows = std::vector<SegmentRow>;
    struct Row {
        const char* name;
        std::function<void(Rows&, std::string&)> change;
        const char* reason;
    };
    const std::vector<Row> rows = {
        {"offset past the file", [](Rows& t, std::string&) { t.back().offset += 1000; },
         "past the end of the file"},
        {"size past the file", [](Rows& t, std::string&) { t.back().compressed_size += 1; },
         "past the end of the file"},
        {"overlapping segments", [](Rows& t, std::string&) { t[1].offset -= 1; },
         "overlaps the one before"},
        {"unused bytes between segments",
         [](Rows& t, std::string& s) {
             s.insert(t[1].offset, "x");
             for (std::size_t i = 1; i < t.size(); ++i)
                 ++t[i].offset;
         },
         "unused bytes before segment 1"},
        {"entry count disagrees with the frames", [](Rows& t, std::string&) { ++t[2].entries; },
         "segment 2 holds"},
        {"frames past the record", [](Rows& t, std::string&) { ++t.back().frames; },
         "frames the record does not have"},
        {"a segment of no frames", [](Rows& t, std::string&) { t[0].frames = 0; },
         "frames the record does not have"},
        {"frames left without a segment", [](Rows& t, std::string&) { t.pop_back(); },
         "segments hold"},
        {"segment checksum", [](Rows& t, std::string&) { t[3].crc32 ^= 1; },
         "segment 3 checksum mismatch"},
        {"not a zstd frame, checksum matching",
         [](Rows& t, std::string& s) {
             s[t[1].offset] ^= 0x5A;
             t[1].crc32 = crc_of(std::string_view(s).substr(t[1].offset, t[1].compressed_size));
         },
         "segment 1 declares another size"},
        {"segments swapped", [](Rows& t, std::string&) { std::swap(t[0].offset, t[1].offset); },
         "unused bytes before segment 0"},
    };
    for (const auto& row : rows) {
        try {
            decode_race_record(with_segment_table(good, row.change));
            ADD_FAILURE() << row.name << ": decoded";
        } catch (const RaceRecordFileError& e) {
            EXPECT_EQ(e.kind(), RaceRecordFileError::Kind::damaged) << row.name;
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos)
                << row.name << ": " << e.what();
        }
    }
    // The helper itself changes nothing when asked to change nothing.
    EXPECT_EQ(decode_race_record(with_segment_table(good, [](Rows&, std::string&) {})),
              sample_with_empty_frames());
}

// Files made to make the reader allocate: every one must end as a damaged
// file (which is rebuilt), never as an allocation of gigabytes or bad_alloc.
TEST(RaceRecordFile, CraftedSizesAreDamageNotAllocations) {
    struct Row {
        const char* name;
        std::string bytes;
    };
    std::string status_count = empty_payload_head(0);
    put_u32(status_count, 20, 0xFFFFFFFFU);
    std::string frame_count = empty_payload_head(0x7FFFFFFFU);
    std::string text_length = empty_payload_head(0);
    put_u32(text_length, 16, 1);
    text_length.insert(20, std::string("\xF0\xFF\xFF\xFF", 4));
    // Ten million frames without cars: 15 bytes each of zero deltas, then the
    // empty weather columns, no race-control messages and no segments.
    // 1.3 GB once decoded.
    constexpr std::uint32_t kManyFrames = 10'000'000;
    std::string many_frames = empty_payload_head(kManyFrames);
    many_frames.resize(many_frames.size() + std::size_t{kManyFrames} * 15, '\0');
    many_frames += kNoWeatherNorMessages + std::string(4, '\0');
    // No cars, weather, rain states or weather samples, then 0xFFFFFFFF
    // race-control messages.
    std::string message_count = empty_payload_head(0) + std::string(5 * 4 + 4 + 4 + 1, '\0');
    message_count += std::string(4, '\xFF');
    // No frames, then 0xFFFFFFFF segments.
    std::string segment_count = empty_payload_head(0) + kNoWeatherNorMessages;
    segment_count += std::string(4, '\xFF');
    // Two frames of 65,535 cars in one segment of 9 bytes: 6 MB of entries
    // that 9 compressed bytes cannot hold. The cars column is the zigzagged
    // deltas of 0xFFFF, 0xFFFF: low bytes 1, 0, high bytes 0, 0.
    std::string huge_segment = empty_payload_head(2) + std::string(2 * 8 + 2 * 4, '\0');
    huge_segment += std::string("\x01\x00\x00\x00", 4) + std::string(2, '\0');
    huge_segment += kNoWeatherNorMessages;
    huge_segment += std::string("\x01\x00\x00\x00", 4);  // one segment
    const std::string nine_bytes(9, '\0');
    {
        std::string row(kSegmentRowBytes, '\0');
        put_u32(row, 8, 9);
        put_u32(row, 12, crc_of(nine_bytes));
        put_u32(row, 16, 2);
        put_u32(row, 20, 2 * 65535);
        huge_segment += row;
    }
    const std::string good = encode_race_record(sample_record());
    std::string lying_header = good;
    put_u64(lying_header, 16, std::uint64_t{1} << 40);
    fix_header_checksum(lying_header);

    const std::vector<Row> rows = {
        {"payload size lies, checksums match", lying_header},
        {"status count 0xFFFFFFFF", file_with_payload(status_count, 0xFFFFFFFFULL * 21 + 20)},
        {"frame count 0x7FFFFFFF", file_with_payload(frame_count, 0x7FFFFFFFULL * 15 + 32)},
        {"text length 0xFFFFFFF0", file_with_payload(text_length, 0xFFFFFFF0ULL + 64)},
        {"ten million empty frames", file_with_payload(many_frames, many_frames.size())},
        {"race-control message count 0xFFFFFFFF",
         file_with_payload(message_count, 0xFFFFFFFFULL * 26 + 64)},
        {"segment count 0xFFFFFFFF", file_with_payload(segment_count, segment_count.size())},
        {"131,070 entries in a segment of 9 bytes",
         file_with_payload(huge_segment, huge_segment.size()) + nine_bytes},
    };
    for (const auto& row : rows) {
        try {
            decode_race_record(row.bytes);
            ADD_FAILURE() << row.name << ": decoded";
        } catch (const RaceRecordFileError& e) {
            EXPECT_EQ(e.kind(), RaceRecordFileError::Kind::damaged) << row.name << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << row.name << ": " << e.what();
        }
    }
}

// Files whose parts are each well formed but claim more than a session can
// have: refused by those bounds before the frames are made, whatever the
// rest of the file holds. A file of 3 MB may not make the reader allocate
// more than a record of its size needs.
TEST(RaceRecordFile, ClaimsBeyondASessionAreDamage) {
    struct Row {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Twenty million frames without cars in a head that compresses to almost
    // nothing, and one incompressible segment that makes the file 3 MB.
    constexpr std::uint32_t kManyFrames = 20'000'000;
    const std::string big_segment = incompressible(3 << 20);
    const std::string many_frames = file_with_streamed_head(
        empty_payload_head(kManyFrames), std::size_t{kManyFrames} * 15,
        kNoWeatherNorMessages + segment_table_of(big_segment, kManyFrames, 0), big_segment);
    // One frame more than eight hours, its times incompressible so that the
    // head's size is honest.
    const auto too_many = static_cast<std::uint32_t>(RACE_RECORD_MAX_FRAMES + 1);
    std::string long_session = empty_payload_head(too_many) + incompressible(too_many * 8);
    long_session.resize(long_session.size() + std::size_t{too_many} * 7, '\0');
    long_session += kNoWeatherNorMessages + std::string(4, '\0');
    // One frame of 65 cars (the cars column holds zigzag(65) = 130).
    std::string crowded = empty_payload_head(1) + std::string(8 + 4, '\0');
    crowded += std::string("\x82\x00", 2) + std::string(1, '\0') + kNoWeatherNorMessages;
    const std::string crowded_segment(9, '\0');
    crowded += segment_table_of(crowded_segment, 1, 65);
    // 16,385 frames of 64 cars in one segment: one frame past the most a
    // segment may hold; the times incompressible, as in a real head.
    constexpr std::uint32_t kFrames = 16'385;
    std::string wide = empty_payload_head(kFrames) + incompressible(kFrames * 8);
    wide += std::string(kFrames * 4, '\0');
    std::string cars(kFrames * 2, '\0');
    cars[0] = static_cast<char>(128);  // zigzag(64)
    wide += cars + std::string(kFrames, '\0') + kNoWeatherNorMessages;
    wide += segment_table_of(crowded_segment, kFrames, kFrames * 64);

    // No cars, weather, rain states or weather samples, then 10,001
    // race-control messages, each 26 bytes with empty texts.
    std::string messages = empty_payload_head(0) + std::string(5 * 4 + 4 + 4 + 1, '\0');
    messages += std::string("\x11\x27\x00\x00", 4) + std::string(10'001 * 26, '\0');
    messages += empty_tables() + std::string(4, '\0');  // no segments
    // One track status whose text is 1,025 bytes.
    std::string status_text = empty_payload_head(0);
    put_u32(status_text, 20, 1);
    std::string status(4 + 1025 + 17, '\0');
    put_u32(status, 0, 1025);
    status_text.insert(24, status);
    status_text += kNoWeatherNorMessages + std::string(4, '\0');

    const std::vector<Row> rows = {
        {"20 million empty frames and a 3 MB segment", many_frames, "cannot come from"},
        {"10,001 race-control messages", file_with_payload(messages, messages.size()),
         "more than a session has"},
        {"a status of 1,025 bytes", file_with_payload(status_text, status_text.size()),
         "longer than"},
        {"a session of more than eight hours", file_with_payload(long_session, long_session.size()),
         "more than a session has"},
        {"a frame of 65 cars", file_with_payload(crowded, crowded.size()) + crowded_segment,
         "more than a session has"},
        {"a segment of more than 2^20 entries",
         file_with_payload(wide, wide.size()) + crowded_segment, "more than a segment may"},
    };
    EXPECT_GE(many_frames.size(), std::size_t{3} << 20);
    EXPECT_LT(many_frames.size(), std::size_t{4} << 20);
    for (const auto& row : rows) {
        try {
            decode_race_record(row.bytes);
            ADD_FAILURE() << row.name << ": decoded";
        } catch (const RaceRecordFileError& e) {
            EXPECT_EQ(e.kind(), RaceRecordFileError::Kind::damaged) << row.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos)
                << row.name << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << row.name << ": " << e.what();
        }
    }
}

// The writer never makes a file the reader would refuse.
TEST(RaceRecordFile, RecordsBeyondASessionAreNotWritten) {
    RaceRecord crowded = sample_record();
    crowded.frames[0].drivers.resize(RACE_RECORD_MAX_CARS + 1);
    EXPECT_THROW(encode_race_record(crowded), std::runtime_error);
    RaceRecord full = sample_record();
    full.frames[0].drivers.resize(RACE_RECORD_MAX_CARS);
    EXPECT_EQ(decode_race_record(encode_race_record(full)), full);
    // A segment target beyond the bound is taken as the bound.
    EXPECT_EQ(decode_race_record(encode_race_record(full, {2, std::size_t{1} << 30})), full);
    RaceRecord wordy = sample_record();
    wordy.race_control_messages[0].message.assign(1025, 'A');
    EXPECT_THROW(encode_race_record(wordy), std::runtime_error);
}

class RaceRecordFileOnDisk : public testing::InWorkDir {};

TEST_F(RaceRecordFileOnDisk, WriteThenReadAndOverwrite) {
    const RaceRecord record = sample_record();
    write_race_record_file("record.trec", record);
    EXPECT_EQ(read_race_record_file("record.trec"), record);
    RaceRecord other;
    other.total_laps = 3;
    write_race_record_file("record.trec", other);
    EXPECT_EQ(read_race_record_file("record.trec"), other);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// Frames handed to the writer a frame at a time, as a build hands them, make
// the file the whole record makes, whatever the segments and the workers; a
// writer dropped before it finishes leaves nothing behind.
TEST_F(RaceRecordFileOnDisk, AFileWrittenAsItsFramesComeIsTheWholeRecordsFile) {
    const RaceRecord record = sample_with_empty_frames();
    const auto bytes_of = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const RaceRecordFileOptions options :
         {RaceRecordFileOptions{1, 100}, RaceRecordFileOptions{2, 100}, RaceRecordFileOptions{2, 1},
          RaceRecordFileOptions{2, 1'000'000}}) {
        RaceRecordFileWriter writer("record.trec", options);
        for (const Frame& frame : record.frames)
            writer.add(frame);
        writer.finish(record);
        EXPECT_TRUE(bytes_of("record.trec") == encode_race_record(record, options))
            << options.workers << " workers, segments of " << options.segment_entries;
    }
    {
        RaceRecordFileWriter dropped("dropped.trec", kSmallSegments);
        for (const Frame& frame : record.frames)
            dropped.add(frame);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// The writer told the track before the frames, told another one, or told
// nothing, writes the bytes the whole record makes.
TEST_F(RaceRecordFileOnDisk, AWriterToldAnyTrackWritesTheWholeRecordsFile) {
    const RaceRecord record = sample_with_weather_track();
    const auto bytes_of = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    WeatherTrack other = record.weather;
    other.air_temp->back() += 1.0;
    struct Row {
        const char* name;
        std::optional<WeatherTrack> planned;
    };
    for (const Row& row : {Row{"told the track", record.weather}, Row{"told another", other},
                           Row{"told an empty one", WeatherTrack{}}, Row{"told nothing", {}}}) {
        {
            RaceRecordFileWriter writer("record.trec", kSmallSegments);
            if (row.planned)
                writer.plan(record.frames.size(), *row.planned);
            for (const Frame& frame : record.frames)
                writer.add(frame);
            writer.finish(record);
        }
        EXPECT_TRUE(bytes_of("record.trec") == encode_race_record(record, kSmallSegments))
            << row.name;
    }
    RaceRecordFrames opened = open_race_record_frames("record.trec");
    EXPECT_EQ(opened.record.weather, record.weather);
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < opened.frames->size(); ++i)
        frames.push_back(opened.frames->frame(i));
    expect_same_weather(frames, record.frames, "around the playhead");
}

// Built frames lie on the clock (frame i at i x DT, to the millisecond) and
// a reader need not keep their times; any other time is kept as written.
TEST_F(RaceRecordFileOnDisk, FrameTimesOnAndOffTheClock) {
    RaceRecord off_clock = sample_record();
    off_clock.frames[7].t += 0.0005;
    off_clock.frames.back().t = -0.0;
    for (const RaceRecord& record : {sample_record(), off_clock}) {
        EXPECT_EQ(decode_race_record(encode_race_record(record)), record);
        write_race_record_file("record.trec", record, kSmallSegments);
        const RaceRecordFrames opened = open_race_record_frames("record.trec");
        ASSERT_EQ(opened.frames->size(), record.frames.size());
        for (std::size_t i = 0; i < record.frames.size(); ++i) {
            const double t = record.frames[i].t;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(opened.frames->time(i)),
                      std::bit_cast<std::uint64_t>(t))
                << i;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(opened.frames->frame(i).t),
                      std::bit_cast<std::uint64_t>(t))
                << i;
        }
    }
}

TEST_F(RaceRecordFileOnDisk, MissingFileAndUnwritablePath) {
    try {
        read_race_record_file("nothing.trec");
        ADD_FAILURE() << "read a missing file";
    } catch (const RaceRecordFileError& e) {
        EXPECT_EQ(e.kind(), RaceRecordFileError::Kind::missing);
    }
    EXPECT_THROW(write_race_record_file("no/such/folder/record.trec", RaceRecord{}),
                 std::runtime_error);
    EXPECT_THROW(RaceRecordFileWriter("no/such/folder/record.trec"), std::runtime_error);
    EXPECT_FALSE(fs::exists("no"));
}

// A file's frames read a segment at a time are the frames the whole file
// holds, in any order of reading, with or without the prefetching thread and
// with a cache smaller than one segment.
TEST_F(RaceRecordFileOnDisk, FramesAroundThePlayheadAreTheRecordsFrames) {
    const RaceRecord record = sample_with_empty_frames();
    write_race_record_file("record.trec", record, kSmallSegments);
    std::vector<std::size_t> forward(record.frames.size());
    std::iota(forward.begin(), forward.end(), 0);
    std::vector<std::size_t> backward(forward.rbegin(), forward.rend());
    std::vector<std::size_t> jumps;
    for (std::size_t k = 0; k < record.frames.size(); ++k)
        jumps.push_back((k * 7919) % record.frames.size());
    struct Case {
        const char* name;
        FrameCacheOptions options;
        const std::vector<std::size_t>& order;
    };
    const std::vector<Case> cases = {
        {"forward, prefetched", {400, true}, forward},
        {"backward, prefetched", {400, true}, backward},
        {"jumping, prefetched", {400, true}, jumps},
        {"forward, cache below a segment", {10, false}, forward},
        {"jumping, cache below a segment", {10, true}, jumps},
    };
    for (const Case& c : cases) {
        const RaceRecordFrames opened = open_race_record_frames("record.trec", c.options);
        RaceRecord head = record;
        head.frames.clear();
        EXPECT_EQ(opened.record, head) << c.name;
        ASSERT_EQ(opened.frames->size(), record.frames.size()) << c.name;
        for (const std::size_t i : c.order) {
            opened.frames->play_hint(i, 250);
            ASSERT_EQ(opened.frames->frame(i), record.frames[i]) << c.name << ", frame " << i;
        }
    }
}

// A long red flag: frames that change in nothing but their time compress
// far better than any other part of a file, and are no less a record for
// that: read a segment at a time, every frame comes back.
TEST_F(RaceRecordFileOnDisk, ALongStretchOfStillFramesIsARecord) {
    RaceRecord r = sample_record();
    Frame still = r.frames.back();
    for (int k = 0; k < 3 * 3600 * FPS; ++k) {
        still.t = 100.0 + k * 0.04;
        r.frames.push_back(still);
    }
    r.history = scan_race_history(r.frames.size(), r.lap_length,
                                  [&](std::size_t i) -> const Frame& { return r.frames[i]; });
    write_race_record_file("record.trec", r);
    const RaceRecordFrames opened = open_race_record_frames("record.trec");
    ASSERT_EQ(opened.frames->size(), r.frames.size());
    for (std::size_t i = 0; i < r.frames.size(); i += 997)
        EXPECT_EQ(opened.frames->frame(i), r.frames[i]) << i;
}

// A frame stays as it was while frames of one other segment are read, even
// with no room in the cache for both.
TEST_F(RaceRecordFileOnDisk, AFrameOutlivesReadingAnotherSegment) {
    const RaceRecord record = sample_record();
    write_race_record_file("record.trec", record, kSmallSegments);
    const RaceRecordFrames opened = open_race_record_frames("record.trec", {1, true});
    const Frame& first = opened.frames->frame(0);
    const Frame& last = opened.frames->frame(record.frames.size() - 1);
    EXPECT_EQ(first, record.frames.front());
    EXPECT_EQ(last, record.frames.back());
}

// Opening reads every segment's checksum: a damaged segment is found before
// the replay starts, not in the middle of it.
TEST_F(RaceRecordFileOnDisk, OpeningFindsADamagedSegment) {
    std::string bytes = encode_race_record(sample_record(), kSmallSegments);
    bytes[bytes.size() - 3] ^= 0x10;
    std::ofstream("record.trec", std::ios::binary) << bytes;
    try {
        open_race_record_frames("record.trec");
        ADD_FAILURE() << "opened";
    } catch (const RaceRecordFileError& e) {
        EXPECT_EQ(e.kind(), RaceRecordFileError::Kind::damaged) << e.what();
    }
}

// A live session grows at its end: frames appended keep the earlier ones
// where they were.
TEST(MemoryFrameStore, AppendingKeepsTheFramesHeld) {
    RaceRecord record = sample_record();
    MemoryFrameStore store(std::vector<Frame>(record.frames.begin(), record.frames.begin() + 2));
    const Frame& first = store.frame(0);
    for (std::size_t i = 2; i < record.frames.size(); ++i)
        store.append(record.frames[i]);
    ASSERT_EQ(store.size(), record.frames.size());
    EXPECT_EQ(&first, &store.frame(0));
    for (std::size_t i = 0; i < record.frames.size(); ++i)
        EXPECT_EQ(store.frame(i), record.frames[i]);
}

// The history a live record grows frame by frame is the one scanned whole,
// also when the growing resumes from a history read back from a file.
TEST(RaceHistory, ExtendingAfterAFileRoundTripGivesTheWholeScan) {
    const RaceRecord whole = sample_record();
    ASSERT_FALSE(whole.history.position_changes.empty());
    ASSERT_GT(whole.history.leader_laps.size(), 1u);
    RaceRecord half = whole;
    half.frames.resize(whole.frames.size() / 2);
    half.lap_summary.crossings = leader_crossings(half.frames);
    half.history = scan_race_history(half.frames.size(), half.lap_length,
                                     [&](std::size_t i) -> const Frame& { return half.frames[i]; });
    RaceRecord grown = decode_race_record(encode_race_record(half, kSmallSegments));
    for (std::size_t i = half.frames.size(); i < whole.frames.size(); ++i)
        grown.history.extend(whole.frames[i], whole.lap_length);
    EXPECT_EQ(grown.history, whole.history);
}

// A history that names frames the record does not have is damage.
TEST(RaceHistory, AHistoryBeyondTheFramesIsDamage) {
    RaceRecord record = sample_record();
    record.history.retirements.push_back({record.history.frames, "VER", 1, true, true});
    try {
        (void)decode_race_record(encode_race_record(record));
        ADD_FAILURE() << "decoded";
    } catch (const RaceRecordFileError& e) {
        EXPECT_EQ(e.kind(), RaceRecordFileError::Kind::damaged) << e.what();
    }
    // One that covers fewer frames is not even written.
    record = sample_record();
    record.history.frames -= 1;
    record.history.leader_progress.pop_back();
    EXPECT_THROW((void)encode_race_record(record), std::runtime_error);
}

}  // namespace
}  // namespace tarvella
