// Chunk light and meshing on generated overworld terrain, and painting the atlas.
#include <benchmark/benchmark.h>

#include <memory>

#include "atlas.hpp"
#include "mesher.hpp"
#include "world.hpp"

namespace qm {
namespace {

// Fixed-seed world with the chunk holding the spawn point and its eight neighbours generated up
// front, so each lap times only light and meshing, never generation; cx and cz name the centre
// chunk.
struct Scene {
    World world{20240611};
    std::int32_t cx = 0, cz = 0;
    std::unique_ptr<Mesher> mesher = std::make_unique<Mesher>();

    Scene() {
        // Elements 0 and 2 of the spawn are taken as block x and z and turned into chunk
        // coordinates.
        const auto spawn = world.gen.find_spawn();
        cx = chunk_coord(spawn[0]);
        cz = chunk_coord(spawn[2]);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) world.generate_chunk(cx + dx, cz + dz);
    }
};

void BM_LightAndMeshChunk(benchmark::State& state) {
    Scene s;
    std::size_t vertices = 0;
    for (auto _ : state) {
        s.world.chunk(s.cx, s.cz)->meshed = false;  // all eight sections
        auto meshes = s.mesher->build(s.world, s.cx, s.cz);
        // Reset every lap, so the counter reports the vertex total (solid plus water) of the last
        // build only.
        vertices = 0;
        for (const SectionMesh& m : meshes->sections) vertices += m.solid.vertices.size() + m.water.vertices.size();
        benchmark::DoNotOptimize(meshes);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_LightAndMeshChunk)->Unit(benchmark::kMicrosecond);

void BM_RemeshOneDirtySection(benchmark::State& state) {
    Scene s;
    // One full build before timing, so each lap starts from a chunk whose sections are already
    // meshed.
    s.mesher->build(s.world, s.cx, s.cz);
    for (auto _ : state) {
        s.world.chunk(s.cx, s.cz)->dirty = 1u << 4;  // the section around sea level
        auto meshes = s.mesher->build(s.world, s.cx, s.cz);
        benchmark::DoNotOptimize(meshes);
    }
}
BENCHMARK(BM_RemeshOneDirtySection)->Unit(benchmark::kMicrosecond);

void BM_PaintAtlas(benchmark::State& state) {
    for (auto _ : state) {
        Atlas a = Atlas::make();
        benchmark::DoNotOptimize(a.image.pixels.data());
    }
}
BENCHMARK(BM_PaintAtlas)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm
