// CPU time of one in-game frame (update and draw submission, not the swap) in the test world at
// render distance 8, once streaming has settled. Needs a display; bench.sh provides a virtual one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "game.hpp"
#include "draw2d.hpp"
#include "shell.hpp"

namespace {

void BM_InGameFrame(benchmark::State& state) {
    const auto data = std::filesystem::temp_directory_path() / "quillmere-bench-data";
    setenv("QUILLMERE_DATA", data.c_str(), 1);
    qm::plat::WindowDesc desc;
    desc.title = "frame bench";
    std::string error;
    auto shell = qm::plat::Shell::open(desc, error);
    if (!shell) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto draw2d = qm::plat::Draw2D::create(error);
    auto game = qm::Game::create(*shell, *draw2d);
    game->settings.render_distance = 8;
    game->start_world(qm::WorldData::make_new("Bench", "survival", 12345), true);
    game->stream_test_world();
    for (int i = 0; i < 120; ++i) {  // settle streaming and the loading phase
        shell->begin_frame();
        game->update();
        game->draw();
        draw2d->flush();
        shell->present();
    }
    double update_s = 0;
    for (auto _ : state) {
        shell->begin_frame();
        const auto t0 = std::chrono::steady_clock::now();
        game->update();
        update_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        game->draw();
        draw2d->flush();
        state.PauseTiming();
        shell->present();
        state.ResumeTiming();
    }
    state.counters["sections_drawn"] = game->renderer->drawn_sections;
    // The update alone, apart from the GL work of drawing (software GL on machines without a GPU).
    state.counters["update_ms"] = 1000.0 * update_s / double(state.iterations());
    game.reset();
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_InGameFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
