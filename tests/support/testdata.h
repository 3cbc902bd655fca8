#pragma once
// Location of the recorded timing data shared with the project (optional:
// a user's clone does not have it). Tests call GTEST_SKIP() when absent.

#include <filesystem>

namespace tarvella::testing {

inline std::filesystem::path testdata_dir() { return TARVELLA_TESTDATA_DIR; }
inline bool has_testdata() { return std::filesystem::is_directory(testdata_dir()); }

}  // namespace tarvella::testing
