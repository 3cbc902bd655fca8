#pragma once
// A small made-up season in the archive's own format, for the tests of
// access, tokens, the cache and failures, which need no real data: a season
// index per year with the rounds a test asks for, each holding a race (or a
// sprint) of two cars over three laps. Files are written as the archive
// writes them (BOM, "HH:MM:SS.mmm" offsets, CRLF).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive_encoding.h"

namespace tarvella::testing {

struct SyntheticRound {
    int number = 1;
    std::string name = "Harbour Grand Prix";
    std::string session = "Race";  // "Race" or "Sprint"
};

// "2026/2026-05-03_Harbour_Grand_Prix/2026-05-03_Race/": the session's folder.
inline std::string synthetic_session_path(int year, const SyntheticRound& round) {
    std::string meeting = round.name;
    for (char& c : meeting)
        if (c == ' ')
            c = '_';
    char date[40];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, 3 + round.number, 3);
    return std::to_string(year) + "/" + date + "_" + meeting + "/" + date + "_" + round.session +
           "/";
}

// The season's Index.json naming these rounds.
inline std::string synthetic_season_index(int year, const std::vector<SyntheticRound>& rounds) {
    std::string meetings;
    for (const SyntheticRound& round : rounds) {
        const std::string path = synthetic_session_path(year, round);
        const std::string date = path.substr(path.rfind('/', path.size() - 2) + 1, 10);
        meetings += std::string(meetings.empty() ? "" : ",") + R"({"Key":)" +
                    std::to_string(1000 + round.number) + R"(,"Number":)" +
                    std::to_string(round.number) + R"(,"Name":")" + round.name +
                    R"(","Location":"Harbour","Country":{"Name":"Nowhere"},"Sessions":[{"Key":)" +
                    std::to_string(2000 + round.number) + R"(,"Type":"Race","Name":")" +
                    round.session + R"(","StartDate":")" + date +
                    R"(T15:00:00","GmtOffset":"02:00:00","Path":")" + path + R"("}]})";
    }
    return kBom + R"({"Year":)" + std::to_string(year) + R"(,"Meetings":[)" + meetings + "]}";
}

inline std::string stream_text(const std::vector<std::pair<double, std::string>>& lines) {
    std::string text = kBom;
    for (const auto& [offset, json] : lines)
        text += offset_text(offset) + json + "\r\n";
    return text;
}

// The topic files of one synthetic session, by file name: two cars, three
// laps of about 90 s from the start at 60 s, on circuit 143 + the round. Car
// streams and weather are left out (the server answers "no such file" for
// them, as the archive does).
inline std::map<std::string, std::string> synthetic_session_files(const SyntheticRound& round) {
    std::map<std::string, std::string> files;
    files["SessionInfo.jsonStream"] =
        stream_text({{0.0, R"({"Meeting":{"Name":")" + round.name + R"(","Circuit":{"Key":)" +
                               std::to_string(143 + round.number) +
                               R"(,"ShortName":"Harbour"}},"Type":"Race","Name":")" +
                               round.session + R"("})"}});
    files["DriverList.jsonStream"] = stream_text(
        {{0.0,
          R"({"1":{"RacingNumber":"1","Tla":"AAA","FullName":"Anna AAA","TeamName":"Team A","TeamColour":"FF0000","Line":1},)"
          R"("2":{"RacingNumber":"2","Tla":"BBB","FullName":"Bert BBB","TeamName":"Team B","TeamColour":"0000FF","Line":2}})"}});
    files["SessionStatus.jsonStream"] =
        stream_text({{60.0, R"({"Status":"Started"})"}, {340.0, R"({"Status":"Finished"})"}});
    files["TrackStatus.jsonStream"] =
        stream_text({{0.0, R"({"Status":"1","Message":"AllClear"})"}});
    files["LapCount.jsonStream"] = stream_text({{0.0, R"({"CurrentLap":1,"TotalLaps":3})"}});
    std::vector<std::pair<double, std::string>> timing = {
        {0.0,
         R"({"Lines":{"1":{"RacingNumber":"1","Line":1,"Position":"1","NumberOfLaps":0,"InPit":false},)"
         R"("2":{"RacingNumber":"2","Line":2,"Position":"2","NumberOfLaps":0,"InPit":false}}})"}};
    for (int lap = 1; lap <= 3; ++lap) {
        for (int car = 1; car <= 2; ++car) {
            const double t = 60.0 + lap * 90.0 + car * 1.5;
            timing.emplace_back(t, R"({"Lines":{")" + std::to_string(car) +
                                       R"(":{"NumberOfLaps":)" + std::to_string(lap) +
                                       R"(,"LastLapTime":{"Value":"1:3)" + std::to_string(car) +
                                       R"(.500"}}}})");
        }
    }
    files["TimingData.jsonStream"] = stream_text(timing);
    return files;
}

}  // namespace tarvella::testing
