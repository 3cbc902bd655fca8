/*
 * Reads the export flags into an ExportOptions. Exactly one of the four export flags picks the
 * kind, and --output is required for every kind; its extension chooses the file format. The
 * moments (--at, --from, --to) go through parse_race_moment, and frame, clip and chart then also
 * take --size, --no-hud, --select and --show. The private helpers throw CommandLineError with the
 * offending text. parse_race_moment and parse_image_size instead return absent, leaving the caller
 * to word the error. Nothing here checks a lap, driver or folder against the race or the file
 * system.
 */
#include "app/export_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>

#include "app/command_line.h"
#include "replay/charts/chart_kind.h"

namespace tarvella {

namespace {

using Args = std::vector<std::string>;

// Whole-argument match, the same rule as the command line's own has_flag.
bool has_flag(const Args& args, std::string_view flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// The value after the first occurrence of `flag`. Throws when the flag is
// missing (and `required`) or is the last argument.
std::optional<std::string> value_of(const Args& args, std::string_view flag, bool required,
                                    std::string_view what) {
    // Only the first occurrence counts: with "--output a.png --output b.png" the value is a.png.
    // `what` only shapes the messages. A non-required flag that is absent gives nullopt, but one
    // that is present and last still throws.
    const auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end()) {
        if (required)
            throw CommandLineError(std::string(flag) + " " + std::string(what) + " is required");
        return std::nullopt;
    }
    if (std::next(it) == args.end())
        throw CommandLineError(std::string(flag) + " needs " + std::string(what) +
                               " after it, got nothing");
    return *std::next(it);
}

// Succeeds only when from_chars consumes the whole text. For int a leading '-' is accepted, so
// callers check the range themselves. For double from_chars also takes exponents, "inf" and "nan",
// which is why the callers that read decimals filter the characters first.
template <typename Number>
std::optional<Number> whole_text_as(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

// Case-insensitive, so "SHOT.PNG" ends with ".png". A suffix longer than the text never matches.
bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// Passing required=true makes a missing flag throw inside value_of, so the dereference always has
// a value.
RaceMoment moment_after(const Args& args, std::string_view flag) {
    const std::string text = *value_of(args, flag, true, "LAP:N or a race time (H:MM:SS)");
    if (auto moment = parse_race_moment(text))
        return *moment;
    throw CommandLineError(std::string(flag) +
                           " needs LAP:N (N from 1) or a race time such as 1:05:30, 12:00 or "
                           "90.5, got '" +
                           text + "'");
}

// Splits on commas, upper-cases each field and requires 1 to 3 letters or digits. Duplicates are
// dropped, keeping the first order: "ver,ham,VER" gives VER,HAM. Empty text, a doubled comma or a
// trailing comma yields an empty field and throws. The loop runs while start <= size, so the last
// field (after the last comma) is still read, and start = size + 1 ends it.
std::vector<std::string> driver_codes(const std::string& text) {
    std::vector<std::string> codes;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string code = text.substr(start, comma - start);
        std::transform(code.begin(), code.end(), code.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        const bool letters =
            !code.empty() && code.size() <= 3 && std::all_of(code.begin(), code.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c));
            });
        if (!letters)
            throw CommandLineError("--select needs driver codes such as VER or VER,HAM, got '" +
                                   text + "'");
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(std::move(code));
        start = comma + 1;
    }
    return codes;
}

// The same comma splitting as driver_codes, but names must match exactly in lower case. Repeats
// are harmless ("gaps,gaps"), and an empty field throws.
ExportParts export_parts(const std::string& text) {
    ExportParts parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string part = text.substr(start, comma - start);
        if (part == "gaps")
            parts.gaps = true;
        else if (part == "progress")
            parts.progress_bar = true;
        else if (part == "labels")
            parts.labels = true;
        else if (part == "race-control")
            parts.race_control = true;
        else
            throw CommandLineError(
                "--show takes gaps, progress, labels and race-control, comma-separated, got '" +
                text + "'");
        start = comma + 1;
    }
    return parts;
}

}  // namespace

// The "LAP:" prefix is matched case-insensitively, so "lap:5" gives lap 5. "LAP:" alone is not
// longer than the prefix and falls through to the time form, where it fails. Exactly one of lap
// and seconds is set on success, and text always keeps the input for messages.
std::optional<RaceMoment> parse_race_moment(std::string_view text) {
    RaceMoment moment;
    moment.text = std::string(text);
    constexpr std::string_view kLap = "LAP:";
    if (text.size() > kLap.size() &&
        std::equal(kLap.begin(), kLap.end(), text.begin(),
                   [](char a, char b) { return a == std::toupper(b); })) {
        // "LAP:0" and "LAP:-2" parse as ints but fail the >= 1 check; "LAP:3.5" fails the
        // whole-text parse.
        const auto lap = whole_text_as<int>(text.substr(kLap.size()));
        if (!lap || *lap < 1)
            return std::nullopt;
        moment.lap = *lap;
        return moment;
    }
    // [[H:]M:]S: whole hours and minutes, seconds with optional decimals;
    // every field after the first below 60.
    std::vector<std::string_view> fields;
    // Splits on every colon. A missing field stays as an empty view, so "1:" and ":30" produce an
    // empty field that fails below.
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        // For the last field npos is passed as the count, meaning the rest of the text.
        fields.push_back(
            text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    // More than three fields, such as "1:2:3:4", is no race time.
    if (fields.size() > 3)
        return std::nullopt;
    // Each field multiplies the running total by 60 before adding. For "1:05:30" that gives (1 *
    // 60 + 5) * 60 + 30 = 3930 seconds. The first field is unbounded, so "125:00" is 7500 seconds,
    // and "90.5" alone is 90.5.
    double seconds = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool last = i + 1 == fields.size();
        std::optional<double> value;
        if (last) {
            // Plain decimal digits only: no signs, exponents, "inf" or "nan".
            const std::string_view f = fields[i];
            if (f.empty() || !std::all_of(f.begin(), f.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
                }))
                return std::nullopt;
            value = whole_text_as<double>(f);
        } else if (auto whole = whole_text_as<int>(fields[i]); whole && *whole >= 0) {
            value = *whole;
        }
        // Every field after the first must be below 60, so "1:75" and "1:60:00" are rejected,
        // while a decimal last field such as "59.9" passes.
        if (!value || !std::isfinite(*value) || (i > 0 && *value >= 60))
            return std::nullopt;
        seconds = seconds * 60 + *value;
    }
    moment.seconds = seconds;
    return moment;
}

// Splits at the first 'x' or 'X'. "1920X1080" is accepted, while "1920x1080x2" fails because
// "1080x2" is not a whole number. Both sides must lie within the inclusive
// kMinExportSize..kMaxExportSize range.
std::optional<ImageSize> parse_image_size(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos)
        return std::nullopt;
    const auto width = whole_text_as<int>(text.substr(0, x));
    const auto height = whole_text_as<int>(text.substr(x + 1));
    if (!width || !height || *width < kMinExportSize.width || *width > kMaxExportSize.width ||
        *height < kMinExportSize.height || *height > kMaxExportSize.height)
        return std::nullopt;
    return ImageSize{*width, *height};
}

std::optional<ExportOptions> parse_export_options(const Args& args) {
    // The order only decides which flags are found first; any two export flags together throw.
    const std::pair<std::string_view, ExportKind> kinds[] = {
        {"--export-frame", ExportKind::Frame},
        {"--export-clip", ExportKind::Clip},
        {"--export-csv", ExportKind::Csv},
        {"--export-chart", ExportKind::Chart},
    };
    std::optional<ExportOptions> options;
    for (const auto& [flag, kind] : kinds) {
        if (!has_flag(args, flag))
            continue;
        if (options)
            throw CommandLineError(
                "give one of --export-frame, --export-clip, --export-csv and --export-chart");
        // Default-constructed, so every field not set below keeps the defaults from
        // export_options.h, such as 1920x1080 and speed 1.
        options.emplace();
        options->kind = kind;
    }
    if (!options)
        return std::nullopt;

    // Required before any kind-specific flag is read, so a missing --output is reported ahead of a
    // missing --at or --from.
    const std::string output = *value_of(args, "--output", true, "a file name");
    options->output = output;
    switch (options->kind) {
        case ExportKind::Frame:
            if (!ends_with(output, ".png"))
                throw CommandLineError("--output of --export-frame must end in .png, got '" +
                                       output + "'");
            // Required: a frame export without --at throws.
            options->at = moment_after(args, "--at");
            break;
        case ExportKind::Clip: {
            if (ends_with(output, ".mp4"))
                options->clip_format = ClipFormat::Mp4;
            else if (ends_with(output, ".gif"))
                options->clip_format = ClipFormat::Gif;
            else
                throw CommandLineError("--output of --export-clip must end in .mp4 or .gif, got '" +
                                       output + "'");
            // Both moments are required. They are compared here only when both are times or both
            // are laps; a lap against a time is compared later as frames, against the loaded race.
            options->from = moment_after(args, "--from");
            options->to = moment_after(args, "--to");
            if (options->from.seconds && options->to.seconds &&
                *options->to.seconds <= *options->from.seconds)
                throw CommandLineError("--to (" + options->to.text + ") must come after --from (" +
                                       options->from.text + ")");
            if (options->from.lap && options->to.lap && *options->to.lap <= *options->from.lap)
                throw CommandLineError("--to (" + options->to.text + ") must come after --from (" +
                                       options->from.text + ")");
            // Only digits and dots pass the filter, so "-1", "1e2" and "inf" are rejected before
            // parsing. The !(speed > 0) test rejects 0. "2.5" gives speed 2.5, and "300" exceeds
            // kMaxClipSpeed.
            if (const auto text = value_of(args, "--speed", false, "a playback speed")) {
                const bool plain =
                    !text->empty() && std::all_of(text->begin(), text->end(), [](char c) {
                        return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
                    });
                const auto speed = plain ? whole_text_as<double>(*text) : std::nullopt;
                if (!speed || !(*speed > 0) || *speed > kMaxClipSpeed)
                    throw CommandLineError("--speed needs a number above 0 and at most 256, got '" +
                                           *text + "'");
                options->speed = *speed;
            }
            break;
        }
        case ExportKind::Chart: {
            // The accepted names are listed from charts::CHARTS, for both the missing-value and
            // the unknown-name messages.
            std::string names;
            for (const charts::ChartInfo& info : charts::CHARTS)
                names += (names.empty() ? "" : ", ") + std::string(info.name);
            // The chart name is the argument after --export-chart itself, so an --export-chart
            // given last throws here.
            options->chart =
                *value_of(args, "--export-chart", true, "a chart name (" + names + ")");
            if (!charts::chart_from_name(options->chart))
                throw CommandLineError("--export-chart needs one of " + names + ", got '" +
                                       options->chart + "'");
            if (ends_with(output, ".png"))
                options->chart_format = ChartFormat::Png;
            else if (ends_with(output, ".svg"))
                options->chart_format = ChartFormat::Svg;
            else
                throw CommandLineError(
                    "--output of --export-chart must end in .png or .svg, got '" + output + "'");
            // Optional for a chart: without --at the cursor stays absent, and a malformed --at
            // still throws.
            if (has_flag(args, "--at"))
                options->chart_cursor = moment_after(args, "--at");
            break;
        }
        case ExportKind::Csv:
            // ".csv.zst" is tested before ".csv", so "race.csv.zst" sets compress; "race.zst"
            // alone matches neither and throws.
            if (ends_with(output, ".csv.zst"))
                options->compress = true;
            else if (!ends_with(output, ".csv"))
                throw CommandLineError(
                    "--output of --export-csv must end in .csv or .csv.zst, got '" + output + "'");
            break;
    }
    // A CSV export never reads --size, --no-hud, --select or --show, so even a malformed --size
    // given with --export-csv is not an error.
    if (options->kind != ExportKind::Csv) {
        if (const auto text = value_of(args, "--size", false, "WIDTHxHEIGHT")) {
            const auto size = parse_image_size(*text);
            if (!size)
                throw CommandLineError(
                    "--size needs WIDTHxHEIGHT from 320x180 to 7680x4320, got '" + *text + "'");
            options->size = *size;
        }
        // Checked after --size has been applied, so the default 1920x1080 passes. "--size 321x181"
        // is refused for an MP4 clip but accepted for a GIF, a frame or a chart.
        if (options->kind == ExportKind::Clip && options->clip_format == ClipFormat::Mp4 &&
            (options->size.width % 2 != 0 || options->size.height % 2 != 0))
            throw CommandLineError("--size of an MP4 clip needs an even width and height, got '" +
                                   std::to_string(options->size.width) + "x" +
                                   std::to_string(options->size.height) + "'");
        // Charts get visible_hud, select and show here too, although the flags' help text names
        // frames and clips.
        options->visible_hud = !has_flag(args, "--no-hud");
        if (const auto text = value_of(args, "--select", false, "driver codes"))
            options->select = driver_codes(*text);
        if (const auto text = value_of(args, "--show", false, "parts to show"))
            options->show = export_parts(*text);
    }
    return options;
}

}  // namespace tarvella
