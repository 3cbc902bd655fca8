/*
 * Decodes the compressed car-telemetry and position topic streams into per-car sample lists, keyed
 * by car number, plus an estimated UTC start of the stream's time offsets. for_each_batch splits a
 * stream into lines, decompresses each and parses it as JSON; a handler then turns every entry
 * with a readable timestamp into samples. The decode_more_* calls append to an existing
 * DecodedStream, so a stream can be decoded in pieces: per-car counts taken before each call let
 * order_new_samples put only the new samples into time order. decode_car_data and decode_positions
 * decode one whole stream and round t0 to the millisecond, which decode_more_* leaves unrounded.
 */
#include "timing/archive/car_streams.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "timing/archive/stream_format.h"
#include "timing/civil_date.h"

namespace tarvella::timing::archive {

namespace {

// Succeeds only when the `length` characters at `at` exist and all of them form one int. Fields
// such as "2a" or a too-short text fail.
bool number_at(std::string_view text, std::size_t at, std::size_t length, int& value) {
    if (at + length > text.size())
        return false;
    const char* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, begin + length, value);
    return error == std::errc() && end == begin + length;
}

// Used for percentage channels: 104.0 becomes 100, and -3 becomes 0.
float clamp_percent(double value) {
    return static_cast<float>(std::clamp(value, 0.0, 100.0));
}

// Accepts any JSON number, or a string read by from_chars up to its first unusable character
// ("12abc" gives 12). Any other value, or a string with no leading number, yields 0.
double number_of(simdjson::dom::element value) {
    double out = 0.0;
    if (value.is_double())
        return value.get_double().value_unsafe();
    if (value.is_int64())
        return static_cast<double>(value.get_int64().value_unsafe());
    if (value.is_uint64())
        return static_cast<double>(value.get_uint64().value_unsafe());
    if (value.is_string()) {
        const std::string_view text = value.get_string().value_unsafe();
        std::from_chars(text.data(), text.data() + text.size(), out);
    }
    return out;
}

// Runs `handle(offset, document)` for every decodable line of a compressed topic.
template <class Handle>
void for_each_batch(std::string_view stream_text, std::size_t& bytes_parsed, std::size_t& bad_lines,
                    Handle handle) {
    // One parser is reused for every line. A line that fails to decompress or to parse counts in
    // bad_lines and is skipped. bytes_parsed grows by the decompressed size even when that JSON
    // then fails to parse.
    simdjson::dom::parser parser;
    const SplitStream split = split_stream(stream_text);
    bad_lines += split.skipped;
    for (const StreamLine& line : split.lines) {
        std::string json;
        try {
            json = decode_compressed_payload(line.payload);
        } catch (const std::exception&) {
            ++bad_lines;
            continue;
        }
        bytes_parsed += json.size();
        simdjson::dom::element document;
        if (parser.parse(json).get(document) != simdjson::SUCCESS) {
            ++bad_lines;
            continue;
        }
        handle(line.offset, document);
    }
}

// Each timestamped entry implies a start (utc minus its line's offset), and the largest one is
// kept. utc 1000.5 at offset 10.0 gives 990.5, and a later entry implying 991.0 replaces it.
void note_t0(std::optional<double>& t0, double utc, double offset) {
    const double candidate = utc - offset;
    if (!t0 || candidate > *t0)
        t0 = candidate;
}

// Puts the samples added since `before` (per car: the count it had) in
// time order among the earlier ones, as one stable sort of all of them in
// arrival order would.
template <class Sample>
void order_new_samples(DecodedStream<Sample>& decoded,
                       const std::map<std::string, std::size_t>& before) {
    // Samples are compared by utc only, so samples with equal times keep their arrival order.
    const auto earlier = [](const Sample& a, const Sample& b) { return a.utc < b.utc; };
    for (auto& [car, samples] : decoded.by_car) {
        const auto known = before.find(car);
        const auto old = static_cast<std::ptrdiff_t>(known == before.end() ? 0 : known->second);
        const auto middle = samples.begin() + old;
        // The fast path needs the new samples in order and the first new one not earlier than the
        // last old one. Otherwise the new part is stably sorted and merged; inplace_merge keeps
        // old samples ahead of new ones with equal utc, matching one stable sort of all samples. A
        // car absent from `before` counts as having had none.
        if (std::is_sorted(middle, samples.end(), earlier) &&
            (old == 0 || middle == samples.end() || !earlier(*middle, *(middle - 1))))
            continue;  // the usual case: they came in order, after the rest
        std::stable_sort(middle, samples.end(), earlier);
        std::inplace_merge(samples.begin(), middle, samples.end(), earlier);
    }
}

template <class Sample>
std::map<std::string, std::size_t> sample_counts(const DecodedStream<Sample>& decoded) {
    std::map<std::string, std::size_t> counts;
    for (const auto& [car, samples] : decoded.by_car)
        counts[car] = samples.size();
    return counts;
}

}  // namespace

// Accepts "YYYY-MM-DD" then 'T' or a space, "HH:MM:SS", optional fraction digits, and optionally a
// final "Z". The result is days_from_civil's day count in seconds plus the time of day. A second
// of 60 is allowed.
std::optional<double> parse_utc(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':' ||
        !number_at(text, 0, 4, year) || !number_at(text, 5, 2, month) ||
        !number_at(text, 8, 2, day) || !number_at(text, 11, 2, hour) ||
        !number_at(text, 14, 2, minute) || !number_at(text, 17, 2, second) || month < 1 ||
        month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    double fraction = 0.0;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        // "…:01.25Z" adds 0.2 + 0.05 = 0.25, and digit reading stops at the first non-digit.
        double scale = 0.1;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            fraction += (text[at] - '0') * scale;
            scale /= 10.0;
        }
    }
    // Whatever follows the seconds and fraction must be exactly "Z", so an offset such as "+00:00"
    // makes the whole text unreadable.
    if (at < text.size() && text.substr(at) != "Z")
        return std::nullopt;
    const long long days = days_from_civil(year, month, day);
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction;
}

std::optional<double> rounded_t0(std::optional<double> t0_utc) {
    if (!t0_utc)
        return std::nullopt;
    // 1700000000.12345 becomes 1700000000.123.
    return std::round(*t0_utc * 1000.0) / 1000.0;  // to the millisecond
}

DecodedStream<CarSample> decode_car_data(std::string_view stream_text) {
    // Starts empty, so every car's samples count as new and all are put in time order.
    DecodedStream<CarSample> out;
    decode_more_car_data(stream_text, out);
    out.t0_utc = rounded_t0(out.t0_utc);
    return out;
}

DecodedStream<PositionSample> decode_positions(std::string_view stream_text) {
    DecodedStream<PositionSample> out;
    decode_more_positions(stream_text, out);
    out.t0_utc = rounded_t0(out.t0_utc);
    return out;
}

void decode_more_car_data(std::string_view stream_text, DecodedStream<CarSample>& out) {
    const auto before = sample_counts(out);
    for_each_batch(stream_text, out.bytes_parsed, out.bad_lines,
                   [&](double offset, simdjson::dom::element document) {
                       simdjson::dom::array entries;
                       // A line without an "Entries" array is passed over without counting as bad.
                       // Entries lacking Utc or Cars, or with an unreadable Utc, are skipped the
                       // same way.
                       if (document["Entries"].get(entries) != simdjson::SUCCESS)
                           return;
                       for (simdjson::dom::element entry : entries) {
                           std::string_view utc_text;
                           simdjson::dom::object cars;
                           if (entry["Utc"].get(utc_text) != simdjson::SUCCESS ||
                               entry["Cars"].get(cars) != simdjson::SUCCESS)
                               continue;
                           const auto utc = parse_utc(utc_text);
                           if (!utc)
                               continue;
                           note_t0(out.t0_utc, *utc, offset);
                           for (auto [number, car] : cars) {
                               simdjson::dom::object channels;
                               if (car["Channels"].get(channels) != simdjson::SUCCESS)
                                   continue;
                               CarSample sample;
                               sample.utc = *utc;
                               // Channel "0" is read as rpm, "2" as speed, and "3" as gear held to
                               // 0..8. Channel "4" is throttle as a percentage, "5" is brake as 1
                               // for any positive value, and "45" is drs as given. Other channels
                               // are ignored, and absent ones leave the sample's default.
                               for (auto [channel, value] : channels) {
                                   const double v = number_of(value);
                                   if (channel == "0")
                                       sample.rpm = static_cast<float>(v);
                                   else if (channel == "2")
                                       sample.speed = static_cast<float>(v);
                                   else if (channel == "3")
                                       sample.gear = static_cast<float>(std::clamp(v, 0.0, 8.0));
                                   else if (channel == "4")
                                       sample.throttle = clamp_percent(v);
                                   else if (channel == "5")
                                       sample.brake = v > 0.0 ? 1.0f : 0.0f;
                                   else if (channel == "45")
                                       sample.drs = static_cast<float>(v);
                               }
                               // The JSON member name is the car key, so one car's samples from
                               // every entry land in one list.
                               out.by_car[std::string(number)].push_back(sample);
                           }
                       }
                   });
    // Runs once after the whole text, so samples out of order across lines are still sorted.
    order_new_samples(out, before);
}

void decode_more_positions(std::string_view stream_text, DecodedStream<PositionSample>& out) {
    const auto before = sample_counts(out);
    for_each_batch(stream_text, out.bytes_parsed, out.bad_lines,
                   [&](double offset, simdjson::dom::element document) {
                       simdjson::dom::array batches;
                       // The "Position" array holds batches, each with a Timestamp and an object
                       // of entries keyed by car number.
                       if (document["Position"].get(batches) != simdjson::SUCCESS)
                           return;
                       for (simdjson::dom::element batch : batches) {
                           std::string_view utc_text;
                           simdjson::dom::object entries;
                           if (batch["Timestamp"].get(utc_text) != simdjson::SUCCESS ||
                               batch["Entries"].get(entries) != simdjson::SUCCESS)
                               continue;
                           const auto utc = parse_utc(utc_text);
                           if (!utc)
                               continue;
                           note_t0(out.t0_utc, *utc, offset);
                           for (auto [number, entry] : entries) {
                               PositionSample sample;
                               sample.utc = *utc;
                               simdjson::dom::element value;
                               // A missing coordinate leaves the sample's default value.
                               if (entry["X"].get(value) == simdjson::SUCCESS)
                                   sample.x = static_cast<float>(number_of(value));
                               if (entry["Y"].get(value) == simdjson::SUCCESS)
                                   sample.y = static_cast<float>(number_of(value));
                               if (entry["Z"].get(value) == simdjson::SUCCESS)
                                   sample.z = static_cast<float>(number_of(value));
                               // A string Status means on track unless it is "OffTrack". A numeric
                               // Status means on track only when it is 0. A missing Status leaves
                               // the default.
                               if (entry["Status"].get(value) == simdjson::SUCCESS) {
                                   if (value.is_string()) {
                                       sample.on_track =
                                           value.get_string().value_unsafe() != "OffTrack";
                                   } else {
                                       sample.on_track = number_of(value) == 0.0;
                                   }
                               }
                               out.by_car[std::string(number)].push_back(sample);
                           }
                       }
                   });
    // Same ordering step as for car data, applied to this call's additions only.
    order_new_samples(out, before);
}

}  // namespace tarvella::timing::archive
