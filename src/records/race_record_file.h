#pragma once
// The computed-data file of a race or sprint: one RaceRecord in our own
// versioned binary format, zstd-compressed, with CRC-32 checksums of the header
// and of every compressed part. The driver entries are stored in segments of
// whole frames, each compressed on its own, so writing and reading share the
// work between worker threads; the bytes do not depend on how many. The
// layout is documented in docs/computed-data-format.md. Reading never returns
// a partly decoded record: any damage throws.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "records/computed_data_container.h"
#include "records/frame_store.h"
#include "records/race_record.h"

namespace tarvella {

inline constexpr char RACE_RECORD_MAGIC[8] = {'T', 'R', 'V', 'L', 'R', 'A', 'C', 'E'};
inline constexpr std::uint32_t RACE_RECORD_FORMAT_VERSION = 8;
inline constexpr std::size_t RACE_RECORD_HEADER_SIZE = CONTAINER_HEADER_SIZE;  // bytes
inline constexpr const char* RACE_RECORD_EXTENSION = ".trec";

// What a session can have, the bounds a file is held to before anything is
// allocated for it: the writer refuses a record beyond them and the reader
// treats a file that claims more as damaged (it is rebuilt). A race with a
// long red flag lasts about four hours; a session of eight hours is 720,000
// frames. Positions are one byte, so a frame holds at most 255 cars; a grid
// has never had more than 34, so 64 leaves room for any session's entry list.
inline constexpr std::size_t RACE_RECORD_MAX_FRAMES = 8 * 3600 * 25;
inline constexpr std::size_t RACE_RECORD_MAX_CARS = 64;
// Entries in one segment: the writer's segments hold about 50,000, and a
// reader keeps a few decoded at once.
inline constexpr std::size_t RACE_RECORD_MAX_SEGMENT_ENTRIES = 1 << 20;

// Kinds: missing, unreadable, damaged, old_version.
using RaceRecordFileError = ComputedDataFileError;

// How a file is written: with more than one worker a segment is compressed
// on a thread of its own while the next one fills; how many entries a
// segment holds (at least; a segment ends with a whole frame).
struct RaceRecordFileOptions {
    std::size_t workers = 2;
    std::size_t segment_entries = 50'000;  // taken as at most MAX_SEGMENT_ENTRIES - MAX_CARS
};

// The whole file content for a record; the same bytes for any number of
// workers. Throws std::runtime_error when the record cannot be represented
// or lies beyond the bounds above (more frames, or more cars in a frame).
std::string encode_race_record(const RaceRecord& record, const RaceRecordFileOptions& options = {});

// The record held by a whole file content, decoded on up to `workers`
// threads (the calling thread allocates the entries' memory meanwhile).
// Throws RaceRecordFileError (damaged or old_version) with the reason.
RaceRecord decode_race_record(std::string_view bytes, std::size_t workers = 2);

// Writes atomically: a temporary file beside `path`, then a rename over it.
// Throws std::runtime_error naming the path and the reason; no temporary file
// is left behind.
void write_race_record_file(const std::filesystem::path& path, const RaceRecord& record,
                            const RaceRecordFileOptions& options = {});

// A record file written while its frames are built, a stretch at a time and
// in order: each segment of whole frames is compressed and set aside in a
// file beside the target once it is full, so that only the open segment's
// frames are held. finish() writes the head (everything but the frames, from
// `record`) and puts the file in place atomically; a writer destroyed before
// that leaves nothing behind. The bytes equal write_race_record_file's for
// the same record. One thread.
class RaceRecordFileWriter {
  public:
    // Throws std::runtime_error naming the path when it cannot be written.
    explicit RaceRecordFileWriter(const std::filesystem::path& path,
                                  const RaceRecordFileOptions& options = {});
    ~RaceRecordFileWriter();
    RaceRecordFileWriter(const RaceRecordFileWriter&) = delete;
    RaceRecordFileWriter& operator=(const RaceRecordFileWriter&) = delete;

    // How many frames are to come (room is made for them once) and the
    // weather track of the record finish() will be given: a frame whose
    // weather is that track's at its time is kept and stored as one byte.
    // Optional: the bytes are the same without it, only held longer.
    void plan(std::size_t frames, const WeatherTrack& weather);
    // The frame after those added so far. Throws std::runtime_error when it
    // lies beyond the bounds above or the file cannot be written.
    void add(Frame frame);
    // `record.frames` is not read. Throws std::runtime_error as
    // write_race_record_file does; the target is untouched then.
    void finish(const RaceRecord& record);

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Reads the file piece by piece (only the segments being decoded are held,
// never the whole file), on up to `workers` threads. Throws
// RaceRecordFileError (any kind).
RaceRecord read_race_record_file(const std::filesystem::path& path, std::size_t workers = 2);

// How a file's frames are kept around the playhead.
struct FrameCacheOptions {
    // Driver entries kept decoded at most (48 bytes each, a segment about
    // 50,000), besides the segments a caller may still hold (frame_store.h).
    std::size_t max_entries = 400'000;
    // Decode the segments ahead of the playhead on a thread of the store's
    // own (false: every segment is decoded when first read).
    bool prefetch = true;
};

// A record file opened for replay: everything but the frames in `record`
// (its `frames` empty), and the frames in a store that decodes them a
// segment at a time around the playhead. Opening checks the header, the head
// and every segment's checksum, reading the file once without holding it.
// Throws RaceRecordFileError (any kind).
struct RaceRecordFrames {
    RaceRecord record;
    std::unique_ptr<FrameStore> frames;
};
RaceRecordFrames open_race_record_frames(const std::filesystem::path& path,
                                         const FrameCacheOptions& options = {});

}  // namespace tarvella
