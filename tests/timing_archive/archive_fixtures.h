#pragma once
// Helpers for the archive tests: the shared recorded data, writing compressed
// topic lines exactly as the archive does (base64 of raw DEFLATE after the
// time offset, CRLF, a BOM first), and a loopback archive server.

#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/loopback_server.h"
#include "support/testdata.h"

namespace tarvella::testing {

inline std::filesystem::path archive_static_dir() {
    return testdata_dir() / "timing-archive" / "static";
}
inline std::filesystem::path reference_samples_dir() {
    return TARVELLA_REFERENCE_DIR "/samples";
}

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string raw_deflate(const std::string& text) {
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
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

// A loopback server answering like the archive: files of the recorded data
// (plus files a test adds) under /static/, the storage's 403 "AccessDenied"
// XML for anything else. Records each request's path and Authorization.
class ArchiveServer {
  public:
    struct Request {
        std::string path;
        std::string authorization;
    };

    ArchiveServer() {
        loopback_.server().Get("/static/(.*)", [this](const httplib::Request& req,
                                                      httplib::Response& res) {
            const std::string path = req.matches[1];
            std::optional<std::string> body;
            std::function<void(httplib::Response&)> special;
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back({path, req.get_header_value("Authorization")});
                if (auto it = extra_.find(path); it != extra_.end())
                    body = it->second;
                if (auto it = special_.find(path); it != special_.end())
                    special = it->second;
            }
            if (special) {
                special(res);
                return;
            }
            if (!body && path.find("..") == std::string::npos)
                body = read_file(archive_static_dir() / path);
            if (!body) {
                res.status = 403;
                res.set_content(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code>"
                    "<Message>Access Denied</Message></Error>",
                    "application/xml");
                return;
            }
            res.set_content(*body, "application/octet-stream");
        });
    }

    // Serves `bytes` at /static/<path>, before the recorded files.
    void add(const std::string& path, std::string bytes) {
        const std::lock_guard lock(mutex_);
        extra_[path] = std::move(bytes);
    }
    // Answers /static/<path> with `respond` instead (statuses, stalls, cut bodies).
    void answer(const std::string& path, std::function<void(httplib::Response&)> respond) {
        const std::lock_guard lock(mutex_);
        special_[path] = std::move(respond);
    }
    void clear_answers() {
        const std::lock_guard lock(mutex_);
        special_.clear();
    }
    std::vector<Request> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    void clear_requests() {
        const std::lock_guard lock(mutex_);
        requests_.clear();
    }
    std::string base_url() const { return loopback_.base_url() + "/static/"; }
    httplib::Server& server() { return loopback_.server(); }

  private:
    LoopbackServer loopback_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> extra_;
    std::map<std::string, std::function<void(httplib::Response&)>> special_;
    std::vector<Request> requests_;
};

// A JWT with the given claims (the signature is never checked).
inline std::string jwt(const std::string& claims) {
    auto url = [](std::string b64) {
        for (char& c : b64) {
            if (c == '+')
                c = '-';
            if (c == '/')
                c = '_';
        }
        while (!b64.empty() && b64.back() == '=')
            b64.pop_back();
        return b64;
    };
    return url(base64_encode(R"({"alg":"RS256","typ":"JWT"})")) + "." + url(base64_encode(claims)) +
           ".c2lnbmF0dXJl";
}

// A season index holding one archived session, for seasons whose index is not
// among the recordings.
inline std::string one_meeting_index(int year, int round, const std::string& name,
                                     const std::string& country, const std::string& session_name,
                                     const std::string& type, const std::string& path) {
    return kBom + R"({"Year":)" + std::to_string(year) + R"(,"Meetings":[{"Key":1,"Number":)" +
           std::to_string(round) + R"(,"Name":")" + name +
           R"(","Location":"X","Country":{"Name":")" + country +
           R"("},"Sessions":[{"Key":2,"Type":")" + type + R"(","Name":")" + session_name +
           R"(","StartDate":")" + path.substr(path.rfind('/', path.size() - 2) + 1, 10) +
           R"(T12:00:00","GmtOffset":"00:00:00","Path":")" + path + R"("}]}]})";
}

inline const std::string kBaku = "2018/2018-04-29_Azerbaijan_Grand_Prix/2018-04-29_Race/";
inline const std::string kSpain = "2024/2024-06-23_Spanish_Grand_Prix/2024-06-22_Qualifying/";
inline const std::string kMiami = "2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint/";

// Season indexes for the recorded sessions whose season index is not recorded.
inline void add_missing_season_indexes(ArchiveServer& server) {
    server.add("2018/Index.json", one_meeting_index(2018, 4, "Azerbaijan Grand Prix", "Azerbaijan",
                                                    "Race", "Race", kBaku));
    server.add("2024/Index.json", one_meeting_index(2024, 10, "Spanish Grand Prix", "Spain",
                                                    "Qualifying", "Qualifying", kSpain));
    server.add("2025/Index.json", one_meeting_index(2025, 6, "Miami Grand Prix", "United States",
                                                    "Sprint", "Race", kMiami));
}

}  // namespace tarvella::testing
