// The main program of a benchmark whose package stays started for the whole run.
#pragma once
#include <benchmark/benchmark.h>

#define QMT_BENCHMARK_MAIN_WITH(Package)                                   \
    int main(int argc, char** argv) {                                     \
        benchmark::Initialize(&argc, argv);                                \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        Package package;                                                  \
        benchmark::RunSpecifiedBenchmarks();                               \
        benchmark::Shutdown();                                             \
        return 0;                                                          \
    }
