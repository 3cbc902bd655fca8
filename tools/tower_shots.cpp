// Pictures of the timing tower without a window: a demo race at 1280x720 and
// 3840x2160, the colour-blind palette, the first frame where a car is a lap
// down, and, given the recorded archive folder, the 2018 Baku race (its car
// streams made up from its timing, as the real-session tests make them).
//   tarvella_tower_shots <out folder> [archive static folder]

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/viewer.h"
#include "records/race_telemetry.h"
#include "timing/archive/session_builder.h"
#include "timing/source.h"
#include "timing_archive/synthetic_telemetry.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

namespace {

using namespace tarvella;
namespace fs = std::filesystem;

// Every build, replay and window in this file reports through this reporter, which discards all
// messages.
const Reporter quiet = [](std::string_view) {};

// Holds everything tower_window needs to build a replay, so one loaded race can be pictured many
// times.
struct Race {
    std::shared_ptr<const timing::Session> session;
    RaceRecord record;
    timing::Telemetry reference;
    std::string title;
};

// Each window gets the tower leaderboard and the palette chosen by the caller; other options keep
// their defaults.
std::unique_ptr<TarvellaWindow> tower_window(const Race& race, PaletteKind palette) {
    RaceWindowOptions options;
    options.title = race.title;
    options.leaderboard_mode = LeaderboardMode::Tower;
    options.palette = palette;
    options.report = quiet;
    return std::make_unique<TarvellaWindow>(
        std::make_unique<RaceReplay>(race.record, race.reference,
                                     race.session->circuit_info.rotation, race.session, quiet),
        std::move(options));
}

void shot(const Race& race, PaletteKind palette, int width, int height, double frame,
          const fs::path& file) {
    // A new window and host are made for every picture, so a seek or any other state never carries
    // over from one picture to the next. The window is declared before the host, so it is
    // destroyed after the host that holds it.
    const auto window = tower_window(race, palette);
    toolkit::OffscreenHost host(*window, {width, height, true});
    window->apply(command::Seek{frame});
    host.render();
    host.save_png(file);
    std::cout << file.string() << "\n";
}

// The first frame at which a car's gap reads "+1 LAP".
std::optional<int> first_lapped_frame(const Race& race) {
    // The view and the rows are reused on every step, and build() and build_tower_rows fill them
    // in place.
    const FrameViewBuilder builder(race.record);
    FrameView view;
    std::vector<TowerRow> rows;
    const int n = static_cast<int>(race.record.frames.size());
    // Frames are checked every FPS frames, so the frame returned is a multiple of FPS and can be
    // up to FPS - 1 frames after the first lapped frame.
    for (int f = 0; f < n; f += FPS) {
        builder.build(f, nullptr, view);
        build_tower_rows(race.record.tower, view, race.record.lap_length, rows);
        for (const TowerRow& row : rows)
            if (row.gaps.gap == "+1 LAP")
                return f;
    }
    return std::nullopt;
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, but an empty file gives an empty string.
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Race baku(const fs::path& static_dir) {
    const fs::path folder = static_dir / "2018/2018-04-29_Azerbaijan_Grand_Prix/2018-04-29_Race";
    timing::archive::TopicTexts topics;
    for (const char* name : {"DriverList", "TimingData", "TimingAppData", "SessionStatus",
                             "TrackStatus", "RaceControlMessages", "LapCount", "SessionInfo"}) {
        // Topic files that are missing are skipped without notice, and the session is built from
        // whatever topics were read.
        if (auto text = read_text(folder / (std::string(name) + ".jsonStream")))
            topics[name] = std::move(*text);
    }
    timing::archive::BuildContext context;
    context.year = 2018;
    context.kind = SessionKind::Race;
    context.event.EventName = "Azerbaijan Grand Prix";
    timing::archive::BuildReport report;
    // This first build uses timing topics only, and it exists only so synthetic car data and
    // position streams can be made from it.
    const auto timing_only = timing::archive::build_session(topics, context, report);
    testing::SyntheticOptions options;
    options.car_step = 0.5;
    options.position_step = 0.5;
    options.per_line = 8;
    const auto streams = testing::synthesize_telemetry(*timing_only, options);
    // The synthetic streams are added under the car-stream topic names, and the session is then
    // built a second time with the same context and report.
    topics["CarData.z"] = streams.car_data;
    topics["Position.z"] = streams.position;
    Race race;
    race.session = timing::archive::build_session(topics, context, report);
    race.record = build_race_record(*race.session, 2, quiet);
    // fastest_lap() is dereferenced without a check.
    race.reference = race.session->telemetry(*race.session->fastest_lap());
    race.title = "2018 Azerbaijan Grand Prix - Race";
    return race;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: tarvella_tower_shots <out folder> [archive static folder]\n";
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const fs::path out = argv[1];
    fs::create_directories(out);

    Race demo;
    demo.session = timing::make_source("demo")->load_session(2024, 1, SessionKind::Race);
    demo.record = build_race_record(*demo.session, 2, quiet);
    // The qualifying loader returns nullptr, so no qualifying session is offered for the reference
    // lap; if none is chosen, an empty Telemetry is used.
    demo.reference = choose_reference_lap(
                         *demo.session, [] { return nullptr; }, quiet)
                         .value_or(timing::Telemetry{});
    demo.title = race_title(*demo.session, SessionKind::Race);
    // All three pictures at this point use the same moment, 45% of the way through the race, so
    // only the size and palette differ between them.
    const double middle = static_cast<double>(demo.record.frames.size()) * 0.45;
    shot(demo, PaletteKind::Standard, 1280, 720, middle, out / "demo_tower_1280x720.png");
    shot(demo, PaletteKind::Standard, 3840, 2160, middle, out / "demo_tower_3840x2160.png");
    shot(demo, PaletteKind::ColourBlind, 1920, 1080, middle,
         out / "demo_tower_colour_blind_1920x1080.png");
    if (const auto lapped = first_lapped_frame(demo))
        shot(demo, PaletteKind::Standard, 1920, 1080, *lapped + 10 * FPS,
             out / "demo_tower_lapped_1920x1080.png");
    else
        std::cout << "no car is lapped in the demo race\n";

    // The Baku race is drawn only when an archive folder is given as the second argument.
    if (argc > 2) {
        const Race race = baku(argv[2]);
        // Both Baku pictures use 60% of the way through the race.
        const double later = static_cast<double>(race.record.frames.size()) * 0.6;
        shot(race, PaletteKind::Standard, 1280, 720, later, out / "baku_2018_tower_1280x720.png");
        shot(race, PaletteKind::Standard, 3840, 2160, later, out / "baku_2018_tower_3840x2160.png");
    }
    return 0;
}
