#include "support/comma_locale.h"
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <locale>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// glibc's setlocale keeps the list it builds from LOCPATH for the rest of the
// process; that one allocation is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace qmt::test {

namespace {

// Runs a program with an argument list; true when it exits with 0.
bool RunProgram(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CommaIsDecimalPoint() {
    const lconv* lc = std::localeconv();
    return lc && lc->decimal_point && std::string(lc->decimal_point) == ",";
}

}  // namespace

TCommaLocale::TCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"})
        if (Use(name)) return;
    FDir = std::make_unique<TTempDir>("qmt-locale");
    std::string target = (*FDir / "de_DE.UTF-8").string();
    if (!RunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", target})) {
        // localedef also reports success with warnings through exit code 1.
        if (!std::filesystem::exists(*FDir / "de_DE.UTF-8" / "LC_NUMERIC")) return;
    }
    setenv("LOCPATH", FDir->Dir().c_str(), 1);
    Use("de_DE.UTF-8");
}

TCommaLocale::~TCommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
    if (FDir) unsetenv("LOCPATH");
}

bool TCommaLocale::Use(const char* name) {
    if (!std::setlocale(LC_ALL, name) || !CommaIsDecimalPoint()) return false;
    try {
        std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
        return false;
    }
    FActive = true;
    return true;
}

}  // namespace qmt::test
