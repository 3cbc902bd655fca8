// The exports' command line: moments, sizes, outputs and the values that
// are refused (each a CommandLineError, so the program exits with status 2).
#include "app/export_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using tarvella::ClipFormat;
using tarvella::CommandLineError;
using tarvella::ExportKind;
using tarvella::ExportParts;
using tarvella::parse_command_line;
using tarvella::parse_export_options;
using tarvella::parse_image_size;
using tarvella::parse_race_moment;

// The rows expect laps to count from 1. Times take one to three colon-separated fields, where a
// field after the first must be below 60. Signs, exponents, nan, inf and empty fields are expected
// to be refused.
TEST(ParseRaceMoment, LapsAndRaceTimes) {
    struct Row {
        const char* text;
        std::optional<int> lap;
        std::optional<double> seconds;  // both absent: refused
    };
    // Worked values: "12:00" is 12×60 = 720 seconds and "1:05:30" is 3600 + 5×60 + 30 = 3930. In
    // "1:75:00" the middle field is 75, and in "10:60" the last is 60, so both fall on the refused
    // side.
    const Row rows[] = {
        {"LAP:1", 1, {}},
        {"lap:57", 57, {}},
        {"LAP:0", {}, {}},
        {"LAP:-3", {}, {}},
        {"LAP:", {}, {}},
        {"LAP:2x", {}, {}},
        {"90", {}, 90.0},
        {"90.5", {}, 90.5},
        {"12:00", {}, 720.0},
        {"1:05:30", {}, 3930.0},
        {"0:00:00.04", {}, 0.04},
        {"1:75:00", {}, {}},  // minutes past 59
        {"10:60", {}, {}},
        {"1:2:3:4", {}, {}},
        {"-5", {}, {}},
        {"1e3", {}, {}},
        {"nan", {}, {}},
        {"inf", {}, {}},
        {"", {}, {}},
        {"::", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto moment = parse_race_moment(row.text);
        // A row with neither expected value only checks that nothing was returned. The continue
        // skips the field checks, which would otherwise dereference an empty moment.
        if (!row.lap && !row.seconds) {
            EXPECT_FALSE(moment.has_value());
            continue;
        }
        ASSERT_TRUE(moment.has_value());
        // Optionals compare absence too, so a seconds row also checks that no lap was set. Row
        // 62's check runs only for time rows.
        EXPECT_EQ(moment->lap, row.lap);
        if (row.seconds) {
            ASSERT_TRUE(moment->seconds.has_value());
            EXPECT_DOUBLE_EQ(*moment->seconds, *row.seconds);
        }
        // Every accepted moment must keep the exact text it was parsed from.
        EXPECT_EQ(moment->text, row.text);
    }
}

// Accepted sizes lie between 320x180 and 7680x4320, with a lower- or upper-case x between them.
// The bad list steps one pixel past each width bound (319 and 7681) and also covers missing
// halves, a sign, a third dimension, another separator and a plain word.
TEST(ParseImageSize, WithinTheLimits) {
    EXPECT_EQ(parse_image_size("1920x1080")->width, 1920);
    EXPECT_EQ(parse_image_size("1280X720")->height, 720);
    EXPECT_EQ(parse_image_size("320x180")->width, 320);
    EXPECT_EQ(parse_image_size("7680x4320")->height, 4320);
    for (const char* bad : {"1920", "1920x", "x1080", "0x0", "319x180", "7681x4320", "-1920x1080",
                            "1920x1080x3", "1920*1080", "wide"}) {
        EXPECT_FALSE(parse_image_size(bad).has_value()) << bad;
    }
}

TEST(ParseExportOptions, EachExportWithItsValues) {
    // The full command line puts an export into Export mode while still filling year, round and
    // session kind. The --select names come back upper-cased, so "ver,Ham" yields VER and HAM.
    const auto frame = parse_command_line(
        {"--export-frame", "--year", "2024", "--round", "3", "--sprint", "--at", "LAP:5",
         "--output", "a.png", "--size", "1280x720", "--no-hud", "--select", "ver,Ham"});
    ASSERT_EQ(frame.mode, tarvella::Mode::Export);
    EXPECT_EQ(frame.year, 2024);
    EXPECT_EQ(frame.round, 3);
    EXPECT_EQ(frame.session_kind, tarvella::SessionKind::Sprint);
    ASSERT_TRUE(frame.export_options.has_value());
    const auto& f = *frame.export_options;
    EXPECT_EQ(f.kind, ExportKind::Frame);
    EXPECT_EQ(f.at.lap, 5);
    EXPECT_EQ(f.output, "a.png");
    EXPECT_EQ(f.size.width, 1280);
    EXPECT_FALSE(f.visible_hud);
    EXPECT_EQ(f.select, (std::vector<std::string>{"VER", "HAM"}));

    // The export flags can be parsed on their own. The upper-case .GIF suffix still picks the GIF
    // format, --from 10:00 becomes 600 seconds, and --to keeps a lap number.
    const auto clip = parse_export_options(
        {"--export-clip", "--from", "10:00", "--to", "LAP:9", "--speed", "4", "--output", "c.GIF"});
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->kind, ExportKind::Clip);
    EXPECT_EQ(clip->clip_format, ClipFormat::Gif);
    EXPECT_EQ(clip->from.seconds, 600.0);
    EXPECT_EQ(clip->to.lap, 9);
    EXPECT_EQ(clip->speed, 4.0);
    EXPECT_EQ(clip->size.width, 1920);     // the default
    EXPECT_EQ(clip->show, ExportParts{});  // nothing more by default

    // A .csv.zst output switches compression on.
    const auto csv = parse_export_options({"--export-csv", "--output", "dir/race.csv.zst"});
    ASSERT_TRUE(csv.has_value());
    EXPECT_EQ(csv->kind, ExportKind::Csv);
    EXPECT_TRUE(csv->compress);
    // A list with no export flag yields no options rather than an error.
    EXPECT_FALSE(parse_export_options({"--viewer", "--output", "a.png"}).has_value());
}

TEST(ParseExportOptions, ChartsByNameAsPngOrSvgWithAnOptionalCursor) {
    // The chart format follows the output suffix regardless of case, and --select is upper-cased
    // here as for frames.
    const auto svg = parse_export_options({"--export-chart", "lap-times", "--output", "t.SVG",
                                           "--select", "ver", "--size", "1280x720"});
    ASSERT_TRUE(svg.has_value());
    EXPECT_EQ(svg->kind, ExportKind::Chart);
    EXPECT_EQ(svg->chart, "lap-times");
    EXPECT_EQ(svg->chart_format, tarvella::ChartFormat::Svg);
    EXPECT_EQ(svg->select, std::vector<std::string>{"VER"});
    EXPECT_EQ(svg->size.width, 1280);
    EXPECT_FALSE(svg->chart_cursor.has_value());  // the end of the race
    const auto png =
        parse_export_options({"--export-chart", "strategy", "--at", "LAP:12", "--output", "s.png"});
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->chart_format, tarvella::ChartFormat::Png);
    ASSERT_TRUE(png->chart_cursor.has_value());
    EXPECT_EQ(png->chart_cursor->lap, 12);
}

TEST(ParseExportOptions, ShowNamesTheParts) {
    struct Row {
        const char* text;
        ExportParts parts;
    };
    // The single-part rows fix the first two ExportParts fields as gaps and progress. Labels and
    // race-control together fill the last two, and the order of names in the list makes no
    // difference.
    const Row rows[] = {
        {"gaps", {true, false, false, false}},
        {"progress", {false, true, false, false}},
        {"labels,race-control", {false, false, true, true}},
        {"race-control,gaps,progress,labels", {true, true, true, true}},
    };
    for (const Row& row : rows) {
        const auto options = parse_export_options(
            {"--export-frame", "--at", "1:00", "--show", row.text, "--output", "a.png"});
        ASSERT_TRUE(options) << row.text;
        EXPECT_EQ(options->show, row.parts) << row.text;
    }
}

TEST(ParseExportOptions, RefusedValuesNameTheFlag) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* message_part;
    };
    // The clip list is complete, while the frame list lacks only --at, which is how the "no at"
    // row gets its flaw. Each row therefore adds a single fault. The helper with takes base by
    // value, so the shared lists stay unchanged from row to row.
    const std::vector<std::string> frame = {"--export-frame", "--output", "a.png"};
    const std::vector<std::string> clip = {"--export-clip", "--from",   "1:00", "--to",
                                           "2:00",          "--output", "c.mp4"};
    const auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    // Each message_part is a substring the error must contain, which ties the refusal to the
    // offending flag. The LAP:5 to LAP:5 row shows that an end equal to the start is refused too.
    // The 641x360 row expects mp4 sizes to be even.
    const Row rows[] = {
        {"two exports", with(frame, {"--export-csv", "--at", "1:00"}), "one of"},
        {"no output", {"--export-frame", "--at", "1:00"}, "--output"},
        {"output is last", {"--export-frame", "--at", "1:00", "--output"}, "--output"},
        {"frame not png", {"--export-frame", "--at", "1:00", "--output", "a.jpg"}, ".png"},
        {"no at", frame, "--at"},
        {"bad at", with(frame, {"--at", "LAP:zero"}), "--at needs LAP:N"},
        {"bad size", with(frame, {"--at", "1:00", "--size", "1920x"}), "--size needs"},
        {"huge size", with(frame, {"--at", "1:00", "--size", "10000x10000"}), "--size needs"},
        {"bad select", with(frame, {"--at", "1:00", "--select", "VER,,HAM"}), "--select"},
        {"unknown part", with(frame, {"--at", "1:00", "--show", "gaps,speed"}), "--show takes"},
        {"empty part", with(frame, {"--at", "1:00", "--show", "gaps,"}), "--show takes"},
        {"clip extension",
         {"--export-clip", "--from", "1", "--to", "2", "--output", "c.avi"},
         ".mp4 or .gif"},
        {"to before from",
         {"--export-clip", "--from", "1:00", "--to", "0:30", "--output", "c.mp4"},
         "must come after"},
        {"to lap before from lap",
         {"--export-clip", "--from", "LAP:5", "--to", "LAP:5", "--output", "c.mp4"},
         "must come after"},
        {"zero speed", with(clip, {"--speed", "0"}), "--speed needs"},
        {"negative speed", with(clip, {"--speed", "-2"}), "--speed needs"},
        {"speed not a number", with(clip, {"--speed", "fast"}), "--speed needs"},
        {"speed too high", with(clip, {"--speed", "1000"}), "--speed needs"},
        {"odd mp4 size", with(clip, {"--size", "641x360"}), "even"},
        {"csv extension", {"--export-csv", "--output", "r.txt"}, ".csv or .csv.zst"},
        {"unknown chart", {"--export-chart", "pie", "--output", "p.png"}, "race-trace, positions"},
        {"chart extension", {"--export-chart", "gap", "--output", "g.jpg"}, ".png or .svg"},
        {"no chart name", {"--output", "g.png", "--export-chart"}, "--export-chart needs"},
    };
    // Every row must throw CommandLineError. A normal return records "accepted", and any other
    // exception type escapes the catch and fails the test.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            parse_command_line(row.args);
            ADD_FAILURE() << "accepted";
        } catch (const CommandLineError& e) {
            EXPECT_NE(std::string(e.what()).find(row.message_part), std::string::npos) << e.what();
        }
    }
}

}  // namespace
