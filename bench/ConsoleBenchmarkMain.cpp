// The main of the benchmarks that measure the console's own work: they run under the memory
// settings the console runs under, so that what they print is what the console pays.
#include "platform/FreedMemory.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    platform::UseTheConsolesMemorySettings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
