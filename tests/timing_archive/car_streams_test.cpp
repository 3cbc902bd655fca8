/*
 * Checks how compressed car-data and position stream text is decoded into samples for each car.
 * Each test builds stream text from a byte-order mark followed by lines, each holding a session
 * offset and a batch of entries stamped in UTC. decode_car_data and decode_positions return the
 * samples keyed by car number and a count of lines they could not decode. Car data also gets a
 * recording start time in UTC, worked out from the offsets.
 */
#include "timing/archive/car_streams.h"

#include <gtest/gtest.h>

#include "archive_fixtures.h"

namespace tarvella::timing::archive {
namespace {

// The optional is dereferenced at static initialisation, so this fixed stamp must parse.
const double kT0 = *parse_utc("2024-05-19T14:00:00Z");

// cars is the inside of the Cars object without its braces, so several cars are joined by commas,
// as in the two-car batch below.
std::string car_batch(double utc, const std::string& cars) {
    return R"({"Entries":[{"Utc":")" + testing::utc_text(utc) + R"(","Cars":{)" + cars + "}}]}";
}

TEST(CarStreams, UtcStampsTable) {
    // The epoch parses to zero and seven fractional digits survive to within a microsecond. A
    // stamp without a trailing Z is still accepted, while a month of 13 or text that is not a date
    // gives no value.
    EXPECT_DOUBLE_EQ(*parse_utc("1970-01-01T00:00:00Z"), 0.0);
    EXPECT_NEAR(*parse_utc("2024-05-19T14:31:01.4524245Z") - *parse_utc("2024-05-19T14:31:01Z"),
                0.4524245, 1e-6);
    EXPECT_DOUBLE_EQ(*parse_utc("2018-04-29T12:07:10") - *parse_utc("2018-04-29T00:00:00"),
                     12 * 3600 + 7 * 60 + 10);
    EXPECT_FALSE(parse_utc("2024-13-19T14:31:01Z"));
    EXPECT_FALSE(parse_utc("yesterday"));
}

TEST(CarStreams, OwnSamplesDecodeWithChannelsClampedAndT0FromTheLeastLateLine) {
    // Line 1 (offset 10 s) carries samples 0.5 s late, line 2 (offset 11 s) only 0.2 s:
    // the recording started at kT0 - 0.2 + ... = utc - offset of the least late sample.
    std::string text = testing::kBom;
    text += testing::compressed_line(
        10.0,
        car_batch(kT0 + 9.5, R"("1":{"Channels":{"0":10500,"2":280,"3":7,"4":100,"5":0,"45":12}},)"
                             R"("44":{"Channels":{"0":0,"2":0,"3":0,"4":104,"5":104}})"));
    text += testing::compressed_line(
        11.0, car_batch(kT0 + 10.8,
                        R"("1":{"Channels":{"0":11000,"2":290,"3":8,"4":99,"5":100,"45":8}})"));
    const auto decoded = decode_car_data(text);
    EXPECT_EQ(decoded.bad_lines, 0u);
    ASSERT_TRUE(decoded.t0_utc);
    EXPECT_NEAR(*decoded.t0_utc, kT0 - 0.2, 1e-6);
    ASSERT_EQ(decoded.by_car.at("1").size(), 2u);
    const CarSample& first = decoded.by_car.at("1")[0];
    // As asserted, channel 0 reads as rpm, 2 as speed, 3 as gear and 45 as DRS, and these values
    // pass through unchanged.
    EXPECT_FLOAT_EQ(first.rpm, 10500);
    EXPECT_FLOAT_EQ(first.speed, 280);
    EXPECT_FLOAT_EQ(first.gear, 7);
    EXPECT_FLOAT_EQ(first.drs, 12);
    EXPECT_FLOAT_EQ(decoded.by_car.at("1")[1].brake, 1.0f);
    const CarSample& parked = decoded.by_car.at("44")[0];  // a stationary car's 104s
    // A channel value of 104 is clamped: to 100 for throttle and to 1.0 for brake.
    EXPECT_FLOAT_EQ(parked.throttle, 100.0f);
    EXPECT_FLOAT_EQ(parked.brake, 1.0f);
    EXPECT_FLOAT_EQ(parked.drs, 0.0f);  // absent DRS channel reads closed
}

TEST(CarStreams, RealSampleLinesDecodeBesideOwnOnes) {
    const auto car_payload =
        testing::read_file(testing::reference_samples_dir() / "archive-cardata-z-payload.json");
    const auto pos_payload =
        testing::read_file(testing::reference_samples_dir() / "archive-position-z-payload.json");
    if (!car_payload || !pos_payload)
        GTEST_SKIP() << "reference samples not found under " << testing::reference_samples_dir();
    // Strips trailing CR and LF so that the only line end after the real payload is the "\r\n"
    // appended below.
    const auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    };
    // The real line first, then one of ours a second later in the same shape.
    const std::string cars =
        testing::kBom + "00:30:00.000" + trim(*car_payload) + "\r\n" +
        testing::compressed_line(
            1801.0, car_batch(*parse_utc("2024-05-19T14:31:02.5Z"),
                              R"("1":{"Channels":{"0":7000,"2":95,"3":3,"4":10,"5":0,"45":0}})"));
    const auto decoded = decode_car_data(cars);
    EXPECT_EQ(decoded.bad_lines, 0u);
    const auto& car1 = decoded.by_car.at("1");
    ASSERT_GE(car1.size(), 2u);
    EXPECT_NEAR(car1.front().utc, *parse_utc("2024-05-19T14:31:01.4524245Z"), 1e-6);
    EXPECT_FLOAT_EQ(car1.front().rpm, 6553);
    EXPECT_FLOAT_EQ(car1.front().speed, 91);
    EXPECT_FLOAT_EQ(car1.front().gear, 3);
    EXPECT_FLOAT_EQ(car1.front().throttle, 5);
    EXPECT_FLOAT_EQ(car1.back().rpm, 7000);
    // The real line alone carries at least twenty cars, and they decode alongside the generated
    // one.
    EXPECT_GE(decoded.by_car.size(), 20u);

    const std::string positions =
        testing::kBom + "00:30:00.000" + trim(*pos_payload) + "\r\n" +
        testing::compressed_line(
            1801.0,
            R"({"Position":[{"Timestamp":"2024-05-19T14:31:02.6Z","Entries":{"1":{"Status":"OffTrack","X":-1200,"Y":-4800,"Z":1061}}}]})");
    const auto pos = decode_positions(positions);
    EXPECT_EQ(pos.bad_lines, 0u);
    const auto& p1 = pos.by_car.at("1");
    EXPECT_FLOAT_EQ(p1.front().x, -1145);
    EXPECT_FLOAT_EQ(p1.front().y, -4818);
    EXPECT_FLOAT_EQ(p1.front().z, 1060);
    EXPECT_TRUE(p1.front().on_track);
    // Only the generated sample carries the "OffTrack" status, which reads as off track.
    EXPECT_FALSE(p1.back().on_track);
}

TEST(CarStreams, BrokenLinesAreSkippedAndCounted) {
    // The first line is a quoted string rather than a compressed payload, and the second
    // decompresses to invalid JSON. Both count as bad lines, yet the third still yields car 5's
    // sample.
    const std::string text =
        testing::kBom + "00:00:01.000\"@@@\"\r\n" + testing::compressed_line(2.0, "{not json") +
        testing::compressed_line(3.0, car_batch(kT0 + 3.0, R"("5":{"Channels":{"2":100}})"));
    const auto decoded = decode_car_data(text);
    EXPECT_EQ(decoded.bad_lines, 2u);
    EXPECT_EQ(decoded.by_car.at("5").size(), 1u);
}

}  // namespace
}  // namespace tarvella::timing::archive
