/*
 * Checks write_ready_file: on success the file holds exactly the five bytes "ready" and the error
 * stream stays empty. When the parent folder is missing, the call returns false and writes a
 * warning naming the path to the given stream.
 */
#include "lib/ready_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

TEST(ReadyFile, HoldsExactlyReady) {
    const fs::path path = fs::temp_directory_path() / "tarvella_ready_file_test";
    std::ostringstream errors;
    EXPECT_TRUE(tarvella::write_ready_file(path, errors));
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "ready");
    EXPECT_EQ(errors.str(), "");
    fs::remove(path);
}

TEST(ReadyFile, FailureIsSaidOnTheErrorStream) {
    // This folder is never created, so the write must fail.
    const fs::path path = fs::temp_directory_path() / "tarvella_no_such_folder" / "ready";
    std::ostringstream errors;
    EXPECT_FALSE(tarvella::write_ready_file(path, errors));
    EXPECT_EQ(errors.str().rfind("Warning: could not write the ready file: ", 0), 0u)
        << errors.str();
    EXPECT_NE(errors.str().find(path.string()), std::string::npos) << errors.str();
}

}  // namespace
