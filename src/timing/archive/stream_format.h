#pragma once
// Reading the archive's stream files. A stream is UTF-8 text (a BOM first)
// with one update per CRLF-terminated line: a time offset "HH:MM:SS.mmm"
// (hours unbounded) since the start of the recording, then a JSON payload —
// an object, or for the compressed topics a JSON string holding base64 of a
// raw DEFLATE stream. Each object is a patch against the topic's state.
//
// Pure functions, no state; safe from any thread. Bad lines are skipped and
// counted, never fatal: the feed occasionally holds a broken line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvella::timing::archive {

struct StreamLine {
    double offset = 0.0;       // seconds since the start of the recording
    std::string_view payload;  // the JSON text after the offset
};

struct SplitStream {
    std::vector<StreamLine> lines;  // views into the text given to split_stream
    std::size_t skipped = 0;        // lines without a readable offset or payload
};

// Splits a stream's text into lines; strips the BOM and line ends.
SplitStream split_stream(std::string_view text);

// "01:02:03.456" -> 3723.456; absent when the text is not of that form.
std::optional<double> parse_offset(std::string_view text);

// Text without a leading UTF-8 byte-order mark.
std::string_view strip_bom(std::string_view text);

// Standard base64 (padding optional, no line breaks). Throws std::runtime_error
// on a character outside the alphabet.
std::string base64_decode(std::string_view text);
// Raw DEFLATE (no zlib header, window bits -15). Throws std::runtime_error on
// corrupt or truncated data.
std::string inflate_raw(std::string_view compressed);
// A compressed topic's payload (a quoted base64 string) to its JSON text, BOM
// removed. Throws std::runtime_error.
std::string decode_compressed_payload(std::string_view payload);

// Applies one patch to a topic's state: objects merge key by key, scalars
// replace, a list may be patched by an object keyed by decimal indices (an
// index equal to the length appends), "_deleted": [keys] removes members, and
// the keyframe marker "_kf" is dropped.
void apply_patch(nlohmann::json& state, const nlohmann::json& patch);

}  // namespace tarvella::timing::archive
