/*
 * Checks the race record file format through encode_race_record, decode_race_record and the file
 * read and write calls. A sample record with changing car counts, partial weather and open
 * statuses must come back equal after a round trip. Other tests edit the encoded bytes in place,
 * at the header offsets the helpers below write to. Each kind of damage must then raise
 * RaceRecordFileError with the expected kind and reason, never a partly decoded record. Crafted
 * payloads with matching checksums and huge counts must also end as damage rather than as a large
 * allocation.
 */
#include "f1_data/race_record_file.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "fixtures.h"

namespace tarvella {
namespace {
namespace fs = std::filesystem;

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
    // The code for car c in frame i is codes[(c + i / 100) % cars]. Frames 0 to 99 list VER, HAM,
    // LEC; frames 100 to 199 list HAM, LEC, VER. From frame 200 there are only two cars, and (c +
    // 2) % 2 lists VER, HAM again, so the order of cars inside a frame shifts every 100 frames.
    const char* codes[] = {"VER", "HAM", "LEC"};
    for (int i = 0; i < 300; ++i) {
        Frame f;
        // Rounds the time to whole milliseconds.
        f.t = std::nearbyint(i * DT * 1000) / 1000;
        const int cars = i < 200 ? 3 : 2;  // LEC retires from the record
        for (int c = 0; c < cars; ++c) {
            DriverEntry e;
            e.code = DriverCode(codes[(c + i / 100) % cars]);
            e.x = 1000.0f * std::sin(i * 0.01f + c);
            e.y = -500.0f + 3.25f * i;
            e.dist = 12.5f * i + c;
            // rel_dist climbs from 0 to 0.99 within each block of 100 frames, rounded to four
            // decimals.
            e.rel_dist = std::nearbyint((i % 100) / 100.0 * 1e4) / 1e4;
            // The third car gets tyre -1, which is also a key of max_tyre_life above.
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
        // Every third frame (i % 3 == 0) has no weather at all. Among the rest, air temperature is
        // set only on even frames and wind speed only after frame 100, so channels go missing
        // independently of each other.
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
    return r;
}

// Writes value little-endian, lowest byte first, into bytes[offset] to bytes[offset + 3]; the
// string must already be that long.
void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Recomputes the header checksum, so that a test reaches the check behind it.
void fix_header_checksum(std::string& bytes) {
    // crc32_z(0, Z_NULL, 0) yields zlib's starting CRC value; the checksum covers bytes 0 to 35
    // and is stored at offset 36.
    const auto crc =
        crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), 36);
    put_u32(bytes, 36, static_cast<std::uint32_t>(crc));
}

std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32_z(
        crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Low 32 bits go at offset and high 32 bits at offset + 4, keeping little-endian order for the
// whole 64-bit value.
void put_u64(std::string& bytes, std::size_t offset, std::uint64_t value) {
    put_u32(bytes, offset, static_cast<std::uint32_t>(value));
    put_u32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// A file whose payload is `raw`, with a header that claims `claimed_raw_size`
// and checksums that match: what a crafted file looks like to the reader.
std::string file_with_payload(const std::string& raw, std::uint64_t claimed_raw_size) {
    // Compresses at zstd level 1 into a buffer of the worst-case bound, then shrinks the buffer to
    // the size ZSTD_compress returned.
    std::string compressed(ZSTD_compressBound(raw.size()), '\0');
    compressed.resize(
        ZSTD_compress(compressed.data(), compressed.size(), raw.data(), raw.size(), 1));
    // Starts from the header of a valid empty record so magic and version are right. It then sets
    // the raw size at 16, the compressed size at 24 and the payload CRC at 32, and reseals the
    // header, so only decoding the payload can reject the file.
    std::string bytes = encode_race_record(RaceRecord{}).substr(0, RACE_RECORD_HEADER_SIZE);
    put_u64(bytes, 16, claimed_raw_size);
    put_u64(bytes, 24, compressed.size());
    put_u32(bytes, 32, crc_of(compressed));
    fix_header_checksum(bytes);
    return bytes + compressed;
}

// The payload of a record with no tyres, colours, statuses or cars, up to and
// including its frame and entry counts: total laps (4 bytes), the lap length
// (8), then 4-byte tyre count, colour count, status count, code count,
// frames, entries.
std::string empty_payload_head(std::uint32_t n_frames) {
    // Thirty-two zero bytes, so every count is zero except the frame count written at offset 24.
    std::string raw(32, '\0');
    put_u32(raw, 24, n_frames);
    return raw;
}

TEST(RaceRecordFile, RoundTripKeepsEveryValue) {
    const RaceRecord record = sample_record();
    const std::string bytes = encode_race_record(record);
    // The encoded file opens with the eight-byte magic.
    EXPECT_EQ(bytes.substr(0, 8), "TRVLRACE");
    EXPECT_EQ(decode_race_record(bytes), record);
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
    // Two equal entries in each of two equal frames, carrying float limits, a negative lap and the
    // largest uint8 position.
    e.progress = 123456.78f;
    e.state = CarState::Out;
    f.drivers = {e, e};
    r.frames = {f, f};
    const RaceRecord back = decode_race_record(encode_race_record(r));
    EXPECT_EQ(back, r);
    // -0.0f compares equal to 0.0f, so the equality above cannot tell them apart; signbit checks
    // that the sign survived.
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
    // Each row copies the good file and applies one change to the copy only.
    auto with = [&](auto change) {
        std::string b = good;
        change(b);
        return b;
    };
    // Every row expects Kind::damaged except the two version rows. Those expect old_version for a
    // version above the current one as well as below it. Each error message must contain the row's
    // reason text.
    const std::vector<Row> rows = {
        {"empty", "", Kind::damaged, "truncated"},
        {"shorter than the header", good.substr(0, 20), Kind::damaged, "truncated"},
        {"header only", good.substr(0, RACE_RECORD_HEADER_SIZE), Kind::damaged, "truncated"},
        {"last byte missing", good.substr(0, good.size() - 1), Kind::damaged, "truncated"},
        {"extra byte", good + "x", Kind::damaged, "after the payload"},
        {"wrong magic", with([](std::string& b) { b[0] = 'X'; }), Kind::damaged,
         "not a race record"},
        {"flipped header byte", with([](std::string& b) { b[20] ^= 0x01; }), Kind::damaged,
         "header checksum"},
        {"flipped payload byte", with([](std::string& b) { b[b.size() / 2] ^= 0x10; }),
         Kind::damaged, "payload checksum"},
        {"older version", with([](std::string& b) { put_u32(b, 8, 0); }), Kind::old_version,
         "format version 0"},
        {"newer version",
         with([](std::string& b) { put_u32(b, 8, RACE_RECORD_FORMAT_VERSION + 1); }),
         Kind::old_version, "format version 4"},
        {"raw size too large", with([](std::string& b) {
             // Bumps the low byte of the raw size at offset 16 and reseals the header checksum, so
             // the header passes and the mismatch appears only when the payload is decoded.
             b[16] = static_cast<char>(b[16] + 1);
             fix_header_checksum(b);
         }),
         Kind::damaged, "malformed payload"},
        {"raw size too small", with([](std::string& b) {
             // The same, with a raw size one smaller.
             b[16] = static_cast<char>(b[16] - 1);
             fix_header_checksum(b);
         }),
         Kind::damaged, "malformed payload"},
    };
    for (const auto& row : rows) {
        // A decode that returns is a failure; an exception of any other type escapes the loop and
        // fails the test.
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

// Files made to make the reader allocate: every one must end as a damaged
// file (which is rebuilt), never as an allocation of gigabytes or bad_alloc.
TEST(RaceRecordFile, CraftedSizesAreDamageNotAllocations) {
    struct Row {
        const char* name;
        std::string bytes;
    };
    std::string status_count = empty_payload_head(0);
    // A status count of 0xFFFFFFFF at offset 16, with no status bytes after it.
    put_u32(status_count, 16, 0xFFFFFFFFU);
    std::string frame_count = empty_payload_head(0x7FFFFFFFU);
    std::string text_length = empty_payload_head(0);
    // One entry counted at offset 16, then four bytes inserted at offset 20 as its text length,
    // the 0xFFFFFFF0 named in its row, with no text following.
    put_u32(text_length, 16, 1);
    text_length.insert(20, std::string("\xF0\xFF\xFF\xFF", 4));
    // Ten million frames without cars: 15 bytes each of zero deltas, then the
    // empty weather columns and no race-control messages. Consistent, and 1.3 GB once decoded.
    constexpr std::uint32_t kManyFrames = 10'000'000;
    std::string many_frames = empty_payload_head(kManyFrames);
    // 32 + 10,000,000 * 15 + 20 + 4 + 4 = 150,000,060 zero bytes, matched exactly by the raw size
    // its row claims.
    many_frames.resize(many_frames.size() + std::size_t{kManyFrames} * 15 + 5 * 4 + 4 + 4, '\0');
    // No cars, weather or rain states, then 0xFFFFFFFF race-control messages.
    std::string message_count = empty_payload_head(0) + std::string(5 * 4 + 4, '\0');
    // A message count of 0xFFFFFFFF with no message bytes after it.
    message_count += std::string(4, '\xFF');
    const std::string good = encode_race_record(sample_record());
    std::string lying_header = good;
    // Claims a raw size of 2^40 bytes in an otherwise good file and reseals the header, so both
    // checksums still match.
    put_u64(lying_header, 16, std::uint64_t{1} << 40);
    fix_header_checksum(lying_header);

    // The crafted rows claim raw sizes that multiply each huge count by a per-item byte figure
    // (21, 15 or 26) plus a head. The header therefore promises room for every counted item, and
    // the ten-million-frame row is fully consistent, yet all must still be rejected as damage.
    const std::vector<Row> rows = {
        {"payload size lies, checksums match", lying_header},
        {"status count 0xFFFFFFFF", file_with_payload(status_count, 0xFFFFFFFFULL * 21 + 20)},
        {"frame count 0x7FFFFFFF", file_with_payload(frame_count, 0x7FFFFFFFULL * 15 + 32)},
        {"text length 0xFFFFFFF0", file_with_payload(text_length, 0xFFFFFFF0ULL + 64)},
        {"ten million empty frames", file_with_payload(many_frames, many_frames.size())},
        {"race-control message count 0xFFFFFFFF",
         file_with_payload(message_count, 0xFFFFFFFFULL * 26 + 64)},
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

class RaceRecordFileOnDisk : public testing::InWorkDir {};

TEST_F(RaceRecordFileOnDisk, WriteThenReadAndOverwrite) {
    const RaceRecord record = sample_record();
    write_race_record_file("record.trec", record);
    EXPECT_EQ(read_race_record_file("record.trec"), record);
    RaceRecord other;
    other.total_laps = 3;
    write_race_record_file("record.trec", other);
    EXPECT_EQ(read_race_record_file("record.trec"), other);
    // After two writes the directory holds a single entry, so the second write replaced the file
    // and left nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(RaceRecordFileOnDisk, MissingFileAndUnwritablePath) {
    try {
        read_race_record_file("nothing.trec");
        ADD_FAILURE() << "read a missing file";
    } catch (const RaceRecordFileError& e) {
        EXPECT_EQ(e.kind(), RaceRecordFileError::Kind::missing);
    }
    // Writing into a folder that does not exist throws and creates no part of the path.
    EXPECT_THROW(write_race_record_file("no/such/folder/record.trec", RaceRecord{}),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists("no"));
}

}  // namespace
}  // namespace tarvella
