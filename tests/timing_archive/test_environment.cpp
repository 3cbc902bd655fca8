// Runs the archive tests away from the user's files: HOME (read by the
// settings store) and the working directory point into a scratch folder, and
// no token or source choice comes from the environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

fs::path make_scratch_root() {
    std::string pattern = (fs::temp_directory_path() / "tarvella-archive-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr)
        std::abort();
    const fs::path root(made);
    fs::create_directories(root / "home");
    fs::create_directories(root / "work");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("TARVELLA_TIMING_SOURCE");
    ::unsetenv("TARVELLA_ARCHIVE_TOKEN");
    fs::current_path(root / "work");
    return root;
}

const fs::path g_root = make_scratch_root();

class CleanUp : public ::testing::Environment {
  public:
    void TearDown() override {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(g_root, ignored);
    }
};

[[maybe_unused]] auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new CleanUp);

}  // namespace
