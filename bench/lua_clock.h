// Runs a Lua program for a benchmark that compares the script engine with
// the lua5.4 interpreter.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <string>

extern char** environ;

// Seconds the Lua program reports for itself (it prints os.clock() time and
// its result); -1 when lua5.4 cannot be run.
inline double LuaSeconds(const char* Program, std::string& Result) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("lua5.4"), const_cast<char*>("-e"), const_cast<char*>(Program), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "lua5.4", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const size_t space = text.find(' ');
    if (space == std::string::npos) return -1;
    Result = text.substr(space + 1);
    return std::stod(text.substr(0, space));
}


// CPU seconds of the calling thread: the clock Lua's os.clock() reads, so
// that both sides of a comparison leave out the time others take the
// processor away on a loaded machine.
inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
