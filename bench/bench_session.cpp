// One played step of the session (update_player then tick_world) on a loaded world.

#include <benchmark/benchmark.h>

#include "session.hpp"

namespace {

void BM_SessionStep(benchmark::State& state) {
    qm::Session s = qm::Session::start(qm::WorldData::make_new("Bench", "survival", 12345), true, "Bench");
    // Generates every chunk wanted within radius 4 of the player and clears loading, so the timed
    // steps run on a ready world.
    for (const qm::ChunkPos c : s.world.wanted_chunks(s.player.pos, 4)) s.world.generate_chunk(c.x, c.z);
    s.loading = false;
    s.snap_player();
    qm::Settings settings;
    qm::PlayerInput in;
    int frame = 0;
    for (auto _ : state) {
        // Walks for 60 steps (one second at 1/60 s), then stands for 60; every 30th step turns the
        // view by 5.
        in.forward = (frame / 60) % 2 == 0;
        in.look = {frame % 30 == 0 ? 5.0f : 0.0f, 0};
        s.update_player(1.0f / 60.0f, in, settings);
        s.tick_world(1.0f / 60.0f);
        ++frame;
    }
}
BENCHMARK(BM_SessionStep)->Unit(benchmark::kMicrosecond);

}  // namespace
