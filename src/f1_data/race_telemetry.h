#pragma once
// Entry points to the timing data for the viewer, and the race record builder.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "f1_data/race_record.h"
#include "timing/session.h"
#include "timing/source.h"

namespace tarvella {

// The timing source picked by the settings (`timing_source`, overridden by
// TARVELLA_TIMING_SOURCE); created on first use.
timing::Source& timing_source();

// Loads a session in full through the timing source. Throws timing::TimingError.
std::shared_ptr<const timing::Session> load_session(int year, int round_number,
                                                    const std::string& session_type = "R");

// Points the source's download cache at the configured `cache_location`,
// creating the folder.
void enable_cache();

std::map<std::string, Rgb> get_driver_colors(const timing::Session& session);
double get_circuit_rotation(const timing::Session& session);  // degrees

// The race record: from the computed-data file when it is valid (and
// --refresh-data was not given), else built and stored. Throws
// std::runtime_error("No valid telemetry data found for any driver").
RaceRecord get_race_telemetry(const timing::Session& session, const std::string& session_type = "R");

}  // namespace tarvella
