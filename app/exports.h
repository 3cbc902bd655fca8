#pragma once
// The windowless exports: a PNG of one moment, a clip of a stretch of the
// race, and the race record as CSV. The pictures come from the race window
// itself, drawn through the offscreen host on Qt's "offscreen" platform, so
// an export needs no display and shows exactly what the window would.
//
// Every file is written under a temporary name and renamed when complete: a
// failed or interrupted export leaves no partial file. Progress goes to
// standard error; the loading lines to standard output, as in the viewer.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/export_options.h"
#include "records/frame_store.h"
#include "records/race_record.h"
#include "records/session_service.h"
#include "timing/session_kind.h"

namespace tarvella {

// Exit status of an export whose values do not fit the race or the file
// system (a lap the race does not have, an unknown driver, an output folder
// that cannot be written): the same as a bad command line.
inline constexpr int kExportValueErrorStatus = 2;

struct ExportRequest {
    ExportOptions options;
    int year = 2025;
    int round_number = 12;
    SessionKind session_kind = SessionKind::Race;  // Race or Sprint
    bool spoiler_safe = false;  // draw what the window shows in spoiler-safe mode
};

// Runs one export and returns the exit status: 0 with the file written; 2
// (and "Error: ..." on standard error) for a value that does not fit; 1 when
// the race has no reference lap to draw the map from or the file cannot be
// written. The race and its record come from `service` (its options say
// whether the record is rebuilt). Errors of the timing service and of the
// data preparation are not caught here.
int run_export(const ExportRequest& request, SessionService& service);

class TarvellaWindow;
// Readies a race window for pictures: without the playback controls, the
// help line and the playback speed, and with the parts --show asks for.
void prepare_for_export(TarvellaWindow& window, const ExportParts& parts);

// --- Pure pieces ---

// The frame a moment names: LAP:N is the first frame at which the leader is
// on lap N; a race time is the first frame whose time (what the window shows
// as "Race Time") has reached it. Absent when the race has no such lap or is
// shorter. `frames` must not be empty; `history` is theirs (the record's),
// which finds a lap without reading the frames.
std::optional<int> frame_at(const RaceHistory& history, const FrameStore& frames,
                            const RaceMoment& moment);
std::optional<int> frame_at(const std::vector<Frame>& frames, const RaceMoment& moment);

// Why a moment is not in the race, e.g. "--at LAP:80: the race has 57 laps".
std::string moment_outside_race(const RaceHistory& history, const FrameStore& frames,
                                const std::string& flag, const RaceMoment& moment);
std::string moment_outside_race(const std::vector<Frame>& frames, const std::string& flag,
                                const RaceMoment& moment);

// Clip frames from `from` to `to` (record frames, to > from) at `speed`
// record frames per clip frame: floor((to - from) / speed) + 1.
int clip_frame_count(int from, int to, double speed);

// "[#########...........]  120/750 frames  61.8 fps  0:10 left" for a
// terminal line `width` characters wide, done of total after `seconds`.
std::string progress_line(int done, int total, double seconds);

}  // namespace tarvella
