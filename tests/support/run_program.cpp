/*
 * Starts a program with fork and execvp, its two output streams led into pipes, collects both with
 * poll until each ends, then waits for the child and takes its exit status.
 */
#include "support/run_program.h"
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qmt::test {

TProgramRun RunProgramWithStatus(std::vector<std::string> Args) {
    TProgramRun run;
    int out[2], err[2];
    if (Args.empty() || pipe(out) != 0) return run;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv;
        for (auto& a : Args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached when execvp fails, so the parent sees status 127. _exit skips the exit handlers
        // and stream buffers copied from the parent.
        _exit(127);
    }
    // While the parent holds a write end, read never reports the end of that stream and the loop
    // below would wait forever.
    close(out[1]);
    close(err[1]);
    if (pid > 0) {
        // Both streams at once, so that a full pipe never stalls the program.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* texts[2] = {&run.Out, &run.Err};
        int open = 2;
        while (open > 0 && poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    texts[i]->append(buf, size_t(n));
                } else {
                    // poll skips negative descriptors; the real one is closed below through out or
                    // err.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        // A program ended by a signal keeps Status at -1.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
    }
    close(out[0]);
    close(err[0]);
    return run;
}

std::string RunProgram(std::vector<std::string> Args) { return RunProgramWithStatus(std::move(Args)).Out; }

}  // namespace qmt::test
