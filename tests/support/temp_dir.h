// A fresh folder of its own for a test, removed with everything in it at the end.
#pragma once
#include <filesystem>
#include <string>

namespace qmt::test {

class TTempDir {
public:
    explicit TTempDir(const char* prefix = "qmt-test");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Dir() const { return FDir; }
    std::filesystem::path operator/(const std::string& name) const { return FDir / name; }

private:
    std::filesystem::path FDir;
};

}  // namespace qmt::test
