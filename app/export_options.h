#pragma once
// The command line of the exports (--export-frame, --export-clip,
// --export-csv, --export-chart): which moment, which size, which file. Pure: reads nothing
// but the arguments; whether the output folder is writable and whether a lap
// or a driver exists is checked later, against the file system and the race.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvella {

enum class ExportKind {
    Frame,  // --export-frame: one PNG
    Clip,   // --export-clip: MP4 or GIF
    Csv,    // --export-csv: the race record as text, optionally zstd-compressed
    Chart,  // --export-chart: one chart of the chart view, PNG or SVG
};

enum class ChartFormat { Png, Svg };

// A moment of the race, as the user names it: "LAP:N" (the first frame of the
// leader's lap N) or a race time "H:MM:SS", "M:SS" or "S", seconds possibly
// with decimals, on the clock the window shows as "Race Time".
struct RaceMoment {
    std::optional<int> lap;         // LAP:N, N >= 1
    std::optional<double> seconds;  // a race time, >= 0
    std::string text;               // as given, for messages
};

// Absent when `text` is neither form.
std::optional<RaceMoment> parse_race_moment(std::string_view text);

struct ImageSize {
    int width = 1920;  // pixels
    int height = 1080;
};

// Sizes an export accepts.
inline constexpr ImageSize kMinExportSize{320, 180};
inline constexpr ImageSize kMaxExportSize{7680, 4320};

// "WxH" within kMinExportSize..kMaxExportSize; absent otherwise.
std::optional<ImageSize> parse_image_size(std::string_view text);

enum class ClipFormat { Mp4, Gif };

// What a frame or clip shows besides the race window's panels (--show): the
// playback controls, the help line and the playback speed never show in an
// export.
struct ExportParts {
    bool gaps = false;          // "gaps": the leaderboard's gaps to the leader
    bool progress_bar = false;  // "progress": the race progress bar
    bool labels = false;        // "labels": every car's code on the map
    bool race_control = false;  // "race-control": the race-control messages
    friend bool operator==(const ExportParts&, const ExportParts&) = default;
};

// The names --show takes, in the order --help lists them.
inline constexpr const char* kExportPartNames[] = {"gaps", "progress", "labels", "race-control"};

struct ExportOptions {
    ExportKind kind = ExportKind::Frame;
    std::filesystem::path output;              // --output
    ImageSize size;                            // --size (frame and clip)
    bool visible_hud = true;                   // false with --no-hud
    RaceMoment at;                             // --at (frame)
    RaceMoment from;                           // --from (clip)
    RaceMoment to;                             // --to (clip)
    double speed = 1.0;                        // --speed (clip): race seconds per clip second
    ClipFormat clip_format = ClipFormat::Mp4;  // from the output's extension
    bool compress = false;                     // csv: output ends in ".zst"
    std::vector<std::string> select;           // --select CODE[,CODE]: driver codes, in order
    ExportParts show;                          // --show PART[,PART] (frame and clip)
    std::string chart;                         // --export-chart NAME (replay/charts/chart_kind.h)
    ChartFormat chart_format = ChartFormat::Png;  // from the output's extension
    // --at of a chart: where its cursor stands (absent: the end of the race).
    std::optional<RaceMoment> chart_cursor;
};

inline constexpr double kMaxClipSpeed = 256.0;  // the window's fastest playback speed

// The export the arguments ask for, or absent when they name none. `args`
// are the arguments after the program name. Throws CommandLineError (from
// app/command_line.h) for two exports at once, a missing or malformed value
// and an output whose extension does not fit the export.
std::optional<ExportOptions> parse_export_options(const std::vector<std::string>& args);

}  // namespace tarvella
