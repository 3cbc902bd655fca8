/*
 * Tests of the stream format's pieces: splitting an archive text into offset-stamped payload
 * lines, reading "HH:MM:SS.fff" offsets, merging JSON patches into a kept state, and decoding
 * quoted compressed payloads. Each test feeds hand-written or recorded text straight to one
 * function and checks what comes back, so a change to one of these functions shows up in its own
 * test.
 */
#include "timing/archive/stream_format.h"

#include <gtest/gtest.h>

#include "archive_fixtures.h"

namespace tarvella::timing::archive {
namespace {

using nlohmann::json;

// Only the garbage line counts as skipped; the empty line between CRLFs is dropped without being
// counted, and the last line is kept though it has no line end.
TEST(StreamFormat, SplitsLinesStrippingBomCrlfAndOffsets) {
    const std::string text = testing::kBom +
                             "00:00:00.000{\"a\":1}\r\n"
                             "02:12:44.200{\"b\":2}\r\n"
                             "garbage line\r\n"
                             "\r\n"
                             "123:00:01.5{\"c\":3}";  // long recording, short fraction, no line end
    const SplitStream split = split_stream(text);
    ASSERT_EQ(split.lines.size(), 3u);
    EXPECT_EQ(split.skipped, 1u);
    EXPECT_DOUBLE_EQ(split.lines[0].offset, 0.0);
    EXPECT_EQ(split.lines[0].payload, "{\"a\":1}");
    // 2 h 12 min 44.2 s: 7200 + 720 + 44.2 = 7964.2 s.
    EXPECT_DOUBLE_EQ(split.lines[1].offset, 2 * 3600 + 12 * 60 + 44.2);
    EXPECT_EQ(split.lines[1].payload, "{\"b\":2}");
    // The hours field is not limited to two digits, and one fraction digit is enough: 123 × 3600 +
    // 1.5 = 442801.5 s.
    EXPECT_DOUBLE_EQ(split.lines[2].offset, 123 * 3600 + 1.5);
}

// Rows whose seconds are empty must fail to parse: minutes above 59, a missing fraction, letters
// and a sign are all rejected.
TEST(StreamFormat, OffsetsTable) {
    struct Row {
        const char* name;
        const char* text;
        std::optional<double> seconds;
    } rows[] = {
        {"zero", "00:00:00.000", 0.0},
        {"minutes", "00:18:13.601", 18 * 60 + 13.601},
        {"over an hour", "01:54:49.686", 3600 + 54 * 60 + 49.686},
        {"minute out of range", "00:61:00.000", std::nullopt},
        {"no fraction", "00:00:01", std::nullopt},
        {"letters", "aa:00:00.000", std::nullopt},
        {"negative", "-1:00:00.000", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = parse_offset(row.text);
        // Asserting first stops the row before a missing value would be dereferenced below.
        ASSERT_EQ(got.has_value(), row.seconds.has_value());
        if (got) {
            EXPECT_NEAR(*got, *row.seconds, 1e-9);
        }
    }
}

// An object patch sent against a list updates it by index: key "1" replaces element 1 and key "2",
// equal to the list's length, appends. "_deleted" removes the keys it names, "_kf" is never
// stored, and fields the patch leaves out keep their values.
TEST(StreamFormat, PatchesMergeObjectsListsByIndexAndDeletions) {
    json state = json::parse(R"({"Lines":{"1":{"Sectors":[{"Value":"27.1"},{"Value":""}],
        "BestLapTime":{"Value":"1:14.301","Lap":12},"Position":"4"}}})");
    apply_patch(state,
                json::parse(R"({"Lines":{"1":{"Sectors":{"1":{"Value":"27.9"},"2":{"Value":"30.0"}},
        "BestLapTime":{"Value":"","_deleted":["Lap"]},"_kf":true}}})"));
    const json& car = state["Lines"]["1"];
    ASSERT_TRUE(car["Sectors"].is_array());
    ASSERT_EQ(car["Sectors"].size(), 3u);  // index 2 == length appends
    EXPECT_EQ(car["Sectors"][0]["Value"], "27.1");
    EXPECT_EQ(car["Sectors"][1]["Value"], "27.9");
    EXPECT_EQ(car["Sectors"][2]["Value"], "30.0");
    EXPECT_FALSE(car["BestLapTime"].contains("Lap"));
    EXPECT_EQ(car["BestLapTime"]["Value"], "");
    EXPECT_EQ(car["Position"], "4");
    EXPECT_FALSE(car.contains("_kf"));
    // A list sent whole again replaces the old one.
    apply_patch(state, json::parse(R"({"Lines":{"1":{"Sectors":[]}}})"));
    EXPECT_TRUE(state["Lines"]["1"]["Sectors"].empty());
}

// The first patch sends the list whole; the second, keyed "1" against a list of one, appends after
// it.
TEST(StreamFormat, RealMessageListPatchesAppendInOrder) {
    json state = json::object();
    apply_patch(state, json::parse(R"({"Messages":[{"Message":"DRS DISABLED"}]})"));
    apply_patch(state,
                json::parse(R"({"Messages":{"1":{"Message":"GREEN LIGHT - PIT EXIT OPEN"}}})"));
    ASSERT_EQ(state["Messages"].size(), 2u);
    EXPECT_EQ(state["Messages"][1]["Message"], "GREEN LIGHT - PIT EXIT OPEN");
}

TEST(StreamFormat, RealCompressedPayloadsDecodeToTheRecordedJson) {
    for (const char* name : {"cardata", "position"}) {
        SCOPED_TRACE(name);
        const auto payload =
            testing::read_file(testing::reference_samples_dir() /
                               (std::string("archive-") + name + "-z-payload.json"));
        const auto decoded =
            testing::read_file(testing::reference_samples_dir() /
                               (std::string("archive-") + name + "-z-decoded.json"));
        if (!payload || !decoded)
            GTEST_SKIP() << "reference samples not found under "
                         << testing::reference_samples_dir();
        // Trailing line ends from the file are cut so that only the quoted payload is decoded.
        std::string quoted = *payload;
        while (!quoted.empty() && (quoted.back() == '\n' || quoted.back() == '\r'))
            quoted.pop_back();
        const std::string text = decode_compressed_payload(quoted);
        // Both sides are parsed before comparing, so spacing and key order do not matter, and the
        // decoded file's BOM is stripped first.
        EXPECT_EQ(json::parse(text), json::parse(strip_bom(*decoded)));
    }
}

TEST(StreamFormat, CompressedRoundTripAndDamage) {
    const std::string json_text = testing::kBom + R"({"Entries":[]})";
    const std::string line = testing::compressed_line(1.0, json_text);
    const SplitStream split = split_stream(line);
    ASSERT_EQ(split.lines.size(), 1u);
    EXPECT_EQ(decode_compressed_payload(split.lines[0].payload),
              R"({"Entries":[]})");  // BOM dropped

    const std::string payload(split.lines[0].payload);
    // Both bad base64 and a cut-off deflate stream (half the payload, closing quote put back) must
    // throw rather than return partial text.
    EXPECT_THROW(decode_compressed_payload("\"not*base64\""), std::runtime_error);
    EXPECT_THROW(decode_compressed_payload(payload.substr(0, payload.size() / 2) + "\""),
                 std::runtime_error);  // truncated deflate stream
}

}  // namespace
}  // namespace tarvella::timing::archive
