/*
 * Writes the ready file through write_file_atomically and turns any exception into a warning on
 * `errors` and a false result.
 */
#include "lib/ready_file.h"

#include <exception>

#include "lib/atomic_file.h"

namespace tarvella {

bool write_ready_file(const std::filesystem::path& path, std::ostream& errors) {
    try {
        write_file_atomically(path, "ready");
        return true;
    } catch (const std::exception& e) {
        errors << "Warning: could not write the ready file: " << e.what() << std::endl;
        return false;
    }
}

}  // namespace tarvella
