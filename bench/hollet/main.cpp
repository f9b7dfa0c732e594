/*
 * Calls ensureApplication before anything else, then runs the registered benchmarks, returning 1
 * on unrecognised arguments.
 */
#include "support/run_task.hpp"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    hollet::test::ensureApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
