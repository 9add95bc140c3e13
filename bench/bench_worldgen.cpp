// Overworld chunk generation cost, one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "worldgen.hpp"

namespace {

void BM_GenerateOverworldChunk(benchmark::State& state) {
    const qm::WorldGen gen(0x5EEDULL);
    // Buffers sized for one chunk's cells and columns, reused every lap so allocation stays out of
    // the timing.
    std::vector<qm::Block> blocks(qm::CHUNK_CELLS);
    std::vector<qm::Biome> biomes(qm::CHUNK_COLUMNS);
    // Lap i generates chunk (i % 16 - 8, i / 16 % 16 - 8), so i = 17 gives (-7, -7) and the walk
    // repeats every 256 laps.
    std::int32_t i = 0;
    for (auto _ : state) {
        // Walk a 16 x 16 patch so land, sea, forests and mountains all take part.
        gen.generate(i % 16 - 8, (i / 16) % 16 - 8, blocks, biomes);
        benchmark::DoNotOptimize(blocks.data());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateOverworldChunk)->Unit(benchmark::kMicrosecond);

void BM_Column(benchmark::State& state) {
    const qm::WorldGen gen(0x5EEDULL);
    std::int32_t x = 0;
    for (auto _ : state) {
        // Each lap asks for a new column along the line z = 7x - 300: x = 0 gives z = -300, and x
        // = 100 gives z = 400.
        benchmark::DoNotOptimize(gen.column(x, x * 7 - 300));
        ++x;
    }
}
BENCHMARK(BM_Column);

void BM_FindSpawn(benchmark::State& state) {
    const qm::WorldGen gen(0x5EEDULL);
    for (auto _ : state) benchmark::DoNotOptimize(gen.find_spawn());
}
BENCHMARK(BM_FindSpawn)->Unit(benchmark::kMicrosecond);

}  // namespace
