#pragma once
// Writing archive stream lines the way the archive does, for tests and
// benchmarks: "HH:MM:SS.mmm" offsets, CRLF line ends, a BOM first, and for
// the compressed topics a quoted base64 of a raw DEFLATE stream.

#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

namespace tarvella::testing {

inline std::string raw_deflate(const std::string& text) {
    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&s, static_cast<uLong>(text.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::string base64_encode(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// "HH:MM:SS.mmm" for a stream offset in seconds.
inline std::string offset_text(double seconds) {
    const long long ms = static_cast<long long>(seconds * 1000.0 + 0.5);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld", ms / 3'600'000,
                  ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
    return buffer;
}

// One line of a compressed topic, CRLF included.
inline std::string compressed_line(double offset, const std::string& json) {
    return offset_text(offset) + "\"" + base64_encode(raw_deflate(json)) + "\"\r\n";
}

inline const std::string kBom = "\xEF\xBB\xBF";

// "2024-05-19T14:31:01.4524245Z"-style stamp for seconds since the epoch.
inline std::string utc_text(double seconds) {
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char buffer[64];
    const long long ticks =
        static_cast<long long>((seconds - static_cast<double>(whole)) * 1e7 + 0.5);
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ",
                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, ticks);
    return buffer;
}

}  // namespace tarvella::testing
