#pragma once
// The ready file: the viewer's sign to a waiting launcher that its window is
// up. The launcher only tests whether the file exists.

#include <filesystem>
#include <ostream>

namespace tarvella {

// Writes "ready" (no line end) to `path`, atomically, so a poller never sees
// half of it. A failure does not stop the replay, but it is said on `errors`:
// a launcher waiting for the file would otherwise wait in vain. Returns
// whether the file was written.
bool write_ready_file(const std::filesystem::path& path, std::ostream& errors);

}  // namespace tarvella
