/*
 * Carries out the exports the command line asks for. run_export first checks the output folder,
 * then dispatches on the kind. Frame, clip and chart each build the race window through
 * prepare_window on Qt's offscreen platform and draw it at the export's size. CSV streams the race
 * record without any window. Each output is written to a PendingFile's temporary path and
 * committed only after writing finishes, and clip and CSV also remove that temporary on SIGINT,
 * SIGTERM or SIGHUP. ExportValueError becomes kExportValueErrorStatus, while other exceptions
 * leave run_export. frame_at and moment_outside_race turn a RaceMoment into a frame index or an
 * error text, with overloads for a plain vector of frames.
 */
#include "app/exports.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <unistd.h>
#include <csignal>
#include <cstring>

#include "app/qt_application_scope.h"
#include "app/viewer.h"
#include "lib/atomic_file.h"
#include "media/clip_encoder.h"
#include "records/race_record_csv.h"
#include "toolkit/offscreen_host.h"
#include "toolkit/painter_canvas.h"
#include "toolkit/png_writer.h"
#include "windows/run_race_replay.h"
#include "windows/tarvella_window.h"

namespace tarvella {

namespace {

// A value that does not fit the race or the file system: exit status 2.
class ExportValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Ctrl-C, a hang-up or a termination while a clip or the CSV is written: the
// temporary file goes with the process, so nothing partial is left. Only
// async-signal-safe calls in the handler; the path is copied beforehand.
char g_interrupted_temporary[4096] = {};

// Runs inside a signal handler, so it only unlinks, restores the default action and re-raises. The
// process therefore ends the way that signal would normally end it, after the temporary is gone.
extern "C" void remove_temporary_and_end(int signal_number) {
    if (g_interrupted_temporary[0] != '\0')
        ::unlink(g_interrupted_temporary);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// The constructor copies the path into g_interrupted_temporary and installs the handler for the
// three signals; the destructor restores the previous actions. Only one guard can be live at a
// time, since they share the one global buffer.
class RemoveOnInterrupt {
  public:
    explicit RemoveOnInterrupt(const std::filesystem::path& temporary) {
        const std::string text = temporary.string();
        // A path that does not fit with its terminator leaves installed_ false, so no handler is
        // installed and the destructor does nothing.
        if (text.size() >= sizeof(g_interrupted_temporary))
            return;  // too long to keep; the rename still keeps the target whole
        // size() + 1 also copies the terminating NUL that the handler's unlink relies on.
        std::memcpy(g_interrupted_temporary, text.c_str(), text.size() + 1);
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_end;
        sigemptyset(&action.sa_mask);
        // Each previous action is saved into previous_ at the same index, and the destructor puts
        // it back from there.
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &action, &previous_[i]);
            // A signal the caller chose to ignore (a background job's SIGINT) stays ignored.
            if (previous_[i].sa_handler == SIG_IGN)
                ::sigaction(kSignals[i], &previous_[i], nullptr);
        }
        installed_ = true;
    }
    ~RemoveOnInterrupt() {
        if (!installed_)
            return;
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
        // Clearing the first byte makes a handler that runs late skip the unlink.
        g_interrupted_temporary[0] = '\0';
    }
    RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
    RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

  private:
    // The handler set for these signals replaces, for the guard's lifetime, any handler installed
    // elsewhere, unless that previous action was SIG_IGN.
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> previous_{};
    bool installed_ = false;
};

// Truncates to whole seconds and clamps negatives to 0. For example, 3930.7 gives "1:05:30", and
// 59.9 gives "0:00:59".
std::string race_time_text(double seconds) {
    const long long total = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%lld:%02lld:%02lld", total / 3600, (total % 3600) / 60,
                  total % 60);
    return buffer;
}

// The output's folder must exist and take new files before anything is loaded.
void check_output_folder(const std::filesystem::path& output) {
    // An output with no folder part, such as "shot.png", is checked against the current directory.
    std::filesystem::path folder = output.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        throw ExportValueError("--output: the folder '" + folder.string() + "' does not exist");
    if (!std::filesystem::is_directory(folder, error))
        throw ExportValueError("--output: '" + folder.string() + "' is not a folder");
    // access tests write and search permission on the folder for the real user ID, so failing here
    // means new files cannot be created in it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw ExportValueError("--output: the folder '" + folder.string() +
                               "' cannot be written to");
    // An output that names an existing folder is refused before the race is loaded, rather than
    // when the commit fails.
    if (std::filesystem::is_directory(output, error))
        throw ExportValueError("--output: '" + output.string() + "' is a folder");
}

// The error text from moment_outside_race reports how many laps the race has or how long it lasts.
int frame_or_throw(const RaceReplay& replay, const std::string& flag, const RaceMoment& moment) {
    const RaceHistory& history = replay.record().history;
    if (const auto frame = frame_at(history, replay.frames(), moment))
        return *frame;
    throw ExportValueError(moment_outside_race(history, replay.frames(), flag, moment));
}

// Qt for the window's drawing, on the offscreen platform whatever the
// environment says: an export never opens a window or needs a display.
struct OffscreenPlatform {
    // The third argument 1 overwrites any QT_QPA_PLATFORM already set in the environment.
    OffscreenPlatform() { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }
};
// Bases are made in order: the platform is chosen before the application.
struct OffscreenQt : OffscreenPlatform, QtApplicationScope<QGuiApplication> {};

// The race window drawn offscreen at the export's size. Sizes below the
// smallest window the layout is made for (1280 x 720) are drawn at a whole
// multiple that reaches it and scaled down, so the panels keep their places.
class WindowCamera {
  public:
    // The scale is the smallest whole factor that brings both sides up to at least SCREEN_WIDTH x
    // SCREEN_HEIGHT. Taking 1280 x 720, a 640x360 export is drawn at 1280x720 (scale 2), while
    // 1920x1080 and larger stay at scale 1. A 320x180 export uses scale 4.
    WindowCamera(TarvellaWindow& window, ImageSize size)
        : size_(size),
          scale_(std::max({1, (SCREEN_WIDTH + size.width - 1) / size.width,
                           (SCREEN_HEIGHT + size.height - 1) / size.height})),
          host_(window, {size.width * scale_, size.height * scale_, true}) {}

    // At scale 1 the host's own image is returned without a copy. Either way the reference stays
    // valid only until the next shoot.
    const QImage& shoot() {
        host_.render();
        if (scale_ == 1)
            return host_.image();
        // The aspect ratio is exact because the host was sized as a whole multiple of the export
        // size.
        scaled_ = host_.image().scaled(size_.width, size_.height, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
        return scaled_;
    }

  private:
    ImageSize size_;
    int scale_;
    toolkit::OffscreenHost host_;
    QImage scaled_;
};

// Loads the race, builds (or reads) its record and makes the race window with
// the requested selection. Null when there is no reference lap.
std::unique_ptr<TarvellaWindow> prepare_window(const ExportRequest& request,
                                               SessionService& service) {
    // Only the session fields, visible_hud and spoiler_safe are copied from the request; other
    // ViewerOptions keep their defaults.
    ViewerOptions viewer;
    viewer.year = request.year;
    viewer.round_number = request.round_number;
    viewer.session_kind = request.session_kind;
    viewer.visible_hud = request.options.visible_hud;
    viewer.spoiler_safe = request.spoiler_safe;
    // Set for the frame and chart exports only; a clip or CSV leaves it false.
    viewer.short_lived =
        request.options.kind == ExportKind::Frame || request.options.kind == ExportKind::Chart;
    std::shared_ptr<const timing::Session> session = load_viewer_session(viewer, service);
    RaceRecordFrames record = service.race_record_frames(*session, request.session_kind);
    RaceWindowOptions options = race_window_options(*session, viewer, service);
    std::unique_ptr<RaceReplay> replay =
        build_race_replay(std::move(session), std::move(record), viewer, service);
    // No replay (no reference lap) makes the export return status 1, with any message left to
    // build_race_replay.
    if (!replay)
        return nullptr;
    auto window = std::make_unique<TarvellaWindow>(std::move(replay), std::move(options));

    // Only a selection needs the first frame's cars (a copy: selecting reads other frames).
    const Frame first = request.options.select.empty() ? Frame{} : window->replay().frame(0);
    // Codes are checked against the first frame's drivers, in --select order. The first
    // ClickDriver gets false as its second field and every later one gets true.
    for (std::size_t i = 0; i < request.options.select.size(); ++i) {
        const std::string& code = request.options.select[i];
        // An unknown code stops the export with the list of codes in the first frame.
        if (first.driver(code) == nullptr) {
            std::string known;
            for (const DriverEntry& car : first.drivers)
                known += (known.empty() ? "" : ", ") + car.code.str();
            throw ExportValueError("--select: no driver '" + code + "' in this race (" + known +
                                   ")");
        }
        window->apply(command::ClickDriver{code, i > 0});
    }
    // Runs after the selection, so the export's panels are set up on the window as selected.
    prepare_for_export(*window, request.options.show);
    return window;
}

}  // namespace

// Each toggle is guarded by the current state, so a panel that is already shown is never pressed
// again. SetGapMode is applied as is, since it names the mode instead of toggling it.
void prepare_for_export(TarvellaWindow& window, const ExportParts& parts) {
    window.hide_interactive_controls();
    if (parts.gaps)
        window.apply(command::SetGapMode{GapMode::Leader});
    if (parts.labels && !window.state().view().show_driver_labels)
        window.apply(command::ToggleDriverLabels{});
    if (parts.progress_bar && !window.progress_bar().visible())
        window.on_key_press(toolkit::Key::B, toolkit::MOD_NONE);
    if (parts.race_control && !window.race_control().visible())
        window.on_key_press(toolkit::Key::M, toolkit::MOD_NONE);
}

namespace {

// The PNG goes to the temporary path, and the output is replaced only by commit after a write with
// no error.
void save_png(const QImage& image, const std::filesystem::path& output) {
    PendingFile file(output);
    if (const std::string error = toolkit::write_png(image, file.temporary()); !error.empty())
        throw std::runtime_error("cannot write '" + output.string() + "': " + error);
    file.commit();
}

// Returns 0 after writing, or 1 when no window could be built; an --at outside the race throws
// ExportValueError.
int export_frame(const ExportRequest& request, SessionService& service) {
    const ExportOptions& options = request.options;
    // Declared before the window, so the Qt application is built before the window and outlives
    // it.
    const OffscreenQt qt;
    const std::unique_ptr<TarvellaWindow> window = prepare_window(request, service);
    if (!window)
        return 1;
    // A lap moment resolves to the first frame of that lap, and a time resolves to the first frame
    // at or after it.
    const int frame = frame_or_throw(window->replay(), "--at", options.at);
    window->apply(command::Seek{static_cast<double>(frame)});
    WindowCamera camera(*window, options.size);
    save_png(camera.shoot(), options.output);
    std::cout << "Wrote " << options.output.string() << " (frame " << frame << ", "
              << options.size.width << "x" << options.size.height << ")" << std::endl;
    return 0;
}

// One chart of the chart view at the export's size, its cursor at --at (the
// race's last frame without it), the selection from --select. PNG through the
// same writer as a frame; SVG through Qt's SVG generator, every polyline as a
// path (the canvas's stroke images are for the screen).
int export_chart(const ExportRequest& request, SessionService& service) {
    // The name was already validated by parse_export_options; the check here covers a request
    // built some other way.
    const ExportOptions& options = request.options;
    const std::optional<charts::ChartKind> kind = charts::chart_from_name(options.chart);
    if (!kind)
        throw ExportValueError("--export-chart: no chart '" + options.chart + "'");
    const OffscreenQt qt;
    const std::unique_ptr<TarvellaWindow> window = prepare_window(request, service);
    if (!window)
        return 1;
    // Without --at the cursor stands on the last frame, frame_count() - 1.
    const int frame = options.chart_cursor
                          ? frame_or_throw(window->replay(), "--at", *options.chart_cursor)
                          : window->replay().frame_count() - 1;
    window->apply(command::Seek{static_cast<double>(frame)});
    window->set_chart(*kind);
    const ChartViewInput input = window->chart_input();
    const int width = options.size.width;
    const int height = options.size.height;
    ChartView view;
    // The chart is placed 8 pixels in from the picture's edges, on the black background cleared in
    // draw.
    view.place({8, 8, width - 8.0, height - 8.0});
    const auto draw = [&](QPainter& painter) {
        toolkit::PainterCanvas canvas(painter, width, height);
        canvas.clear(toolkit::colors::BLACK);
        view.draw(canvas, input);
    };
    if (options.chart_format == ChartFormat::Png) {
        // The painter lives in its own block so painting is finished before the image is written.
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&image);
            draw(painter);
        }
        save_png(image, options.output);
    } else {
        // The generator is in a block so it is destroyed, and the SVG file closed, before commit.
        PendingFile file(options.output);
        {
            QSvgGenerator svg;
            svg.setFileName(QString::fromStdString(file.temporary().string()));
            svg.setSize(QSize(width, height));
            svg.setViewBox(QRect(0, 0, width, height));
            svg.setTitle(QString::fromStdString(std::string(charts::chart_title(*kind))));
            svg.setDescription(QStringLiteral("Tarvella chart"));
            // The previous cache setting is restored after drawing, even when begin fails, but an
            // exception thrown by draw would skip the restore.
            const bool cached = toolkit::PainterCanvas::stroke_cache_enabled();
            toolkit::PainterCanvas::set_stroke_cache_enabled(false);
            QPainter painter;
            const bool began = painter.begin(&svg);
            if (began)
                draw(painter);
            // When begin fails, end is never called and ended stays false, so the export throws
            // and nothing is committed.
            const bool ended = began && painter.end();
            toolkit::PainterCanvas::set_stroke_cache_enabled(cached);
            if (!ended)
                throw std::runtime_error("cannot write '" + options.output.string() + "'");
        }
        file.commit();
    }
    std::cout << "Wrote " << options.output.string() << " (" << options.chart << ", frame " << frame
              << ", " << width << "x" << height << ")" << std::endl;
    return 0;
}

// Draws the progress line on standard error: rewritten in place on a
// terminal, otherwise a line at every quarter.
class ProgressPrinter {
  public:
    // On a terminal, a redraw comes at most every 100 ms, except the final one, which always draws
    // and ends the line. Elsewhere a line is printed each time done * 4 / total reaches a new
    // quarter. With total 100 that is at 25, 50, 75 and 100. A repeated done == total prints
    // nothing more. total must not be 0.
    void operator()(int done, int total) {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - start_).count();
        if (terminal_) {
            if (done < total && now - last_ < std::chrono::milliseconds(100))
                return;
            last_ = now;
            std::cerr << "\r" << progress_line(done, total, seconds) << std::flush;
            if (done == total)
                std::cerr << std::endl;
        } else if (done * 4 / total != quarter_ || done == total) {
            if (done * 4 / total == quarter_)
                return;
            quarter_ = done * 4 / total;
            std::cerr << progress_line(done, total, seconds) << std::endl;
        }
    }

  private:
    // Decided once, when the printer is made, by testing standard error.
    bool terminal_ = ::isatty(STDERR_FILENO) != 0;
    int quarter_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// Returns 0 after the clip is written and committed. The --from and --to moments are compared
// again as frames, because a lap and a time can only be ordered once they are both frames.
int export_clip(const ExportRequest& request, SessionService& service) {
    const ExportOptions& options = request.options;
    const OffscreenQt qt;
    const std::unique_ptr<TarvellaWindow> window = prepare_window(request, service);
    if (!window)
        return 1;
    const int from = frame_or_throw(window->replay(), "--from", options.from);
    const int to = frame_or_throw(window->replay(), "--to", options.to);
    if (to <= from)
        throw ExportValueError("--to (" + options.to.text + ") must come after --from (" +
                               options.from.text + ")");
    // floor((to - from) / speed) + 1 frames. The 1e-9 keeps a quotient that should be whole from
    // rounding just below it.
    const int count = clip_frame_count(from, to, options.speed);

    // The window plays at the clip's speed; each clip frame is the window at
    // its playback position, as a 25 fps screen would show it.
    window->apply(command::SetSpeed{options.speed});
    // Made after SetSpeed, so the window is set to the clip's speed before the first picture is
    // shot.
    WindowCamera camera(*window, options.size);
    QImage picture;
    // Clip frame i shows the window at frame from + i * speed. With from 1000 and speed 2.5, index
    // 4 is frame 1010. The view points into `picture`, which the next call overwrites, so each
    // view is only valid until the source is called again.
    const media::PictureSource source = [&](int index) {
        window->apply(command::Seek{from + index * options.speed});
        // Converted to non-premultiplied ARGB32, in rows of bytesPerLine bytes as the PictureView
        // reports.
        picture = camera.shoot().convertToFormat(QImage::Format_ARGB32);
        return media::PictureView{picture.constBits(), static_cast<int>(picture.bytesPerLine())};
    };
    media::ClipSettings settings;
    settings.container =
        options.clip_format == ClipFormat::Gif ? media::Container::Gif : media::Container::Mp4;
    settings.width = options.size.width;
    settings.height = options.size.height;
    settings.frames_per_second = FPS;

    PendingFile file(options.output);
    // Declared after `file`, so it is destroyed first, restoring the signal actions before the
    // PendingFile goes.
    const RemoveOnInterrupt interrupt(file.temporary());
    ProgressPrinter progress;
    const auto start = std::chrono::steady_clock::now();
    const media::ClipResult result =
        media::encode_clip(file.temporary(), settings, count, source,
                           [&](int done, int total) { progress(done, total); });
    // Only reached when encode_clip returns; an exception from the encoder leaves commit uncalled.
    file.commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Clip length is count / FPS seconds. The real-time factor is clip seconds over wall seconds:
    // 250 frames at 25 fps encoded in 5 s gives 2.00x.
    std::printf("Wrote %s (%d frames, %dx%d, %s) in %.1f s: %.1f s of clip, %.2fx real time\n",
                options.output.string().c_str(), result.frames, settings.width, settings.height,
                result.codec.c_str(), seconds, static_cast<double>(count) / FPS,
                seconds > 0 ? count / (FPS * seconds) : 0.0);
    std::fflush(stdout);
    return 0;
}

// Needs neither Qt nor a window, only the session and its record, and returns 0 after committing.
int export_csv(const ExportRequest& request, SessionService& service) {
    const ExportOptions& options = request.options;
    ViewerOptions viewer;
    viewer.year = request.year;
    viewer.round_number = request.round_number;
    viewer.session_kind = request.session_kind;
    const std::shared_ptr<const timing::Session> session = load_viewer_session(viewer, service);
    // Read from the file a segment at a time: the rows of a whole race are
    // written without the race being in memory.
    const RaceRecordFrames record = service.race_record_frames(*session, request.session_kind);
    std::size_t rows = 0;

    PendingFile file(options.output);
    const RemoveOnInterrupt interrupt(file.temporary());
    {
        // The stream closes when this block ends, before commit touches the file.
        std::ofstream out(file.temporary(), std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot write '" + options.output.string() + "'");
        ProgressPrinter progress;
        // total is raised to at least 1 because the progress printer divides by it.
        const auto report = [&](std::size_t done, std::size_t total) {
            progress(static_cast<int>(done), static_cast<int>(std::max<std::size_t>(total, 1)));
        };
        if (options.compress) {
            // finish runs before the stream is flushed and checked, so errors while writing the
            // compressed data are caught by the check below.
            ZstdOutputBuffer compressed(out);
            std::ostream text(&compressed);
            rows = write_race_record_csv(*record.frames, text, report);
            compressed.finish();
        } else {
            rows = write_race_record_csv(*record.frames, out, report);
        }
        // A failed write leaves the stream in a failed state, so the error is reported and nothing
        // is committed.
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write '" + options.output.string() + "'");
    }
    file.commit();
    std::cout << "Wrote " << options.output.string() << " (" << rows << " rows, "
              << record.frames->size() << " frames)" << std::endl;
    return 0;
}

}  // namespace

// A lap uses the history's first frame of that lap, which may be absent. A time, or neither field
// (read as 0), finds the first frame whose time is at or after it. With frame times 0, 0.04 and
// 0.08, 0.05 gives frame 2. A time after the last frame, or an empty store, is absent.
std::optional<int> frame_at(const RaceHistory& history, const FrameStore& frames,
                            const RaceMoment& moment) {
    const std::size_t n = frames.size();
    if (moment.lap)
        return n == 0 ? std::nullopt : history.first_frame_of_lap(*moment.lap);
    const double seconds = moment.seconds.value_or(0);
    if (n == 0 || seconds > frames.time(n - 1))
        return std::nullopt;
    // A lower-bound search over frame times, which assumes the frame times never decrease.
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (frames.time(mid) < seconds)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo < n here, because the time was already checked against the last frame.
    return static_cast<int>(lo);
}

std::string moment_outside_race(const RaceHistory& history, const FrameStore& frames,
                                const std::string& flag, const RaceMoment& moment) {
    const std::string head = flag + " " + moment.text + ": ";
    const std::size_t n = frames.size();
    if (moment.lap) {
        // The lap count is the leader's lap at the last frame, or 0 for an empty store.
        const int laps = n == 0 ? 0 : history.leader_lap_at(static_cast<int>(n) - 1);
        return head + "the race has " + std::to_string(laps) + " laps";
    }
    return head + "the race lasts " + race_time_text(n == 0 ? 0 : frames.time(n - 1));
}

namespace {

// Scans the whole frame list to rebuild the history, so each vector overload call scans all frames
// again.
RaceHistory history_of(const std::vector<Frame>& frames) {
    return scan_race_history(frames.size(), 0.0,
                             [&](std::size_t i) -> const Frame& { return frames[i]; });
}

}  // namespace

// Gives the same answer as the history/store overload, for frames held in a vector.
std::optional<int> frame_at(const std::vector<Frame>& frames, const RaceMoment& moment) {
    return frame_at(history_of(frames), MemoryFrameStore(frames), moment);
}

std::string moment_outside_race(const std::vector<Frame>& frames, const std::string& flag,
                                const RaceMoment& moment) {
    return moment_outside_race(history_of(frames), MemoryFrameStore(frames), flag, moment);
}

// For example, from 100 to 350 at speed 2.5 gives 250 / 2.5 + 1 = 101 frames, and at speed 1 it
// gives 251. There is always at least one frame when to > from.
int clip_frame_count(int from, int to, double speed) {
    return static_cast<int>(std::floor((to - from) / speed + 1e-9)) + 1;
}

// With done 50 of 200 after 10 s, 7 of 30 marks are filled, the rate is 5.0 fps and 150 frames
// remain, which shows as "0:30 left". The done count is padded to the width of total.
std::string progress_line(int done, int total, double seconds) {
    constexpr int kBar = 30;
    total = std::max(total, 1);
    done = std::clamp(done, 0, total);
    // The product is taken in long long so done * 30 cannot overflow int.
    const int filled = static_cast<int>(static_cast<long long>(done) * kBar / total);
    const double rate = seconds > 0 ? done / seconds : 0;
    const double left = rate > 0 ? (total - done) / rate : 0;
    // Rounded up so the last fraction of a second still shows as 0:01 left.
    const long long left_s = static_cast<long long>(std::ceil(left));
    char tail[96];
    std::snprintf(tail, sizeof(tail), "] %*d/%d frames  %5.1f fps  %lld:%02lld left",
                  static_cast<int>(std::to_string(total).size()), done, total, rate, left_s / 60,
                  left_s % 60);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBar - filled), '.') + tail;
}

// The folder is checked before any loading, so a bad --output fails fast with
// kExportValueErrorStatus. Exceptions other than ExportValueError pass through to the caller.
int run_export(const ExportRequest& request, SessionService& service) {
    try {
        check_output_folder(request.options.output);
        switch (request.options.kind) {
            case ExportKind::Frame:
                return export_frame(request, service);
            case ExportKind::Clip:
                return export_clip(request, service);
            case ExportKind::Csv:
                return export_csv(request, service);
            case ExportKind::Chart:
                return export_chart(request, service);
        }
    } catch (const ExportValueError& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        return kExportValueErrorStatus;
    }
    // Reached only for a kind outside the four enumerators.
    return 1;
}

}  // namespace tarvella
