// Runs a program of the machine with an argument list (no shell) for tests
// that check results against another tool.
#pragma once
#include <string>
#include <vector>

namespace qmt::test {

// What the program printed on its standard output; empty when it cannot run.
std::string RunProgram(std::vector<std::string> Args);

}  // namespace qmt::test
