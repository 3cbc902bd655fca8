#pragma once
// The race record as CSV text, for analysis in other tools: one row per car
// per frame (25 frames per race second), cars in running order, with the
// columns and units of docs/race-csv.md. Rows are formatted into a small
// buffer and handed on in pieces, so the text of a whole race (hundreds of
// megabytes) is never held in memory. Numbers are written in their shortest
// exact form: reading a value back gives the stored float or double.
// No Qt; any thread, one writer per stream.

#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <vector>

#include "records/frame_store.h"
#include "records/race_record.h"

namespace tarvella {

inline constexpr std::string_view kRaceCsvHeader =
    "frame,time_s,leader_lap,position,driver,x,y,lap,lap_distance_m,lap_fraction,progress_m,"
    "state,speed_kmh,throttle_pct,brake,gear,drs,tyre_compound,tyre_age_laps";

// "running", "finished" or "out".
std::string_view car_state_name(CarState state);

// Frames written so far and in all; called every few thousand frames and at the end.
using CsvProgress = std::function<void(std::size_t frames_done, std::size_t frames_total)>;

// Writes the header line and every row to `out`. Throws std::runtime_error
// when the stream fails.
void write_race_record_csv(const RaceRecord& record, std::ostream& out,
                           const CsvProgress& progress = {});
// The same rows from frames in a store, read in order (a store from the
// file decodes them a segment at a time, ahead of the writer). Returns the
// rows written.
std::size_t write_race_record_csv(const FrameStore& frames, std::ostream& out,
                                  const CsvProgress& progress = {});

// A stream buffer that compresses everything written through it with zstd
// (streaming, level 3) into `sink`. finish() ends the zstd frame; without it
// the output is incomplete. Throws std::runtime_error on a zstd or sink error.
class ZstdOutputBuffer : public std::streambuf {
  public:
    explicit ZstdOutputBuffer(std::ostream& sink, int level = 3);
    ~ZstdOutputBuffer() override;
    ZstdOutputBuffer(const ZstdOutputBuffer&) = delete;
    ZstdOutputBuffer& operator=(const ZstdOutputBuffer&) = delete;

    void finish();

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    void compress(const char* data, std::size_t size, int mode);

    std::ostream& sink_;
    void* context_;  // ZSTD_CCtx
    std::vector<char> input_;
    std::vector<char> output_;
    bool finished_ = false;
};

}  // namespace tarvella
