// Filling the view from an empty world at render distance 8 and 16: wall time in play (the game's own
// frames, drawn under whatever GL the display offers; from a cold start and from the title screen) and
// without frames (streaming calls only, as an automated run does before its first frame), and the heap
// each loaded chunk holds once the view is full, also as the growth from widening a settled view. Needs
// a display; bench.sh provides a virtual one.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "game.hpp"
#include "draw2d.hpp"
#include "shell.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Bytes handed out by malloc and not yet freed (software GL keeps its buffers there too).
double heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

struct Rig {
    std::filesystem::path data = std::filesystem::temp_directory_path() / "quillmere-bench-stream";
    std::unique_ptr<qm::plat::Shell> shell;
    std::unique_ptr<qm::plat::Draw2D> draw2d;
    std::unique_ptr<qm::Game> game;

    bool open(benchmark::State& state) {
        setenv("QUILLMERE_DATA", data.c_str(), 1);
        qm::plat::WindowDesc desc;
        desc.title = "stream bench";
        std::string error;
        shell = qm::plat::Shell::open(desc, error);
        if (shell) draw2d = qm::plat::Draw2D::create(error);
        if (!shell || !draw2d) {
            state.SkipWithError(error.c_str());
            return false;
        }
        draw2d->set_screen(shell->phys_width(), shell->phys_height(), shell->dpi_scale());
        game = qm::Game::create(*shell, *draw2d);
        game->settings.render_distance = static_cast<int>(state.range(0));
        return true;
    }
    void frame() {
        shell->begin_frame();
        game->update();
        game->draw();
        draw2d->flush();
        shell->present();
    }
    // The game starts a world from its pages, under which the title panorama has streamed and been drawn:
    // by then its workers are idle and the GL has built the programs that the first frames use.
    void show_title() {
        const auto t0 = Clock::now();
        do {
            frame();
        } while ((game->stream_stats.wanted == 0 || game->stream_stats.pending > 0) && seconds_since(t0) < 60);
    }
    bool filled() const {
        const auto& s = game->stream_stats;
        return game->session && !game->session->loading && s.wanted > 0 && s.pending == 0;
    }
    void report(benchmark::State& state, double heap_before) {
        const std::size_t chunks = game->session->world.chunks.size();
        double mesh_bytes = 0;
        for (const auto& [key, gpu] : game->renderer->sections) {
            mesh_bytes += double(gpu.solid_vertices + gpu.water_vertices) * sizeof(qm::PackedVertex);
        }
        state.counters["chunks_loaded"] = double(chunks);
        state.counters["chunks_wanted"] = game->stream_stats.wanted;
        state.counters["heap_kB_per_chunk"] = (heap_in_use() - heap_before) / 1024.0 / double(chunks);
        state.counters["mesh_kB_per_chunk"] = mesh_bytes / 1024.0 / double(chunks);
    }
    ~Rig() {
        game.reset();
        std::filesystem::remove_all(data);
    }
};

// Starts a world and draws frames until its view is filled; the wall time from start_world on.
void fill_in_play(benchmark::State& state, Rig& rig) {
    const auto t0 = Clock::now();
    rig.game->start_world(qm::WorldData::make_new("Bench", "survival", 12345), true);
    int frames = 0;
    double first_played = 0;  // the end of the first frame that draws the world
    while (!rig.filled() && seconds_since(t0) < 120) {
        rig.frame();
        ++frames;
        if (first_played == 0 && !rig.game->session->loading) first_played = seconds_since(t0);
    }
    const double took = seconds_since(t0);
    state.SetIterationTime(took);
    state.counters["frames"] = frames;
    state.counters["first_played_ms"] = 1000.0 * first_played;
    state.counters["ms_per_frame"] = 1000.0 * took / frames;
}

// From a cold start: the first frames also wait for the GL to build its programs.
void BM_FillInPlay(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.open(state)) return;
        const double heap_before = heap_in_use();
        fill_in_play(state, rig);
        rig.report(state, heap_before);
    }
}
BENCHMARK(BM_FillInPlay)->Arg(8)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// As a player starts a world: from the pages over the title panorama.
void BM_FillFromTitle(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.open(state)) return;
        rig.show_title();
        fill_in_play(state, rig);
    }
}
BENCHMARK(BM_FillFromTitle)->Arg(8)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// What each further chunk holds in play: the view filled at render distance 8 and left to settle (the
// software GL compiles its shaders on first use, the music starts a few seconds in), then widened to 16.
// The difference leaves out what the game holds whatever the view.
void BM_WidenInPlay(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.open(state)) return;
        const auto start = Clock::now();
        rig.game->start_world(qm::WorldData::make_new("Bench", "survival", 12345), true);
        while ((!rig.filled() || seconds_since(start) < 5) && seconds_since(start) < 120) rig.frame();
        const double heap_narrow = heap_in_use();
        const std::size_t chunks_narrow = rig.game->session->world.chunks.size();
        rig.game->settings.render_distance = 16;
        const auto t0 = Clock::now();
        do {
            rig.frame();
        } while (!rig.filled() && seconds_since(t0) < 120);
        state.SetIterationTime(seconds_since(t0));
        const std::size_t chunks = rig.game->session->world.chunks.size();
        state.counters["chunks_added"] = double(chunks - chunks_narrow);
        state.counters["heap_kB_per_added_chunk"] =
            (heap_in_use() - heap_narrow) / 1024.0 / double(chunks - chunks_narrow);
    }
}
BENCHMARK(BM_WidenInPlay)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FillWithoutFrames(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.open(state)) return;
        const double heap_before = heap_in_use();
        const auto t0 = Clock::now();
        rig.game->start_world(qm::WorldData::make_new("Bench", "survival", 12345), true);
        rig.game->stream_test_world();
        state.SetIterationTime(seconds_since(t0));
        rig.report(state, heap_before);
    }
}
BENCHMARK(BM_FillWithoutFrames)->Arg(8)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The cost of streaming itself, per chunk, on one thread in steps of the in-play budget: what each chunk
// costs beyond its own generation and meshing shows as growth from render distance 8 to 16.
void BM_StreamOneThreadInSteps(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.open(state)) return;
        qm::World world(12345);
        qm::stream::Streamer one(0);
        const qm::Vec3 centre{8, 80, 8};
        const auto r = static_cast<std::uint32_t>(state.range(0));
        std::uint64_t chunks = 0, calls = 0;
        qm::StreamStats s;
        const auto t0 = Clock::now();
        do {
            s = qm::stream::stream_world(world, *rig.game->renderer, one, centre, r, 0.007);
            chunks += s.generated + s.meshed;
            ++calls;
        } while (s.pending > 0);
        const double took = seconds_since(t0);
        state.SetIterationTime(took);
        state.counters["calls"] = double(calls);
        state.counters["us_per_chunk"] = 1e6 * took / double(chunks);
    }
}
BENCHMARK(BM_StreamOneThreadInSteps)->Arg(8)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
