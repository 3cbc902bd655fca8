/*
 * Turns an archive stream's text into offset-stamped JSON updates and folds them into a topic's
 * state. split_stream reads each line's offset with parse_offset and counts unreadable lines
 * instead of failing. decode_compressed_payload chains base64_decode and inflate_raw, which throw
 * std::runtime_error on bad data. apply_patch merges a parsed patch recursively, with index-keyed
 * objects patching lists.
 */
#include "timing/archive/stream_format.h"

#include <zlib.h>

#include <array>
#include <charconv>
#include <stdexcept>

namespace tarvella::timing::archive {

std::string_view strip_bom(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
    return text;
}

namespace {

// Succeeds only when from_chars consumes the whole non-empty text. A leading minus parses but
// fails the sign check, and an out-of-range value fails through the error code.
bool read_digits(std::string_view text, long long& value) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::optional<double> parse_offset(std::string_view text) {
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = text.find(':', first + 1);
    // The dot is looked for after the second colon, so the seconds are whatever lies between them.
    // For "01:02:03.456" that gives first 2, second 5 and dot 8, so 1 h, 2 min, 3 s and 456/1000,
    // which is 3723.456.
    const std::size_t dot = text.find('.', second == std::string_view::npos ? 0 : second);
    if (second == std::string_view::npos || dot == std::string_view::npos)
        return std::nullopt;
    long long hours = 0, minutes = 0, seconds = 0, millis = 0;
    const std::string_view fraction = text.substr(dot + 1);
    if (!read_digits(text.substr(0, first), hours) ||
        !read_digits(text.substr(first + 1, second - first - 1), minutes) ||
        !read_digits(text.substr(second + 1, dot - second - 1), seconds) ||
        !read_digits(fraction, millis) || minutes > 59 || seconds > 59 || fraction.size() > 6)
        return std::nullopt;
    // The fraction is divided by ten to the number of its digits, so ".5" and ".500" both give
    // 0.5. At most six digits are allowed, and hours have no upper bound.
    double scale = 1.0;
    for (std::size_t i = 0; i < fraction.size(); ++i)
        scale *= 10.0;
    return static_cast<double>(hours * 3600 + minutes * 60 + seconds) +
           static_cast<double>(millis) / scale;
}

SplitStream split_stream(std::string_view text) {
    SplitStream out;
    text = strip_bom(text);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // The offset runs up to the payload's first character: '{' or '"'.
        const std::size_t payload_at = line.find_first_of("{\"");
        const auto offset = payload_at == std::string_view::npos
                                ? std::nullopt
                                : parse_offset(line.substr(0, payload_at));
        if (!offset) {
            ++out.skipped;
            continue;
        }
        out.lines.push_back({*offset, line.substr(payload_at)});
    }
    return out;
}

std::string base64_decode(std::string_view text) {
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        // Decoding stops at the first '=', so padding is optional and anything after it is
        // ignored.
        if (c == '=')
            break;
        const int value = table[static_cast<unsigned char>(c)];
        if (value < 0)
            throw std::runtime_error("not base64: unexpected character");
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        // Each character adds six bits, and a byte is emitted once eight are pending. Leftover
        // bits at the end are dropped, so two characters give one byte and four give three.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string inflate_raw(std::string_view compressed) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        throw std::runtime_error("cannot start inflating");
    std::string out;
    // This is a first guess at the output size, at least 1024 bytes, and it doubles whenever
    // inflate has filled it.
    out.resize(std::max<std::size_t>(compressed.size() * 6, 1024));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.total_out >= out.size())
            out.resize(out.size() * 2);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        status = inflate(&stream, Z_NO_FLUSH);
        // Here status stays Z_BUF_ERROR, so the check after the loop throws.
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;  // input ended before the end of the DEFLATE stream
        if (status == Z_BUF_ERROR)
            status = Z_OK;  // output was full: grow and go on
    }
    const auto produced = stream.total_out;
    // Other codes such as Z_DATA_ERROR also end the loop. zlib's state is freed before the check
    // throws.
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("corrupt or truncated compressed data");
    out.resize(produced);
    return out;
}

std::string decode_compressed_payload(std::string_view payload) {
    // Quotes are removed only when both ends have one; an unquoted payload is decoded as it is.
    if (payload.size() >= 2 && payload.front() == '"' && payload.back() == '"')
        payload = payload.substr(1, payload.size() - 2);
    std::string text = inflate_raw(base64_decode(payload));
    if (strip_bom(text).size() != text.size())
        text.erase(0, 3);
    return text;
}

namespace {

// An object keyed by decimal indices, as the feed sends list updates.
bool is_index_keyed(const nlohmann::json& object) {
    // An empty object never counts, so an empty patch is not treated as a list update.
    if (!object.is_object() || object.empty())
        return false;
    for (const auto& [key, value] : object.items()) {
        if (key == "_deleted" || key == "_kf")
            continue;
        if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    return true;
}

}  // namespace

void apply_patch(nlohmann::json& state, const nlohmann::json& patch) {
    // Scalars, arrays and null replace the state whole, which also ends the recursion.
    if (!patch.is_object()) {
        state = patch;
        return;
    }
    if (state.is_array() && is_index_keyed(patch)) {
        for (const auto& [key, value] : patch.items()) {
            if (key == "_deleted" || key == "_kf")
                continue;
            const std::size_t index = std::stoul(key);
            if (index > 100'000)
                continue;  // a nonsense index must not allocate the world
            // An index at or past the length grows the list, and any slots skipped over become
            // null before the value is patched into its slot.
            if (index >= state.size())
                state.get_ref<nlohmann::json::array_t&>().resize(index + 1);
            apply_patch(state[index], value);
        }
        return;
    }
    if (!state.is_object())
        state = nlohmann::json::object();
    for (const auto& [key, value] : patch.items()) {
        if (key == "_kf")
            continue;
        if (key == "_deleted") {
            if (value.is_array()) {
                for (const auto& name : value) {
                    if (name.is_string())
                        state.erase(name.get<std::string>());
                }
            }
            continue;
        }
        // A missing key is created as null by operator[], then takes the patch's value or merged
        // object.
        apply_patch(state[key], value);
    }
}

}  // namespace tarvella::timing::archive
