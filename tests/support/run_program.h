// Runs a program of the machine with an argument list (no shell) for tests
// that check results against another tool or check a program of the project.
#pragma once
#include <string>
#include <vector>

namespace qmt::test {

struct TProgramRun {
    int Status = -1;  // the exit status; -1 when it could not run or did not exit
    std::string Out, Err;
};

// Runs the program and collects what it printed on each stream.
TProgramRun RunProgramWithStatus(std::vector<std::string> Args);

// What the program printed on its standard output; empty when it cannot run.
std::string RunProgram(std::vector<std::string> Args);

}  // namespace qmt::test
