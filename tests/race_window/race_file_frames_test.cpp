// A whole demo race replayed from its record file, its frames decoded a
// segment at a time around the playhead, against the same race held in
// memory: every frame's view is the same (the order, the entries, the gaps,
// the leader's lap, the track status), so are the pictures at a stride and
// everything the replay works out for the whole race at start (moments,
// events of the progress bar, classification, the pit-rejoin ghost). One
// test, so the race is built once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "panels/progress_bar.h"
#include "records/race_record_file.h"
#include "records/race_telemetry.h"
#include "timing/source.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

namespace tarvella {
namespace {

namespace fs = std::filesystem;

// 2018 round 17 of the demo: a VSC, a red flag, a safety car and a retirement.
constexpr int kYear = 2018;
constexpr int kRound = 17;
// Frames between two pictures compared (a race is about 150,000 frames).
constexpr int kPictureStride = 5'000;

struct TempFolder {
    fs::path path =
        fs::temp_directory_path() / ("tarvella-file-frames-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

bool same_gap(const std::optional<CarGap>& a, const std::optional<CarGap>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->code == b->code && a->metres == b->metres && a->seconds == b->seconds);
}

// Why two views of one frame differ; empty when they do not.
std::string difference(const FrameView& a, const FrameView& b) {
    if (a.frame_number != b.frame_number || a.t != b.t || a.leader_lap != b.leader_lap ||
        a.total_laps != b.total_laps || a.track_status != b.track_status || a.at_end != b.at_end)
        return "frame, time, lap or status";
    if (!a.frame || !b.frame || !(*a.frame == *b.frame))
        return "the frame";
    if (a.cars.size() != b.cars.size())
        return "car count";
    for (std::size_t i = 0; i < a.cars.size(); ++i) {
        const CarView& x = a.cars[i];
        const CarView& y = b.cars[i];
        if (x.code != y.code || !(x.color == y.color) || !(*x.entry == *y.entry) ||
            x.position != y.position || x.state != y.state || x.drs != y.drs ||
            x.laps_down != y.laps_down || x.tyre_share != y.tyre_share || x.out_for != y.out_for ||
            !same_gap(x.to_leader, y.to_leader) || !same_gap(x.ahead, y.ahead) ||
            !same_gap(x.behind, y.behind))
            return "car " + x.code;
    }
    return "";
}

std::unique_ptr<TarvellaWindow> window_of(std::unique_ptr<RaceReplay> replay) {
    RaceWindowOptions options;
    options.title = "Demo race";
    return std::make_unique<TarvellaWindow>(std::move(replay), std::move(options));
}

TEST(RaceFileFrames, AWholeRaceFromItsFileIsTheRaceFromMemoryFrameForFrame) {
    const auto session =
        timing::make_source("demo")->load_session(kYear, kRound, SessionKind::Race);
    const timing::Telemetry lap = session->telemetry(*session->fastest_lap());
    RaceRecord record = build_race_record(*session, 2);
    const TempFolder folder;
    const fs::path file = folder.path / "race.trec";
    write_race_record_file(file, record);
    RaceRecordFrames opened = open_race_record_frames(file);
    const std::size_t n = record.frames.size();
    ASSERT_EQ(opened.frames->size(), n);
    // The head's history is the one built, without the frames.
    EXPECT_EQ(opened.record.history, record.history);
    EXPECT_TRUE(opened.record.frames.empty());

    // Neither side has a session: no tyre model, the default pit loss, the
    // fastest lap from the frames.
    auto memory = std::make_unique<RaceReplay>(std::move(record), lap, 0.0,
                                               std::shared_ptr<const timing::Session>{});
    auto from_file =
        std::make_unique<RaceReplay>(std::move(opened.record), std::move(opened.frames), lap, 0.0,
                                     std::shared_ptr<const timing::Session>{});

    // Whole-race data, worked out at start.
    EXPECT_EQ(from_file->moments().race_wide(), memory->moments().race_wide());
    EXPECT_EQ(from_file->has_weather(), memory->has_weather());
    EXPECT_EQ(race_events_of(from_file->record().history, from_file->frame_count(),
                             from_file->record().track_statuses),
              extract_race_events(memory->frames(), memory->record().track_statuses, 0));
    EXPECT_EQ(leader_race_share(from_file->record().history, from_file->frames(),
                                from_file->record().total_laps),
              leader_race_share(memory->frames(), memory->record().total_laps));

    // Every frame's view, played forwards as the window plays.
    FrameView a, b;
    int differing = 0;
    for (int f = 0; f < static_cast<int>(n); ++f) {
        from_file->play_hint(f, 256.0 * FPS);
        memory->build_view(f, a);
        from_file->build_view(f, b);
        const std::string why = difference(a, b);
        if (!why.empty() && ++differing <= 5)
            ADD_FAILURE() << "frame " << f << ": " << why;
        for (const CarView& car : a.cars) {
            if (f % 500 != 0 || car.state != CarState::Running)
                continue;
            const auto p = memory->pit_rejoin().predict(a, car.code);
            const auto q = from_file->pit_rejoin().predict(b, car.code);
            ASSERT_EQ(p.has_value(), q.has_value());
            if (p) {
                EXPECT_EQ(p->position, q->position);
                EXPECT_EQ(p->ahead, q->ahead);
                EXPECT_EQ(p->gap_to_ahead, q->gap_to_ahead);
                EXPECT_EQ(p->x, q->x);
                EXPECT_EQ(p->y, q->y);
            }
        }
    }
    EXPECT_EQ(differing, 0);

    // The classification and the fastest lap (the frames' own, no session).
    const auto& x = memory->classification();
    const auto& y = from_file->classification();
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].code, y[i].code);
        EXPECT_EQ(x[i].laps, y[i].laps);
        EXPECT_EQ(x[i].result, y[i].result);
        EXPECT_EQ(x[i].retired_on_lap, y[i].retired_on_lap);
        EXPECT_EQ(x[i].fastest_lap, y[i].fastest_lap);
    }

    // Pictures at a stride, and at the last frame (the classification over
    // the map).
    auto memory_window = window_of(std::move(memory));
    auto file_window = window_of(std::move(from_file));
    toolkit::OffscreenHost memory_host(*memory_window, {1280, 720, true});
    toolkit::OffscreenHost file_host(*file_window, {1280, 720, true});
    std::vector<int> pictured;
    for (int f = 0; f < static_cast<int>(n); f += kPictureStride)
        pictured.push_back(f);
    pictured.push_back(static_cast<int>(n) - 1);
    for (const int f : pictured) {
        memory_window->apply(command::Seek{static_cast<double>(f)});
        file_window->apply(command::Seek{static_cast<double>(f)});
        memory_host.render();
        file_host.render();
        EXPECT_TRUE(memory_host.image() == file_host.image()) << "picture at frame " << f;
    }
}

}  // namespace
}  // namespace tarvella
