// World store costs: chunk generation through the store, and block reads and writes.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "noise.hpp"
#include "world.hpp"

namespace {

constexpr std::uint64_t SEED = 0x5EEDULL;

void BM_WorldGenerateChunk(benchmark::State& state) {
    qm::World world(SEED);
    std::int32_t i = 0;
    for (auto _ : state) {
        // Walk a 16 x 16 patch so land, sea, forests and mountains all take part; a fresh world each lap.
        if (i % 256 == 0 && i > 0) {
            state.PauseTiming();
            world.chunks.clear();
            state.ResumeTiming();
        }
        world.generate_chunk(i % 16 - 8, (i / 16) % 16 - 8);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldGenerateChunk)->Unit(benchmark::kMicrosecond);

// A 3 x 3 block of chunks around the origin and a fixed scatter of cells over it.
struct Area {
    qm::World world{SEED};
    std::vector<qm::BlockPos> cells;

    Area() {
        for (std::int32_t cz = -1; cz <= 1; ++cz)
            for (std::int32_t cx = -1; cx <= 1; ++cx) world.generate_chunk(cx, cz);
        std::uint64_t s = qm::mix64(SEED) | 1;
        cells.resize(4096);
        for (qm::BlockPos& p : cells) {
            s = qm::xorshift64(s);
            p = {static_cast<std::int32_t>(s % 48) - 16, static_cast<std::int32_t>((s >> 8) % 128),
                 static_cast<std::int32_t>((s >> 16) % 48) - 16};
        }
    }
};

void BM_WorldGet(benchmark::State& state) {
    const Area area;
    std::size_t i = 0;
    for (auto _ : state) {
        const qm::BlockPos& p = area.cells[i++ & 4095];
        benchmark::DoNotOptimize(area.world.get(p.x, p.y, p.z));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldGet);

// Every write changes its cell, so each one records an edit and marks nine chunks dirty.
void BM_WorldSet(benchmark::State& state) {
    Area area;
    std::size_t i = 0;
    for (auto _ : state) {
        const qm::BlockPos& p = area.cells[i & 4095];
        const qm::Block b = (i >> 12) & 1 ? qm::Block::Glass : qm::Block::Bricks;
        benchmark::DoNotOptimize(area.world.set(p, b));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldSet);

}  // namespace
