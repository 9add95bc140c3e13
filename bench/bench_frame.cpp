// One whole in-game frame (update, draw and the swap, which waits for the rasteriser) in the test
// world once streaming has settled, at render distance 8 and 16, standing still and turning on the
// spot, and with a dozen creatures standing in view. Reports the 3-D renderer's draws, GL calls and
// indices per frame, the update's share, and the time spent submitting the frame and in the swap.
// Needs a display; bench.sh provides a virtual one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <sys/resource.h>

#include "draw2d.hpp"
#include "game.hpp"
#include "gfx.hpp"
#include "shell.hpp"

namespace {

// CPU time of every thread of the process, the software rasteriser's included: steadier than wall
// time on a machine that is busy with other work.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

constexpr float TURN = 6.2831853f / 180;  // two degrees a frame: one whole turn in 180 frames

void BM_Frame(benchmark::State& state) {
    const int distance = int(state.range(0));
    const bool turning = state.range(1) != 0;
    const int creatures = int(state.range(2));
    const auto data = std::filesystem::temp_directory_path() / "quillmere-bench-data";
    setenv("QUILLMERE_DATA", data.c_str(), 1);
    qm::plat::WindowDesc desc;
    desc.title = "frame bench";
    desc.width = 1280;
    desc.height = 720;
    desc.samples = 4;
    std::string error;
    auto shell = qm::plat::Shell::open(desc, error);
    if (!shell) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto draw2d = qm::plat::Draw2D::create(error);
    draw2d->set_screen(shell->phys_width(), shell->phys_height(), shell->dpi_scale());
    auto game = qm::Game::create(*shell, *draw2d);
    game->settings.render_distance = distance;
    game->start_world(qm::WorldData::make_new("Bench", "survival", 12345), true);
    game->stream_test_world();
    auto frame = [&] {
        if (turning) game->session->player.yaw += TURN;
        shell->begin_frame();
        game->update();
        game->draw();
        draw2d->flush();
        shell->present();
    };
    for (int i = 0; i < 120; ++i) frame();  // settle streaming and the loading phase
    if (turning) {
        for (int i = 0; i < 180; ++i) frame();  // one whole turn, so every direction is streamed
    }
    if (creatures > 0) {
        // A row of every kind, 6 to 10 blocks ahead; a creative player is left alone by them.
        qm::Session& s = *game->session;
        s.player.creative = true;
        s.mobs.clear();
        for (int i = 0; i < creatures; ++i) {
            const float side = float(i % 6) * 1.6f - 4.0f, ahead = 6.0f + 4.0f * float(i / 6);
            const float yaw = s.player.yaw;
            qm::Vec3 at{s.player.pos.x + ahead * std::sin(yaw) + side * std::cos(yaw), s.player.pos.y,
                        s.player.pos.z - ahead * std::cos(yaw) + side * std::sin(yaw)};
            if (const auto top = s.world.surface_y(qm::floor_i32(at.x), qm::floor_i32(at.z))) at.y = float(*top + 1);
            s.add_mob(qm::Mob::make(qm::MobKind(i % 11), at, yaw + 3.14159f)).health = 1000;
        }
    }

    const qm::plat::gfx::Counters before = qm::plat::gfx::counters();
    double update_s = 0, draw_s = 0, present_s = 0;
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        if (turning) game->session->player.yaw += TURN;
        shell->begin_frame();
        const auto t0 = std::chrono::steady_clock::now();
        game->update();
        update_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const auto t1 = std::chrono::steady_clock::now();
        game->draw();
        draw2d->flush();
        const auto t2 = std::chrono::steady_clock::now();
        shell->present();
        draw_s += std::chrono::duration<double>(t2 - t1).count();
        present_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
    }
    const qm::plat::gfx::Counters after = qm::plat::gfx::counters();
    const double frames = double(state.iterations());
    state.counters["all_threads_cpu_ms"] = 1000.0 * (process_cpu_seconds() - cpu_before) / frames;
    const double draws = double(after.draws - before.draws) / frames;
    const double calls = double(after.gl_calls - before.gl_calls) / frames;
    state.counters["draws"] = draws;
    state.counters["gl_calls"] = calls;
    state.counters["gl_per_draw"] = draws > 0 ? calls / draws : 0;
    state.counters["indices"] = double(after.indices - before.indices) / frames;
    state.counters["sections"] = game->renderer->drawn_sections;
    state.counters["occluded"] = game->renderer->occluded_sections;
    state.counters["update_ms"] = 1000.0 * update_s / frames;
    // Submitting the frame, and the swap that waits for the rasteriser.
    state.counters["draw_ms"] = 1000.0 * draw_s / frames;
    state.counters["present_ms"] = 1000.0 * present_s / frames;
    state.counters["creatures"] = double(game->session->mobs.size());
    game.reset();
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_Frame)
    ->ArgNames({"rd", "turning", "creatures"})
    ->Args({8, 0, 0})
    ->Args({8, 1, 0})
    ->Args({16, 0, 0})
    ->Args({16, 1, 0})
    ->Args({8, 0, 12})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->UseRealTime();

}  // namespace
