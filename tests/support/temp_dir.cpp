/*
 * Makes a uniquely named folder under the system's temporary path and deletes it with its contents
 * in the destructor.
 */
#include "support/temp_dir.h"
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace qmt::test {

TTempDir::TTempDir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    FDir = pattern;
}

TTempDir::~TTempDir() {
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
}

}  // namespace qmt::test
