// Resident memory of the race window while a demo race plays, as a user who
// keeps the window open sees it. Each figure comes from a process of its own,
// started the way the viewer starts (glibc's huge-page heap), that loads the
// demo 2025 round 12 race, prepares its record, builds the race window on the
// offscreen host at 1920 x 1080 and then plays: two minutes of replay time at
// 1x, then the rest of the race at 256x, one update and one draw every 1/60 s
// of wall time, as on screen.
//   warm: the prepared record is on disk (one unmeasured run writes it first)
//   cold: a fresh computed-data folder, so the record is built
// Prints for each start (`name: value unit`) the resident memory once the
// window has drawn its first frame, after the two minutes at 1x, at the end of
// the race, the highest seen while playing, and the process's peak; the
// blocks the program has in use at the same moments (what it holds, against
// what stays resident around it); the draw times; and a checksum of every
// 60th picture, which must not change when only what is kept between frames
// changes.
//   race_memory_bench [year round]
// The window is drawn by Qt's raster engine; an on-screen window under Xvfb
// maps Mesa's software OpenGL on top of these figures.

#include <malloc.h>
#include <spawn.h>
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
#include <memory>
#include <string>
#include <string_view>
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

// One measured start in `folder` (its computed_data holds the record or not).
int run_child(const std::string& name, const std::filesystem::path& folder, int year,
              int round_number) {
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
    RaceRecord record = service.race_record(*session, viewer.session_kind);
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
    auto play = [&](auto done) {
        while (!done()) {
            host.update(kTick);
            const auto start = std::chrono::steady_clock::now();
            host.render();
            const auto took = std::chrono::steady_clock::now() - start;
            const double ms = std::chrono::duration<double, std::milli>(took).count();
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
    const double last = static_cast<double>(window.replay().frame_count() - 1);
    play([&] { return window.playback().paused || window.playback().frame_index >= last; });
    const double end = resident_mb();
    const double end_heap = heap_in_use_mb();

    const std::string prefix = "race_memory_" + name;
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
                 const std::string& year, const std::string& round_number, bool print) {
    std::vector<std::string> args = {"/proc/self/exe", "--child", name,
                                     folder.string(),  year,      round_number};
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
    if (argc >= 6 && std::strcmp(argv[1], "--child") == 0) {
        if (argc > 6)  // --quiet: the run that only writes the record
            std::freopen("/dev/null", "w", stdout);
        return run_child(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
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
    std::filesystem::create_directories(work / "warm");
    std::filesystem::create_directories(work / "cold");
    const bool ok = spawn_child("prepare", work / "warm", year, round_number, false) &&
                    spawn_child("warm", work / "warm", year, round_number, true) &&
                    spawn_child("cold", work / "cold", year, round_number, true);
    std::filesystem::remove_all(work);
    if (!ok) {
        std::fprintf(stderr, "a measured start failed\n");
        return 1;
    }
    return 0;
}
