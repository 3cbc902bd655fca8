// The exports on a demo race: what they write is what the race window shows
// (pixel for pixel), clips decode back to the frames asked for, the CSV reads
// back to the record, and moments resolve to the frames the window shows.
#include <gtest/gtest.h>
#include <zstd.h>

#include <QColor>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/exports.h"
#include "app/viewer.h"
#include "media/clip_decoder.h"
#include "records/race_record_csv.h"
#include "records/session_service.h"
#include "timing/source.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

namespace fs = std::filesystem;
using namespace tarvella;

namespace {

// This is the one demo race every test uses. run() appends these values as --year and --round, so
// exports target the same race as the stored record.
constexpr int kYear = 2025;
constexpr int kRound = 12;

// One demo race loaded and its record prepared (and stored) once for all tests.
class Exports : public ::testing::Test {
  protected:
    // Suite-wide state is held behind static raw pointers, created here and deleted in
    // TearDownTestSuite. That way the demo race is loaded and its record prepared once, not once
    // per test.
    static void SetUpTestSuite() {
        previous_dir_ = new fs::path(fs::current_path());
        // One folder per process: ctest runs the tests of this file side by side.
        work_dir_ = new fs::path(fs::temp_directory_path() /
                                 ("tarvella_exports_test_" + std::to_string(::getpid())));
        // Any folder left by an earlier process with the same pid is removed first.
        fs::remove_all(*work_dir_);
        fs::create_directories(*work_dir_);
        // The working directory and HOME both move into the work folder, so relative output names
        // such as positions.png, and anything written under home, land there.
        fs::current_path(*work_dir_);
        ::setenv("HOME", work_dir_->c_str(), 1);
        // release() hands ownership to the raw pointer; the source is deleted in
        // TearDownTestSuite.
        source_ = timing::make_source("demo").release();
        SessionServiceOptions options;
        options.cache_folder = *work_dir_ / "cache";
        options.preparation.computed_data_folder = *work_dir_ / "computed_data";
        // An empty report callback keeps preparation progress from being printed.
        options.preparation.report = [](std::string_view) {};
        service_ = new SessionService(*source_, options);
        session_ = new std::shared_ptr<const timing::Session>(
            service_->load_session(kYear, kRound, SessionKind::Race));
        record_ = new RaceRecord(service_->race_record(**session_, SessionKind::Race));
    }
    static void TearDownTestSuite() {
        // The process leaves the work folder before removing it. Objects are then deleted in the
        // reverse order of creation, since the service was built on *source_ and the record comes
        // from the session.
        fs::current_path(*previous_dir_);
        fs::remove_all(*work_dir_);
        delete record_;
        delete session_;
        delete service_;
        delete source_;
        delete work_dir_;
        delete previous_dir_;
    }

    // Runs an export with these arguments (after the export flag's own).
    static int run(std::vector<std::string> args) {
        // The year and round go after the caller's arguments, which start with the export flag.
        args.insert(args.end(),
                    {"--year", std::to_string(kYear), "--round", std::to_string(kRound)});
        ExportRequest request;
        request.options = *parse_export_options(args);
        request.year = kYear;
        request.round_number = kRound;
        std::ostringstream quiet;
        // std::cout's buffer is swapped for a string stream so the export's own output is not
        // printed. rdbuf returns the old buffer, which is put back afterwards.
        auto* old = std::cout.rdbuf(quiet.rdbuf());
        const int status = run_export(request, *service_);
        std::cout.rdbuf(old);
        return status;
    }

    // The race window as the viewer would make it, from the stored record.
    static std::unique_ptr<TarvellaWindow> make_window() {
        std::ostringstream quiet;
        auto* old = std::cout.rdbuf(quiet.rdbuf());
        ViewerOptions options;
        options.year = kYear;
        options.round_number = kRound;
        // The window options are computed before the replay is built and then moved into the
        // window.
        RaceWindowOptions window_options = race_window_options(**session_, options, *service_);
        auto window = std::make_unique<TarvellaWindow>(
            build_race_replay(*session_, *record_, options, *service_), std::move(window_options));
        std::cout.rdbuf(old);
        return window;
    }

    static inline fs::path* previous_dir_ = nullptr;
    static inline fs::path* work_dir_ = nullptr;
    static inline timing::Source* source_ = nullptr;
    static inline SessionService* service_ = nullptr;
    static inline std::shared_ptr<const timing::Session>* session_ = nullptr;
    static inline RaceRecord* record_ = nullptr;
};

TEST_F(Exports, FrameEqualsTheWindowRenderedOffscreenAndCarsSitWhereTheirFrameSays) {
    const RaceRecord& record = *record_;
    // "LAP:3" is resolved to a frame index in the record, the same way --at resolves it.
    const auto frame = frame_at(record.frames, *parse_race_moment("LAP:3"));
    ASSERT_TRUE(frame.has_value());
    const Frame& shown = record.frames[*frame];
    const std::string first = shown.drivers.at(0).code.str();
    const std::string third = shown.drivers.at(2).code.str();

    const fs::path png = *work_dir_ / "frame.png";
    // The selection is given in the order third, then first, and the window clicks below repeat
    // that order.
    ASSERT_EQ(run({"--export-frame", "--at", "LAP:3", "--size", "1280x720", "--select",
                   third + "," + first, "--output", png.string()}),
              0);
    QImage exported(QString::fromStdString(png.string()));
    ASSERT_FALSE(exported.isNull());
    EXPECT_EQ(exported.size(), QSize(1280, 720));
    EXPECT_TRUE(exported.colorSpace() == QColorSpace(QColorSpace::SRgb));
    // Dropping the colour space makes the == below compare pixel values only, not the image's
    // metadata.
    exported.setColorSpace(QColorSpace());  // compare the pixels only

    const auto window = make_window();
    // This reproduces --select third,first: the first click passes false, the second true.
    window->apply(command::ClickDriver{third, false});
    window->apply(command::ClickDriver{first, true});
    // Default parts, as with no --show argument, are applied before seeking to the resolved frame.
    prepare_for_export(*window, {});
    window->apply(command::Seek{static_cast<double>(*frame)});
    toolkit::OffscreenHost host(*window, {1280, 720, true});
    host.render();
    EXPECT_TRUE(exported.convertToFormat(QImage::Format_ARGB32) ==
                host.image().convertToFormat(QImage::Format_ARGB32))
        << "the exported picture differs from the window's";

    // The leader is drawn last, on top: its centre pixel has its colour.
    const DriverEntry& leader = shown.drivers.front();
    // The screen y axis runs upward while image rows run downward, hence 719 - y. A car at screen
    // y 0 is read from row 719, the last row of the 720-row image.
    const Point at = window->world_to_screen(leader.x, leader.y);
    const Rgb colour = record.driver_colors.at(leader.code.str());
    const QColor pixel = exported.pixelColor(static_cast<int>(std::lround(at.x)),
                                             719 - static_cast<int>(std::lround(at.y)));
    EXPECT_EQ(QColor(colour.r, colour.g, colour.b), pixel.toRgb()) << first;
}

// A picture shows no playback controls, help line or playback speed; --show
// adds the parts it names.
TEST_F(Exports, PicturesLeaveOutTheControlsAndShowWhatIsAsked) {
    const auto plain = make_window();
    toolkit::OffscreenHost plain_host(*plain, {1280, 720, true});
    const auto on_screen = plain_host.record().texts();
    const auto has = [](const std::vector<toolkit::DrawCall>& texts, std::string_view part) {
        return std::any_of(texts.begin(), texts.end(), [&](const toolkit::DrawCall& c) {
            return c.text.find(part) != std::string::npos;
        });
    };
    // The plain window must show the help line and the speed text, or the absence checks below
    // would prove nothing.
    ASSERT_TRUE(has(on_screen, "Help (Click"));  // the window itself has them
    ASSERT_TRUE(has(on_screen, "(x1.0)"));

    struct Row {
        const char* name;
        ExportParts parts;
    };
    // In "gaps only", the first ExportParts field is the gaps flag, which the checks below tie to
    // the leader gap mode and to gap texts.
    const Row rows[] = {{"nothing more", {}},
                        {"everything", {true, true, true, true}},
                        {"gaps only", {true, false, false, false}}};
    for (const Row& row : rows) {
        const auto window = make_window();
        prepare_for_export(*window, row.parts);
        // Seeking to frame 2000 puts the race on screen, so "Race Time: " is drawn.
        window->apply(command::Seek{2000});
        toolkit::OffscreenHost host(*window, {1280, 720, true});
        const auto& rec = host.record();
        const auto texts = rec.texts();
        EXPECT_FALSE(has(texts, "Help (Click")) << row.name;
        // "(x" covers any playback speed text, such as "(x1.0)".
        EXPECT_FALSE(has(texts, "(x")) << row.name;
        EXPECT_TRUE(has(texts, "Race Time: ")) << row.name;
        // The pause button's texture must never be drawn in an export.
        EXPECT_TRUE(
            rec.textures_of(window->race_controls()._control_textures.at("pause").get()).empty())
            << row.name;
        EXPECT_EQ(window->state().view().gap_mode == GapMode::Leader, row.parts.gaps) << row.name;
        EXPECT_EQ(window->progress_bar().visible(), row.parts.progress_bar) << row.name;
        EXPECT_EQ(window->state().view().show_driver_labels, row.parts.labels) << row.name;
        EXPECT_EQ(window->race_control().visible(), row.parts.race_control) << row.name;
        // Gap texts are recognised by their "+", so they should appear only when gaps are asked
        // for.
        EXPECT_EQ(!rec.texts_containing("+").empty(), row.parts.gaps) << row.name;
    }
}

TEST_F(Exports, ClipsDecodeBackToTheFrameCountAndSize) {
    struct Row {
        const char* name;
        const char* to;
        const char* speed;
        const char* size;
        int frames;
        int width;
        int height;
    };
    // The frame counts follow clip_frame_count's span/speed + 1: (15009 - 15000)/1 + 1 = 10, and
    // (15010 - 15000)/2 + 1 = 6.
    const Row rows[] = {
        // 10:00 is frame 15000; 10:00.36 frame 15009: ten frames at speed 1.
        {"short.mp4", "10:00.36", "1", "320x180", 10, 320, 180},
        // Frames 15000..15010 at 2 record frames per clip frame: six.
        {"short.gif", "10:00.4", "2", "400x226", 6, 400, 226},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path clip = *work_dir_ / row.name;
        ASSERT_EQ(run({"--export-clip", "--from", "10:00", "--to", row.to, "--speed", row.speed,
                       "--size", row.size, "--output", clip.string()}),
                  0);
        const media::ClipInfo info = media::decode_clip(clip);
        EXPECT_EQ(info.frames, row.frames);
        EXPECT_EQ(info.width, row.width);
        EXPECT_EQ(info.height, row.height);
    }
    // Only the finished files: no temporary file is left beside them.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(*work_dir_))
        files += entry.path().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(files, 0);
}

// Empty fields are kept: "a,,b" gives three fields, and a trailing comma gives an empty last
// field. Quoting is not handled.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find(separator, start)) != std::string::npos; start = end + 1)
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    return fields;
}

// from_chars leaves the value untouched on failure, so text that does not parse reads as zero.
template <typename Number>
Number read(const std::string& text) {
    Number value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TEST_F(Exports, CsvReadsBackToTheRecordAndItsHeaderIsDocumented) {
    RaceRecord part;
    // The first frame, frame 20000 and the last frame keep the CSV small while covering start,
    // middle and end.
    const std::size_t frames[] = {0, 20000, record_->frames.size() - 1};
    for (std::size_t f : frames)
        part.frames.push_back(record_->frames.at(f));
    std::ostringstream text;
    write_race_record_csv(part, text);

    std::istringstream in(text.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, kRaceCsvHeader);
    // TARVELLA_SOURCE_DIR must be defined by the build; the doc has to show the exact header line
    // and each column name in backticks.
    std::ifstream doc(fs::path(TARVELLA_SOURCE_DIR) / "docs" / "race-csv.md");
    const std::string documented((std::istreambuf_iterator<char>(doc)), {});
    EXPECT_NE(documented.find(std::string(kRaceCsvHeader)), std::string::npos)
        << "docs/race-csv.md does not show the header line";
    for (const auto& column : split(std::string(kRaceCsvHeader), ','))
        EXPECT_NE(documented.find("`" + column + "`"), std::string::npos) << column;

    std::size_t rows = 0;
    for (std::size_t i = 0; i < part.frames.size(); ++i) {
        for (const DriverEntry& car : part.frames[i].drivers) {
            ASSERT_TRUE(std::getline(in, line));
            const auto f = split(line, ',');
            // Each row has 19 fields. Only some are compared; fields 2, 3, 8, 9, 13, 15 and 17 are
            // not checked.
            ASSERT_EQ(f.size(), 19u) << line;
            EXPECT_EQ(read<std::size_t>(f[0]), i);
            // Exact equality on floating values holds only if the CSV prints enough digits to read
            // back the same number.
            EXPECT_EQ(read<double>(f[1]), part.frames[i].t);
            EXPECT_EQ(f[4], car.code.str());
            EXPECT_EQ(read<float>(f[5]), car.x);
            EXPECT_EQ(read<float>(f[6]), car.y);
            EXPECT_EQ(read<int>(f[7]), car.lap);
            EXPECT_EQ(read<float>(f[10]), car.progress);
            EXPECT_EQ(f[11], car_state_name(car.state));
            EXPECT_EQ(read<float>(f[12]), car.speed);
            EXPECT_EQ(read<float>(f[14]), car.brake);
            EXPECT_EQ(read<int>(f[16]), car.drs);
            EXPECT_EQ(read<float>(f[18]), car.tyre_life);
            ++rows;
        }
    }
    EXPECT_FALSE(std::getline(in, line));
    // Three frames times the drivers in the first frame assumes each chosen frame lists the same
    // number of cars.
    EXPECT_EQ(rows, 3 * record_->frames.front().drivers.size());

    // Compressed, it decompresses to the same text.
    std::ostringstream packed;
    {
        ZstdOutputBuffer zstd(packed);
        std::ostream out(&zstd);
        write_race_record_csv(part, out);
        // finish() ends the compressed stream before the inner scope closes and packed is read.
        zstd.finish();
    }
    const std::string bytes = packed.str();
    std::string unpacked;
    // The output buffer gets zstd's recommended size. Each call consumes some input and fills some
    // output, so the loop appends output.pos bytes per call until all input is read.
    std::vector<char> buffer(ZSTD_DStreamOutSize());
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
    while (input.pos < input.size) {
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        const std::size_t result = ZSTD_decompressStream(context, &output, &input);
        ASSERT_FALSE(ZSTD_isError(result)) << ZSTD_getErrorName(result);
        unpacked.append(buffer.data(), output.pos);
    }
    ZSTD_freeDCtx(context);
    EXPECT_EQ(unpacked, text.str());

    // From the same frames in a store, the same text and its rows counted.
    std::ostringstream from_store;
    // Writing from a MemoryFrameStore returns the number of data rows, which must match the count
    // above.
    EXPECT_EQ(write_race_record_csv(MemoryFrameStore(part.frames), from_store), rows);
    EXPECT_EQ(from_store.str(), text.str());
}

// Strokes of the SVG's polylines, each as its group sets it ("#rrggbb").
std::vector<std::string> polyline_strokes(const fs::path& file) {
    QFile in(QString::fromStdString(file.string()));
    // EXPECT rather than ASSERT is used because an ASSERT cannot be used in a helper that returns
    // a value.
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&in);
    std::vector<std::string> groups{""};
    std::vector<std::string> strokes;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString stroke = xml.attributes().value("stroke").toString();
            groups.push_back(stroke.isEmpty() ? groups.back() : stroke.toStdString());
            if (xml.name() == QLatin1String("polyline"))
                strokes.push_back(groups.back());
        } else if (xml.isEndElement()) {
            groups.pop_back();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return strokes;
}

TEST_F(Exports, ChartsReadBackAsPngPixelsAndSvgSeries) {
    const std::vector<DriverEntry>& cars = record_->frames.front().drivers;
    ASSERT_GE(cars.size(), 2u);
    const std::string first = cars[0].code.str();
    const std::string second = cars[1].code.str();
    const auto colour_of = [&](const std::string& code) {
        const Rgb rgb = record_->driver_colors.at(code);
        return QColor(rgb.r, rgb.g, rgb.b);
    };

    // PNG: the positions chart with two drivers selected draws their lines
    // in their team colours at full strength.
    ASSERT_EQ(run({"--export-chart", "positions", "--select", first + "," + second, "--size",
                   "1280x720", "--output", "positions.png"}),
              0);
    // The relative name resolves in the work folder, because SetUpTestSuite made it the current
    // directory.
    const QImage png("positions.png");
    ASSERT_EQ(png.size(), QSize(1280, 720));
    int in_colour = 0;
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x)
            in_colour += QColor(png.pixel(x, y)).rgb() == colour_of(first).rgb() ? 1 : 0;
    }
    EXPECT_GT(in_colour, 200);

    // SVG: the race trace parses, and every driver's series is a polyline
    // in the driver's team colour.
    ASSERT_EQ(run({"--export-chart", "race-trace", "--size", "1280x720", "--output", "trace.svg"}),
              0);
    const std::vector<std::string> strokes = polyline_strokes("trace.svg");
    for (const DriverEntry& car : cars) {
        // QColor::name gives the "#rrggbb" form the SVG strokes use.
        const std::string colour = colour_of(car.code.str()).name().toStdString();
        EXPECT_NE(std::find(strokes.begin(), strokes.end(), colour), strokes.end())
            << car.code.str() << " " << colour;
    }
    EXPECT_FALSE(fs::exists("trace.svg.tmp"));
}

TEST_F(Exports, MomentsResolveToTheFramesTheWindowShows) {
    const std::vector<Frame>& frames = record_->frames;
    // The leader's lap is clamped to at least 1, so frames before lap 1 count as lap 1.
    const auto lap = [&](std::size_t f) { return std::max<int>(1, frames[f].drivers.front().lap); };
    for (int n : {1, 2, 10, record_->total_laps}) {
        SCOPED_TRACE(n);
        const auto f = frame_at(frames, *parse_race_moment("LAP:" + std::to_string(n)));
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(lap(*f), n);
        // Each resolved frame must be the first of its lap: the frame before it, if any, is on an
        // earlier lap.
        if (*f > 0) {
            EXPECT_LT(lap(*f - 1), n);
        }
    }
    const auto ten = frame_at(frames, *parse_race_moment("10:00"));
    ASSERT_TRUE(ten.has_value());
    // "10:00" resolves to the first frame at or after 600 seconds of race time.
    EXPECT_GE(frames[*ten].t, 600.0);
    EXPECT_LT(frames[*ten - 1].t, 600.0);

    // One lap past the leader's last lap cannot resolve, and the message names the option and says
    // the race is over.
    const RaceMoment after_laps =
        *parse_race_moment("LAP:" + std::to_string(lap(frames.size() - 1) + 1));
    EXPECT_FALSE(frame_at(frames, after_laps).has_value());
    EXPECT_NE(moment_outside_race(frames, "--at", after_laps).find("the race has"),
              std::string::npos);
    // Nine hours is past any race, so "9:00:00" cannot resolve.
    const RaceMoment after_time = *parse_race_moment("9:00:00");
    EXPECT_FALSE(frame_at(frames, after_time).has_value());
    EXPECT_NE(moment_outside_race(frames, "--to", after_time).find("--to 9:00:00: the race lasts"),
              std::string::npos);

    // All three cases fit (to - from)/speed + 1: 9/1 + 1 = 10, 10/2 + 1 = 6, and 1/0.5 + 1 = 3.
    EXPECT_EQ(clip_frame_count(100, 109, 1.0), 10);
    EXPECT_EQ(clip_frame_count(100, 110, 2.0), 6);
    EXPECT_EQ(clip_frame_count(100, 101, 0.5), 3);
}

}  // namespace
