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

#include "archive_encoding.h"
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
    std::string root_url() const { return loopback_.base_url(); }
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
