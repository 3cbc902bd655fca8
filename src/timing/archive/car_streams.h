#pragma once
// Decoding the two compressed telemetry topics: CarData.z (engine and driver
// channels) and Position.z (car coordinates). Every line holds a batch of
// samples for all cars, each batch with its own UTC time stamp.
//
// Units: `utc` is seconds since 1970-01-01 UTC; X/Y/Z are the feed's integer
// world units (decimetres); speed km/h; throttle percent; brake 0/1.
// Parsing uses simdjson (faster than nlohmann::json on these files by a wide
// margin, see bench/archive_decode_bench.cpp). Pure functions; any thread.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvella::timing::archive {

struct CarSample {
    double utc = 0.0;
    float rpm = 0, speed = 0, gear = 0, throttle = 0, brake = 0, drs = 0;
};

struct PositionSample {
    double utc = 0.0;
    float x = 0, y = 0, z = 0;
    bool on_track = true;
};

template <class Sample>
struct DecodedStream {
    std::map<std::string, std::vector<Sample>> by_car;  // racing number -> samples in time order
    // max(sample UTC - offset of its line): the recording start in UTC.
    // Data can arrive late but never early, so the largest is the closest.
    std::optional<double> t0_utc;
    std::size_t bytes_parsed = 0;  // decompressed JSON text
    std::size_t bad_lines = 0;     // lines skipped (bad base64, deflate or JSON)
};

DecodedStream<CarSample> decode_car_data(std::string_view stream_text);
DecodedStream<PositionSample> decode_positions(std::string_view stream_text);

// A stream that grows: decodes `more_text` (whole lines continuing a stream
// already decoded into `into`) into `into`, each car's samples kept in time
// order exactly as decoding the whole text at once would keep them. `into`'s
// t0_utc is left unrounded (rounded_t0 rounds it as the whole decoders do).
void decode_more_car_data(std::string_view more_text, DecodedStream<CarSample>& into);
void decode_more_positions(std::string_view more_text, DecodedStream<PositionSample>& into);
std::optional<double> rounded_t0(std::optional<double> t0_utc);

// "2024-05-19T14:31:01.4524245Z" (zone optional, fraction of any length) to
// seconds since the epoch, read as UTC. Absent when malformed.
std::optional<double> parse_utc(std::string_view text);

}  // namespace tarvella::timing::archive
