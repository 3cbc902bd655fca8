#pragma once
// The computed-data file of a qualifying or sprint-qualifying session: one
// QualifyingRecord in the container shared with the race records (magic
// "TRVLQUAL", format version, CRC-32 checksums, zstd). The layout is
// documented in docs/computed-data-format.md. Reading never returns a partly
// decoded record: any damage throws.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/computed_data_container.h"
#include "records/quali_record.h"

namespace tarvella {

inline constexpr std::uint32_t QUALI_RECORD_FORMAT_VERSION = 2;

// The whole file content for a record. Throws std::runtime_error when a value
// is not held at the precision the file stores (t to the millisecond, speed
// and throttle to a tenth, brake, gear and DRS whole).
std::string encode_quali_record(const QualifyingRecord& record);

// Throws ComputedDataFileError (damaged or old_version) with the reason.
QualifyingRecord decode_quali_record(std::string_view bytes);

// Writes atomically (temporary file beside it, then rename). Throws
// std::runtime_error naming the path and the reason.
void write_quali_record_file(const std::filesystem::path& path, const QualifyingRecord& record);

// Throws ComputedDataFileError (any kind).
QualifyingRecord read_quali_record_file(const std::filesystem::path& path);

}  // namespace tarvella
