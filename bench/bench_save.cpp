// Saving and loading a world record with 10,000 block edits.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "save.hpp"

namespace {

// 40 chunks laid out 8 across and 5 deep (cx = c % 8, cz = c / 8), each with 250 cells: 10,000
// edits in all.
qm::WorldData record_with_edits() {
    qm::WorldData d = qm::WorldData::make_new("Bench", "survival", 12345);
    for (std::uint32_t c = 0; c < 40; ++c) {
        qm::ChunkEdits e;
        e.cx = std::int32_t(c % 8);
        e.cz = std::int32_t(c / 8);
        // 97 shares no factor with 32768, so the 250 values of i * 97 % 32768 all differ and no
        // cell repeats within a chunk; each is shifted up 8 bits with 3 in the low byte, e.g. i =
        // 1 gives 97 << 8 | 3 = 24835.
        for (std::uint32_t i = 0; i < 250; ++i) e.cells.push_back((i * 97 % 32768) << 8 | 3);
        d.edits.push_back(std::move(e));
    }
    return d;
}

void use_temp_data() {
    static const auto dir = std::filesystem::temp_directory_path() / "quillmere-bench-save";
    setenv("QUILLMERE_DATA", dir.c_str(), 1);
    (void)qm::save::ensure_dirs();
}

void BM_SaveWorld10kEdits(benchmark::State& state) {
    use_temp_data();
    const qm::WorldData d = record_with_edits();
    for (auto _ : state) benchmark::DoNotOptimize(qm::save::save_world(d));
}
BENCHMARK(BM_SaveWorld10kEdits)->Unit(benchmark::kMillisecond);

void BM_LoadWorld10kEdits(benchmark::State& state) {
    use_temp_data();
    const qm::WorldData d = record_with_edits();
    (void)qm::save::save_world(d);
    for (auto _ : state) benchmark::DoNotOptimize(qm::save::load_world(d.id));
}
BENCHMARK(BM_LoadWorld10kEdits)->Unit(benchmark::kMillisecond);

}  // namespace
