#pragma once
// The computed-data file of a race or sprint: one RaceRecord in our own
// versioned binary format, zstd-compressed, with CRC-32 checksums of the header
// and of the payload. The layout is documented in docs/computed-data-format.md.
// Reading never returns a partly decoded record: any damage throws.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "f1_data/computed_data_container.h"
#include "f1_data/race_record.h"

namespace tarvella {

inline constexpr char RACE_RECORD_MAGIC[8] = {'T', 'R', 'V', 'L', 'R', 'A', 'C', 'E'};
inline constexpr std::uint32_t RACE_RECORD_FORMAT_VERSION = 3;
inline constexpr std::size_t RACE_RECORD_HEADER_SIZE = CONTAINER_HEADER_SIZE;  // bytes
inline constexpr const char* RACE_RECORD_EXTENSION = ".trec";

// Kinds: missing, unreadable, damaged, old_version.
using RaceRecordFileError = ComputedDataFileError;

// The whole file content for a record. Throws std::runtime_error when the
// record cannot be represented (e.g. more than 65535 cars in a frame).
std::string encode_race_record(const RaceRecord& record);

// The record held by a whole file content. Throws RaceRecordFileError
// (damaged or old_version) with the reason.
RaceRecord decode_race_record(std::string_view bytes);

// Writes atomically: a temporary file beside `path`, then a rename over it.
// Throws std::runtime_error naming the path and the reason; no temporary file
// is left behind.
void write_race_record_file(const std::filesystem::path& path, const RaceRecord& record);

// Throws RaceRecordFileError (any kind).
RaceRecord read_race_record_file(const std::filesystem::path& path);

}  // namespace tarvella
