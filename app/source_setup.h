#pragma once
// The one place that reads the settings store and the environment for the
// timing source and the start-up path: main turns them into options here and
// hands those down, so the sources, the service and the pickers read neither.
// Folder settings are read through one helper (configured_folders and the
// cache folder of source_choice), each token through one function
// (configured_archive_token, configured_openf1_token).

#include <filesystem>
#include <optional>
#include <string>

#include "lib/reporter.h"
#include "lib/settings.h"
#include "records/session_service.h"
#include "timing/lazy_source.h"
#include "timing/source.h"
#include "timing/token_renewal.h"

namespace tarvella {

struct ConfiguredFolders {
    std::filesystem::path cache;          // `cache_location`: the source's downloads
    std::filesystem::path computed_data;  // `computed_data_location`: prepared records
};

// The `cache_location` and `computed_data_location` folders; a value that is
// not a non-empty text falls back to the default, with a line to `report`.
ConfiguredFolders configured_folders(const SettingsManager& settings, const Reporter& report = {});

// The archive's token as the user gave it: TARVELLA_ARCHIVE_TOKEN, else the
// `archive_token` setting when it is text; absent otherwise.
std::optional<timing::GivenToken> configured_archive_token(const SettingsManager& settings);

// OpenF1's token: TARVELLA_OPENF1_TOKEN, else the `openf1_token` setting
// when it is non-empty text; absent otherwise.
std::optional<std::string> configured_openf1_token(const SettingsManager& settings);

// Where and how the token is renewed: `renewal_url`, `renewal_api_key`,
// `renewal_system_id` (renewal is off while a key is missing).
timing::RenewalSettings configured_renewal(const SettingsManager& settings);

// The source the settings pick (`timing_source`; TARVELLA_TIMING_SOURCE
// wins) with its options: the cache folder, `archive_url`, `live_url`,
// `circuit_info_url`, `openf1_url` and the tokens. The source's own lines go
// to standard output; a line about the cache folder setting goes to `report`.
timing::SourceChoice source_choice(const SettingsManager& settings, const Reporter& report = {});

// The process's source, read from the process's settings store when first
// used (and its cache folder again at each enable_cache).
timing::LazySource::Configure process_source_configuration();

// The start-up path's options: the folders, refresh_data as given, and
// `report` for every line of the start-up.
SessionServiceOptions session_service_options(const SettingsManager& settings, bool refresh_data,
                                              Reporter report = {});

}  // namespace tarvella
