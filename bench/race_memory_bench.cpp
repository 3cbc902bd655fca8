// Resident memory and frame times of the race window while a demo race plays,
// as a user who keeps the window open sees it. Each figure comes from a
// process of its own, started the way the viewer starts (glibc's huge-page
// heap), that loads the demo 2025 round 12 race, prepares its record and
// opens its file as the viewer does (frames decoded around the playhead),
// builds the race window on the offscreen host at 1920 x 1080 and then
// plays: two minutes of replay time at 1x, one update and one draw per 1/60 s
// of replay time as fast as they go, then the rest of the race at 256x, one
// update and one draw every 1/60 s of wall time, as on screen.
//   warm: the prepared record is on disk (one unmeasured run writes it first)
//   cold: a fresh computed-data folder, so the record is built
// Both for the race as it is and for a 3-hour race made from it (race_3h_*):
// from the race's middle on every session time moves on by 90 minutes, the
// cars standing where they were under a red flag meanwhile.
// Prints for each start (`name: value unit`) the start (wall and CPU time
// until the first frame is drawn) and the peak until then; the resident
// memory once the window has drawn its first frame, after the two minutes at
// 1x, at the end of the race, the highest seen while playing, and the
// process's peak; the blocks the program has in use at the same moments (what
// it holds, against what stays resident around it); the draw times; at 256x
// the frame times (update and draw) and the frames that waited for their
// segment to be decoded; and a checksum of every 60th picture, which must not
// change when only what is kept between frames changes.
//   race_memory_bench [year round]
// The window is drawn by Qt's raster engine; an on-screen window under Xvfb
// maps Mesa's software OpenGL on top of these figures.

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/viewer.h"
#include "lib/huge_page_heap.h"
#include "process_memory.h"
#include "records/session_service.h"
#include "timing/source.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

extern char** environ;

namespace {

using namespace tarvella;
using bench::status_mb;

constexpr double kTick = 1.0 / 60;        // seconds of wall time per update
constexpr double kOneTimesSeconds = 120;  // replay time played at 1x
constexpr double kFastSpeed = 256;

double resident_mb() {
    return status_mb("VmRSS");
}

// Blocks in use, in MB, from the heap or in mappings of their own: what the
// program holds, whatever the heap keeps resident around it.
double heap_in_use_mb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double cpu_seconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The race with a red flag of 90 minutes in its middle: from then on every
// session time moves on by 90 minutes, so each car's samples stop where it
// was until the restart (it stands), and the track status is red meanwhile.
std::shared_ptr<const timing::Session> with_red_flag(const timing::Session& race) {
    constexpr double kStop = 90 * 60;
    double first = std::numeric_limits<double>::infinity(), last = -first;
    for (const timing::Lap& lap : race.laps) {
        if (lap.LapStartTime) {
            first = std::min(first, *lap.LapStartTime);
            last = std::max(last, *lap.LapStartTime + lap.LapTime.value_or(0.0));
        }
    }
    const double middle = (first + last) / 2;
    const auto moved = [middle](double t) { return t >= middle ? t + kStop : t; };
    const auto moved_optional = [&](std::optional<double>& t) {
        if (t)
            t = moved(*t);
    };
    auto out = std::make_shared<timing::Session>(race);
    for (timing::Lap& lap : out->laps) {
        if (lap.LapStartTime && lap.LapTime && *lap.LapStartTime < middle &&
            *lap.LapStartTime + *lap.LapTime >= middle)
            *lap.LapTime += kStop;
        moved_optional(lap.LapStartTime);
        moved_optional(lap.PitInTime);
        moved_optional(lap.PitOutTime);
    }
    out->lap_telemetry = timing::LapTelemetryTable::generated(
        race.lap_telemetry.size(), [samples = race.lap_telemetry, moved](std::size_t i) {
            std::optional<timing::Telemetry> made = samples.make_unkept(i);
            timing::Telemetry lap = made ? std::move(*made) : samples[i];
            for (double& t : lap.SessionTime)
                t = moved(t);
            return lap;
        });
    for (auto& gap : out->gaps)
        gap.Time = moved(gap.Time);
    for (auto& message : out->race_control_messages)
        message.Time = moved(message.Time);
    if (out->weather) {
        for (double& t : out->weather->Time)
            t = moved(t);
    }
    std::string status_before = "1";
    std::vector<timing::TrackStatusRow> statuses;
    for (const auto& row : out->track_status) {
        if (row.Time < middle)
            status_before = row.Status;
    }
    for (const auto& row : out->track_status) {
        if (row.Time < middle)
            statuses.push_back(row);
    }
    statuses.push_back({middle, "5"});
    statuses.push_back({middle + kStop, status_before});
    for (const auto& row : out->track_status) {
        if (row.Time >= middle)
            statuses.push_back({moved(row.Time), row.Status});
    }
    out->track_status = std::move(statuses);
    return out;
}

// One measured start in `folder` (its computed_data holds the record or not).
int run_child(const std::string& name, const std::filesystem::path& folder, int year,
              int round_number, bool red_flag) {
    const auto started = std::chrono::steady_clock::now();
    std::filesystem::current_path(folder);
    const Reporter quiet = [](std::string_view) {};
    timing::SourceOptions source_options;
    source_options.report = quiet;
    const std::unique_ptr<timing::Source> source = timing::make_source("demo", source_options);
    SessionServiceOptions service_options;
    service_options.preparation.report = quiet;
    SessionService service(*source, service_options);

    ViewerOptions viewer;
    viewer.year = year;
    viewer.round_number = round_number;
    std::shared_ptr<const timing::Session> session = load_viewer_session(viewer, service);
    if (red_flag)
        session = with_red_flag(*session);
    // As the viewer: the frames read from the record file around the playhead.
    RaceRecordFrames record = service.race_record_frames(*session, viewer.session_kind);
    RaceWindowOptions options = race_window_options(*session, viewer, service);
    std::unique_ptr<RaceReplay> replay =
        build_race_replay(std::move(session), std::move(record), viewer, service);
    if (!replay) {
        std::fprintf(stderr, "no reference lap for %d round %d\n", year, round_number);
        return 1;
    }

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char arg0[] = "race_memory_bench";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    TarvellaWindow window(std::move(replay), std::move(options));
    toolkit::OffscreenHost host(window);  // maximised: 1920 x 1080
    host.render();
    const double start_wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double start_cpu = cpu_seconds();
    const double startup_peak = status_mb("VmHWM");
    const double ready = resident_mb();
    const double ready_heap = heap_in_use_mb();
    double highest = ready;

    // Every 60th picture goes into a checksum, so that a change to what is
    // kept between frames can be shown to leave the pixels alone.
    std::uint64_t checksum = 0;
    long drawn = 0;
    double slowest_ms = 0;
    double slowest_frame = 0;
    std::vector<double> draw_ms;
    std::vector<double> frame_ms;  // update and draw, at 256x
    bool paced = false;            // one tick per 1/60 s of wall time
    auto next_tick = std::chrono::steady_clock::now();
    auto play = [&](auto done) {
        while (!done()) {
            const auto tick = std::chrono::steady_clock::now();
            host.update(kTick);
            const auto start = std::chrono::steady_clock::now();
            host.render();
            const auto now = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - start).count();
            if (paced) {
                frame_ms.push_back(std::chrono::duration<double, std::milli>(now - tick).count());
                next_tick += std::chrono::microseconds(static_cast<long>(kTick * 1e6));
                std::this_thread::sleep_until(next_tick);
            }
            draw_ms.push_back(ms);
            if (ms > slowest_ms)
                slowest_frame = window.playback().frame_index;
            slowest_ms = std::max(slowest_ms, ms);
            highest = std::max(highest, resident_mb());
            if (drawn++ % 60 == 0) {
                const QImage& image = host.image();
                const std::string_view bytes(reinterpret_cast<const char*>(image.constBits()),
                                             static_cast<std::size_t>(image.sizeInBytes()));
                checksum = checksum * 1099511628211ULL ^ std::hash<std::string_view>{}(bytes);
            }
        }
    };
    const double start_frame = window.playback().frame_index;
    play([&] { return window.playback().frame_index - start_frame >= kOneTimesSeconds * FPS; });
    const double after_1x = resident_mb();
    const double after_1x_heap = heap_in_use_mb();
    window.apply(command::SetSpeed{kFastSpeed});
    paced = true;
    next_tick = std::chrono::steady_clock::now();
    const std::size_t waits_before = window.replay().frames().decode_waits();
    const double last = static_cast<double>(window.replay().frame_count() - 1);
    play([&] { return window.playback().paused || window.playback().frame_index >= last; });
    const double end = resident_mb();
    const double end_heap = heap_in_use_mb();
    const std::size_t waits = window.replay().frames().decode_waits() - waits_before;

    const std::string prefix =
        std::string("race_memory_") + (red_flag ? "3h_red_flag_" : "") + name;
    std::printf("%s_start: %.3f s\n", prefix.c_str(), start_wall);
    std::printf("%s_start_cpu: %.3f s\n", prefix.c_str(), start_cpu);
    std::printf("%s_startup_peak: %.1f MB\n", prefix.c_str(), startup_peak);
    std::printf("%s_ready: %.1f MB\n", prefix.c_str(), ready);
    std::printf("%s_after_2min_1x: %.1f MB\n", prefix.c_str(), after_1x);
    std::printf("%s_end_256x: %.1f MB\n", prefix.c_str(), end);
    std::printf("%s_growth_ready_to_end: %.1f MB\n", prefix.c_str(), end - ready);
    std::printf("%s_highest_playing: %.1f MB\n", prefix.c_str(), highest);
    std::printf("%s_peak: %.1f MB\n", prefix.c_str(), status_mb("VmHWM"));
    std::sort(draw_ms.begin(), draw_ms.end());
    std::printf("%s_draw_median: %.2f ms\n", prefix.c_str(), draw_ms[draw_ms.size() / 2]);
    std::printf("%s_draw_p99: %.2f ms\n", prefix.c_str(), draw_ms[draw_ms.size() * 99 / 100]);
    std::printf(
        "%s_draws_over_8ms: %ld count\n", prefix.c_str(),
        static_cast<long>(draw_ms.end() - std::upper_bound(draw_ms.begin(), draw_ms.end(), 8.0)));
    std::printf("%s_slowest_draw: %.1f ms (frame %.0f)\n", prefix.c_str(), slowest_ms,
                slowest_frame);
    std::sort(frame_ms.begin(), frame_ms.end());
    std::printf("%s_frame_time_256x_median: %.2f ms\n", prefix.c_str(),
                frame_ms[frame_ms.size() / 2]);
    std::printf("%s_frame_time_256x_p99: %.2f ms\n", prefix.c_str(),
                frame_ms[frame_ms.size() * 99 / 100]);
    std::printf("%s_frames_waiting_for_decoding_256x: %zu count\n", prefix.c_str(), waits);
    std::printf("%s_pictures_checksum: %016llx (%ld drawn)\n", prefix.c_str(),
                static_cast<unsigned long long>(checksum), drawn);
    std::printf("%s_heap_in_use_ready: %.1f MB\n", prefix.c_str(), ready_heap);
    std::printf("%s_heap_in_use_after_2min_1x: %.1f MB\n", prefix.c_str(), after_1x_heap);
    std::printf("%s_heap_in_use_end_256x: %.1f MB\n", prefix.c_str(), end_heap);
    std::fflush(stdout);
    // Nothing to tidy: a memory profiler sees what was held at the end.
    std::_Exit(0);
}

// Runs this program again as one measured start; false when it failed.
bool spawn_child(const std::string& name, const std::filesystem::path& folder,
                 const std::string& year, const std::string& round_number, bool red_flag,
                 bool print) {
    std::vector<std::string> args = {"/proc/self/exe",         "--child", name,
                                     folder.string(),          year,      round_number,
                                     red_flag ? "3h" : "90min"};
    if (!print)
        args.push_back("--quiet");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && std::strcmp(argv[1], "--child") == 0) {
        if (argc > 7)  // --quiet: the run that only writes the record
            std::freopen("/dev/null", "w", stdout);
        return run_child(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                         std::strcmp(argv[6], "3h") == 0);
    }
    const std::string year = argc > 2 ? argv[1] : "2025";
    const std::string round_number = argc > 2 ? argv[2] : "12";
    // The children run on the viewer's heap (main restarts itself with it).
    if (std::getenv("GLIBC_TUNABLES") == nullptr &&
        std::getenv("TARVELLA_NO_HUGE_PAGES") == nullptr)
        ::setenv("GLIBC_TUNABLES", kHugePageHeapTunables, 1);

    char pattern[] = "/tmp/race_memory_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path work = pattern;
    bool ok = true;
    for (const bool red_flag : {false, true}) {
        const std::filesystem::path race = work / (red_flag ? "3h" : "90min");
        std::filesystem::create_directories(race / "warm");
        std::filesystem::create_directories(race / "cold");
        ok = ok && spawn_child("prepare", race / "warm", year, round_number, red_flag, false) &&
             spawn_child("warm", race / "warm", year, round_number, red_flag, true) &&
             spawn_child("cold", race / "cold", year, round_number, red_flag, true);
    }
    std::filesystem::remove_all(work);
    if (!ok) {
        std::fprintf(stderr, "a measured start failed\n");
        return 1;
    }
    return 0;
}
