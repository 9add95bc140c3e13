// The benchmarks' entry: they run in the heap the game runs in.

#include <benchmark/benchmark.h>

#include "large_pages.hpp"

int main(int argc, char** argv) {
    qm::plat::start_with_large_pages(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
