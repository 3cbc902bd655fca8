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
#include <stdexcept>
#include <string>
#include <string_view>

#include "records/computed_data_container.h"
#include "records/race_record.h"

namespace tarvella {

inline constexpr char RACE_RECORD_MAGIC[8] = {'T', 'R', 'V', 'L', 'R', 'A', 'C', 'E'};
inline constexpr std::uint32_t RACE_RECORD_FORMAT_VERSION = 6;
inline constexpr std::size_t RACE_RECORD_HEADER_SIZE = CONTAINER_HEADER_SIZE;  // bytes
inline constexpr const char* RACE_RECORD_EXTENSION = ".trec";

// Kinds: missing, unreadable, damaged, old_version.
using RaceRecordFileError = ComputedDataFileError;

// How a file is written: the threads that compress it and how many entries
// a segment holds (at least; a segment ends with a whole frame).
struct RaceRecordFileOptions {
    std::size_t workers = 2;
    std::size_t segment_entries = 50'000;
};

// The whole file content for a record; the same bytes for any number of
// workers. Throws std::runtime_error when the record cannot be represented
// (e.g. more than 65535 cars in a frame).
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

// Reads the file piece by piece (only the segments being decoded are held,
// never the whole file), on up to `workers` threads. Throws
// RaceRecordFileError (any kind).
RaceRecord read_race_record_file(const std::filesystem::path& path, std::size_t workers = 2);

}  // namespace tarvella
